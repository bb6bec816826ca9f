// The check operator: an element-wise comparison of two tensors into a byte mask; input B is the layer's weight
// when it has one.
#ifndef QIV_ENGINE_CHECK_HPP
#define QIV_ENGINE_CHECK_HPP

#include "weight_operator.hpp"

class Check : public WeightOperator {
public:
    Check(DataType dataType, CheckParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Check;
    }

    CheckParamSpec get_param() const
    {
        return this->p;
    }

protected:
    CheckParamSpec p;
};

#endif
