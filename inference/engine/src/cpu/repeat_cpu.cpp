// The member functions of Repeat and RepeatCPU declared in repeat.hpp and repeat_cpu.hpp.
#include "repeat_cpu.hpp"

// Closes a loop in the operator list by telling the caller which operator comes next. Shape
// inference resets the pass counter and may take the loop count from a tensor's dimension;
// next_operator_index() then counts the jumps back and resets the counter when the loop ends, so
// the loop can be entered again.
Repeat::Repeat(DataType dataType, RepeatParamSpec paramSpec, I32 jumpTo, I32 currentIndex)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->passCounter = 0;
    this->jumpIndex = jumpTo;
    this->nextIndex = currentIndex + 1;
}

std::shared_ptr<Operator> RepeatCPU::clone()
{
    // The constructor adds 1 to the index it is given, hence the subtraction.
    std::shared_ptr<RepeatCPU> mem =
        std::shared_ptr<RepeatCPU>(new RepeatCPU(this->dt, this->p, this->jumpIndex, this->nextIndex - 1));
    *mem = *this;
    return mem;
}

Status RepeatCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    this->passCounter = 0;
    if (this->p.axis >= 0) {
        if (inTensors.size() < 3) {
            UNI_ERROR_LOG("set to use axis feature of Repeat must meet input tensors >= 3 requirement.\n");
        }
        TensorDesc desc = inTensors[2]->get_desc();
        if (static_cast<U32>(this->p.axis) >= desc.nDims || desc.nDims > DIM_LEN) {
            UNI_ERROR_LOG("Repeat %s: axis %d is not a dimension of %s.\n", this->name.c_str(), this->p.axis,
                tensorDescToString(desc).c_str());
        }
        // Dims are stored in reverse, so axis 0 of three is dims[2]. The body has already run once
        // when this operator is reached: a length of 5 needs 4 jumps back.
        this->p.loops = static_cast<I32>(desc.dims[desc.nDims - 1 - this->p.axis]) - 1;
    }
    if (!outTensors.empty()) {
        set_control_output(outTensors[0], this->dt);
    }
    return SUCCESS;
}

int RepeatCPU::next_operator_index()
{
    // A nonzero second input ends the loop early, whatever the count says.
    if (this->inputTensors.size() >= 2 && tensor_has_nonzero(this->inputTensors[1])) {
        this->passCounter = 0;
        return this->nextIndex;
    }
    if (this->passCounter < this->p.loops) {
        this->passCounter++;
        return this->jumpIndex;
    }
    this->passCounter = 0;
    return this->nextIndex;
}
