// Splice layers: for every output frame, the feature vectors of a fixed set of neighbouring input frames.
#ifndef QIV_ENGINE_SPLICE_HPP
#define QIV_ENGINE_SPLICE_HPP

#include "weight_operator.hpp"

class Splice : public WeightOperator {
public:
    Splice(DataType dataType, SpliceParamSpec paramSpec);

    OperatorType op_type() override
    {
        return OT_Splice;
    }

    SpliceParamSpec get_param() const
    {
        return this->p;
    }

protected:
    SpliceParamSpec p;
    U32 inputFrameSize;
    U32 outputFrameSize;
};

#endif
