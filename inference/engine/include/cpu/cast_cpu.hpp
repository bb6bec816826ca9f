// The cast operator on the CPU schedules.
#ifndef QIV_ENGINE_CAST_CPU_HPP
#define QIV_ENGINE_CAST_CPU_HPP

#include "cast.hpp"
#include "tensor_computing.h"

class CastCPU : public Cast {
public:
    CastCPU(DataType dataType, CastParamSpec paramSpec) : Cast(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    CastCPU &operator=(const CastCPU &) = default;

    void run() override
    {
        CHECK_STATUS(cast(this->inputTensors[0], this->outputTensors[0], this->p, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;
};

#endif
