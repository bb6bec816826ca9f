// The member functions of Space2DepthCPU declared in space2depth_cpu.hpp.
#include "space2depth_cpu.hpp"

Status Space2DepthCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(space2depth_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
