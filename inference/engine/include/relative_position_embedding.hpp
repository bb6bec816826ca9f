// Relative position embedding layers: a window of num_output relative positions cut out of the input along an axis.
#ifndef QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_HPP
#define QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_HPP

#include "operator.hpp"

class RelativePositionEmbedding : public Operator {
public:
    RelativePositionEmbedding(DataType dataType, RelativePositionEmbedParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_RelativePositionEmbedding;
    }

    RelativePositionEmbedParamSpec get_param() const
    {
        return this->p;
    }

protected:
    RelativePositionEmbedParamSpec p;
};

#endif
