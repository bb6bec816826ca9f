// The argmax operator on the CPU schedules: 32-bit indices along the record's axis, which the output loses.
#ifndef QIV_ENGINE_ARGMAX_CPU_HPP
#define QIV_ENGINE_ARGMAX_CPU_HPP

#include "argmax.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ArgMaxCPU : public ArgMax {
public:
    using ArgMax::ArgMax;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    ArgMaxCPU &operator=(const ArgMaxCPU &) = default;

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(argmax(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        CHECK_STATUS(argmax_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }
};

#endif
