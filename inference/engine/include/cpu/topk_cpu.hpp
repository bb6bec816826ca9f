// The top-k operator on the CPU schedules: values of the input's type and 32-bit indices, k along the axis.
#ifndef QIV_ENGINE_TOPK_CPU_HPP
#define QIV_ENGINE_TOPK_CPU_HPP

#include "tensor_computing.h"
#include "topk.hpp"

class TopKCPU : public TopK {
public:
    using TopK::TopK;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    TopKCPU &operator=(const TopKCPU &) = default;

    void run() override;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;
};

#endif
