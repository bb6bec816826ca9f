// The panel layouts of the ARM matrix kernels, for the packers and for the per-call packing of A.
//
// The packers copy values bit for bit and need no instruction-set extension beyond the baseline NEON of AArch64.
// Everything here has internal linkage, so a copy compiled into a unit of a higher instruction-set level can never
// stand in for a baseline unit's copy.
#ifndef QIV_COMPUTE_BLAS_ARM_PACK_H
#define QIV_COMPUTE_BLAS_ARM_PACK_H

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Vectors of one NEON register (GNU vector extension) for the transposing copies below.
typedef U32 ArmPackV4U32 __attribute__((vector_size(16)));
typedef U16 ArmPackV8U16 __attribute__((vector_size(16)));
typedef unsigned long long ArmPackV2U64 __attribute__((vector_size(16)));

template <typename V>
inline V arm_pack_load(const void *p)
{
    V v;
    memcpy(&v, p, sizeof(v));
    return v;
}

inline void arm_pack_store(void *p, ArmPackV2U64 v)
{
    memcpy(p, &v, sizeof(v));
}

// The low (lo) or high 64-bit halves of a and b, a's first.
inline ArmPackV2U64 arm_pack_lo64(ArmPackV2U64 a, ArmPackV2U64 b)
{
    return __builtin_shufflevector(a, b, 0, 2);
}
inline ArmPackV2U64 arm_pack_hi64(ArmPackV2U64 a, ArmPackV2U64 b)
{
    return __builtin_shufflevector(a, b, 1, 3);
}

// The 32-bit lanes 0, 1 (lo) or 2, 3 of a and b interleaved, as two 64-bit lanes.
inline ArmPackV2U64 arm_pack_zip32_lo(ArmPackV4U32 a, ArmPackV4U32 b)
{
    return (ArmPackV2U64)__builtin_shufflevector(a, b, 0, 4, 1, 5);
}
inline ArmPackV2U64 arm_pack_zip32_hi(ArmPackV4U32 a, ArmPackV4U32 b)
{
    return (ArmPackV2U64)__builtin_shufflevector(a, b, 2, 6, 3, 7);
}

// A 4 x 4 block of 4-byte values: dst[j·ldd + i] = src[i·ld + j].
inline void arm_transpose_block(const U32 *src, size_t ld, U32 *dst, size_t ldd)
{
    ArmPackV4U32 r0 = arm_pack_load<ArmPackV4U32>(src);
    ArmPackV4U32 r1 = arm_pack_load<ArmPackV4U32>(src + ld);
    ArmPackV4U32 r2 = arm_pack_load<ArmPackV4U32>(src + 2 * ld);
    ArmPackV4U32 r3 = arm_pack_load<ArmPackV4U32>(src + 3 * ld);
    // Rows 0, 1 (a) and 2, 3 (b) of columns 0, 1 (lo) and 2, 3 (hi), in 64-bit pairs.
    ArmPackV2U64 alo = arm_pack_zip32_lo(r0, r1), ahi = arm_pack_zip32_hi(r0, r1);
    ArmPackV2U64 blo = arm_pack_zip32_lo(r2, r3), bhi = arm_pack_zip32_hi(r2, r3);
    arm_pack_store(dst, arm_pack_lo64(alo, blo));
    arm_pack_store(dst + ldd, arm_pack_hi64(alo, blo));
    arm_pack_store(dst + 2 * ldd, arm_pack_lo64(ahi, bhi));
    arm_pack_store(dst + 3 * ldd, arm_pack_hi64(ahi, bhi));
}

