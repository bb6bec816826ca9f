// The member functions of SqueezeCPU declared in squeeze_cpu.hpp.
#include "squeeze_cpu.hpp"

// Passes the input through the squeeze kernel, which works with the shape inferred beforehand from
// the operator's parameters.
void SqueezeCPU::run()
{
    check_input_count(this->name, this->inputTensors.size(), 1);
    CHECK_STATUS(squeeze(this->inputTensors[0], this->temp, this->outputTensors[0], &this->archInfo));
    // Squeezing changes the shape and not the values, so the input's scale holds for the output as
    // well.
    this->outputTensors[0].set_scale(this->inputTensors[0].get_scale());
}

Status SqueezeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(squeeze_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}
