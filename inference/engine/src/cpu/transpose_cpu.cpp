// The member functions of TransposeCPU declared in transpose_cpu.hpp.
#include "transpose_cpu.hpp"

// Permutes the dimensions of input 0 on the CPU as p describes. The output size is inferred from
// the input and p, and run then moves the data with temp as working memory. A clone takes over the
// whole state by assignment.
std::shared_ptr<Operator> TransposeCPU::clone()
{
    std::shared_ptr<TransposeCPU> mem = std::shared_ptr<TransposeCPU>(new TransposeCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void TransposeCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(transpose(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
    // Permuting moves values without changing them, so the input's scale still holds for the
    // output.
    outputTensor.set_scale(inputTensor.get_scale());
}

Status TransposeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    // The record holds at most 8 entries.
    if (this->p.num_trans > 8) {
        UNI_ERROR_LOG(
            "Transpose %s: %u permutation entries, at most 8 are possible.\n", this->name.c_str(), this->p.num_trans);
    }
    CHECK_STATUS(transpose_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
