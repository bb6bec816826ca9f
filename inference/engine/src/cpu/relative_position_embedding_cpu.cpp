// The member functions of RelativePositionEmbeddingCPU declared in relative_position_embedding_cpu.hpp.
#include "relative_position_embedding_cpu.hpp"

// Sizes output 0 from input 0 and the layer's parameters through the library's shape routine,
// after checking that neither tensor list is empty.
Status RelativePositionEmbeddingCPU::infer_output_tensors_size(
    std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || outTensors.empty()) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_STATUS(relative_position_embedding_infer_output_size(inTensors[0], this->p, outTensors[0]));
    return SUCCESS;
}
