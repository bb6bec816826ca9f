// Cumulative sum layers: running sums along one axis, forwards or backwards, inclusive or exclusive.
#ifndef QIV_ENGINE_CUMSUM_HPP
#define QIV_ENGINE_CUMSUM_HPP

#include "record_operator.hpp"

class CumSum : public RecordOperator<CumSumParamSpec, OT_CumSum> {
public:
    using RecordOperator::RecordOperator;
};

#endif
