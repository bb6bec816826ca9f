// Dispatchers of the matrix library for the ARM kinds: the entry points check their arguments and then hand over
// to these. The scratch counts are plain arithmetic and, with the choice of an operand transform by kind, exist on
// every build (blas_arm.cpp); the rest is built on aarch64 only (cpu/arm/mmm.cpp, cpu/arm/mvm.cpp).
//
// A transform whose source is already in its target layout copies it unchanged and writes the output descriptor, as
// the portable transforms do, so that the caller never goes on with an unwritten descriptor or buffer.
#ifndef QIV_COMPUTE_BLAS_ARM_H
#define QIV_COMPUTE_BLAS_ARM_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Scratch of the ARM matrix-matrix product: M and K are A's row and column counts, Kb and N B's.
Status matrix_matrix_multiply_tmp_bytes_arm(
    U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes);
Status mmm_tmp_bytes_fp32(U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes);
Status mmm_tmp_bytes_fp16(U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes);
void mmm_tmp_bytes_int8(U32 M, U32 KA, U32 KB, U32 N, DataType dt, U32 *bytes);

// Scratch of the ARM matrix-vector product.
Status matrix_vector_multiply_tmp_bytes_arm(bool transpose, DataType dt, U32 *bytes);

// The operand an entry point re-lays: B of the matrix-matrix product or the matrix of the matrix-vector product.
enum BlasOperand { BLAS_MMM_RHS, BLAS_MVM_MATRIX };

// The transform of the entry points: the portable copy (transform_weight_general) on CPU_GENERAL; on the ARM kinds,
// after the null checks, the ARM transform of that operand in an AArch64 build and NOT_SUPPORTED in others;
// NOT_SUPPORTED for every other kind.
Status blas_transform_operand(
    BlasOperand operand, TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch);

#if defined(__aarch64__)
// A transform of an operand already in its packed layout: the bytes copied unchanged, the descriptor kept.
Status arm_copy_packed(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst);

Status matrix_matrix_multiply_transform_rhs_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst);

// The kernels pack A into the scratch from byte 0: `bytes` (the scratch's size) must hold it, else the process ends.
Status matrix_matrix_multiply_arm(U32 matrixC_N, U32 matrixC_M, U32 matrixA_K, DataType matrixADataType,
    bool transposeA, const void *matrixAData, const void *matrixBData, U32 bytes, void *tmp, void *matrixCData,
    Arch arch);

Status matrix_vector_multiply_transform_weight_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst);

// The transposed int8 product keeps its partial sums in the scratch: `bytes` (the scratch's size) must hold them, else
// the process ends.
Status matrix_vector_multiply_arm(U32 row, U32 col, DataType dt, DataFormat df, const void *matrix, const void *vector,
    U32 bytes, void *tmp, void *result, Arch arch);
#endif

#endif
