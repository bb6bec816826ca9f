// Matrix multiply layers: C = op(A) x op(B) of two run-time tensors, batch by batch, op swapping the two innermost
// dims of an operand where the record asks, with an optional third input added as bias.
#ifndef QIV_ENGINE_MATMUL_HPP
#define QIV_ENGINE_MATMUL_HPP

#include "operator.hpp"

class MatMul : public Operator {
public:
    MatMul(DataType dataType, MatMulParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_MatMul;
    }

    MatMulParamSpec get_param() const
    {
        return this->p;
    }

protected:
    MatMulParamSpec p;
};

#endif
