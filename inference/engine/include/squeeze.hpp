// Squeeze layers: dimensions of size 1 removed.
#ifndef QIV_ENGINE_SQUEEZE_HPP
#define QIV_ENGINE_SQUEEZE_HPP

#include "record_operator.hpp"

class Squeeze : public RecordOperator<SqueezeParamSpec, OT_Squeeze> {
public:
    using RecordOperator::RecordOperator;
};

#endif
