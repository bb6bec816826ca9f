// The concatenation operator on the CPU schedules. A marked input (a shape known only at run time) marks the
// output, whose shape is then inferred again on every run.
#ifndef QIV_ENGINE_CONCAT_CPU_HPP
#define QIV_ENGINE_CONCAT_CPU_HPP

#include "concat.hpp"
#include "tensor_computing.h"

class ConcatCPU : public Concat {
public:
    explicit ConcatCPU(ConcatParamSpec paramSpec) : Concat(paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    ConcatCPU &operator=(const ConcatCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;
};

#endif
