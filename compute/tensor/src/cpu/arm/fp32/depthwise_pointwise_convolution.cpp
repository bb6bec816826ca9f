// The checking dispatcher of the fp32 depthwise(-pointwise) convolution.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32.h"
#include "arm/convolution_table.h"

// Checks shapes, channel counts and the pointwise filter before handing all arguments on to the
// direct kernel chosen by arch. A null pwFilter selects depthwise only, which needs oc equal to
// ic; otherwise a pointwise bias is required as well.
Status depthwise_pointwise_convolution_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, TensorDesc dwBiasDesc, const F32 *dwBias, TensorDesc pwBiasDesc,
    const F32 *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F32 *output,
    ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec, Arch arch)
{
    const ArmConvShape shape =
        dwpw_checked_shape(inputDesc, input, dwFilterDesc, dwFilter, dwBias, tmp, outputDesc, output, DT_F32, DT_F32);
    const U32 ic = shape.ic, oc = shape.oc;
    // Every value up to DWPW_ALG_DIRECT passes and runs the same direct kernel.
    if (dwAlg > DWPW_ALG_DIRECT) {
        return NOT_MATCH;
    }
    // Only whole blocks of 8 channels are computed: other counts would leave output channels unwritten.
    if (ic % 8 != 0 || oc % 8 != 0 || (pwFilter == nullptr && oc != ic) || (pwFilter != nullptr && pwBias == nullptr)) {
        return NOT_SUPPORTED;
    }
    // The direct kernel steps through this filter by ic * 8 floats per output block, using counts
    // from the input and output descriptors, so the filter's own dimensions must agree with them
    // here.
    if (pwFilter != nullptr && (pwFilterDesc.nDims != 4 || pwFilterDesc.dims[3] != oc || pwFilterDesc.dims[2] != ic)) {
        CHECK_STATUS(NOT_MATCH);
    }
    return arm_convolution_kernels(arch).dwpw_direct_fp32(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc,
        pwFilter, convParamSpec, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output,
        dwActivationParamSpec, pwActivationParamSpec);
}
