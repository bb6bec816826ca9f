// CPU layer of the depthwise family: the size of the re-laid depthwise filter and the depthwise/pointwise dispatch.
#include "convolution_shapes.h"
#include "convolution_types.h"
#include "cpu_functions.h"
#include "tensor_computing_general.h"
#if defined(__aarch64__)
#include "arm/convolution_arm.h"
#endif

// Sizes the buffer for a depthwise filter and routes the combined depthwise and pointwise
// convolution to the kernel of the processor kind. The size is the filter's own bytes plus 32,
// given for DW_ALG_DIRECT alone.
Status depthwise_convolution_transform_filter_bytes_cpu(TensorDesc filterDesc, I32 algorithm, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (algorithm != DW_ALG_DIRECT) {
        return NOT_SUPPORTED;
    }
    *bytes = tensorNumBytes(filterDesc) + 32;
    return SUCCESS;
}

Status depthwise_pointwise_convolution_cpu(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    I32 algorithm, TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec depthwiseActivationParamSpec,
    ActivationParamSpec pointwiseActivationParamSpec, Arch arch)
{
    // The portable kernel takes neither the algorithm nor the arch, so the algorithm value has no
    // effect on this path.
    if (arch == CPU_GENERAL) {
        return depthwise_pointwise_convolution_general(inputDesc, input, nullptr, dwFilterDesc, dwFilter, pwFilterDesc,
            pwFilter, convParamSpec, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output,
            depthwiseActivationParamSpec, pointwiseActivationParamSpec);
    }
#if defined(__aarch64__)
    // The ARM kernel receives the algorithm and the exact arch, so any choice between variants is
    // left to it.
    if (IS_ARM(arch)) {
        return depthwise_pointwise_convolution_arm(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter,
            convParamSpec, algorithm, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output,
            depthwiseActivationParamSpec, pointwiseActivationParamSpec, arch);
    }
#else
    (void)algorithm;
#endif
    // Reached by an arch that no branch above took; in a build without __aarch64__ that is every
    // kind but CPU_GENERAL.
    return NOT_SUPPORTED;
}
