// The parametric ReLU operator on the CPU schedules.
#ifndef QIV_ENGINE_PRELU_CPU_HPP
#define QIV_ENGINE_PRELU_CPU_HPP

#include "prelu.hpp"
#include "tensor_computing.h"

class PReLUCPU : public PReLU {
public:
    explicit PReLUCPU(DataType dataType) : PReLU(dataType) {}

    std::shared_ptr<Operator> clone() override;

    PReLUCPU &operator=(const PReLUCPU &) = default;

    void run() override
    {
        CHECK_STATUS(prelu(
            this->inputTensors[0], this->weightTensors[0], this->preluDesc, this->outputTensors[0], &this->archInfo));
    }

    // The output takes the input's descriptor. The slopes are read in the input's type, one per channel (the
    // second-outermost dim) unless there is a single one.
    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    // One 1-D slope tensor of the operator's type; a single slope serves every channel.
    Status build_weight_descs() override;

private:
    U32 slope_count() const
    {
        U32 size = bytesOf(this->weightSpec.mdt);
        return this->weightSpec.weight_bytes / ((size == 0) ? 1 : size);
    }
};

#endif
