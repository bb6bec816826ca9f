// The int8 convolution of the ARM backend: the filter re-layouts, the dispatcher and the requantisation rules that
// the kernels share with their tests.
//
// Scales: a real value v is held as the int8 code v x scale. The convolution receives the cells of one scale array
// (ConvolutionInt8Scales): the input scale, the output scale, the filter scale. An input scale that is not positive is computed from the
// data of the call (all images), written to its cell and used for the whole call; an output scale that is not positive
// for a DT_I8 output is chosen from the range of the call's results and written to its cell. Nothing is kept between calls.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT8_CONVOLUTION_INT8_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT8_CONVOLUTION_INT8_H

#include "convolution_types.h"
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Re-lays an int8 DF_NCHW filter (one byte per value; the type DT_I8, or DT_F16_8Q / DT_F32_8Q naming the layer) for
// CONV_ALG_GEMM and CONV_ALG_GEMM_ICNCHW into DF_NCHWN8C4, group by group. Every group's block holds q8 x c8 x taps
// bytes (q8 the group's output channels and c8 its input channels, each rounded up to 8); the slots of channels
// beyond the filter's are zero, so an input whose channels were rounded up to 8 meets zero weights. For
// CONV_ALG_WINOGRAD a DF_NCHW filter of half-precision values (DT_F16 or DT_F16_8Q), 3 x 3 with input channels a
// multiple of 8, becomes its 6x6 tiles in DF_HWNCN8C4, DT_F16 values, group by group (each group's block q8 x fc x
// 36 values); another filter returns NOT_SUPPORTED, as does a processor without half-precision arithmetic. Another
// algorithm returns NOT_MATCH and writes nothing.
Status convolution_transform_filter_int8(TensorDesc filterDesc, const void *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, void *filterTransformed);
// One group: copied when already in ftmDataFormat, else re-laid from DF_NCHW (another source layout is fatal).
Status convolution_transform_filter_kernel_int8(
    TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *filterTransformed, DataFormat ftmDataFormat);

// Bytes of one group's DF_NCHWN8C4 block: q8 x c8 x taps.
U64 convolution_int8_filter_group_bytes(U32 ocPerGroup, U32 fc, U32 taps);

// One group of an int8 convolution: input DT_I8, DT_F16 or DT_F32 in any layout (one not in DF_NCHWC8 is converted
// into the scratch, its channels rounded up to 8, and runs the GEMM kernel whatever the algorithm), output DT_I8,
// DT_F16 or DT_F32 in DF_NCHWC8. CONV_ALG_GEMM and CONV_ALG_GEMM_ICNCHW (DT_I8 filter in DF_NCHWN8C4) run the GEMM
// kernel; CONV_ALG_WINOGRAD on a DF_NCHWC8 input (DT_I8 filter in DF_HWNCN8C4, the 36 filter cells its point scales)
// runs the Winograd kernel, for stride 1, no dilation, DT_I8 or DT_F16 input and output (else NOT_SUPPORTED). The
// kernel of the class comes from its kernel table (a class without dot products returns NOT_SUPPORTED); other
// algorithms return NOT_SUPPORTED. Activations: AM_None, AM_Relu (max(x,
// 0)) and AM_Relu6 (clamped to [0, 6]; a DT_I8 output then has the scale 127 / 6); another mode returns
// NOT_SUPPORTED before anything is written.
Status convolution_int8(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionInt8Scales scales, ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm,
    TensorDesc biasDesc, const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec activationDesc, Arch arch);

// The scratch bytes of convolution_int8 for one group (the converted input, the padded input of one image, the packed
// tile, the quantised input of one image, the int32 bias and results of a DT_I8 output).
U64 convolution_int8_tmp_bytes(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);
// The scratch bytes of the Winograd kernel for one group of a DF_NCHWC8 input (int8_winograd_scratch).
U64 convolution_winograd_int8_tmp_bytes(
    TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);

