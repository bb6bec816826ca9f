// The member functions of Depth2SpaceCPU declared in depth2space_cpu.hpp.
#include "depth2space_cpu.hpp"

Status Depth2SpaceCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(depth2space_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
