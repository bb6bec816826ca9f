// Softmax and log-softmax layers: the input normalised along one axis.
#ifndef QIV_ENGINE_SOFTMAX_HPP
#define QIV_ENGINE_SOFTMAX_HPP

#include "operator.hpp"

class Softmax : public Operator {
public:
    Softmax(DataType dataType, SoftmaxParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Softmax;
    }

    SoftmaxParamSpec get_param() const
    {
        return this->p;
    }

protected:
    SoftmaxParamSpec p;
};

#endif
