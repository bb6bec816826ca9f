// Element-wise activation layers: one operator class for the eighteen activation layer types.
#ifndef QIV_ENGINE_ACTIVATION_HPP
#define QIV_ENGINE_ACTIVATION_HPP

#include "operator.hpp"

class Activation : public Operator {
public:
    explicit Activation(ActivationParamSpec activationDesc)
    {
        this->activationDesc = activationDesc;
        this->opType = mode_to_type(activationDesc.mode);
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
    // The layer type of an activation mode; AM_None and unknown modes have none.
    static OperatorType mode_to_type(ActivationMode mode)
    {
        switch (mode) {
            case AM_Relu: return OT_Relu;
            case AM_Relu6: return OT_Relu6;
            case AM_HSwish: return OT_HSwish;
            case AM_HSigmoid: return OT_HSigmoid;
            case AM_Sigmoid: return OT_Sigmoid;
            case AM_TanH: return OT_TanH;
            case AM_Gelu: return OT_Gelu;
            case AM_Mish: return OT_Mish;
            case AM_Greater: return OT_Greater;
            case AM_SoftPlus: return OT_SoftPlus;
            case AM_Exp: return OT_Exp;
            case AM_Abs: return OT_Abs;
            case AM_Sign: return OT_Sign;
            case AM_HSwishNoDiv: return OT_HSwishNoDiv;
            case AM_Log: return OT_Log;
            case AM_Not: return OT_Not;
            case AM_Neg: return OT_Neg;
            case AM_Swish: return OT_Swish;
            default: UNI_ERROR_LOG("can not map ActivationMode to OperatorType.\n");
        }
    }

    ActivationParamSpec activationDesc;
    OperatorType opType;
};

#endif
