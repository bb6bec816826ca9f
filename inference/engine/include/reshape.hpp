// Reshape layers: the input's elements in a new shape, optionally in NHWC element order.
#ifndef QIV_ENGINE_RESHAPE_HPP
#define QIV_ENGINE_RESHAPE_HPP

#include "operator.hpp"

class Reshape : public Operator {
public:
    Reshape(DataType dt, ReshapeParamSpec p)
    {
        this->dt = dt;
        this->p = p;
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