// int8 depthwise convolution (DT_I8 input and DF_NCHWC8 filter, I32 biases, DT_I32 DF_NCHWC8 output) with an optional
// pointwise part (pwFilter in DF_NCHWN8C4, null for the depthwise part alone). The depthwise sums are exact; with a
// pointwise part they are narrowed to int8 codes, q = bits 24..31 of d x K (K = 2^24 when they fit [-127, 127], else
// 127 x 2^24 over the largest magnitude), and the pointwise sums a are brought back to the depthwise scale as
// a x 2^24 / K rounded to nearest, before the pointwise bias. Activations AM_None and AM_Relu; another mode (AM_Relu6
// has no meaning on unscaled integer sums) returns NOT_SUPPORTED before anything is written, as does a class without
// dot products. Scratch: the padded image, and with a pointwise part the codes and the int32 sums of one image.
Status depthwise_pointwise_convolution_int8(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec, I32 dwAlg,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch);

// The scratch areas of the GEMM kernel (byte offsets from the start of its scratch, each aligned to 16): the padded
// input of one image (ic8 x (ih + top + bottom) x (iw + left + right)), the packed tile (12 x taps x ic8), the
// quantised input of one image for float input (ic8 x ih x iw), the bias in the output's arithmetic (oc values of
// 4 bytes: int32 for a DT_I8 output) and for a DT_I8 output the int32 results of all images (on x oc x oh x ow). The input descriptor is the channel-blocked one.
struct Int8GemmScratch {
    U64 padded, packed, quantised, bias, results, total;
};
Int8GemmScratch int8_gemm_scratch(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);
// Bytes rounded up to 16.
U64 int8_scratch_align(U64 bytes);

// The scratch areas of the Winograd kernel (byte offsets from the start of its scratch, each aligned to 16), for a
// DF_NCHWC8 input and output: the padded image (ic x ih_pad x iw_pad values of the input's type, ih_pad = top + ih +
// bottom + the rows of the last tile row beyond the output, iw_pad likewise), the transformed values of one group of
// up to 12 tiles (36 x 12 x ic values of 16 bits), their int8 codes (36 x 12 x ic bytes and 32 spare), the fp16
// results of the group's points for one block of 8 output channels (36 x 12 x 8), the fp16 biases (oc) and, for a
// DT_I8 output, the fp16 output of all images before requantisation (on x oc x oh x ow).
struct Int8WinogradScratch {
    U64 padded, transformed, quantised, results, bias, staging, total;
};
Int8WinogradScratch int8_winograd_scratch(
    TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);

// The input scale of float data (DT_F16 or DT_F32 values): 127 over the largest magnitude (the smaller of 127 / max
// and -127 / min), in half precision for DT_F16 data, in single precision for DT_F32; all-zero data gets 1.
F32 int8_input_scale(DataType dt, const void *data, size_t count);

// The requantisation of int32 results to int8 codes for a DT_I8 output.
struct Int8Requantisation {
    I32 K;  // fixed-point multiplier: the code is bits 24..31 of value x K
    F32 S;  // the same rule as a factor (the float rule of quantize_int32_to_int8_arm)
    F32 outputScale;
    bool zero;  // all results zero: every code is 0
};
// Clamp bound T of the results for a given output scale: trunc(127 / q), q = (outputScale / inputScale) /
// filterScale, at least 1 (q above 127 saturates every non-zero result) and at most 2^31 - 1.
I32 int8_clamp_bound(F32 outputScale, F32 inputScale, F32 filterScale);
// The rule for clamped results (bound T, given output scale) and for results of range [minimum, maximum] (chosen
// output scale; all-zero results get the scale inputScale x filterScale). K is at least 1.
Int8Requantisation int8_requantisation_clamped(I32 T, F32 outputScale, F32 inputScale, F32 filterScale);
Int8Requantisation int8_requantisation_range(I32 maximum, I32 minimum, F32 inputScale, F32 filterScale);

#endif
