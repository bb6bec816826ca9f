// The member functions of ClipCPU declared in clip_cpu.hpp.
#include "clip_cpu.hpp"

// Limits tensor values through the clip kernel, with the bounds taken from the parameter record p.
// Shape inference needs at least one input and one output, and sizes the first output before run
// writes to it.
std::shared_ptr<Operator> ClipCPU::clone()
{
    std::shared_ptr<ClipCPU> mem = std::shared_ptr<ClipCPU>(new ClipCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void ClipCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(clip(inputTensor, this->p, outputTensor, &this->archInfo));
}

Status ClipCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    CHECK_STATUS(clip_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    return SUCCESS;
}
