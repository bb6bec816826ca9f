// The matrix library's ARM kernel table: a row per processor class, filled once (blas_arm_table.cpp) from the class's
// capability answer (arm_features, arm_cpu_info.h).
//
// A product that exists in more than one variant (the little-core and big-core tilings, the dot-product and the int8
// matrix-multiply forms, the half-precision DF_NKN64 product and its single-precision emulation) is reached through
// the row, never chosen by the caller. Each variant is a translation unit of its own, compiled for the instruction
// set it needs; the row only takes their addresses, null where the class or the processor cannot run the variant.
//
// Adding a variant: declare its function below, add a field to ArmBlasKernels, fill it in blas_arm_table.cpp from
// the row's capabilities, and test it through arm_blas_kernels_for. Callers take the function from the row: a null
// entry returns NOT_SUPPORTED where the switch says so, else ends through the fatal check naming the kernel.
#ifndef QIV_COMPUTE_BLAS_ARM_TABLE_H
#define QIV_COMPUTE_BLAS_ARM_TABLE_H

#include "arm_cpu_info.h"
#include "data_type.h"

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

// The variants the rows hold (declared for the table and for tests).
void mmm_fp16_A55(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C);
void mmm_fp16_A76(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C);
void mvm_fp16_A55(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result);
void mvm_fp16_A76(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result);
// DF_NKN64 product with the processor's half-precision instructions (FP16 cores), and the same steps, bit for bit,
// emulated with single-precision instructions (every ARMv8 core).
void mvm_nkn64_fp16(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);
void mvm_nkn64_fp16_via_fp32(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);
// int8 with dot products (ARMv8.2-A DotProd): the little-core and big-core matrix-matrix kernels over B packed in the
// dot-product form, and the DF_NORMAL / DF_NKN32K4 matrix-vector product.
void mmm_int8_A55(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);
void mmm_int8_A76(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);
void mvm_rows_int8(U32 N, U32 K, DataFormat df, const INT8 *W, const INT8 *x, I32 *y);
// int8 with the int8 matrix multiply (I8MM): the matrix-matrix kernel over B packed in the matrix-multiply form.
void mmm_int8_i8mm(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C);

struct ArmBlasKernels {
    Arch arch;              // the class this row describes
    ArmClassFeatures caps;  // its capability answer

    // fp16 (mmm_fp16_A55/_A76, mvm_fp16_A55/_A76, by the class's tuning): null without fp16 (ARM_V7, ARM_V8, or a
    // processor that lacks it).
    MmmFp16Kernel mmm_fp16;
    MvmFp16Kernel mvm_fp16;
    // fp16 DF_NKN64 matrix-vector product: every class (half-precision instructions with fp16, their
    // single-precision emulation without).
    MvmNkn64Fp16Kernel mvm_nkn64_fp16;
    // int8: the matrix-matrix product's dot-product variant of the class (mmm_int8_A55 or mmm_int8_A76, by its
    // tuning; with dotprod) and its matrix-multiply variant (mmm_int8_i8mm; any class with i8mm), and the
    // dot-product matrix-vector rows (mvm_rows_int8; with dotprod). Null without the capability.
    MmmInt8Kernel mmm_int8_sdot;
    MmmInt8Kernel mmm_int8_i8mm;
    MvmRowsInt8Kernel mvm_rows_int8;
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76) on this processor; any other Arch ends the process
// through the fatal check.
const ArmBlasKernels &arm_blas_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmBlasKernels arm_blas_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

#endif
