// The pre-allocated memory operator: a tensor of a shape fixed in the model file, cleared at every run.
#ifndef QIV_ENGINE_PREALLOCATED_MEMORY_HPP
#define QIV_ENGINE_PREALLOCATED_MEMORY_HPP

#include "operator.hpp"

class PreAllocatedMemory : public Operator {
public:
    PreAllocatedMemory(DataType dataType, TensorDesc tensorDesc)
    {
        this->dt = dataType;
        this->desc = tensorDesc;
    }

    OperatorType op_type() override
    {
        return OT_PreAllocatedMemory;
    }

    TensorDesc get_stored_desc() const
    {
        return this->desc;
    }

protected:
    TensorDesc desc;
};

#endif
