// Relative position embedding layers: a window of num_output relative positions cut out of the input along an axis.
#ifndef QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_HPP
#define QIV_ENGINE_RELATIVE_POSITION_EMBEDDING_HPP

#include "record_operator.hpp"

class RelativePositionEmbedding : public RecordOperator<RelativePositionEmbedParamSpec, OT_RelativePositionEmbedding> {
public:
    using RecordOperator::RecordOperator;
};

#endif
