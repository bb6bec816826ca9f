// The member functions of RoIAlignCPU declared in roialign_cpu.hpp.
#include "roialign_cpu.hpp"

// Connects region-of-interest alignment to the library's shape and scratch-size routines. Shape
// inference passes on the full input list, while the scratch query uses only the first input and
// first output.
std::shared_ptr<Operator> RoIAlignCPU::clone()
{
    std::shared_ptr<RoIAlignCPU> mem = std::shared_ptr<RoIAlignCPU>(new RoIAlignCPU(this->p));
    *mem = *this;
    return mem;
}

// Copies the base operator state and the parameters by hand. clone() relies on this, so a field
// added to the class has to be copied here too.
RoIAlignCPU &RoIAlignCPU::operator=(const RoIAlignCPU &other)
{
    Operator::operator=(other);
    this->p = other.p;
    return *this;
}

Status RoIAlignCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!outTensors.empty());
    CHECK_STATUS(roialign_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}

U32 RoIAlignCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_REQUIREMENT(!this->inputTensors.empty() && !this->outputTensors.empty());
    CHECK_STATUS(
        roialign_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}
