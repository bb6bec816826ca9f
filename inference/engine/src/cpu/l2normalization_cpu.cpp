// The member functions of L2NormalizationCPU declared in l2normalization_cpu.hpp.
#include "l2normalization_cpu.hpp"

// Clones the L2 normalisation operator by building one of the same type and assigning this one
// over it, and infers its output size through the library once the first input and output are
// known to be given.
std::shared_ptr<Operator> L2NormalizationCPU::clone()
{
    std::shared_ptr<L2NormalizationCPU> mem = std::shared_ptr<L2NormalizationCPU>(new L2NormalizationCPU(this->dt));
    *mem = *this;
    return mem;
}

Status L2NormalizationCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(l2normalization_infer_output_size(inTensors[0], outTensors[0], &this->archInfo));
    return SUCCESS;
}
