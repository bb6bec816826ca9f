// The single-precision matrix-matrix kernel of every ARM core and the DF_NKN12 packers.
//
// Register blocking: an 8x12 tile keeps 24 accumulators of four floats (8 rows by 3 vectors) with one A column (two
// vectors) and one B row (three vectors) of the current k; the narrower tiles (8x8, 8x4, 4x12 ... 1x4) are the same
// loop with fewer vectors. C is walked in chunks of 96 columns, so that one chunk of the packed B stays in cache while
// every row panel of A sweeps over it.
//
// The 8x12 tile, where nearly all of a large product's multiply-adds lie, is written in assembly: each row of its C
// block comes in and goes out with one three-register access, the A columns of two k steps come in with one
// four-register load and each B row with one three-register load, both post-incremented, and the k loop takes eight
// steps per round, so that a step costs its 24 multiply-adds and three loads. Every accumulator still takes its K fused
// steps in ascending k, from the value in C.

#include <arm_neon.h>

#include <utility>

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/arm_tile_asm.h"
#include "cpu/arm/fp32/blas_fp32.h"

namespace {

constexpr U32 CHUNK_COLUMNS = 96;  // a multiple of 12, so that a chunk's column panels are panels of B

// Row r of an A column held in two vectors (rows 0-3, 4-7): acc + b·a[r], fused.
template <int R>
inline __attribute__((always_inline)) float32x4_t fma_row(
    float32x4_t acc, float32x4_t b, float32x4_t a0, float32x4_t a1)
{
    if constexpr (R < 4) {
        return vfmaq_laneq_f32(acc, b, a0, R);
    } else {
        return vfmaq_laneq_f32(acc, b, a1, R - 4);
    }
}

// One k step of an H-row tile (H = 8 or 4) on WV column vectors.
template <U32 WV, int... R>
inline __attribute__((always_inline)) void tile_step(float32x4_t (&acc)[sizeof...(R)][WV], const float32x4_t (&b)[WV],
    float32x4_t a0, float32x4_t a1, std::integer_sequence<int, R...>)
{
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        ((acc[R][v] = fma_row<R>(acc[R][v], b[v], a0, a1)), ...);
    }
}

// The 8x12 tile in registers: accumulator (r, v) (row r, columns 4v to 4v + 3) in v<7 + 3r + v>, so that row r is the
// register triple from v<7 + 3r>; the B row in v4-v6; the A columns of rows 0-3 and 4-7 in v0, v1
// (QIV_F32_8X12_FMAS_K0) or v2, v3 (QIV_F32_8X12_FMAS_K1) (frame: arm_tile_asm.h).
#define QIV_F32_8X12_FMAS_K0                                                                                           \
    "fmla v7.4s, v4.4s, v0.s[0]\n"                                                                                     \
    "fmla v10.4s, v4.4s, v0.s[1]\n"                                                                                    \
    "fmla v13.4s, v4.4s, v0.s[2]\n"                                                                                    \
    "fmla v16.4s, v4.4s, v0.s[3]\n"                                                                                    \
    "fmla v19.4s, v4.4s, v1.s[0]\n"                                                                                    \
    "fmla v22.4s, v4.4s, v1.s[1]\n"                                                                                    \
    "fmla v25.4s, v4.4s, v1.s[2]\n"                                                                                    \
    "fmla v28.4s, v4.4s, v1.s[3]\n"                                                                                    \
    "fmla v8.4s, v5.4s, v0.s[0]\n"                                                                                     \
    "fmla v11.4s, v5.4s, v0.s[1]\n"                                                                                    \
    "fmla v14.4s, v5.4s, v0.s[2]\n"                                                                                    \
    "fmla v17.4s, v5.4s, v0.s[3]\n"                                                                                    \
    "fmla v20.4s, v5.4s, v1.s[0]\n"                                                                                    \
    "fmla v23.4s, v5.4s, v1.s[1]\n"                                                                                    \
    "fmla v26.4s, v5.4s, v1.s[2]\n"                                                                                    \
    "fmla v29.4s, v5.4s, v1.s[3]\n"                                                                                    \
    "fmla v9.4s, v6.4s, v0.s[0]\n"                                                                                     \
    "fmla v12.4s, v6.4s, v0.s[1]\n"                                                                                    \
    "fmla v15.4s, v6.4s, v0.s[2]\n"                                                                                    \
    "fmla v18.4s, v6.4s, v0.s[3]\n"                                                                                    \
    "fmla v21.4s, v6.4s, v1.s[0]\n"                                                                                    \
    "fmla v24.4s, v6.4s, v1.s[1]\n"                                                                                    \
    "fmla v27.4s, v6.4s, v1.s[2]\n"                                                                                    \
    "fmla v30.4s, v6.4s, v1.s[3]\n"
