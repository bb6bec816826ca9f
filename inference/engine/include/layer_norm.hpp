// Layer normalisation layers: every innermost row normalised, then scaled and shifted by learned values.
#ifndef QIV_ENGINE_LAYER_NORM_HPP
#define QIV_ENGINE_LAYER_NORM_HPP

#include "weight_operator.hpp"

class LayerNorm : public WeightOperator {
public:
    LayerNorm(DataType dataType, U32 weightCount)
    {
        this->dt = dataType;
        this->weightNum = weightCount;
    }

    OperatorType op_type() override
    {
        return OT_LayerNorm;
    }

    U32 get_weight_num() const
    {
        return this->weightNum;
    }

protected:
    U32 weightNum;  // the number of gamma values and of beta values
};

#endif
