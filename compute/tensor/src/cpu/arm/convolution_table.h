// The convolution family's ARM kernel table (fp32, fp16 and int8 GEMM, Winograd, direct and depthwise-pointwise
// convolutions, the deconvolution re-layouts and overlap-add, the binary convolution): a row per processor class,
// filled once (convolution_table.cpp) from the class's capability answer (arm_features, arm_cpu_info.h).
//
// A kernel that exists in more than one variant (the little-core and big-core forms, the ARMv8.2 half-precision and
// dot-product units) is reached through the row, never chosen by the caller; each variant is a translation unit of
// its own, compiled for the instruction set it needs, and the row takes its address, null where the class or the
// processor cannot run it.
//
// Adding a variant: declare its function below, add a field to ArmConvolutionKernels, fill it in
// convolution_table.cpp from the row's capabilities, and test it through arm_convolution_kernels_for. Callers take
// the function from the row: a null entry returns NOT_SUPPORTED where the dispatch says so, else ends through the
// fatal check naming the kernel.
#ifndef QIV_COMPUTE_TENSOR_ARM_CONVOLUTION_TABLE_H
#define QIV_COMPUTE_TENSOR_ARM_CONVOLUTION_TABLE_H

#include "arm_cpu_info.h"
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// fp32 convolution of one group (input, filter re-laid for the kernel, bias of oc values, scratch as the ARM
// convolution dispatch sizes it, DF_NCHWC8 output with the fused activation).
typedef Status (*ConvolutionFp32Kernel)(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc,
    const F32 *filter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
// fp32 depthwise convolution with an optional pointwise part (pwFilter null: none).
typedef Status (*DepthwisePointwiseFp32Kernel)(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc dwBiasDesc, const F32 *dwBias, TensorDesc pwBiasDesc, const F32 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec);
// The overlap-add of the GEMM deconvolution: every product row value added into the output position it reaches.
typedef Status (*DeconvolutionOverlapCropKernel)(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);

// The convolution-family variants of the rows (ARMv8 baseline NEON, but the fp16 overlap-add).
Status convolution_gemm_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status convolution_gemm_icnchw_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status convolution_winograd_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status depthwise_pointwise_convolution_direct_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc dwBiasDesc, const F32 *dwBias, TensorDesc pwBiasDesc, const F32 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec);
Status deconvolution_overlap_crop_fp32(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);
Status deconvolution_overlap_crop_fp16(
    const void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec);

// fp16 convolution of one group (input, filter re-laid for the kernel, bias of oc values, scratch as the ARM
// convolution dispatch sizes it, DF_NCHWC8 output with the fused activation); half-precision arithmetic.
typedef Status (*ConvolutionFp16Kernel)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
// The fp16 convolution of one group by algorithm and class: checks the operands, then runs the class's kernel.
typedef Status (*ConvolutionFp16Dispatch)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch);
// The fp16 convolution filter re-layout for an algorithm (every group).
typedef Status (*ConvolutionTransformFilterFp16)(TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed);
// The fp16 deconvolution filter re-layout for an algorithm.
typedef Status (*DeconvolutionTransformFilterFp16)(
    TensorDesc filterDesc, const F16 *filter, I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed);

// The fp16 convolution family (ARMv8.2-A FP16 units): the dispatcher, the re-layouts, the GEMM convolutions on
// DF_NCHWC8 and on DF_NCHW input in the little-core and big-core forms (same results bit for bit) and the direct
// convolution.
Status convolution_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch);
Status convolution_transform_filter_fp16(TensorDesc filterDesc, const F16 *filter, ConvolutionParamSpec convParamSpec,
    I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed);
Status deconvolution_transform_filter_fp16(
    TensorDesc filterDesc, const F16 *filter, I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed);
Status convolution_gemm_A55_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_gemm_A76_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_gemm_icnchw_A55_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_gemm_icnchw_A76_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_direct_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
// fp16 depthwise convolution with an optional pointwise part (pwFilter null: none), DF_NCHWC8 input and output, the
// depthwise filter in DF_NCHWC8 and the pointwise filter in DF_NHWCN16 (half-precision arithmetic).
typedef Status (*DepthwisePointwiseFp16Kernel)(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc,
    const F16 *dwFilter, TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc dwBiasDesc, const F16 *dwBias, TensorDesc pwBiasDesc, const F16 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec);
