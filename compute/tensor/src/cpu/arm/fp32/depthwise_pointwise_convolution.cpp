// The checking dispatcher of the fp32 depthwise(-pointwise) convolution.
#include "cpu_feature_probe.h"

#include "arm/fp32/convolution_fp32.h"
#include "kernel_table.h"

Status depthwise_pointwise_convolution_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, TensorDesc dwBiasDesc, const F32 *dwBias, TensorDesc pwBiasDesc,
    const F32 *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F32 *output,
    ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec, Arch arch)
{
    if (tmp == nullptr || dwBias == nullptr || input == nullptr || dwFilter == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (idt != DT_F32 || fdt != DT_F32 || odt != DT_F32 || idf != DF_NCHWC8 || odf != DF_NCHWC8 || ic != fc) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (dwAlg > DWPW_ALG_DIRECT) {
        return NOT_MATCH;
    }
    // Only whole blocks of 8 channels are computed: other counts would leave output channels unwritten.
    if (ic % 8 != 0 || oc % 8 != 0 || (pwFilter == nullptr && oc != ic) || (pwFilter != nullptr && pwBias == nullptr)) {
        return NOT_SUPPORTED;
    }
    if (pwFilter != nullptr &&
        (pwFilterDesc.nDims != 4 || pwFilterDesc.dims[3] != oc || pwFilterDesc.dims[2] != ic)) {
        CHECK_STATUS(NOT_MATCH);
    }
    return arm_kernels(arch).dwpw_direct_fp32(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter,
        convParamSpec, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output,
        dwActivationParamSpec, pwActivationParamSpec);
}
