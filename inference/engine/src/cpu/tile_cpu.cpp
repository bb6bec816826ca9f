// The member functions of TileCPU declared in tile_cpu.hpp.
#include "tile_cpu.hpp"

Status TileCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(tile_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
