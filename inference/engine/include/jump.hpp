// The jump operator: sends the graph's run to another operator when its condition tensor holds a non-zero element,
// else to the operator after it. It has no CPU subclass; the run loop never calls its `run`.
#ifndef QIV_ENGINE_JUMP_HPP
#define QIV_ENGINE_JUMP_HPP

#include "repeat.hpp"

class Jump : public Operator {
public:
    Jump(DataType dataType, I32 jumpTo, I32 currentIndex);

    std::shared_ptr<Operator> clone() override;

    Jump &operator=(const Jump &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    void run() override {}

    int next_operator_index() override;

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
