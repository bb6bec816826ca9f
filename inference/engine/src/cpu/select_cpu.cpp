// The member functions of SelectCPU declared in select_cpu.hpp.
#include "select_cpu.hpp"

// Gives the select operator its clone and its shape inference, which asks the tensor library for
// the output's shape.
std::shared_ptr<Operator> SelectCPU::clone()
{
    std::shared_ptr<SelectCPU> mem = std::shared_ptr<SelectCPU>(new SelectCPU(this->dt));
    *mem = *this;
    return mem;
}

Status SelectCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.size() < 3 || outTensors.empty()) {
        UNI_ERROR_LOG(
            "Select %s needs a mask and two value inputs, but has %zu inputs.\n", this->name.c_str(), inTensors.size());
    }
    // Only input 1, the first value input, determines the shape; the mask is input 0.
    CHECK_STATUS(select_infer_output_size(inTensors[1], outTensors[0], &this->archInfo));
    return SUCCESS;
}
