// One-hot layers: class indices expanded into one-hot vectors along a new dimension.
#ifndef QIV_ENGINE_ONEHOT_HPP
#define QIV_ENGINE_ONEHOT_HPP

#include "record_operator.hpp"

class OneHot : public RecordOperator<OneHotParamSpec, OT_OneHot> {
public:
    using RecordOperator::RecordOperator;
};

#endif
