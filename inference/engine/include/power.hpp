// The power operator: y = (scale x + shift) ^ power per element; for quantised inputs it only moves the scale.
#ifndef QIV_ENGINE_POWER_HPP
#define QIV_ENGINE_POWER_HPP

#include "operator.hpp"

class Power : public Operator {
public:
    Power(DataType dataType, PowerParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Power;
    }

    PowerParamSpec get_param() const
    {
        return this->p;
    }

protected:
    PowerParamSpec p;
};

#endif
