// Kernel tables: one per processor family, each filled once, in one place (kernel_table.cpp), from the engine's
// feature probe (cpu_feature_probe.h).
//
// A kernel that exists in more than one implementation for one machine (a baseline and an AVX2 tile on x86-64; the
// little-core and big-core variants, the dot-product and the int8 matrix-multiply variants on ARM) is reached through
// its family's table, never chosen by the caller. Which variants exist is decided by the build: each variant is a
// translation unit of its own, compiled for the instruction set it needs; the table only takes their addresses.
// Tests ask for each variant explicitly (the `*_for` functions fill a row for a given feature word, and every variant
// function is declared here).
//
// Adding a variant: declare its function below (its unit compiled at its instruction-set level by the build), add a
// plain field to the family's struct, and fill the field in kernel_table.cpp from the row's capabilities (null where
// the class or the processor cannot run it). Callers take the function from the row; a null entry means the class
// cannot run it: return NOT_SUPPORTED where the dispatch says so, else end through the fatal check naming the kernel.
//
// ARM: a row per processor class. The class comes from processor detection ("/proc/cpuinfo"); a row's instruction-set
// capabilities are those of its class AND of what the running processor reports (AT_HWCAP, AT_HWCAP2), so a kernel
// compiled for ARMv8.2 half-precision arithmetic or dot products is never called on a core that lacks them, whatever
// the processor file claims. Kernels that need a capability are only called after checking it in the row.
//
// x86-64: one row for the processor, chosen from cpu_feature_probe_x86.
#ifndef QIV_COMPUTE_KERNEL_TABLE_H
#define QIV_COMPUTE_KERNEL_TABLE_H

#include "arm_cpu_info.h"  // the AT_HWCAP bits the ARM rows read (QIV_HWCAP_*)
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// ---------------------------------------------------------------------------------------------------------------------
// ARM (AArch64 builds)

// fp16 matrix-matrix product C += A·B (half-precision arithmetic): A is M x K (stored transposed when transposeA),
// B is K x N in DF_NKN24, C is M x N; tmp holds at least M·K values (A is packed there).
typedef void (*MmmFp16Kernel)(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C);
// fp16 matrix-vector product y += M·x over an unpacked N x K matrix (stored K x N when transposed).
typedef void (*MvmFp16Kernel)(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result);
// fp16 matrix-vector product y += M·x over an N x K matrix in DF_NKN64.
typedef void (*MvmNkn64Fp16Kernel)(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);

// int8 matrix-matrix product C += A·B (int32 sums, wrapping): A is M x K (stored transposed when transposeA), B is
// packed in the kernel's form (cpu/arm/int8/blas_int8.h), C is M x N int32; tmp receives packed A.
typedef void (*MmmInt8Kernel)(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);
// int8 matrix-vector product y += W·x over an N x K matrix in DF_NORMAL or DF_NKN32K4.
typedef void (*MvmRowsInt8Kernel)(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *y);

// The variants the ARM rows hold (declared for the table and for tests).
void mmm_fp16_A55(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C);
void mmm_fp16_A76(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C);
void mvm_fp16_A55(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result);
void mvm_fp16_A76(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result);
// DF_NKN64 product with the processor's half-precision instructions (FP16 cores), and the same steps, bit for bit,
// emulated with single-precision instructions (every ARMv8 core).
void mvm_nkn64_fp16(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);
void mvm_nkn64_fp16_V8(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);
// int8 with dot products (ARMv8.2-A DotProd): the little-core and big-core matrix-matrix kernels over B packed in the
// dot-product form, and the DF_NORMAL / DF_NKN32K4 matrix-vector product.
void mmm_int8_A55(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);
void mmm_int8_A76(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);
void mvm_rows_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *y);
// int8 with the int8 matrix multiply (I8MM): the matrix-matrix kernel over B packed in the matrix-multiply form.
void mmm_int8_I8MM(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);

