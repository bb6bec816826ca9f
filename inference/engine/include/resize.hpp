// Resize layers: an image tensor resized bilinearly or by nearest neighbour to given sizes (`paramDT` DT_U32) or
// by factors (DT_F32).
#ifndef QIV_ENGINE_RESIZE_HPP
#define QIV_ENGINE_RESIZE_HPP

#include "operator.hpp"

class Resize : public Operator {
public:
    Resize(DataType paramDataType, ResizeParamSpec paramSpec);

    OperatorType op_type() override
    {
        return OT_Resize;
    }

    DataType get_param_dt() const
    {
        return this->paramDT;
    }
    ResizeParamSpec get_param() const
    {
        return this->p;
    }

protected:
    DataType paramDT;
    ResizeParamSpec p;
};

#endif
