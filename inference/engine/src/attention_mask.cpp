// The member functions of AttentionMask declared in attention_mask.hpp.
#include "attention_mask.hpp"

// Builds a layer with the same type and parameters, then assigns the rest of this one's state to
// it.
std::shared_ptr<Operator> AttentionMask::clone()
{
    std::shared_ptr<AttentionMask> mem = std::shared_ptr<AttentionMask>(new AttentionMask(this->dt, this->p));
    *mem = *this;
    return mem;
}

void AttentionMask::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(attention_mask(inputTensor, this->p, outputTensor, &this->archInfo));
}

// An empty list is caught here, while the result of the shape inference goes back to the caller as
// a status.
Status AttentionMask::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || outTensors.empty()) {
        CHECK_STATUS(NULL_POINTER);
    }
    return attention_mask_infer_output_size(inTensors[0], outTensors[0]);
}
