// Slice layers: one input split along one axis into all outputs.
#ifndef QIV_ENGINE_SLICE_HPP
#define QIV_ENGINE_SLICE_HPP

#include "operator.hpp"

class Slice : public Operator {
public:
    Slice(DataType dataType, SliceParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Slice;
    }

    SliceParamSpec get_param() const
    {
        return this->p;
    }

protected:
    SliceParamSpec p;
};

#endif
