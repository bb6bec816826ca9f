// Convolution layers: ordinary (grouped) convolution over 4-D or 5-D tensors, depthwise convolution and depthwise
// convolution followed by a pointwise one, each with bias and fused activations.
#ifndef QIV_ENGINE_CONVOLUTION_HPP
#define QIV_ENGINE_CONVOLUTION_HPP

#include <memory>

#include "convolution_types.h"
#include "weight_operator.hpp"

class Convolution : public WeightOperator {
public:
    Convolution(DataType dataType, ConvolutionParamSpec paramSpec, ActivationParamSpec dwActivationParam,
        ActivationParamSpec pwActivationParam);

    ~Convolution() override
    {
        this->scales.reset();
    }

    OperatorType op_type() override
    {
        return OT_Conv;
    }

    ConvolutionParamSpec get_param() const
    {
        return this->p;
    }
    ConvolutionAlgorithm get_pw_algorithm() const
    {
        return this->pwAlg;
    }
    I32 get_dw_algorithm() const
    {
        return this->dwAlg;
    }
    std::shared_ptr<F32> get_scales() const
    {
        return this->scales;
    }

protected:
    ConvolutionParamSpec p;
    ActivationParamSpec dwActivationParamSpec;
    ActivationParamSpec pwActivationParamSpec;
    ConvolutionAlgorithm pwAlg;
    I32 dwAlg;  // DepthwiseConvolutionAlgorithm or DepthwisePointwiseAlgorithm by the convolution type
    std::shared_ptr<F32> scales;
};

#endif
