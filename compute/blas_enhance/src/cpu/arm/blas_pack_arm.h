// The panel layouts of the ARM matrix kernels, for the packers and for the per-call packing of A.
//
// The packers copy values bit for bit and need no instruction-set extension. Everything here has internal linkage, so
// a copy compiled into a unit of a higher instruction-set level can never stand in for a baseline unit's copy.
#ifndef QIV_COMPUTE_BLAS_ARM_PACK_H
#define QIV_COMPUTE_BLAS_ARM_PACK_H

#include <cstring>

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

namespace {

// The width of the next column panel of a packed B with `remaining` columns left: `widest` (12 in DF_NKN12, 24 in
// DF_NKN24) while it fits, then 8, then 4, then the 1 to 3 last columns.
inline U32 arm_panel_width(U32 remaining, U32 widest)
{
    if (remaining >= widest) {
        return widest;
    }
    if (remaining >= 8) {
        return 8;
    }
    if (remaining >= 4) {
        return 4;
    }
    return remaining;
}

// The height of the next row panel of a packed A with `remaining` rows left: 8 while it fits, then 4, then the 1 to 3
// last rows.
inline U32 arm_row_panel_height(U32 remaining)
{
    return remaining >= 8 ? 8 : (remaining >= 4 ? 4 : remaining);
}

// B (K x N; B(k, n) at src[k·N + n], or at src[n·K + k] when transposed) into column panels (arm_panel_width): the
// panel at column c0 of width w holds B(k, c0 + t) at dst[c0·K + k·w + t].
template <typename T>
void arm_pack_column_panels(U32 K, U32 N, bool transposed, const T *src, T *dst, U32 widest)
{
    for (U32 c0 = 0; c0 < N;) {
        U32 w = arm_panel_width(N - c0, widest);
        T *panel = dst + (size_t)c0 * K;
        if (!transposed) {
            for (U32 k = 0; k < K; k++) {
                memcpy(panel + (size_t)k * w, src + (size_t)k * N + c0, w * sizeof(T));
            }
        } else {
            for (U32 t = 0; t < w; t++) {
                const T *column = src + (size_t)(c0 + t) * K;
                for (U32 k = 0; k < K; k++) {
                    panel[(size_t)k * w + t] = column[k];
                }
            }
        }
        c0 += w;
    }
}

// A (M x K; A(m, k) at A[m·K + k], or at A[k·M + m] when transposed) into row panels of 8, then 4, then the rest: the
// panel at row p of height h holds A(p + r, k) at dst[p·K + k·h + r].
template <typename T>
void arm_pack_row_panels(U32 M, U32 K, bool transposed, const T *A, T *dst)
{
    for (U32 p = 0; p < M;) {
        U32 h = arm_row_panel_height(M - p);
        T *panel = dst + (size_t)p * K;
        if (transposed) {
            for (U32 k = 0; k < K; k++) {
                memcpy(panel + (size_t)k * h, A + (size_t)k * M + p, h * sizeof(T));
            }
        } else {
            for (U32 r = 0; r < h; r++) {
                const T *row = A + (size_t)(p + r) * K;
                for (U32 k = 0; k < K; k++) {
                    panel[(size_t)k * h + r] = row[k];
                }
            }
        }
        p += h;
    }
}

// The matrix of a matrix-vector product (N x K; M(n, k) at src[n·K + k], or at src[k·N + n] when transposed) into
// panels of `rows` rows (16 in DF_NKN16, 64 in DF_NKN64) while they fit: the panel at row q holds M(q + t, k) at
// dst[q·K + k·rows + t]; the N mod rows last rows follow untransposed, M(n, k) at dst[n·K + k].
template <typename T>
void arm_pack_vector_panels(U32 N, U32 K, bool transposed, const T *src, T *dst, U32 rows)
{
    U32 q = 0;
    for (; q + rows <= N; q += rows) {
        T *panel = dst + (size_t)q * K;
        if (transposed) {
            for (U32 k = 0; k < K; k++) {
                memcpy(panel + (size_t)k * rows, src + (size_t)k * N + q, rows * sizeof(T));
            }
        } else {
            for (U32 t = 0; t < rows; t++) {
                const T *row = src + (size_t)(q + t) * K;
                for (U32 k = 0; k < K; k++) {
                    panel[(size_t)k * rows + t] = row[k];
                }
            }
        }
    }
    if (!transposed) {
        memcpy(dst + (size_t)q * K, src + (size_t)q * K, (size_t)(N - q) * K * sizeof(T));
        return;
    }
    for (U32 n = q; n < N; n++) {
        for (U32 k = 0; k < K; k++) {
            dst[(size_t)n * K + k] = src[(size_t)k * N + n];
        }
    }
}

// The packer of a B operand into column panels: a DF_NORMAL source (transposed false) is read as K = dims[1] rows by
// N = dims[0] columns, a DF_TRANSPOSE one as N = dims[1] rows by K = dims[0] columns. A source that is not 2-D ends the
// process through the status check.
template <typename T>
Status arm_transform_column_panels(TensorDesc desc, bool transposed, const T *src, T *dst, U32 widest)
{
    DataType dt = DT_F32;
    DataFormat df = DF_NORMAL;
    U32 K = 0, N = 0;
    if (transposed) {
        CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
    } else {
        CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
    }
    arm_pack_column_panels(K, N, transposed, src, dst, widest);
    return SUCCESS;
}

// The packer of a matrix-vector matrix into row panels: a DF_NORMAL source is read as N = dims[1] rows by K = dims[0]
// columns, a DF_TRANSPOSE one as K = dims[1] rows by N = dims[0] columns; any other layout is NOT_SUPPORTED and
// nothing is written. A source that is not 2-D ends the process through the status check.
template <typename T>
Status arm_transform_vector_panels(TensorDesc desc, const T *src, T *dst, U32 rows)
{
    DataType dt = DT_F32;
    DataFormat df = DF_NORMAL;
    U32 N = 0, K = 0;
    switch (desc.df) {
        case DF_NORMAL:
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &N, &K));
            arm_pack_vector_panels(N, K, false, src, dst, rows);
            return SUCCESS;
        case DF_TRANSPOSE:
            CHECK_STATUS(tensor2dGet(desc, &dt, &df, &K, &N));
            arm_pack_vector_panels(N, K, true, src, dst, rows);
            return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

#endif
