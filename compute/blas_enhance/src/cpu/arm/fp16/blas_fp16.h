// The half-precision ARM kernels of the matrix library, their switches and packers (AArch64 builds).
//
// The arithmetic kernels keep their running sums in half precision: every multiply-add of a tile or panel is a
// half-precision fused multiply-add, rounded to half precision at every step; single precision is used only where a
// function below says so. The switches and packers are baseline code; the kernels that compute in half precision are
// compiled for ARMv8.2-A FP16 and are only reached through the kernel table (blas_arm_table.h) on a core that has it,
// or after checking the table row's fp16 capability.
#ifndef QIV_COMPUTE_BLAS_ARM_FP16_H
#define QIV_COMPUTE_BLAS_ARM_FP16_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Baseline: switches, packers.

// B (K x N) into DF_NKN24: column panels of 24, then of 8 (at most two), one of 4 and the 1 to 3 last columns, each
// k-major; from a DF_NORMAL (K = dims[1] rows) or a DF_TRANSPOSE (N = dims[1] rows) source, bit for bit.
Status mmm_transform_rhs_normal_fp16(TensorDesc desc, const F16 *src, F16 *dst);
Status mmm_transform_rhs_transpose_fp16(TensorDesc desc, const F16 *src, F16 *dst);

// A (M x K, stored transposed when transposeA) into the row panels of the matrix-matrix kernels (8, then 4, then the
// rest, k-major) at tmp.
void mmm_fp16_pack_a(U32 M, U32 K, bool transposeA, const F16 *A, F16 *tmp);

// C += A·B with the kernel of `arch`'s table row (mmm_fp16_A76 on ARM_A76, mmm_fp16_A55 on ARM_A55): SUCCESS after
// the kernel; NOT_SUPPORTED for any other Arch; the fatal check naming the kernel when the processor lacks FP16.
Status mmm_fp16(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C, Arch arch);

// y += M·x: DF_NKN64 through the table's mvm_nkn64_fp16 on every ARM class; any other layout (DF_TRANSPOSE read
// transposed, every other untransposed) through mvm_fp16_A76 / mvm_fp16_A55 on ARM_A76 / ARM_A55, NOT_SUPPORTED on any
// other Arch; the fatal check naming the kernel when the processor lacks FP16.
Status mvm_fp16(U32 N, U32 K, DataFormat df, const F16 *matrix, const F16 *vector, F16 *result, Arch arch);

// The matrix (DF_NORMAL: N = dims[1] rows by K = dims[0]; DF_TRANSPOSE: K = dims[1] rows by N = dims[0]) into
// DF_NKN64: panels of 64 rows, then the N mod 64 last rows untransposed. NOT_SUPPORTED, writing nothing, for any
// other source layout.
Status mvm_transform_weight_fp16(TensorDesc desc, const F16 *src, F16 *dst);

// FP16 arithmetic (ARMv8.2-A): call only on a core whose table row has fp16.

// The remainder tile of the matrix-matrix kernels: `rows` (8 or 4) rows of the A panel a by MInner (1 to 3) columns
// of the B panel b (width MInner), into C at c (row stride N). The sums start at zero and take K half-precision fused
// steps; then C = sum + C, one half-precision addition. MInner of 4 or more ends the process ("MInner < 4").
void mmm_fp16_remainder(U32 rows, U32 MInner, U32 N, U32 K, const F16 *a, const F16 *b, F16 *c);

// One row of the last 1 to 3 rows (A values a[k·aStride]) against MInner (1 to 3) columns of the B panel b: for k
// ascending, C = half(single(a)·single(b) + single(C)).
void mmm_fp16_corner(U32 MInner, U32 K, const F16 *a, U32 aStride, const F16 *b, F16 *c);

// The fp16 row dot product (one untransposed row against x, into y): eight half-precision lane sums from zero over K
// rounded down to a multiple of 8, widened and reduced in single precision as ((l0 + l4) + (l1 + l5)) + ((l2 + l6) +
// (l3 + l7)), y = half(s + single(y)); then the K mod 8 last k: y = half(single(x)·single(row) + single(y)).
void mvm_row_fp16(U32 K, const F16 *row, const F16 *vector, F16 *result);

// y += M·x over a transposed matrix (stored K rows by N columns): the stored rows i, i + Q, i + 2Q, i + 3Q (Q = K
// div 4) as four half-precision fused steps on every output; then the K mod 4 last stored rows: fused on groups of
// eight outputs, y = half(single(x)·single(m) + single(y)) on the N mod 8 last ones.
void mvm_transpose_fp16(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result);

#endif
