// Pooling layers: the maximum or the mean over windows of a 3-D, 4-D or 5-D tensor, including global pooling.
#ifndef QIV_ENGINE_POOLING_HPP
#define QIV_ENGINE_POOLING_HPP

#include "operator.hpp"

class Pooling : public Operator {
public:
    explicit Pooling(PoolingParamSpec paramSpec)
    {
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Pooling;
    }

    PoolingParamSpec get_param() const
    {
        return this->p;
    }

protected:
    PoolingParamSpec p;
};

#endif