// Rows a and b of 2-byte values interleaved: columns 0-3 (lo) or 4-7 as 32-bit pairs.
inline ArmPackV4U32 arm_pack_zip16_lo(ArmPackV8U16 a, ArmPackV8U16 b)
{
    return (ArmPackV4U32)__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
inline ArmPackV4U32 arm_pack_zip16_hi(ArmPackV8U16 a, ArmPackV8U16 b)
{
    return (ArmPackV4U32)__builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

// An 8 x 8 block of 2-byte values: dst[j·ldd + i] = src[i·ld + j].
inline void arm_transpose_block(const U16 *src, size_t ld, U16 *dst, size_t ldd)
{
    ArmPackV8U16 r0 = arm_pack_load<ArmPackV8U16>(src);
    ArmPackV8U16 r1 = arm_pack_load<ArmPackV8U16>(src + ld);
    ArmPackV8U16 r2 = arm_pack_load<ArmPackV8U16>(src + 2 * ld);
    ArmPackV8U16 r3 = arm_pack_load<ArmPackV8U16>(src + 3 * ld);
    ArmPackV8U16 r4 = arm_pack_load<ArmPackV8U16>(src + 4 * ld);
    ArmPackV8U16 r5 = arm_pack_load<ArmPackV8U16>(src + 5 * ld);
    ArmPackV8U16 r6 = arm_pack_load<ArmPackV8U16>(src + 6 * ld);
    ArmPackV8U16 r7 = arm_pack_load<ArmPackV8U16>(src + 7 * ld);
    // Pairs of rows (01, 23, 45, 67), columns 0-3 (lo) and 4-7 (hi).
    ArmPackV4U32 p01lo = arm_pack_zip16_lo(r0, r1), p01hi = arm_pack_zip16_hi(r0, r1);
    ArmPackV4U32 p23lo = arm_pack_zip16_lo(r2, r3), p23hi = arm_pack_zip16_hi(r2, r3);
    ArmPackV4U32 p45lo = arm_pack_zip16_lo(r4, r5), p45hi = arm_pack_zip16_hi(r4, r5);
    ArmPackV4U32 p67lo = arm_pack_zip16_lo(r6, r7), p67hi = arm_pack_zip16_hi(r6, r7);
    // Rows 0-3 (q) and 4-7 (u) of columns 0, 1 / 2, 3 / 4, 5 / 6, 7, in 64-bit groups.
    ArmPackV2U64 q01 = arm_pack_zip32_lo(p01lo, p23lo), q23 = arm_pack_zip32_hi(p01lo, p23lo);
    ArmPackV2U64 q45 = arm_pack_zip32_lo(p01hi, p23hi), q67 = arm_pack_zip32_hi(p01hi, p23hi);
    ArmPackV2U64 u01 = arm_pack_zip32_lo(p45lo, p67lo), u23 = arm_pack_zip32_hi(p45lo, p67lo);
    ArmPackV2U64 u45 = arm_pack_zip32_lo(p45hi, p67hi), u67 = arm_pack_zip32_hi(p45hi, p67hi);
    arm_pack_store(dst, arm_pack_lo64(q01, u01));
    arm_pack_store(dst + ldd, arm_pack_hi64(q01, u01));
    arm_pack_store(dst + 2 * ldd, arm_pack_lo64(q23, u23));
    arm_pack_store(dst + 3 * ldd, arm_pack_hi64(q23, u23));
    arm_pack_store(dst + 4 * ldd, arm_pack_lo64(q45, u45));
    arm_pack_store(dst + 5 * ldd, arm_pack_hi64(q45, u45));
    arm_pack_store(dst + 6 * ldd, arm_pack_lo64(q67, u67));
    arm_pack_store(dst + 7 * ldd, arm_pack_hi64(q67, u67));
}

// dst[k·ldd + t] = src[t·ld + k] for t < w and k < K: w rows of K values, ld values apart, into K rows of w values,
// ldd apart. 4- and 2-byte values go in square blocks of one register per row, the rest one at a time.
template <typename T>
void arm_transpose_rows(const T *src, size_t ld, U32 w, U32 K, T *dst, size_t ldd)
{
    U32 t = 0;
    if (sizeof(T) == 4 || sizeof(T) == 2) {
        typedef typename std::conditional<sizeof(T) == 4, U32, U16>::type Bits;
        const U32 B = 16 / sizeof(T);
        const Bits *s = reinterpret_cast<const Bits *>(src);
        Bits *d = reinterpret_cast<Bits *>(dst);
        for (; t + B <= w; t += B) {
            U32 k = 0;
            for (; k + B <= K; k += B) {
                arm_transpose_block(s + t * ld + k, ld, d + k * ldd + t, ldd);
            }
            for (; k < K; k++) {
                for (U32 i = 0; i < B; i++) {
                    d[k * ldd + t + i] = s[(t + i) * ld + k];
                }
            }
        }
    }
    for (; t < w; t++) {
        for (U32 k = 0; k < K; k++) {
            dst[k * ldd + t] = src[t * ld + k];
        }
    }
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
            arm_transpose_rows(src + (size_t)c0 * K, K, w, K, panel, w);
        }
        c0 += w;
    }
}

