// ARM dispatch of the convolution family: the algorithm choice, the re-laid filter's size, the re-layout, the scratch
// size and the run of a convolution, a depthwise convolution and a depthwise-pointwise convolution, for the ARM
// processor classes (ARM_V7, ARM_V8, ARM_A55, ARM_A76). The kernel is chosen by the filter's element type; the fp32
// kernels serve every class. A type, algorithm or shape the kernels do not handle returns NOT_SUPPORTED before any
// output is written (the operator's check then ends the process).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_ARM_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_ARM_H

#include "convolution_types.h"
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// A byte count of the ARM sizing functions; one that does not fit 32 bits ends the process naming `what`.
inline U32 arm_checked_bytes(U64 bytes, const char *what)
{
    if (bytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("%s: %llu bytes do not fit 32 bits.\n", what, static_cast<unsigned long long>(bytes));
    }
    return static_cast<U32>(bytes);
}

// Converts the input into layout `df` (DF_NCHW or DF_NCHWC8) at the start of the scratch; from then on *inputDesc
// and *input are the copy's, and *tmp and *tmpBytes the scratch after it. A scratch too small for the copy is fatal
// (NOT_MATCH).
void arm_input_to_scratch(DataFormat df, TensorDesc *inputDesc, void **input, U32 *tmpBytes, void **tmp);

// The algorithm by rule when *algorithm is CONV_ALG_UNSET (a chosen one stays): CONV_ALG_GEMM_ICNCHW for an input
// that is not DT_I8 and not DF_NCHWC8 or whose channels per group are not a multiple of 8; otherwise
// CONV_ALG_WINOGRAD for a 3x3 filter, strides 1, spatial paddings 1, no depth padding and dilations 0 or 1;
// otherwise CONV_ALG_GEMM; CONV_ALG_BNN for a DT_BIN01 or DT_BIN11 target. An int8 layer (DT_I8 target, input or
// filter) keeps CONV_ALG_WINOGRAD only for one group of a DF_NCHWC8 DT_I8 or DT_F16 input with whole channel blocks
// in and out and an output that is not DT_F32; every other int8 layer gets CONV_ALG_GEMM. A group of 0 returns
// NOT_SUPPORTED. ALG_POLICY_MEASURE fills test operands of the layer's types and sizes with fill_random_data (mode 0),
// frees them and takes the rule's choice; any policy other than ALG_POLICY_HEURISTIC and ALG_POLICY_MEASURE returns
// NOT_SUPPORTED.
Status convolution_infer_forward_algorithm_arm(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm, DataType targetType);

// Test data: nothing for a null buffer or a count of 0; otherwise `count` values of type dt. Mode 3 writes zeros, mode
// 4 ones, every other mode pseudo-random values from rand(): (rand() % 1000) / 1000 - 0.5 in double precision for
// DT_F16 and DT_F32, (rand() % 100) - 50 for the integer types; mode 1 then negates the positive values, mode 2 the
// negative ones. Stored as int8 (DT_I8, DT_BIN01, DT_BIN11: one byte per value), U32 (a negative value modulo 2^32),
// I32, half precision rounded to nearest (DT_F16) or F32. Any other type ends the process ("unsupported data type").
void fill_random_data(void *buffer, U32 count, DataType dt, I32 mode);

// Bytes of the re-laid filter: every group's output channels rounded up to 8 (16 for DT_F16), times fc and the
// taps (36 for Winograd), plus 32. A size beyond 32 bits ends the process.
Status convolution_transform_filter_bytes_arm(
    TensorDesc filterDesc, ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes);

// Scratch bytes of one run: the zero-padded input and the packed tile (GEMM), the padded input and the transformed
// input and product areas (Winograd), the regrouped copy of the input, plus 32. A size beyond 32 bits ends the
// process.
Status convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes);

// Re-lays the filter for the algorithm by its element type (DT_F32 here).
Status convolution_transform_filter_arm(TensorDesc filterDesc, const void *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, void *filterTransformed);

// Runs the convolution group by group on the kernel of the filter's type. A blocked input whose channels per group
// are not a multiple of 8 is regrouped into DF_NCHW in the scratch first. The first failing group's status is
// returned and no later group runs.
Status convolution_arm(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, TensorDesc scaleDesc, const void *scale,
    TensorDesc biasDesc, const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec activationDesc, Arch arch);

// Depthwise filter re-layout (DW_ALG_DIRECT only, else NOT_MATCH): DF_NCHW is blocked into DF_NCHWC8 (channels
// rounded up to whole blocks of 8, the added ones zero), DF_NCHWC8 is copied.
Status depthwise_convolution_transform_filter_arm(TensorDesc filterDesc, const void *filter,
    DepthwiseConvolutionAlgorithm dwAlg, TensorDesc *ftmDesc, void *filterTransformed);
Status depthwise_convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc filterDesc,
    TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm dwAlg, U32 *bytes);
// A depthwise convolution: the depthwise-pointwise run without a pointwise part.
Status depthwise_convolution_arm(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm dwAlg, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc, Arch arch);

// DWPW_ALG_3X3S1P1 for a DT_F16 target with a 3x3 stride-1 padding-1 undilated depthwise filter and ow >= 12 a
// multiple of 4; DWPW_ALG_DIRECT otherwise.
Status depthwise_pointwise_convolution_infer_forward_algorithm_arm(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy,
    DepthwisePointwiseAlgorithm *dwAlg, DataType targetType);
// Both filters with their input channels rounded up to whole blocks of 8 (zero weights for the added ones): the
// depthwise one into DF_NCHWC8, the pointwise one into the GEMM layout of its type.
Status depthwise_pointwise_convolution_transform_filter_arm(TensorDesc dwFilterDesc, const void *dwFilter,
    TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, TensorDesc *dwFtmDesc, void *dwFilterTransformed, TensorDesc *pwFtmDesc,
    void *pwFilterTransformed);
Status depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, U32 *bytes);
// A DF_NCHW input is blocked into the scratch first (a floating-point layer with a pointwise part whose input
// channels are not whole blocks of 8 gets zero channels to the next block, and its depthwise bias a copy padded with
// zeros); then the kernel of the depthwise filter's type.
Status depthwise_pointwise_convolution_arm(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec, I32 dwAlg,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch);

#endif
