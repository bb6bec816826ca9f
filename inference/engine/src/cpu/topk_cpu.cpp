// The member functions of TopKCPU declared in topk_cpu.hpp.
#include "topk_cpu.hpp"

// Runs top-K on the CPU, taking input 0 and the parameters p and giving values in output 0 and
// indices in output 1. Sizes are inferred first, because infer_tmp_bytes passes output 0 to the
// library to find how much working memory is needed. Then run hands temp to topk as that memory.
void TopKCPU::run()
{
    if (this->outputTensors.size() < 2) {
        UNI_ERROR_LOG("TopK %s needs two outputs (values and indices).\n", this->name.c_str());
    }
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    Tensor outputIndicesTensor = this->outputTensors[1];
    CHECK_STATUS(topk(  //
        inputTensor, this->p, this->temp, outputTensor, outputIndicesTensor, &this->archInfo));
}

Status TopKCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    // The count is tested before outTensors[1] is read, so a short list is not indexed past its
    // end.
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.size() < 2 || outTensors[0] == nullptr ||
        outTensors[1] == nullptr) {
        UNI_ERROR_LOG("TopK %s needs one input and two outputs (values and indices).\n", this->name.c_str());
    }
    CHECK_STATUS(topk_infer_output_size(  //
        inTensors[0], this->p, outTensors[0], outTensors[1], &this->archInfo));
    return SUCCESS;
}

U32 TopKCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(topk_infer_forward_tmp_bytes(  //
        inputTensor, this->p, outputTensor, &bytes, &this->archInfo));
    return bytes;
}
