// The select operator: picks each output element from one of two inputs by a byte mask.
#ifndef QIV_ENGINE_SELECT_HPP
#define QIV_ENGINE_SELECT_HPP

#include "operator.hpp"

class Select : public Operator {
public:
    explicit Select(DataType dataType)
    {
        this->dt = dataType;
    }

    OperatorType op_type() override
    {
        return OT_Select;
    }

    bool runs_in_place() override
    {
        return false;
    }
};

#endif
