// The expand operator on the CPU schedules.
#ifndef QIV_ENGINE_EXPAND_CPU_HPP
#define QIV_ENGINE_EXPAND_CPU_HPP

#include "expand.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ExpandCPU : public Expand {
public:
    using Expand::Expand;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(expand(this->inputTensors[0], this->p, this->temp, this->outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(expand_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(
            expand_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }
};

#endif
