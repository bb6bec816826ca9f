// Top-k layers: the k largest or smallest values along one axis (first output) and their indices (second output).
#ifndef QIV_ENGINE_TOPK_HPP
#define QIV_ENGINE_TOPK_HPP

#include "operator.hpp"

class TopK : public Operator {
public:
    TopK(DataType dataType, TopKParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_TopK;
    }

    TopKParamSpec get_param() const
    {
        return this->p;
    }

protected:
    TopKParamSpec p;
};

#endif
