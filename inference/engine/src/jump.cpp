// The member functions of Jump declared in jump.hpp.
#include "jump.hpp"

// Chooses which operator runs next, either the jump target or the one after this operator, from a
// condition in input 1. Both choices are kept as operator indices.
Jump::Jump(DataType dataType, I32 jumpTo, I32 currentIndex)
{
    this->dt = dataType;
    this->jumpIndex = jumpTo;
    this->nextIndex = currentIndex + 1;
}

std::shared_ptr<Operator> Jump::clone()
{
    // The constructor adds 1, so 1 is taken off here: a nextIndex of 8 is passed as 7 and becomes
    // 8 again.
    std::shared_ptr<Jump> mem = std::shared_ptr<Jump>(new Jump(this->dt, this->jumpIndex, this->nextIndex - 1));
    *mem = *this;
    return mem;
}

Status Jump::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    (void)inTensors;
    if (!outTensors.empty()) {
        set_control_output(outTensors[0], this->dt);
    }
    return SUCCESS;
}

int Jump::next_operator_index()
{
    // Without a second input there is no condition to test, and control goes on to the next
    // operator.
    if (this->inputTensors.size() < 2) {
        return this->nextIndex;
    }
    return tensor_has_nonzero(this->inputTensors[1]) ? this->jumpIndex : this->nextIndex;
}
