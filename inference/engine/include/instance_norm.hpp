// Instance (and group) normalisation layers: groups along a channel axis normalised, then scaled and shifted by
// learned values.
#ifndef QIV_ENGINE_INSTANCE_NORM_HPP
#define QIV_ENGINE_INSTANCE_NORM_HPP

#include "weight_operator.hpp"

class InstanceNorm : public WeightOperator {
public:
    InstanceNorm(DataType dataType, InstanceNormParamSpec paramSpec);

    OperatorType op_type() override
    {
        return OT_InstanceNorm;
    }

    InstanceNormParamSpec get_param() const
    {
        return this->p;
    }
    U32 get_weight_num() const
    {
        return this->weightNum;
    }

protected:
    InstanceNormParamSpec p;
    U32 weightNum;  // the number of gamma values and of beta values
};

#endif
