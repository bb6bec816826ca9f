// Quantise-linear layers: a float tensor as int8 codes with a scale.
#ifndef QIV_ENGINE_QUANTIZELINEAR_HPP
#define QIV_ENGINE_QUANTIZELINEAR_HPP

#include "record_operator.hpp"

class QuantizeLinear : public RecordOperator<QuantizeLinearParamSpec, OT_QuantizeLinear> {
public:
    using RecordOperator::RecordOperator;
};

#endif
