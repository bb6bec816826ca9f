// The member functions of ConcatCPU declared in concat_cpu.hpp.
#include "concat_cpu.hpp"

// Joins the input tensors into one output, using the scratch memory that infer_tmp_bytes measures.
// Shape inference sizes the output and passes on a mark found on an input's memory, and run reads
// that mark to decide whether to size the output again.
std::shared_ptr<Operator> ConcatCPU::clone()
{
    std::shared_ptr<ConcatCPU> mem = std::shared_ptr<ConcatCPU>(new ConcatCPU(this->p));
    *mem = *this;
    return mem;
}

void ConcatCPU::run()
{
    // A marked output is sized anew from the current input descriptors before the kernel uses it.
    if (this->outputTensors[0].get_memory()->marked()) {
        std::vector<Tensor *> inTensors;
        for (auto &tensor : this->inputTensors) {
            inTensors.push_back(&tensor);
        }
        CHECK_STATUS(concat_infer_output_size(inTensors, this->p, &outputTensors[0], &this->archInfo));
    }
    CHECK_STATUS(concat(this->inputTensors, this->p, this->temp, outputTensors[0], &this->archInfo));
}

Status ConcatCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    for (auto tensor : inTensors) {
        if (tensor == nullptr) {
            return NULL_POINTER;
        }
    }
    CHECK_STATUS(concat_infer_output_size(inTensors, this->p, outTensors[0], &this->archInfo));
    // One marked input is enough, so the search stops there.
    for (auto tensor : inTensors) {
        if (tensor->get_memory()->marked()) {
            outTensors[0]->get_memory()->mark();
            break;
        }
    }
    return SUCCESS;
}

U32 ConcatCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(concat_infer_forward_tmp_bytes(this->inputTensors, &bytes, &this->archInfo));
    return bytes;
}
