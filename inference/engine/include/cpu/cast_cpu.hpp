// The cast operator on the CPU schedules.
#ifndef QIV_ENGINE_CAST_CPU_HPP
#define QIV_ENGINE_CAST_CPU_HPP

#include "cast.hpp"
#include "tensor_computing.h"

class CastCPU : public Cast {
public:
    CastCPU(DataType dataType, CastParamSpec paramSpec) : Cast(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<CastCPU> mem = std::shared_ptr<CastCPU>(new CastCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    CastCPU &operator=(const CastCPU &) = default;

    void run() override
    {
        CHECK_STATUS(cast(this->inputTensors[0], this->outputTensors[0], this->p, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
        CHECK_STATUS(cast_infer_output_size(inTensors[0], outTensors[0], this->p, &this->archInfo, this->dt));
        return SUCCESS;
    }
};

#endif