// One round of a panel of four rows (r0 to r3) or eight (r0 to r7): one 16-byte load per row, in arrangement T ("4s"
// or "8h"), into v0-v3 or v0-v7.
#define QIV_ARM_PACK_LOAD_4(T)                                                                                         \
    "ld1 {v0." T "}, [%[r0]], #16\n"                                                                                   \
    "ld1 {v1." T "}, [%[r1]], #16\n"                                                                                   \
    "ld1 {v2." T "}, [%[r2]], #16\n"                                                                                   \
    "ld1 {v3." T "}, [%[r3]], #16\n"
#define QIV_ARM_PACK_LOAD_8(T)                                                                                         \
    QIV_ARM_PACK_LOAD_4(T)                                                                                             \
    "ld1 {v4." T "}, [%[r4]], #16\n"                                                                                   \
    "ld1 {v5." T "}, [%[r5]], #16\n"                                                                                   \
    "ld1 {v6." T "}, [%[r6]], #16\n"                                                                                   \
    "ld1 {v7." T "}, [%[r7]], #16\n"
// For 8 rows, column L of a round is lane L of rows 0-3 (v0-v3) then of rows 4-7 (v4-v7), one structure store each.
#define QIV_ARM_PACK_COLUMNS_4S                                                                                        \
    "st4 {v0.s, v1.s, v2.s, v3.s}[0], [%[d]], #16\n"                                                                   \
    "st4 {v4.s, v5.s, v6.s, v7.s}[0], [%[d]], #16\n"                                                                   \
    "st4 {v0.s, v1.s, v2.s, v3.s}[1], [%[d]], #16\n"                                                                   \
    "st4 {v4.s, v5.s, v6.s, v7.s}[1], [%[d]], #16\n"                                                                   \
    "st4 {v0.s, v1.s, v2.s, v3.s}[2], [%[d]], #16\n"                                                                   \
    "st4 {v4.s, v5.s, v6.s, v7.s}[2], [%[d]], #16\n"                                                                   \
    "st4 {v0.s, v1.s, v2.s, v3.s}[3], [%[d]], #16\n"                                                                   \
    "st4 {v4.s, v5.s, v6.s, v7.s}[3], [%[d]], #16\n"
#define QIV_ARM_PACK_COLUMNS_8H                                                                                        \
    "st4 {v0.h, v1.h, v2.h, v3.h}[0], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[0], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[1], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[1], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[2], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[2], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[3], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[3], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[4], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[4], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[5], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[5], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[6], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[6], [%[d]], #8\n"                                                                    \
    "st4 {v0.h, v1.h, v2.h, v3.h}[7], [%[d]], #8\n"                                                                    \
    "st4 {v4.h, v5.h, v6.h, v7.h}[7], [%[d]], #8\n"
// The loop over `rounds` of a panel: ROUND, then the next round while any is left.
#define QIV_ARM_PACK_LOOP(ROUND, OPERANDS, ...)                                                                        \
    __asm__ volatile("1:\n" ROUND "subs %[n], %[n], #1\n"                                                              \
                     "b.ne 1b\n"                                                                                       \
                     : OPERANDS, [d] "+r"(d), [n] "+r"(rounds)                                                         \
                     :                                                                                                 \
                     : __VA_ARGS__, "memory", "cc")
#define QIV_ARM_PACK_ROWS_4 [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), [r3] "+r"(r3)
#define QIV_ARM_PACK_ROWS_8 QIV_ARM_PACK_ROWS_4, [r4] "+r"(r4), [r5] "+r"(r5), [r6] "+r"(r6), [r7] "+r"(r7)

