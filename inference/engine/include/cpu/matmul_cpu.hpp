// The matrix multiply operator on the CPU schedules; the shapes, the products and the INT8 form are the front-end's,
// the class hands it the transpose flags, the optional bias input, the scratch and the quantisation scales.
#ifndef QIV_ENGINE_MATMUL_CPU_HPP
#define QIV_ENGINE_MATMUL_CPU_HPP

#include "matmul.hpp"
#include "tensor_computing.h"

class MatMulCPU : public MatMul {
public:
    using MatMul::MatMul;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    MatMulCPU &operator=(const MatMulCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;
};

#endif
