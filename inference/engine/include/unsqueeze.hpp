// Unsqueeze layers: dimensions of size 1 inserted.
#ifndef QIV_ENGINE_UNSQUEEZE_HPP
#define QIV_ENGINE_UNSQUEEZE_HPP

#include "record_operator.hpp"

class Unsqueeze : public RecordOperator<UnsqueezeParamSpec, OT_Unsqueeze> {
public:
    using RecordOperator::RecordOperator;
};

#endif