#define QIV_F32_8X12_FMAS_K1                                                                                           \
    "fmla v7.4s, v4.4s, v2.s[0]\n"                                                                                     \
    "fmla v10.4s, v4.4s, v2.s[1]\n"                                                                                    \
    "fmla v13.4s, v4.4s, v2.s[2]\n"                                                                                    \
    "fmla v16.4s, v4.4s, v2.s[3]\n"                                                                                    \
    "fmla v19.4s, v4.4s, v3.s[0]\n"                                                                                    \
    "fmla v22.4s, v4.4s, v3.s[1]\n"                                                                                    \
    "fmla v25.4s, v4.4s, v3.s[2]\n"                                                                                    \
    "fmla v28.4s, v4.4s, v3.s[3]\n"                                                                                    \
    "fmla v8.4s, v5.4s, v2.s[0]\n"                                                                                     \
    "fmla v11.4s, v5.4s, v2.s[1]\n"                                                                                    \
    "fmla v14.4s, v5.4s, v2.s[2]\n"                                                                                    \
    "fmla v17.4s, v5.4s, v2.s[3]\n"                                                                                    \
    "fmla v20.4s, v5.4s, v3.s[0]\n"                                                                                    \
    "fmla v23.4s, v5.4s, v3.s[1]\n"                                                                                    \
    "fmla v26.4s, v5.4s, v3.s[2]\n"                                                                                    \
    "fmla v29.4s, v5.4s, v3.s[3]\n"                                                                                    \
    "fmla v9.4s, v6.4s, v2.s[0]\n"                                                                                     \
    "fmla v12.4s, v6.4s, v2.s[1]\n"                                                                                    \
    "fmla v15.4s, v6.4s, v2.s[2]\n"                                                                                    \
    "fmla v18.4s, v6.4s, v2.s[3]\n"                                                                                    \
    "fmla v21.4s, v6.4s, v3.s[0]\n"                                                                                    \
    "fmla v24.4s, v6.4s, v3.s[1]\n"                                                                                    \
    "fmla v27.4s, v6.4s, v3.s[2]\n"                                                                                    \
    "fmla v30.4s, v6.4s, v3.s[3]\n"

// Two k steps: the A columns of both with one load, then each B row and its multiply-adds.
#define QIV_F32_8X12_TWO_STEPS                                                                                         \
    "ld1 {v0.4s, v1.4s, v2.4s, v3.4s}, [%[a]], #64\n"                                                                  \
    "ld1 {v4.4s, v5.4s, v6.4s}, [%[b]], #48\n" QIV_F32_8X12_FMAS_K0                                                    \
    "ld1 {v4.4s, v5.4s, v6.4s}, [%[b]], #48\n" QIV_F32_8X12_FMAS_K1

// Full 8x12 tile: C (row stride N) is the start of K fused steps in ascending k; rounds of eight k steps (two k steps
// of A per load), then the K mod 8 last steps one by one.
void tile_8x12(U32 K, const F32 *a, const F32 *b, F32 *c, U32 N)
{
    U64 rounds = K / 8, rest = K % 8, stride = (U64)N * sizeof(F32);
    F32 *row = c;
    QIV_ARM_TILE_8_ROWS("4s",
        QIV_F32_8X12_TWO_STEPS QIV_F32_8X12_TWO_STEPS QIV_F32_8X12_TWO_STEPS QIV_F32_8X12_TWO_STEPS,
        "ld1 {v0.4s, v1.4s}, [%[a]], #32\n"
        "ld1 {v4.4s, v5.4s, v6.4s}, [%[b]], #48\n" QIV_F32_8X12_FMAS_K0);
}
#undef QIV_F32_8X12_FMAS_K0
#undef QIV_F32_8X12_FMAS_K1
#undef QIV_F32_8X12_TWO_STEPS

