// Portable kernels of the matrix library (the general CPU schedule), called only by the entry points.
//
// Both sum one output's products in single precision, starting from zero and in ascending k, and then add that sum
// to the output's value: fp32 multiplies then adds (no fused multiply-add); fp16 widens both factors and rounds the
// final value once to half precision; int8 converts the exact integer products to single precision and truncates
// the final value toward zero into int32. They return NOT_SUPPORTED, writing nothing, for any other element type.
#ifndef QIV_COMPUTE_BLAS_GENERAL_H
#define QIV_COMPUTE_BLAS_GENERAL_H

#include <cstring>

#include "blas_enhance.h"
#include "data_type.h"
#include "error.h"
#include "mmm_general_kernels.h"
#include "tensor_desc.h"

// C (M x N, row-major) += A (M x K) · B (K x N). A(m, k) is A[k·M + m] when transposeA, else A[m·K + k]; B(k, n) is
// B[n·K + k] when transposeB, else B[k·N + n].
Status matrix_matrix_multiply_general(
    U32 N, U32 M, U32 K, bool transposeA, bool transposeB, DataType dt, const void *A, const void *B, void *C);

Status matrix_matrix_multiply_general_fp16(
    U32 N, U32 M, U32 K, bool transposeA, bool transposeB, const F16 *A, const F16 *B, F16 *C);

// The same product with B packed once in strips of `width` columns (matrix_matrix_multiply_pack_rhs_general), fp32
// rows of A not transposed only (else NOT_SUPPORTED). NOT_MATCH, writing nothing, when the tile of this processor
// reads strips of another width. Each output x = s + C then takes the epilogue (with `relu` 0·x where 0·x > x, else
// x; with `scale` then scale[n]·x + shift[n]).
Status matrix_matrix_multiply_general_packed_rhs(U32 N, U32 M, U32 K, bool transposeA, U32 width, const F32 *A,
    const F32 *packedB, F32 *C, const MmmStoreEpilogue &epilogue, const MmmRowsOfA *rowsOfA = nullptr);

// The width of the strips the fp32 product's tile reads on this processor (8 or 16).
U32 matrix_matrix_multiply_general_strip_width();

// B (K x N; B(k, n) at B[n·K + k] when transposeB, else B[k·N + n]) in strips of `width` columns, k-major, the
// columns past N zero: ceil(N / width)·width·K values.
void matrix_matrix_multiply_pack_rhs_general(U32 N, U32 K, bool transposeB, const F32 *B, U32 width, F32 *dst);

// matrix_matrix_multiply_general with the register tile of a named x86-64 variant ("baseline", "avx2") instead of the
// one chosen for this processor (tests, benchmarks). NOT_SUPPORTED, writing nothing, when there is no variant by that
// name in this build or this processor cannot run it.
Status matrix_matrix_multiply_general_variant(const char *variant, U32 N, U32 M, U32 K, bool transposeA,
    bool transposeB, DataType dt, const void *A, const void *B, void *C);

// The register tile that the fp32 product runs on this processor and the width of the B strip it reads (the
// convolution's tiled form uses it too).
void matrix_matrix_multiply_general_tile(MmmGeneralTileKernel *tile, U32 *columns);

// y (N) += M (N x K) · x (K). M(n, k) is M[k·N + n] when transposed, else M[n·K + k].
Status matrix_vector_multiply_general(
    U32 N, U32 K, DataType dt, bool transposed, const void *matrix, const void *vector, void *result);

// The portable kernels read weights as stored: the transforms copy the bytes and the descriptor.
inline Status transform_weight_general(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    U32 bytes = tensorNumBytes(desc);
    if (descTran == nullptr || (bytes != 0 && (src == nullptr || dst == nullptr))) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (bytes != 0) {
        memcpy(dst, src, bytes);
    }
    *descTran = desc;
    return SUCCESS;
}

#endif
