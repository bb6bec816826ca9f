// Scatter layers: a copy of the data (input 0) in which the positions that the index (input 1) names take the
// values of the update (input 2).
#ifndef QIV_ENGINE_SCATTER_HPP
#define QIV_ENGINE_SCATTER_HPP

#include "weight_operator.hpp"

class Scatter : public WeightOperator {
public:
    Scatter(DataType dataType, ScatterParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Scatter;
    }

    ScatterParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ScatterParamSpec p;
};

#endif
