// Top-k layers: the k largest or smallest values along one axis (first output) and their indices (second output).
#ifndef QIV_ENGINE_TOPK_HPP
#define QIV_ENGINE_TOPK_HPP

#include "record_operator.hpp"

class TopK : public RecordOperator<TopKParamSpec, OT_TopK> {
public:
    using RecordOperator::RecordOperator;
};

#endif
