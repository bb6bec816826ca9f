// The member functions of CastCPU declared in cast_cpu.hpp.
#include "cast_cpu.hpp"

// Copies the cast operator and sizes its output: clone builds an object and assigns this one over
// it, while shape inference also passes the target type dt.
std::shared_ptr<Operator> CastCPU::clone()
{
    std::shared_ptr<CastCPU> mem = std::shared_ptr<CastCPU>(new CastCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status CastCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    CHECK_STATUS(cast_infer_output_size(inTensors[0], outTensors[0], this->p, &this->archInfo, this->dt));
    return SUCCESS;
}
