// Reshape layers: the input's elements in a new shape, optionally in NHWC element order.
#ifndef QIV_ENGINE_RESHAPE_HPP
#define QIV_ENGINE_RESHAPE_HPP

#include "operator.hpp"

class Reshape : public Operator {
public:
    Reshape(DataType dataType, ReshapeParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Reshape;
    }

    ReshapeParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ReshapeParamSpec p;
};

#endif
