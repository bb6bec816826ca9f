// The member functions of ExpandCPU declared in expand_cpu.hpp.
#include "expand_cpu.hpp"

// Shapes the output of an expand operation from the first input and the parameters, and then tells
// its scratch size, which needs the output's shape to be set already.
Status ExpandCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(expand_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}

U32 ExpandCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(
        expand_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}
