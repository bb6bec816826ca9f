// Concatenation layers: all inputs joined along one axis.
#ifndef QIV_ENGINE_CONCAT_HPP
#define QIV_ENGINE_CONCAT_HPP

#include "operator.hpp"

class Concat : public Operator {
public:
    explicit Concat(ConcatParamSpec paramSpec)
    {
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Concat;
    }

    ConcatParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ConcatParamSpec p;
};

#endif
