// The member functions of ArgMaxCPU declared in argmax_cpu.hpp.
#include "argmax_cpu.hpp"

void ArgMaxCPU::run()
{
    // Both tensor lists must be filled before the run, as the first entries are taken without a
    // test.
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    CHECK_STATUS(argmax(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
}

Status ArgMaxCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    // Leaves with an error status before element 0 of either list is used.
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(argmax_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