// Its checking dispatcher: algorithm 0 or 1 direct, 2 without padding, 3 the 3x3 stride-1 pad-1 kernel, on the
// class's variants; shapes and activations the kernels do not compute return NOT_SUPPORTED before any write.
typedef Status (*DepthwisePointwiseFp16Dispatch)(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc,
    const F16 *dwFilter, TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, U32 dwAlg,
    TensorDesc dwBiasDesc, const F16 *dwBias, TensorDesc pwBiasDesc, const F16 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch);
// The fp16 Winograd F(4x4, 3x3) filter re-layout: a (fn, fc, 3, 3) filter to DF_HWNCN16 6x6 tiles (ftmDesc: fh =
// fw = 6); NOT_SUPPORTED for other filters.
typedef Status (*WinogradFilterFp16)(TensorDesc filterDesc, const F16 *filter, TensorDesc *ftmDesc, F16 *ftm);
// The scratch bytes of the fp16 Winograd convolution for a shape (32 spare bytes included), or NOT_SUPPORTED for a
// shape or activation it does not compute (checked before anything is written).
typedef Status (*WinogradTmpBytesFp16)(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, ActivationParamSpec activationDesc, U32 *bytes);

Status depthwise_pointwise_convolution_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc,
    const F16 *dwFilter, TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, U32 dwAlg,
    TensorDesc dwBiasDesc, const F16 *dwBias, TensorDesc pwBiasDesc, const F16 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch);
#define QIV_DWPW_FP16_DECLARE(name)                                                                                    \
    Status name(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,                  \
        TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, TensorDesc dwBiasDesc,       \
        const F16 *dwBias, TensorDesc pwBiasDesc, const F16 *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc,   \
        F16 *output, ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec);
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_direct_A55)
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_direct_A76)
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_3x3s1p1_A55)
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_3x3s1p1_A76)
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_direct_no_padding_A55)
QIV_DWPW_FP16_DECLARE(depthwise_pointwise_convolution_direct_no_padding_A76)
#undef QIV_DWPW_FP16_DECLARE
Status convolution_winograd_A55_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_winograd_A76_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_winograd_transform_filter_fp16(
    TensorDesc filterDesc, const F16 *filter, TensorDesc *ftmDesc, F16 *ftm);
Status convolution_winograd_tmp_bytes_fp16(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, ActivationParamSpec activationDesc, U32 *bytes);
// int8 convolution of one group with dot products (the GEMM kernels of cpu/arm/int8): DT_I8, DT_F16 or DT_F32
// input in DF_NCHWC8, DT_I8 filter in DF_NCHWN8C4, scale cells of the input, filter and output (read, and written as
// cpu/arm/int8/convolution_int8.h says), DF_NCHWC8 output of DT_I8, DT_F16 or DT_F32.
typedef Status (*ConvolutionInt8Kernel)(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc);
Status convolution_gemm_A55_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc);
Status convolution_gemm_A76_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc);
// int8 Winograd F(4x4, 3x3) convolution of one group with dot products
// (cpu/arm/int8/dotprod/convolution_winograd_int8.h): DT_I8 or DT_F16 input and DT_I8 or DT_F16 output in DF_NCHWC8,
// the DT_I8 filter in DF_HWNCN8C4 with its 36 point scales; the same argument list as the GEMM kernels.
Status convolution_winograd_A55_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc);
Status convolution_winograd_A76_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc);
// The int8 Winograd filter re-layout of one group (half-precision arithmetic): an fp16 (fn, fc, 3, 3) DF_NCHW filter,
// fc a multiple of 8, to its 6x6 tiles in DF_HWNCN8C4 as DT_F16 values (ftmDesc: fh = fw = 6); NOT_SUPPORTED for
// other filters.
Status convolution_winograd_transform_filter_int8(
    TensorDesc filterDesc, const F16 *filter, TensorDesc *ftmDesc, F16 *ftm);
// int8 depthwise convolution with an optional pointwise part, with dot products (cpu/arm/int8/convolution_int8.h).
typedef Status (*DepthwisePointwiseInt8Kernel)(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec);
Status depthwise_pointwise_convolution_direct_int8(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec);

// Binary convolution of one group (ARMv8.2-A FP16 units): DF_NCHWC8 fp16 input and output, the bit filter in
// DF_NCHWN16C8 (DT_BIN01 DoReFa or DT_BIN11 XNOR), fp16 scale and bias of oc values; no activation. The dispatcher
// picks the kernel by coding from the class's row (ARM_A55, ARM_A76; NOT_SUPPORTED otherwise); the _A55 and _A76 kernels of a
// coding give the same results bit for bit.
typedef Status (*ConvolutionBnnKernel)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const void *filter, ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc,
    const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
