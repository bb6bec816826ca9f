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
typedef Status (*ConvolutionFp32Kernel)(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F32 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc);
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
typedef Status (*ConvolutionFp16Kernel)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc);
// The fp16 convolution of one group by algorithm and class: checks the operands, then runs the class's kernel.
typedef Status (*ConvolutionFp16Dispatch)(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc biasDesc,
    const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc,
    Arch arch);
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
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc biasDesc, const F16 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch);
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

// The capabilities and the multi-variant kernels of one ARM processor class.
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
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76); any other Arch ends the process through the fatal check.
const ArmKernels &arm_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

// ---------------------------------------------------------------------------------------------------------------------
// x86-64 (x86-64 builds)

// The operands of one call of the register tile of the portable matrix-matrix product. Element (r, k) of A is at
// a[k·aStep + r·aRowStride]: a packed panel (aStep = rows, aRowStride = 1) or rows of the caller's own matrix
// (aStep = 1, aRowStride = its row length).
struct MmmGeneralTileOperands {
    const F32 *a;
    U32 aStep;
    U32 aRowStride;
    const F32 *b;  // element (k, j) of B at b[k·columns + j]: a packed strip
    F32 *out;      // output (r, j) at out[r·outStride + j]
    U32 outStride;
    bool accumulate;  // add the sums to the outputs (s + out) instead of storing them
    bool relu;        // with accumulate: each output x = s + out then becomes 0·x where 0·x > x, else x (ReLU)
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
