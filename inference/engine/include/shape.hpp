// The shape operator: the dims of its input as a 1-D tensor of unsigned integers.
#ifndef QIV_ENGINE_SHAPE_HPP
#define QIV_ENGINE_SHAPE_HPP

#include "operator.hpp"

class Shape : public Operator {
public:
    Shape() = default;

    OperatorType op_type() override
    {
        return OT_Shape;
    }
};

#endif
