// The clip operator on the CPU schedules.
#ifndef QIV_ENGINE_CLIP_CPU_HPP
#define QIV_ENGINE_CLIP_CPU_HPP

#include "clip.hpp"
#include "tensor_computing.h"

class ClipCPU : public Clip {
public:
    ClipCPU(DataType dataType, ClipParamSpec paramSpec) : Clip(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ClipCPU> mem = std::shared_ptr<ClipCPU>(new ClipCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    ClipCPU &operator=(const ClipCPU &) = default;

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        CHECK_STATUS(clip(inputTensor, this->p, outputTensor, &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
        CHECK_STATUS(clip_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
        return SUCCESS;
    }
};

#endif
