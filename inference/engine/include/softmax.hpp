// Softmax and log-softmax layers: the input normalised along one axis.
#ifndef QIV_ENGINE_SOFTMAX_HPP
#define QIV_ENGINE_SOFTMAX_HPP

#include "record_operator.hpp"

class Softmax : public RecordOperator<SoftmaxParamSpec, OT_Softmax> {
public:
    using RecordOperator::RecordOperator;
};

#endif
