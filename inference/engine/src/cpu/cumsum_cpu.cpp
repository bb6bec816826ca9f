// The member functions of CumSumCPU declared in cumsum_cpu.hpp.
#include "cumsum_cpu.hpp"

// Computes a cumulative sum of the first input into the first output, with this->temp as scratch
// memory. infer_output_tensors_size() shapes the output, which infer_tmp_bytes() needs to tell the
// scratch size, so both come before run().
void CumSumCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(cumsum(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
}

U32 CumSumCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(cumsum_infer_forward_tmp_bytes(  //
        this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

Status CumSumCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(cumsum_infer_output_size(inTensors[0], this->p, outTensors[0]));
    return SUCCESS;
}
