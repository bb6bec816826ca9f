// The cast operator: converts its input to another element type.
#ifndef QIV_ENGINE_CAST_HPP
#define QIV_ENGINE_CAST_HPP

#include "operator.hpp"

class Cast : public Operator {
public:
    Cast(DataType dataType, CastParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Cast;
    }

    bool runs_in_place() override
    {
        return false;
    }

    CastParamSpec get_param() const
    {
        return this->p;
    }

protected:
    CastParamSpec p;
};

#endif