// Full tile of H rows (8 or 4; a k-major panel of height H) by 4·WV columns (a B panel of width 4·WV): every element
// of C is the start of K fused steps in ascending k.
template <U32 H, U32 WV>
void tile(U32 K, const F32 *a, const F32 *b, F32 *c, U32 N)
{
    float32x4_t acc[H][WV];
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            acc[r][v] = vld1q_f32(c + (size_t)r * N + 4 * v);
        }
    }
    for (U32 k = 0; k < K; k++) {
        float32x4_t bv[WV];
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            bv[v] = vld1q_f32(b + 4 * v);
        }
        float32x4_t a0 = vld1q_f32(a);
        float32x4_t a1 = (H == 8) ? vld1q_f32(a + 4) : a0;
        tile_step<WV>(acc, bv, a0, a1, std::make_integer_sequence<int, (int)H>());
        a += H;
        b += 4 * WV;
    }
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            vst1q_f32(c + (size_t)r * N + 4 * v, acc[r][v]);
        }
    }
}

// Full 1x12 tile (a[k·aStride] is the row's A value at k): C is the start of K fused steps in ascending k, four k
// steps per round.
void tile_row_12(U32 K, const F32 *a, U32 aStride, const F32 *b, F32 *c)
{
    U64 rounds = K / 4, rest = K % 4, stride = (U64)aStride * sizeof(F32);
    QIV_ARM_TILE_1_ROW("4s",
        "ld1 {v0.s}[0], [%[a]], %[stride]\n"
        "ld1 {v4.4s, v5.4s, v6.4s}, [%[b]], #48\n"
        "fmla v16.4s, v4.4s, v0.s[0]\n"
        "fmla v17.4s, v5.4s, v0.s[0]\n"
        "fmla v18.4s, v6.4s, v0.s[0]\n");
}

// Full tile of one row (a[k·aStride] is its A value at k) by 4·WV columns.
template <U32 WV>
void tile_row(U32 K, const F32 *a, U32 aStride, const F32 *b, F32 *c)
{
    float32x4_t acc[WV];
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        acc[v] = vld1q_f32(c + 4 * v);
    }
    for (U32 k = 0; k < K; k++) {
        F32 av = a[(size_t)k * aStride];
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            acc[v] = vfmaq_n_f32(acc[v], vld1q_f32(b + 4 * v), av);
        }
        b += 4 * WV;
    }
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        vst1q_f32(c + 4 * v, acc[v]);
    }
}

// Remainder tile: H rows (8 or 4) by MInner (1 to 3) columns; the sums start at zero, take K fused steps and are then
// added to C.
template <U32 H>
void remainder_tile(U32 MInner, U32 N, U32 K, const F32 *a, const F32 *b, F32 *c)
{
    CHECK_REQUIREMENT(MInner < 4);
    constexpr U32 AV = H / 4;
    float32x4_t acc[3][AV];
    for (U32 j = 0; j < 3; j++) {
#pragma GCC unroll 2
        for (U32 i = 0; i < AV; i++) {
            acc[j][i] = vdupq_n_f32(0.0f);
        }
    }
    for (U32 k = 0; k < K; k++) {
        float32x4_t av[AV];
#pragma GCC unroll 2
        for (U32 i = 0; i < AV; i++) {
            av[i] = vld1q_f32(a + 4 * i);
        }
        for (U32 j = 0; j < MInner; j++) {
            F32 bv = b[j];
#pragma GCC unroll 2
            for (U32 i = 0; i < AV; i++) {
                acc[j][i] = vfmaq_n_f32(acc[j][i], av[i], bv);
            }
        }
        a += H;
        b += MInner;
    }
    for (U32 j = 0; j < MInner; j++) {
        F32 sums[H];
#pragma GCC unroll 2
        for (U32 i = 0; i < AV; i++) {
            vst1q_f32(sums + 4 * i, acc[j][i]);
        }
        for (U32 r = 0; r < H; r++) {
            F32 *out = c + (size_t)r * N + j;
            *out = sums[r] + *out;
        }
    }
}

