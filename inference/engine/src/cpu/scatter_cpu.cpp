// The member functions of ScatterCPU declared in scatter_cpu.hpp.
#include "scatter_cpu.hpp"

// Adapts the scatter kernel to the operator interface: a clone is built from the same type and
// parameters and then assigned from this operator, while output shape and scratch size come from
// the tensor library.
std::shared_ptr<Operator> ScatterCPU::clone()
{
    std::shared_ptr<ScatterCPU> mem = std::shared_ptr<ScatterCPU>(new ScatterCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status ScatterCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    check_input_count(this->name, inTensors.size(), 3);
    CHECK_STATUS(scatter_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    return SUCCESS;
}

U32 ScatterCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    // The scratch size depends on inputs 0 and 2, so inputTensors must be filled before this call.
    CHECK_STATUS(
        scatter_infer_forward_tmp_bytes(this->inputTensors[0], this->inputTensors[2], &bytes, &this->archInfo));
    return bytes;
}
