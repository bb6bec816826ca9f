// The clip operator: every element bounded to [min, max].
#ifndef QIV_ENGINE_CLIP_HPP
#define QIV_ENGINE_CLIP_HPP

#include "operator.hpp"

class Clip : public Operator {
public:
    Clip(DataType dataType, ClipParamSpec paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return OT_Clip;
    }

    bool runs_in_place() override
    {
        return true;
    }

    ClipParamSpec get_param() const
    {
        return this->p;
    }

protected:
    ClipParamSpec p;
};

#endif
