// Expand layers: the input broadcast to a target shape.
#ifndef QIV_ENGINE_EXPAND_HPP
#define QIV_ENGINE_EXPAND_HPP

#include "record_operator.hpp"

class Expand : public RecordOperator<ExpandParamSpec, OT_Expand> {
public:
    using RecordOperator::RecordOperator;
};

#endif
