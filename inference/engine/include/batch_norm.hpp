// Batch normalisation layers: per-channel (x - mean) / sqrt(variance) along one axis.
#ifndef QIV_ENGINE_BATCH_NORM_HPP
#define QIV_ENGINE_BATCH_NORM_HPP

#include "weight_operator.hpp"

class BatchNorm : public WeightOperator {
public:
    BatchNorm(DataType dataType, BatchNormParamSpec paramSpec);

    OperatorType op_type() override
    {
        return OT_BatchNorm;
    }

    BatchNormParamSpec get_param() const
    {
        return this->p;
    }
    U32 get_channels() const
    {
        return this->channels;
    }

protected:
    BatchNormParamSpec p;
    U32 channels;
};

#endif
