// Slice layers: one input split along one axis into all outputs.
#ifndef QIV_ENGINE_SLICE_HPP
#define QIV_ENGINE_SLICE_HPP

#include "record_operator.hpp"

class Slice : public RecordOperator<SliceParamSpec, OT_Slice> {
public:
    using RecordOperator::RecordOperator;
};

#endif
