// Padding layers: channel, row and column pads in one of four modes.
#ifndef QIV_ENGINE_PADDING_HPP
#define QIV_ENGINE_PADDING_HPP

#include "record_operator.hpp"

class Padding : public RecordOperator<PadParamSpec, OT_Pad> {
public:
    using RecordOperator::RecordOperator;
};

#endif
