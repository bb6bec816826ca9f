// The scale operator: its data input multiplied by one value per position along an axis and one value added per
// position, the values from the layer's weight record or from a second input.
#ifndef QIV_ENGINE_SCALE_HPP
#define QIV_ENGINE_SCALE_HPP

#include "weight_operator.hpp"

class Scale : public WeightOperator {
public:
    Scale(DataType dataType, ScaleParamSpec paramSpec, U32 axisLength);

    OperatorType op_type() override
    {
        return OT_Scale;
    }

    bool runs_in_place() override
    {
        return true;
    }

    ScaleParamSpec get_param() const
    {
        return this->p;
    }
    U32 get_axis_len() const
    {
        return this->axisLen;
    }
    U32 get_data_id() const
    {
        return this->dataID;
    }

protected:
    ScaleParamSpec p;
    U32 axisLen;
    U32 dataID;
};

#endif
