// Portable matrix-vector product y += M·x (fp32, fp16, int8).
//
// Every output is fixed as in the matrix-matrix product: s = 0; for k ascending s += M(n, k)·x[k] in single
// precision; then y[n] = s + y[n] in y's type. A transposed matrix (stored K rows by N columns) keeps 16 outputs'
// sums in vector lanes and streams its rows; an untransposed one runs eight outputs' sums side by side.

#include "blas_general.h"
#include "blas_transpose4.h"
#include "blas_general_steps.h"

#include <cstring>

namespace {

constexpr U32 LANES = 16;  // four vectors of four sums

template <typename T, typename TY>
void mvm_transposed(U32 N, U32 K, const T *matrix, const T *x, TY *y)
{
    U32 n0 = 0;
    for (; n0 + LANES <= N; n0 += LANES) {
        BlasV4 acc[4] = {BlasV4{}, BlasV4{}, BlasV4{}, BlasV4{}};
        for (U32 k = 0; k < K; k++) {
            const T *row = matrix + (size_t)k * N + n0;
            F32 values[LANES];
            for (U32 j = 0; j < LANES; j++) {
                values[j] = widen(row[j]);
            }
            F32 xk = widen(x[k]);
            for (int v = 0; v < 4; v++) {
                BlasV4 m;
                memcpy(&m, values + 4 * v, sizeof(m));
                BlasV4 p = m * xk;
                acc[v] = acc[v] + p;
            }
        }
        F32 sums[LANES];
        memcpy(sums, acc, sizeof(sums));
        for (U32 j = 0; j < LANES; j++) {
            update(y + n0 + j, sums[j]);
        }
    }
    for (U32 n = n0; n < N; n++) {
        F32 s = 0;
        for (U32 k = 0; k < K; k++) {
            F32 p = widen(matrix[(size_t)k * N + n]) * widen(x[k]);
            s = s + p;
        }
        update(y + n, s);
    }
}

// The sums of eight fp32 rows from k = 0 up to the last whole group of four k, one row per lane: blocks of four k
// from four rows are transposed in registers, so every lane adds its row's products in ascending k. Returns the k
// reached.
inline U32 mvm_rows8_f32(U32 K, const F32 *rows, const F32 *x, F32 s[8])
{
    BlasV4 acc0 = {0, 0, 0, 0}, acc1 = {0, 0, 0, 0};
    U32 k = 0;
    for (; k + 4 <= K; k += 4) {
        BlasV4 c[4], d[4];
        blas_transpose_4x4(rows + k, K, c);
        blas_transpose_4x4(rows + (size_t)4 * K + k, K, d);
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            F32 xk = x[k + j];
            BlasV4 p = c[j] * xk;
            acc0 = acc0 + p;
            BlasV4 q = d[j] * xk;
            acc1 = acc1 + q;
        }
    }
    memcpy(s, &acc0, sizeof(acc0));
    memcpy(s + 4, &acc1, sizeof(acc1));
    return k;
}

inline U32 mvm_rows8_f32(U32, const F16 *, const F16 *, F32 *)
{
    return 0;
}
inline U32 mvm_rows8_f32(U32, const INT8 *, const INT8 *, F32 *)
{
    return 0;
}

template <typename T, typename TY>
void mvm_normal(U32 N, U32 K, const T *matrix, const T *x, TY *y)
{
    constexpr U32 R = 8;
    U32 n0 = 0;
    for (; n0 + R <= N; n0 += R) {
        F32 s[R] = {0, 0, 0, 0, 0, 0, 0, 0};
        const T *rows = matrix + (size_t)n0 * K;
        for (U32 k = mvm_rows8_f32(K, rows, x, s); k < K; k++) {
            F32 xk = widen(x[k]);
#pragma GCC unroll 8
            for (U32 r = 0; r < R; r++) {
                F32 p = widen(rows[(size_t)r * K + k]) * xk;
                s[r] = s[r] + p;
            }
        }
        for (U32 r = 0; r < R; r++) {
            update(y + n0 + r, s[r]);
        }
    }
    for (U32 n = n0; n < N; n++) {
        F32 s = 0;
        const T *row = matrix + (size_t)n * K;
        for (U32 k = 0; k < K; k++) {
            F32 p = widen(row[k]) * widen(x[k]);
            s = s + p;
        }
        update(y + n, s);
    }
}

template <typename T, typename TY>
void mvm(U32 N, U32 K, bool transposed, const void *matrix, const void *x, void *y)
{
    if (transposed) {
        mvm_transposed(N, K, static_cast<const T *>(matrix), static_cast<const T *>(x), static_cast<TY *>(y));
    } else {
        mvm_normal(N, K, static_cast<const T *>(matrix), static_cast<const T *>(x), static_cast<TY *>(y));
    }
}

}  // namespace

Status matrix_vector_multiply_general(
    U32 N, U32 K, DataType dt, bool transposed, const void *matrix, const void *vector, void *result)
{
    switch (dt) {
        case DT_F32: mvm<F32, F32>(N, K, transposed, matrix, vector, result); return SUCCESS;
        case DT_F16: mvm<F16, F16>(N, K, transposed, matrix, vector, result); return SUCCESS;
        case DT_I8: mvm<INT8, I32>(N, K, transposed, matrix, vector, result); return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}
