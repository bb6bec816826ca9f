// Transpose layers: the input's dimensions permuted.
#ifndef QIV_ENGINE_TRANSPOSE_HPP
#define QIV_ENGINE_TRANSPOSE_HPP

#include "operator.hpp"

// Keeps only the permutation record and the layer's data type. It defines no run, so the computing
// has to come from a subclass.
class Transpose : public Operator {
public:
    Transpose(DataType dataType, TransposeParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Transpose;
    }

    TransposeParamSpec get_param() const
    {
        return this->p;
    }

protected:
    TransposeParamSpec p;
};

#endif
