// Argmax layers: the index of the largest value along one axis.
#ifndef QIV_ENGINE_ARGMAX_HPP
#define QIV_ENGINE_ARGMAX_HPP

#include "operator.hpp"

class ArgMax : public Operator {
public:
    ArgMax(DataType dataType, ArgMaxParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_ArgMax;
    }

    ArgMaxParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ArgMaxParamSpec p;
};

#endif
