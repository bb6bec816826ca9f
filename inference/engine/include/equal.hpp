// The equal operator: compares its input with a constant from the layer's weight record into a byte mask.
#ifndef QIV_ENGINE_EQUAL_HPP
#define QIV_ENGINE_EQUAL_HPP

#include "weight_operator.hpp"

class Equal : public WeightOperator {
public:
    Equal(DataType dataType, EqualParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Equal;
    }

    bool runs_in_place() override
    {
        return false;
    }

    EqualParamSpec get_param() const
    {
        return this->p;
    }

protected:
    EqualParamSpec p;
};

#endif
