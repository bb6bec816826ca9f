// Reduction layers: a tensor reduced over a list of axes by sum, mean, deviation, mean of squares, maximum or norm.
#ifndef QIV_ENGINE_REDUCTION_HPP
#define QIV_ENGINE_REDUCTION_HPP

#include "record_operator.hpp"

class Reduction : public RecordOperator<ReductionParamSpec, OT_Reduction> {
public:
    using RecordOperator::RecordOperator;
};

#endif
