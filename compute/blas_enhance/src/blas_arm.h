// Dispatchers of the matrix library for the ARM kinds: the entry points check their arguments and then hand over
// to these. The scratch counts are plain arithmetic and exist on every build; the rest is built on aarch64 only.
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

#if defined(__aarch64__)
Status matrix_matrix_multiply_transform_rhs_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst);

Status matrix_matrix_multiply_arm(U32 matrixC_N, U32 matrixC_M, U32 matrixA_K, DataType matrixADataType,
    bool transposeA, const void *matrixAData, const void *matrixBData, void *tmp, void *matrixCData, Arch arch);

Status matrix_vector_multiply_transform_weight_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst);

Status matrix_vector_multiply_arm(U32 row, U32 col, DataType dt, DataFormat df, const void *matrix, const void *vector,
    void *tmp, void *result, Arch arch);
#endif

#endif
