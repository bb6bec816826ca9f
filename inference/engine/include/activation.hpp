// Element-wise activation layers: one operator class for the eighteen activation layer types.
#ifndef QIV_ENGINE_ACTIVATION_HPP
#define QIV_ENGINE_ACTIVATION_HPP

#include "operator.hpp"

class Activation : public Operator {
public:
    explicit Activation(ActivationParamSpec activationParam)
    {
        this->activationDesc = activationParam;
        this->opType = mode_to_type(activationParam.mode);
    }

    bool runs_in_place() override
    {
        return true;
    }

    OperatorType op_type() override
    {
        return this->opType;
    }

    ActivationParamSpec get_activation_desc() const
    {
        return this->activationDesc;
    }

protected:
    // The layer type of an activation mode (the operator table's activation column); AM_None and unknown modes
    // have none.
    static OperatorType mode_to_type(ActivationMode mode);

    ActivationParamSpec activationDesc;
    OperatorType opType;
};

#endif
