// The fp32 convolution units of the ARM backend: filter re-layouts, the per-group dispatcher and the
// depthwise-pointwise dispatcher.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_CONVOLUTION_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_CONVOLUTION_FP32_H

#include "convolution_types.h"
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Re-lays a DT_F32 DF_NCHW filter for `algorithm` (CONV_ALG_GEMM and CONV_ALG_GEMM_ICNCHW: DF_NHWCN8;
// CONV_ALG_WINOGRAD: DF_HWNCN8), group by group, each group at q8 x fc x (taps or 36) floats (q the output channels
// of a group rounded up to 8). Another algorithm returns NOT_MATCH and writes nothing.
Status convolution_transform_filter_fp32(TensorDesc filterDesc, const F32 *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, F32 *filterTransformed);
// One group: copied when already in ftmDataFormat, else from DF_NCHW by the two routines below.
Status convolution_transform_filter_kernel_fp32(
    TensorDesc tmpFilterDesc, const F32 *filter, TensorDesc *ftmDesc, F32 *filterTransformed, DataFormat ftmDataFormat);
// DF_NCHW (4-D or 5-D) to DF_NHWCN8.
Status filter_to_nhwcn8_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed);
// DF_NCHW 4-D 3x3 to the DF_HWNCN8 Winograd tiles; a kernel of another size returns NOT_SUPPORTED.
Status winograd_filter_transform_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed);

// One group of a DT_F32 convolution on the kernel of its algorithm and input layout (through the class's kernel
// table): GEMM on DF_NCHWC8 or DF_NCHW input, Winograd on DF_NCHWC8 input with channels a multiple of 8. Output
// channels that are not a multiple of 8, Winograd on other inputs and CONV_ALG_DIRECT return NOT_SUPPORTED before
// anything is written.
Status convolution_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, TensorDesc biasDesc, const F32 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc, Arch arch);

// The checking dispatcher of the fp32 depthwise(-pointwise) kernel.
Status depthwise_pointwise_convolution_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, TensorDesc dwBiasDesc, const F32 *dwBias, TensorDesc pwBiasDesc,
    const F32 *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F32 *output,
    ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec, Arch arch);

// The deconvolution filter re-layout (algorithms 3 and 4: DF_NHWCN8, 5: DF_HWNCN8, 9: DF_NCHWC8 with fn = 1), each
// kernel rotated by 180 degrees and the two channel dimensions swapped; another algorithm returns NOT_MATCH.
Status deconvolution_transform_filter_fp32(
    TensorDesc filterDesc, const F32 *filter, I32 algorithm, TensorDesc *ftmDesc, F32 *filterTransformed);

#endif
