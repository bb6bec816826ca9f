// The scatter operator on the CPU schedules; its three operands are always inputs.
#ifndef QIV_ENGINE_SCATTER_CPU_HPP
#define QIV_ENGINE_SCATTER_CPU_HPP

#include "scatter.hpp"
#include "shape_checks.h"
#include "tensor_computing.h"

class ScatterCPU : public Scatter {
public:
    ScatterCPU(DataType dataType, ScatterParamSpec paramSpec) : Scatter(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ScatterCPU> mem = std::shared_ptr<ScatterCPU>(new ScatterCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    ScatterCPU &operator=(const ScatterCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (!first_tensors_given(inTensors, outTensors)) {
            return NULL_POINTER;
        }
        check_input_count(this->name, inTensors.size(), 3);
        CHECK_STATUS(scatter_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(
            scatter_infer_forward_tmp_bytes(this->inputTensors[0], this->inputTensors[2], &bytes, &this->archInfo));
        return bytes;
    }

    void run() override
    {
        CHECK_STATUS(scatter(this->inputTensors[0], this->inputTensors[1], this->inputTensors[2], this->p, this->temp,
            this->outputTensors[0], &this->archInfo));
    }
};

#endif
