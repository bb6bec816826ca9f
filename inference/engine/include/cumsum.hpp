// Cumulative sum layers: running sums along one axis, forwards or backwards, inclusive or exclusive.
#ifndef QIV_ENGINE_CUMSUM_HPP
#define QIV_ENGINE_CUMSUM_HPP

#include "operator.hpp"

class CumSum : public Operator {
public:
    CumSum(DataType dataType, CumSumParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_CumSum;
    }

    CumSumParamSpec get_param() const
    {
        return this->p;
    }

protected:
    CumSumParamSpec p;
};

#endif
