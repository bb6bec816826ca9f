// The member functions of PaddingCPU declared in padding_cpu.hpp.
#include "padding_cpu.hpp"

// Pads a tensor, with run handing a sizing step and a padding step to run_with_run_time_shape,
// which works on the operator's tensors. Both paths size the output with the same library call, so
// they follow one shape rule.
void PaddingCPU::run()
{
    run_with_run_time_shape(
        this->name, this->inputTensors, this->outputTensors,
        [&](Tensor &inputTensor, Tensor &outputTensor) {
            CHECK_STATUS(padding_infer_output_size(&inputTensor, this->p, &outputTensor, &this->archInfo));
        },
        [&](Tensor &inputTensor, Tensor &outputTensor) {
            CHECK_STATUS(padding(inputTensor, this->p, outputTensor, &this->archInfo));
        });
}

Status PaddingCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(padding_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    // Follows the sizing, so that the mark is applied to an output already shaped.
    mark_output_of_marked_input(*inTensors[0], outTensors[0]);
    return SUCCESS;
}
