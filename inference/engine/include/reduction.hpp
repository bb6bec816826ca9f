// Reduction layers: a tensor reduced over a list of axes by sum, mean, deviation, mean of squares, maximum or norm.
#ifndef QIV_ENGINE_REDUCTION_HPP
#define QIV_ENGINE_REDUCTION_HPP

#include "operator.hpp"

class Reduction : public Operator {
public:
    Reduction(DataType dataType, ReductionParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Reduction;
    }

    ReductionParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ReductionParamSpec p;
};

#endif
