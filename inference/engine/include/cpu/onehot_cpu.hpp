// The one-hot operator on the CPU schedules; the operator's data type is the type of the tensor it produces.
#ifndef QIV_ENGINE_ONEHOT_CPU_HPP
#define QIV_ENGINE_ONEHOT_CPU_HPP

#include "onehot.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class OneHotCPU : public OneHot {
public:
    using OneHot::OneHot;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(onehot(this->inputTensors[0], this->p, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
