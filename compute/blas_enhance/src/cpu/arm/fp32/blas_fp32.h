// The single-precision ARM kernels of the matrix library and their packers (AArch64 builds, baseline NEON).
//
// The kernels accumulate into their output and chain fused multiply-adds from the output's value, as each function
// below states; they trust their arguments (the entry points and dispatchers check them).
#ifndef QIV_COMPUTE_BLAS_ARM_FP32_H
#define QIV_COMPUTE_BLAS_ARM_FP32_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// B (K x N) into DF_NKN12: column panels of 12, then one of 8, one of 4 and the 1 to 3 last columns, each k-major.
// The normal packer reads a DF_NORMAL source (K = dims[1] rows by N = dims[0]), the transpose packer a DF_TRANSPOSE
// one (N = dims[1] rows by K = dims[0]). Values are copied bit for bit.
Status mmm_transform_rhs_normal_fp32(TensorDesc desc, const F32 *src, F32 *dst);
Status mmm_transform_rhs_transpose_fp32(TensorDesc desc, const F32 *src, F32 *dst);

// C (M x N) += A (M x K; stored transposed when transposeA) · B (K x N in DF_NKN12), every ARM core. A is packed into
// tmp (M·K values) in row panels of 8, then 4, then the rest. Each element of C of a full tile (8x12, 8x8, 8x4, 4x12,
// 4x8, 4x4, 1x12, 1x8, 1x4) is the start of a chain of K fused multiply-adds in ascending k; a remainder tile (8 or 4
// rows by 1 to 3 columns) sums K fused steps from zero and then adds C; the last 1 to 3 rows against the last 1 to 3
// columns multiply and then add into C at every k. K = 0 leaves C untouched.
Status mmm_fp32(U32 N, U32 M, U32 K, bool transposeA, const F32 *A, const F32 *B, F32 *tmp, F32 *C);

// The 8-row remainder tile of mmm_fp32: 8 rows of the A panel a by MInner (1 to 3) columns of the B panel b (width
// MInner), into C at c (row stride N). MInner of 4 or more ends the process ("MInner < 4").
void mmm_fp32_remainder(U32 MInner, U32 N, U32 K, const F32 *a, const F32 *b, F32 *c);

// y (N) += M (N x K) · x (K) by layout: DF_TRANSPOSE, DF_NORMAL or DF_NKN16; NOT_SUPPORTED for any other.
Status mvm_fp32(U32 N, U32 K, DataFormat df, const F32 *matrix, const F32 *vector, F32 *result);

// DF_NKN16: each 16-row panel chains K fused steps from y; the N mod 16 tail rows go through the row dot product.
void mvm_nkn16_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result);
// DF_NORMAL: rows i, i + Q, i + 2Q, i + 3Q (Q = N div 4) as four-lane fused sums from zero, the rest through the row
// dot product.
void mvm_normal_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result);
// DF_TRANSPOSE (stored K x N): stored rows i, i + Q, i + 2Q, i + 3Q (Q = K div 4) applied together, fused on groups of
// four outputs, multiply then add on the N mod 4 last ones; then the K mod 4 last rows one by one.
void mvm_transpose_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result);

// The row dot product of the tail rows: four fused lane sums from zero over K rounded down to a multiple of 4, reduced
// as (l0 + l1) + (l2 + l3) and added to y, then the K mod 4 last products multiplied and added one by one.
void mvm_row_fp32(U32 K, const F32 *row, const F32 *vector, F32 *result);

// The matrix (N x K; DF_NORMAL read as N = dims[1] rows by K = dims[0], DF_TRANSPOSE as K = dims[1] rows by
// N = dims[0]) into DF_NKN16: panels of 16 rows, then the N mod 16 last rows untransposed. NOT_SUPPORTED, writing
// nothing, for any other source layout.
Status mvm_transform_weight_fp32(TensorDesc desc, const F32 *src, F32 *dst);

#endif
