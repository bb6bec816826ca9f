// The repeat operator: sends the graph's run back to the first operator of a loop body a fixed number of times, or
// until its stop tensor holds a non-zero element. The run loop never calls its `run`; it asks
// `next_operator_index` where to go on.
#ifndef QIV_ENGINE_REPEAT_HPP
#define QIV_ENGINE_REPEAT_HPP

#include "operator.hpp"

class Repeat : public Operator {
public:
    Repeat(DataType dataType, RepeatParamSpec paramSpec, I32 jumpTo, I32 currentIndex);

    OperatorType op_type() override
    {
        return OT_Repeat;
    }

    // Not slots of the graph's interface: the loop's targets and state, for the graph's checks and for tests.
    I32 get_jump_index() const
    {
        return this->jumpIndex;
    }
    I32 get_next_index() const
    {
        return this->nextIndex;
    }
    I32 get_pass_counter() const
    {
        return this->passCounter;
    }
    RepeatParamSpec get_param() const
    {
        return this->p;
    }

protected:
    RepeatParamSpec p;
    I32 passCounter;
    I32 jumpIndex;
    I32 nextIndex;
};

// True when the tensor holds an element that is not zero (as a bit pattern: a float -0.0 counts). Every byte of
// its data is looked at, so elements of any width are tested within the buffer.
inline bool tensor_has_nonzero(const Tensor &tensor)
{
    U32 bytes = tensor.bytes();
    if (bytes == 0) {
        return false;
    }
    const U8 *data = static_cast<const U8 *>(static_cast<CpuMemory *>(tensor.get_memory().get())->get_ptr());
    if (nullptr == data) {
        CHECK_STATUS(NULL_POINTER);
    }
    for (U32 i = 0; i < bytes; i++) {
        if (data[i] != 0) {
            return true;
        }
    }
    return false;
}

// Output 0 of the repeat and jump operators: a tensor of the operator's type without dims, which nothing writes.
inline void set_control_output(Tensor *output, DataType dt)
{
    TensorDesc desc = output->get_desc();
    desc.dt = dt;
    desc.nDims = 0;
    output->resize(desc);
}

#endif
