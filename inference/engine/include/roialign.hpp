// RoIAlign layers: a fixed-size patch pooled out of the feature map (input 0) for every region (input 1), from
// the image each region's batch index (optional input 2) names.
#ifndef QIV_ENGINE_ROIALIGN_HPP
#define QIV_ENGINE_ROIALIGN_HPP

#include "operator.hpp"

class RoIAlign : public Operator {
public:
    // The layer has no data type of its own: dt keeps the default DT_F32; the output takes the feature map's type.
    explicit RoIAlign(RoIAlignParamSpec paramSpec)
    {
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_RoIAlign;
    }

    RoIAlignParamSpec get_param() const
    {
        return this->p;
    }

protected:
    RoIAlignParamSpec p;
};

#endif
