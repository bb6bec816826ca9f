// The squeeze operator on the CPU schedules.
#ifndef QIV_ENGINE_SQUEEZE_CPU_HPP
#define QIV_ENGINE_SQUEEZE_CPU_HPP

#include "shape_checks.h"
#include "squeeze.hpp"
#include "tensor_computing.h"

class SqueezeCPU : public Squeeze {
public:
    using Squeeze::Squeeze;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(squeeze(this->inputTensors[0], this->temp, this->outputTensors[0], &this->archInfo));
        this->outputTensors[0].set_scale(this->inputTensors[0].get_scale());
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(squeeze_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }
};

#endif