// The leading columns of an untransposed panel of h = 8 or 4 rows (row r at rows + r·K) into the k-major panel: per
// round one vector load per row (4 single-precision or 8 half-precision columns, E of 4 or 2 bytes), then structure
// stores that interleave the rows column by column (for 4 rows one store of all four vectors). Returns the number
// of columns done (K rounded down to a multiple of the vector's columns); h of 1 to 3 does none.
template <typename E>
U32 arm_pack_panel_columns(U32 h, U32 K, const E *rows, E *panel)
{
    static_assert(sizeof(E) == 4 || sizeof(E) == 2, "single- or half-precision elements");
    constexpr U32 VL = 16 / sizeof(E);
    U64 rounds = K / VL;
    if (rounds == 0 || (h != 8 && h != 4)) {
        return 0;
    }
    const E *r0 = rows, *r1 = r0 + K, *r2 = r1 + K, *r3 = r2 + K;
    E *d = panel;
    if (h == 4) {
        if constexpr (sizeof(E) == 4) {
            QIV_ARM_PACK_LOOP(QIV_ARM_PACK_LOAD_4("4s") "st4 {v0.4s, v1.4s, v2.4s, v3.4s}, [%[d]], #64\n",
                QIV_ARM_PACK_ROWS_4, "v0", "v1", "v2", "v3");
        } else {
            QIV_ARM_PACK_LOOP(QIV_ARM_PACK_LOAD_4("8h") "st4 {v0.8h, v1.8h, v2.8h, v3.8h}, [%[d]], #64\n",
                QIV_ARM_PACK_ROWS_4, "v0", "v1", "v2", "v3");
        }
    } else {
        const E *r4 = r3 + K, *r5 = r4 + K, *r6 = r5 + K, *r7 = r6 + K;
        if constexpr (sizeof(E) == 4) {
            QIV_ARM_PACK_LOOP(QIV_ARM_PACK_LOAD_8("4s") QIV_ARM_PACK_COLUMNS_4S, QIV_ARM_PACK_ROWS_8, "v0", "v1", "v2",
                "v3", "v4", "v5", "v6", "v7");
        } else {
            QIV_ARM_PACK_LOOP(QIV_ARM_PACK_LOAD_8("8h") QIV_ARM_PACK_COLUMNS_8H, QIV_ARM_PACK_ROWS_8, "v0", "v1", "v2",
                "v3", "v4", "v5", "v6", "v7");
        }
    }
    return K / VL * VL;
}
#undef QIV_ARM_PACK_LOAD_4
#undef QIV_ARM_PACK_LOAD_8
#undef QIV_ARM_PACK_COLUMNS_4S
#undef QIV_ARM_PACK_COLUMNS_8H
#undef QIV_ARM_PACK_LOOP
#undef QIV_ARM_PACK_ROWS_4
#undef QIV_ARM_PACK_ROWS_8

// The leading columns that arm_pack_panel_columns packs, for single-precision and half-precision values (F16 as its
// 16-bit pattern); any other type: none.
template <typename T>
U32 arm_pack_panel_vectors(U32 h, U32 K, const T *rows, T *panel)
{
    if constexpr (std::is_same<T, F32>::value) {
        return arm_pack_panel_columns<F32>(h, K, rows, panel);
    } else if constexpr (std::is_same<T, F16>::value && sizeof(F16) == sizeof(uint16_t)) {
        return arm_pack_panel_columns<uint16_t>(
            h, K, reinterpret_cast<const uint16_t *>(rows), reinterpret_cast<uint16_t *>(panel));
    } else {
        return 0;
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
            const T *rows = A + (size_t)p * K;
            U32 done = arm_pack_panel_vectors(h, K, rows, panel);
            for (U32 r = 0; r < h; r++) {
                const T *row = rows + (size_t)r * K;
                for (U32 k = done; k < K; k++) {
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
            arm_transpose_rows(src + (size_t)q * K, K, rows, K, panel, rows);
        }
    }
    if (!transposed) {
        memcpy(dst + (size_t)q * K, src + (size_t)q * K, (size_t)(N - q) * K * sizeof(T));
        return;
    }
    arm_transpose_rows(src + q, N, K, N - q, dst + (size_t)q * K, K);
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
