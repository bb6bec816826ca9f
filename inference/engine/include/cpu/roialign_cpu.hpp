// The RoIAlign operator on the CPU schedules.
#ifndef QIV_ENGINE_ROIALIGN_CPU_HPP
#define QIV_ENGINE_ROIALIGN_CPU_HPP

#include "roialign.hpp"
#include "tensor_computing.h"

class RoIAlignCPU : public RoIAlign {
public:
    explicit RoIAlignCPU(RoIAlignParamSpec paramSpec) : RoIAlign(paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<RoIAlignCPU> mem = std::shared_ptr<RoIAlignCPU>(new RoIAlignCPU(this->p));
        *mem = *this;
        return mem;
    }

    RoIAlignCPU &operator=(const RoIAlignCPU &other)
    {
        Operator::operator=(other);
        this->p = other.p;
        return *this;
    }

    void run() override
    {
        CHECK_STATUS(roialign(inputTensors, this->p, this->temp, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!outTensors.empty());
        CHECK_STATUS(roialign_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_REQUIREMENT(!this->inputTensors.empty() && !this->outputTensors.empty());
        CHECK_STATUS(
            roialign_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }
};

#endif
