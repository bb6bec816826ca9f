// The where operator: picks each output element from one of two inputs by a condition input.
#ifndef QIV_ENGINE_WHERE_HPP
#define QIV_ENGINE_WHERE_HPP

#include "weight_operator.hpp"

class Where : public WeightOperator {
public:
    explicit Where(DataType dataType)
    {
        this->dt = dataType;
    }

    OperatorType op_type() override
    {
        return OT_Where;
    }

    bool runs_in_place() override
    {
        return false;
    }
};

#endif
