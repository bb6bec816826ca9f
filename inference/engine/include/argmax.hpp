// Argmax layers: the index of the largest value along one axis.
#ifndef QIV_ENGINE_ARGMAX_HPP
#define QIV_ENGINE_ARGMAX_HPP

#include "record_operator.hpp"

class ArgMax : public RecordOperator<ArgMaxParamSpec, OT_ArgMax> {
public:
    using RecordOperator::RecordOperator;
};

#endif
