// Matrix multiply layers: C = op(A) x op(B) of two run-time tensors, batch by batch, op swapping the two innermost
// dims of an operand where the record asks, with an optional third input added as bias.
#ifndef QIV_ENGINE_MATMUL_HPP
#define QIV_ENGINE_MATMUL_HPP

#include "record_operator.hpp"

class MatMul : public RecordOperator<MatMulParamSpec, OT_MatMul> {
public:
    using RecordOperator::RecordOperator;
};

#endif
