// Deconvolution (transposed convolution) layers with weights, bias and one fused activation.
#ifndef QIV_ENGINE_DECONVOLUTION_HPP
#define QIV_ENGINE_DECONVOLUTION_HPP

#include "convolution_types.h"
#include "weight_operator.hpp"

// Keeps the record, the fused activation, the algorithm and a group channel count in protected
// fields that subclasses can use directly.
class Deconvolution : public WeightOperator {
public:
    Deconvolution(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec activationParam);

    OperatorType op_type() override
    {
        return OT_Deconvolution;
    }

    // Returns a copy, so changing the result leaves the operator's own record untouched.
    ConvolutionParamSpec get_param() const
    {
        return this->p;
    }
    ConvolutionAlgorithm get_algorithm() const
    {
        return this->alg;
    }
    U32 get_group_channels() const
    {
        return this->groupChannels;
    }

protected:
    U32 groupChannels;
    ConvolutionParamSpec p;
    // Has no getter here, unlike the other three fields.
    ActivationParamSpec activationDesc;
    ConvolutionAlgorithm alg;
};

#endif
