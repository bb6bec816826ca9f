// Space-to-depth layers: every block x block square of a plane into channels.
#ifndef QIV_ENGINE_SPACE2DEPTH_HPP
#define QIV_ENGINE_SPACE2DEPTH_HPP

#include "record_operator.hpp"

class Space2Depth : public RecordOperator<Space2DepthParamSpec, OT_Space2Depth> {
public:
    using RecordOperator::RecordOperator;
};

#endif
