// The parametric ReLU operator: y = x for x > 0, else slope x, the slopes from the layer's weight record (one per
// channel, or one for every channel).
#ifndef QIV_ENGINE_PRELU_HPP
#define QIV_ENGINE_PRELU_HPP

#include "weight_operator.hpp"

class PReLU : public WeightOperator {
public:
    explicit PReLU(DataType dataType)
    {
        this->dt = dataType;
        this->preluDesc.shared_slope = 0;
    }

    OperatorType op_type() override
    {
        return OT_PRelu;
    }

    PReLUParamSpec get_param() const
    {
        return this->preluDesc;
    }

protected:
    PReLUParamSpec preluDesc;
};

#endif
