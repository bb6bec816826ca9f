// The member functions of OneHotCPU declared in onehot_cpu.hpp.
#include "onehot_cpu.hpp"

Status OneHotCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(onehot_infer_output_size(inTensors[0], this->p, this->dt, outTensors[0]));
    return SUCCESS;
}
