// L2 normalisation layers: every row divided by its Euclidean norm.
#ifndef QIV_ENGINE_L2NORMALIZATION_HPP
#define QIV_ENGINE_L2NORMALIZATION_HPP

#include "operator.hpp"

class L2Normalization : public Operator {
public:
    explicit L2Normalization(DataType dataType)
    {
        this->dt = dataType;
    }

    OperatorType op_type() override
    {
        return OT_L2Normalization;
    }
};

#endif
