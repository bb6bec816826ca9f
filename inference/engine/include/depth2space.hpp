// Depth-to-space layers: every group of block x block channels back into a square.
#ifndef QIV_ENGINE_DEPTH2SPACE_HPP
#define QIV_ENGINE_DEPTH2SPACE_HPP

#include "record_operator.hpp"

class Depth2Space : public RecordOperator<Depth2SpaceParamSpec, OT_Depth2Space> {
public:
    using RecordOperator::RecordOperator;
};

#endif