// Softmax or log-softmax along one axis (the axis outermost first, negative from the end); outputDesc is not read.
// A DF_NCHWC8 input is computed in its blocked order, except along the channel axis with a spatial extent above 1
// (converted to NCHW first, written in NCHW order). The output may be the input. A null input or output ends the
// process.
typedef Status (*SoftmaxFp32Kernel)(
    TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
typedef Status (*SoftmaxFp16Kernel)(
    TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);
// One step of a recurrent cell for every batch row (mode 1 LSTM, 2 GRU, 3 GRU with the reset after the recurrent
// product; any other mode returns NOT_SUPPORTED): the arguments of rnncell_arm.
typedef Status (*RnnCellKernel)(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc,
    const void **filter, const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp,
    RNNParamSpec rnnParamSpec, U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

// Single precision (every ARM class) and half precision (ARMv8.2-A FP16) softmax, log-softmax and recurrent cells.
Status softmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
Status logsoftmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
Status rnncell_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);
Status softmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);
Status logsoftmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);
Status rnncell_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);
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
Status convolution_gemm_V8(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status convolution_gemm_icnchw_V8(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status convolution_winograd_V8(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
Status depthwise_pointwise_convolution_direct_V8(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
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
// fp16 convolution of one group (input DF_NCHWC8, filter re-laid for the kernel, oc biases, DF_NCHWC8 output).
typedef Status (*ConvolutionFp16Kernel)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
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
// int8 Winograd F(4x4, 3x3) convolution of one group with dot products (cpu/arm/int8/v8/convolution_winograd_int8.h):
// DT_I8 or DT_F16 input and DT_I8 or DT_F16 output in DF_NCHWC8, the DT_I8 filter in DF_HWNCN8C4 with its 36 point
// scales; the same argument list as the GEMM kernels.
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

// The capabilities and the multi-variant kernels of one ARM processor class.
// Binary convolution of one group (ARMv8.2-A FP16 units): DF_NCHWC8 fp16 input and output, the bit filter in
// DF_NCHWN16C8 (DT_BIN01 DoReFa or DT_BIN11 XNOR), fp16 scale and bias of oc values; no activation. The dispatcher
// picks the kernel by coding and class (ARM_A55, ARM_A76; NOT_SUPPORTED otherwise); the _A55 and _A76 kernels of a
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

struct ArmKernels {
    Arch arch;     // the class this row describes
    bool fp16;     // half-precision vector arithmetic (ARMv8.2-A FP16): ARM_A55 and ARM_A76 with FPHP and ASIMDHP
    bool dotprod;  // SDOT/UDOT: ARM_A55 and ARM_A76 with ASIMDDP
    bool i8mm;     // SMMLA: any ARM class whose processor reports I8MM in AT_HWCAP2

    // Matrix library, fp16 (mmm_fp16_A55/_A76, mvm_fp16_A55/_A76): null without fp16 (ARM_V7, ARM_V8, or a
    // processor that lacks it).
    MmmFp16Kernel mmm_fp16;
    MvmFp16Kernel mvm_fp16;
    // Matrix library, fp16 DF_NKN64 matrix-vector product: every class (half-precision instructions with fp16, their
    // single-precision emulation without).
    MvmNkn64Fp16Kernel mvm_nkn64_fp16;
    // Matrix library, int8: the matrix-matrix product's dot-product variant of the class (mmm_int8_A55 on ARM_A55,
    // mmm_int8_A76 on ARM_A76; with dotprod) and its matrix-multiply variant (mmm_int8_I8MM; any class with i8mm),
    // and the dot-product matrix-vector rows (mvm_rows_int8; with dotprod). Null without the capability.
    MmmInt8Kernel mmm_int8_sdot;
    MmmInt8Kernel mmm_int8_i8mm;
    MvmRowsInt8Kernel mvm_rows_int8;
    // Softmax, log-softmax and the recurrent cells: the single-precision kernels on every class, the half-precision
    // ones (softmax_fp16, logsoftmax_fp16, rnncell_fp16) null without fp16.
    SoftmaxFp32Kernel softmax_fp32;
    SoftmaxFp32Kernel logsoftmax_fp32;
    RnnCellKernel rnncell_fp32;
    SoftmaxFp16Kernel softmax_fp16;
    SoftmaxFp16Kernel logsoftmax_fp16;
    RnnCellKernel rnncell_fp16;
    // Convolution family, fp32 (every class): the GEMM convolutions on DF_NCHWC8 and on DF_NCHW input, the Winograd
    // F(4x4, 3x3) convolution, the direct depthwise(-pointwise) convolution and the deconvolution overlap-add.
    ConvolutionFp32Kernel conv_gemm_fp32;
    ConvolutionFp32Kernel conv_gemm_icnchw_fp32;
    ConvolutionFp32Kernel conv_winograd_fp32;
    DepthwisePointwiseFp32Kernel dwpw_direct_fp32;
    DeconvolutionOverlapCropKernel deconv_overlap_crop_fp32;
    // Convolution family, fp16: the deconvolution overlap-add in half precision; null without fp16.
    DeconvolutionOverlapCropKernel deconv_overlap_crop_fp16;
    // Convolution family, fp16 (null without fp16): the per-group dispatcher, the convolution and deconvolution
    // filter re-layouts, the GEMM convolutions on DF_NCHWC8 and on DF_NCHW input of the class (convolution_gemm_A55_fp16
    // and convolution_gemm_icnchw_A55_fp16 on ARM_A55, the _A76 forms on ARM_A76) and the direct convolution.
    ConvolutionFp16Dispatch conv_fp16;
    ConvolutionTransformFilterFp16 conv_transform_filter_fp16;
    DeconvolutionTransformFilterFp16 deconv_transform_filter_fp16;
    ConvolutionFp16Kernel conv_gemm_fp16;
    ConvolutionFp16Kernel conv_gemm_icnchw_fp16;
    ConvolutionFp16Kernel conv_direct_fp16;
    // Convolution family, fp16, null without fp16: the depthwise(-pointwise) dispatcher and the class's variants
    // (_A55 on ARM_A55, _A76 on ARM_A76) of the direct, the no-padding and the 3x3 stride-1 pad-1 kernels; the
    // Winograd F(4x4, 3x3) filter re-layout, scratch size and the class's Winograd convolution.
    DepthwisePointwiseFp16Dispatch dwpw_fp16;
    DepthwisePointwiseFp16Kernel dwpw_direct_fp16;
    DepthwisePointwiseFp16Kernel dwpw_no_padding_fp16;
    DepthwisePointwiseFp16Kernel dwpw_3x3s1p1_fp16;
    WinogradFilterFp16 conv_winograd_transform_filter_fp16;
    WinogradTmpBytesFp16 conv_winograd_tmp_bytes_fp16;
    ConvolutionFp16Kernel conv_winograd_fp16;
    // Convolution family, int8 with dot products: the GEMM convolution of the class (convolution_gemm_A55_int8 on
    // ARM_A55, convolution_gemm_A76_int8 on ARM_A76); null without dotprod.
    ConvolutionInt8Kernel conv_gemm_int8;
    // The int8 depthwise(-pointwise) convolution with dot products (every class with dotprod); null without.
    DepthwisePointwiseInt8Kernel dwpw_direct_int8;
    // Binary convolution: the per-group dispatcher (every class with fp16); null without.
    ConvolutionBnnDispatch conv_bnn;
    // The int8 Winograd convolution of the class (convolution_winograd_A55_int8 on ARM_A55, convolution_winograd_A76_int8
    // on ARM_A76), null without dotprod; its filter re-layout (convolution_winograd_transform_filter_int8), null
    // without fp16.
    ConvolutionInt8Kernel conv_winograd_int8;
    WinogradFilterFp16 conv_winograd_transform_filter_int8;
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76); any other Arch ends the process through the fatal check.
const ArmKernels &arm_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

// ---------------------------------------------------------------------------------------------------------------------
// x86-64 (x86-64 builds)

// The operands of one call of the register tile of the portable matrix-matrix product. Element (r, k) of A is at
// a[k·aStep + r·aRowStride]: a packed panel (aStep = rows, aRowStride = 1) or rows of the caller's own matrix
// (aStep = 1, aRowStride = its row length). With segments > 1 the depth is read in that many equal parts, part p
// (k = p·d + i, d = K / segments) at a[segmentOffset[p] + i·aStep + r·aRowStride].
struct MmmGeneralTileOperands {
    const F32 *a;
    U32 aStep;
    U32 aRowStride;
    const F32 *b;  // element (k, j) of B at b[k·columns + j]: a packed strip
    F32 *out;      // output (r, j) at out[r·outStride + j]
    U32 outStride;
    bool accumulate;  // add the sums to the outputs (s + out) instead of storing them
    bool relu;        // with accumulate: each output x = s + out then becomes 0·x where 0·x > x, else x (ReLU)
    // With accumulate, when not null: each output x (after the ReLU) then becomes scale[j]·x + shift[j] (multiply,
    // then add), column j's factor and term.
    const F32 *scale;
    const F32 *shift;
    U32 segments;                 // 0 or 1: the depth in one part
    const size_t *segmentOffset;  // with segments > 1: where each part starts, from a
};

// The register tile: s(r, j) = the sum over ascending k, from zero, of A(r, k)·B(k, j) in single precision (multiply,
// then add), for r < rows (1 to 6), j < columns; stored to, or added to, the outputs.
typedef void (*MmmGeneralTileKernel)(U32 K, U32 rows, const MmmGeneralTileOperands &op);

// The variants the x86 row holds: 8 columns with SSE2 (every x86-64 processor), 16 columns with AVX2. Both give the
// same bits.
void mmm_general_tile_x86_baseline(U32 K, U32 rows, const MmmGeneralTileOperands &op);
void mmm_general_tile_x86_avx2(U32 K, U32 rows, const MmmGeneralTileOperands &op);

struct X86Kernels {
    const char *variant;  // "baseline" or "avx2"

    // Portable matrix-matrix product: the register tile and the width of the B strip it reads.
    MmmGeneralTileKernel mmm_general_tile;
    U32 mmm_general_tile_columns;
};

// The row of this processor: filled once, on first use, from cpu_feature_probe_x86 ("avx2" where the processor
// reports AVX2, else "baseline").
const X86Kernels &x86_kernels();

// The row for a feature word of cpu_feature_probe_x86 (for tests).
X86Kernels x86_kernels_for(U32 features);

// The row of the variant named `variant` ("baseline", "avx2"), or null when there is no such variant or this
// processor cannot run it (tests, benchmarks).
const X86Kernels *x86_kernels_variant(const char *variant);

#endif
