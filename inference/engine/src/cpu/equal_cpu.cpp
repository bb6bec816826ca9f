// The member functions of EqualCPU declared in equal_cpu.hpp.
#include "equal_cpu.hpp"

// Shapes the output of an equality comparison from the first input alone, and clones the operator
// by constructing one with the same type and parameters and then assigning the remaining state.
std::shared_ptr<Operator> EqualCPU::clone()
{
    std::shared_ptr<EqualCPU> mem = std::shared_ptr<EqualCPU>(new EqualCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status EqualCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    CHECK_STATUS(equal_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    return SUCCESS;
}
