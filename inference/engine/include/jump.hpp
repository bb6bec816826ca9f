// The jump operator: sends the graph's run to another operator when its condition tensor holds a non-zero element,
// else to the operator after it. It has no CPU subclass; the run loop never calls its `run`.
#ifndef QIV_ENGINE_JUMP_HPP
#define QIV_ENGINE_JUMP_HPP

#include "repeat.hpp"

class Jump : public Operator {
public:
    Jump(DataType dataType, I32 jumpTo, I32 currentIndex)
    {
        this->dt = dataType;
        this->jumpIndex = jumpTo;
        this->nextIndex = currentIndex + 1;
    }

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<Jump> mem = std::shared_ptr<Jump>(new Jump(this->dt, this->jumpIndex, this->nextIndex - 1));
        *mem = *this;
        return mem;
    }

    Jump &operator=(const Jump &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        (void)inTensors;
        if (!outTensors.empty()) {
            set_control_output(outTensors[0], this->dt);
        }
        return SUCCESS;
    }

    void run() override {}

    int next_operator_index() override
    {
        if (this->inputTensors.size() < 2) {
            return this->nextIndex;
        }
        return tensor_has_nonzero(this->inputTensors[1]) ? this->jumpIndex : this->nextIndex;
    }

    OperatorType op_type() override
    {
        return OT_Jump;
    }

    I32 get_jump_index() const
    {
        return this->jumpIndex;
    }
    I32 get_next_index() const
    {
        return this->nextIndex;
    }

protected:
    I32 jumpIndex;
    I32 nextIndex;
};

#endif
