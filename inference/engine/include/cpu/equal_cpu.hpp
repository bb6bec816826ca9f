// The equal operator on the CPU schedules. Its weight is the compared constant.
#ifndef QIV_ENGINE_EQUAL_CPU_HPP
#define QIV_ENGINE_EQUAL_CPU_HPP

#include "equal.hpp"
#include "tensor_computing.h"
#include "weight_values_tensor.hpp"

class EqualCPU : public Equal {
public:
    EqualCPU(DataType dataType, EqualParamSpec paramSpec) : Equal(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    EqualCPU &operator=(const EqualCPU &) = default;

    void run() override
    {
        CHECK_STATUS(
            equal(this->inputTensors[0], this->weightTensors[0], this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    // The constant, read by its own type.
    Status build_weight_descs() override
    {
        this->weightTensors = std::vector<Tensor>{weight_values_tensor(this->get_weight_spec())};
        return SUCCESS;
    }
};

#endif