// One row against 1 to 3 columns: C = C + a·b, multiply then add, at every k.
void scalar_step(U32 MInner, U32 K, const F32 *a, U32 aStride, const F32 *b, F32 *c)
{
    for (U32 j = 0; j < MInner; j++) {
        F32 value = c[j];
        for (U32 k = 0; k < K; k++) {
            F32 p = a[(size_t)k * aStride] * b[(size_t)k * MInner + j];
            value = value + p;
        }
        c[j] = value;
    }
}

// The row panel of height H (8 or 4) at a against the column panels of one chunk.
template <U32 H>
void panel_rows(U32 N, U32 K, U32 c0, U32 c1, const F32 *a, const F32 *B, F32 *c)
{
    for (U32 col = c0; col < c1;) {
        U32 w = arm_panel_width(N - col, 12);
        const F32 *b = B + (size_t)col * K;
        switch (w) {
            case 12:
                if constexpr (H == 8) {
                    tile_8x12(K, a, b, c + col, N);
                } else {
                    tile<H, 3>(K, a, b, c + col, N);
                }
                break;
            case 8: tile<H, 2>(K, a, b, c + col, N); break;
            case 4: tile<H, 1>(K, a, b, c + col, N); break;
            default: remainder_tile<H>(w, N, K, a, b, c + col); break;
        }
        col += w;
    }
}

// One of the last 1 to 3 rows (A values a[k·aStride]) against the column panels of one chunk.
void single_row(U32 N, U32 K, U32 c0, U32 c1, const F32 *a, U32 aStride, const F32 *B, F32 *c)
{
    for (U32 col = c0; col < c1;) {
        U32 w = arm_panel_width(N - col, 12);
        const F32 *b = B + (size_t)col * K;
        switch (w) {
            case 12: tile_row_12(K, a, aStride, b, c + col); break;
            case 8: tile_row<2>(K, a, aStride, b, c + col); break;
            case 4: tile_row<1>(K, a, aStride, b, c + col); break;
            default: scalar_step(w, K, a, aStride, b, c + col); break;
        }
        col += w;
    }
}

}  // namespace

Status mmm_transform_rhs_normal_fp32(TensorDesc desc, const F32 *src, F32 *dst)
{
    return arm_transform_column_panels(desc, false, src, dst, 12);
}

Status mmm_transform_rhs_transpose_fp32(TensorDesc desc, const F32 *src, F32 *dst)
{
    return arm_transform_column_panels(desc, true, src, dst, 12);
}

void mmm_fp32_remainder(U32 MInner, U32 N, U32 K, const F32 *a, const F32 *b, F32 *c)
{
    remainder_tile<8>(MInner, N, K, a, b, c);
}

Status mmm_fp32(U32 N, U32 M, U32 K, bool transposeA, const F32 *A, const F32 *B, F32 *tmp, F32 *C)
{
    if (K == 0) {
        return SUCCESS;
    }
    arm_pack_row_panels(M, K, transposeA, A, tmp);
    for (U32 c0 = 0; c0 < N; c0 += CHUNK_COLUMNS) {
        U32 c1 = (N - c0 < CHUNK_COLUMNS) ? N : c0 + CHUNK_COLUMNS;
        U32 p = 0;
        for (; p + 8 <= M; p += 8) {
            panel_rows<8>(N, K, c0, c1, tmp + (size_t)p * K, B, C + (size_t)p * N);
        }
        if (M - p >= 4) {
            panel_rows<4>(N, K, c0, c1, tmp + (size_t)p * K, B, C + (size_t)p * N);
            p += 4;
        }
        U32 R = M - p;
        for (U32 r = 0; r < R; r++) {
            single_row(N, K, c0, c1, tmp + (size_t)p * K + r, R, B, C + (size_t)(p + r) * N);
        }
    }
    return SUCCESS;
}