typedef Status (*ConvolutionBnnDispatch)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const void *filter, ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc,
    const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc,
    Arch arch);
Status convolution_bnn(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch);
Status convolution_dorefa_A55(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_dorefa_A76(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_xnor_A55(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
Status convolution_xnor_A76(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const F16 *scale, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);

struct ArmConvolutionKernels {
    Arch arch;              // the class this row describes
    ArmClassFeatures caps;  // its capability answer

    // fp32 (every class): the GEMM convolutions on DF_NCHWC8 and on DF_NCHW input, the Winograd
    // F(4x4, 3x3) convolution, the direct depthwise(-pointwise) convolution and the deconvolution overlap-add.
    ConvolutionFp32Kernel conv_gemm_fp32;
    ConvolutionFp32Kernel conv_gemm_icnchw_fp32;
    ConvolutionFp32Kernel conv_winograd_fp32;
    DepthwisePointwiseFp32Kernel dwpw_direct_fp32;
    DeconvolutionOverlapCropKernel deconv_overlap_crop_fp32;
    // fp16: the deconvolution overlap-add in half precision; null without fp16.
    DeconvolutionOverlapCropKernel deconv_overlap_crop_fp16;
    // fp16 (null without fp16): the per-group dispatcher, the convolution and deconvolution
    // filter re-layouts, the GEMM convolutions on DF_NCHWC8 and on DF_NCHW input of the class (convolution_gemm_A55_fp16
    // and convolution_gemm_icnchw_A55_fp16 on ARM_A55, the _A76 forms on ARM_A76) and the direct convolution.
    ConvolutionFp16Dispatch conv_fp16;
    ConvolutionTransformFilterFp16 conv_transform_filter_fp16;
    DeconvolutionTransformFilterFp16 deconv_transform_filter_fp16;
    ConvolutionFp16Kernel conv_gemm_fp16;
    ConvolutionFp16Kernel conv_gemm_icnchw_fp16;
    ConvolutionFp16Kernel conv_direct_fp16;
    // fp16, null without fp16: the depthwise(-pointwise) dispatcher and the class's variants
    // (_A55 on ARM_A55, _A76 on ARM_A76) of the direct, the no-padding and the 3x3 stride-1 pad-1 kernels; the
    // Winograd F(4x4, 3x3) filter re-layout, scratch size and the class's Winograd convolution.
    DepthwisePointwiseFp16Dispatch dwpw_fp16;
    DepthwisePointwiseFp16Kernel dwpw_direct_fp16;
    DepthwisePointwiseFp16Kernel dwpw_no_padding_fp16;
    DepthwisePointwiseFp16Kernel dwpw_3x3s1p1_fp16;
    WinogradFilterFp16 conv_winograd_transform_filter_fp16;
    WinogradTmpBytesFp16 conv_winograd_tmp_bytes_fp16;
    ConvolutionFp16Kernel conv_winograd_fp16;
    // int8 with dot products: the GEMM convolution of the class (convolution_gemm_A55_int8 on
    // ARM_A55, convolution_gemm_A76_int8 on ARM_A76); null without dotprod.
    ConvolutionInt8Kernel conv_gemm_int8;
    // The int8 depthwise(-pointwise) convolution with dot products (every class with dotprod); null without.
    DepthwisePointwiseInt8Kernel dwpw_direct_int8;
    // Binary convolution: the per-group dispatcher (every class with fp16), null without; the class's kernels of
    // each coding (convolution_dorefa_A55 and convolution_xnor_A55, or the _A76 forms, by its tuning) on an ARMv8.2
    // class, null on the others.
    ConvolutionBnnDispatch conv_bnn;
    ConvolutionBnnKernel conv_bnn_dorefa;
    ConvolutionBnnKernel conv_bnn_xnor;
    // The int8 Winograd convolution of the class (convolution_winograd_A55_int8 on ARM_A55, convolution_winograd_A76_int8
    // on ARM_A76), null without dotprod; its filter re-layout (convolution_winograd_transform_filter_int8), null
    // without fp16.
    ConvolutionInt8Kernel conv_winograd_int8;
    WinogradFilterFp16 conv_winograd_transform_filter_int8;
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76) on this processor; any other Arch ends the process
// through the fatal check.
const ArmConvolutionKernels &arm_convolution_kernels(Arch arch);

// The row of what this processor offers a class that may use everything it reports (arm_processor_features), for
// callers with no class at hand: the filter re-layouts every class shares.
const ArmConvolutionKernels &arm_convolution_kernels_of_processor();

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmConvolutionKernels arm_convolution_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

#endif
