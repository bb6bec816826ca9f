// The half-precision matrix-matrix kernel, as a template over the operand loads (fp16_loads.h): mmm_A55.cpp and
// mmm_A76.cpp instantiate it once each, so the two variants compute the same operations in the same order.
//
// Register blocking: an 8x24 tile keeps 24 accumulators of eight halves (8 rows by 3 vectors) with the A column of
// the current k (one vector of eight) and the B row (three vectors). Narrower tiles
// (8x8, 8x4, 4x24, 4x8, 4x4, 1x24, 1x8, 1x4) are the same loop with fewer or shorter vectors. The k loop is not
// unrolled: with the operands of two k steps live, 24 accumulators leave the compiler too few registers (it spills). C is walked in chunks
// of 96 columns, so that one chunk of the packed B stays in cache while every row panel of A sweeps over it.
//
// The big core's 8x24 tile, where nearly all of a large product's multiply-adds lie, is written in assembly over all
// 32 registers: each row of its C block comes in and goes out with one three-register access, the A columns of four
// k steps come in with one four-register load and each B row with one three-register load, both post-incremented,
// and the k loop takes eight steps per round. Every accumulator still takes its K half-precision fused steps in
// ascending k, from the value in C.
//
// Include this header only in units compiled for ARMv8.2-A FP16; everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_MMM_FP16_KERNEL_H
#define QIV_COMPUTE_BLAS_ARM_MMM_FP16_KERNEL_H

#include <arm_neon.h>

#include <type_traits>
#include <utility>

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/arm_tile_asm.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"

namespace {

constexpr U32 MMM_FP16_CHUNK_COLUMNS = 96;  // a multiple of 24, so that a chunk's column panels are panels of B

// acc + b·a[R], one half-precision fused multiply-add per lane (FMLA by element), for each pairing of 8- and 4-lane
// vectors. Written as the instruction itself: from the intrinsics the compiler broadcasts every lane of A into a
// register of its own first, which leaves too few registers for the 24 accumulators of the 8x24 tile.
template <int R>
inline __attribute__((always_inline)) float16x8_t fma_lane(float16x8_t acc, float16x8_t b, float16x8_t a)
{
    __asm__("fmla %0.8h, %1.8h, %2.h[%3]" : "+w"(acc) : "w"(b), "x"(a), "i"(R));
    return acc;
}
template <int R>
inline __attribute__((always_inline)) float16x4_t fma_lane(float16x4_t acc, float16x4_t b, float16x8_t a)
{
    __asm__("fmla %0.4h, %1.4h, %2.h[%3]" : "+w"(acc) : "w"(b), "x"(a), "i"(R));
    return acc;
}
template <int R>
inline __attribute__((always_inline)) float16x8_t fma_lane(float16x8_t acc, float16x8_t b, float16x4_t a)
{
    __asm__("fmla %0.8h, %1.8h, %2.h[%3]" : "+w"(acc) : "w"(b), "x"(a), "i"(R));
    return acc;
}
template <int R>
inline __attribute__((always_inline)) float16x4_t fma_lane(float16x4_t acc, float16x4_t b, float16x4_t a)
{
    __asm__("fmla %0.4h, %1.4h, %2.h[%3]" : "+w"(acc) : "w"(b), "x"(a), "i"(R));
    return acc;
}
inline __attribute__((always_inline)) float16x8_t fma_scalar(float16x8_t acc, float16x8_t b, float16_t a)
{
    return vfmaq_n_f16(acc, b, a);
}
inline __attribute__((always_inline)) float16x4_t fma_scalar(float16x4_t acc, float16x4_t b, float16_t a)
{
    return vfma_n_f16(acc, b, a);
}

// Operand loads by vector type, through the variant's loads L.
template <class L, typename V>
struct OperandLoad;
template <class L>
struct OperandLoad<L, float16x8_t> {
    static inline __attribute__((always_inline)) float16x8_t get(const float16_t *p)
    {
        return L::q(p);
    }
};
template <class L>
struct OperandLoad<L, float16x4_t> {
    static inline __attribute__((always_inline)) float16x4_t get(const float16_t *p)
    {
        return L::d(p);
    }
};

// C is read and written with plain loads and stores in both variants.
inline __attribute__((always_inline)) void load_c(float16x8_t &v, const float16_t *p)
{
    v = vld1q_f16(p);
}
inline __attribute__((always_inline)) void load_c(float16x4_t &v, const float16_t *p)
{
    v = vld1_f16(p);
}
inline __attribute__((always_inline)) void store_c(float16_t *p, float16x8_t v)
{
    vst1q_f16(p, v);
}
inline __attribute__((always_inline)) void store_c(float16_t *p, float16x4_t v)
{
    vst1_f16(p, v);
}

template <typename V, U32 WV, typename AV, int... R>
inline __attribute__((always_inline)) void tile_step(
    V (&acc)[sizeof...(R)][WV], const V (&b)[WV], AV a, std::integer_sequence<int, R...>)
{
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        ((acc[R][v] = fma_lane<R>(acc[R][v], b[v], a)), ...);
    }
}

// The big core's 8x24 tile in registers: accumulator (r, v) (row r, columns 8v to 8v + 7) in v<7 + 3r + v>, so that
// row r is the register triple from v<7 + 3r>; the B row in v4-v6; the A column of k step j of a load of four in v<j>
// (QIV_F16_8X24_FMAS_K<j>) (frame: arm_tile_asm.h).
#define QIV_F16_8X24_FMAS_K0                                                                                           \
    "fmla v7.8h, v4.8h, v0.h[0]\n"                                                                                     \
    "fmla v10.8h, v4.8h, v0.h[1]\n"                                                                                    \
    "fmla v13.8h, v4.8h, v0.h[2]\n"                                                                                    \
    "fmla v16.8h, v4.8h, v0.h[3]\n"                                                                                    \
    "fmla v19.8h, v4.8h, v0.h[4]\n"                                                                                    \
    "fmla v22.8h, v4.8h, v0.h[5]\n"                                                                                    \
    "fmla v25.8h, v4.8h, v0.h[6]\n"                                                                                    \
    "fmla v28.8h, v4.8h, v0.h[7]\n"                                                                                    \
    "fmla v8.8h, v5.8h, v0.h[0]\n"                                                                                     \
    "fmla v11.8h, v5.8h, v0.h[1]\n"                                                                                    \
    "fmla v14.8h, v5.8h, v0.h[2]\n"                                                                                    \
    "fmla v17.8h, v5.8h, v0.h[3]\n"                                                                                    \
    "fmla v20.8h, v5.8h, v0.h[4]\n"                                                                                    \
    "fmla v23.8h, v5.8h, v0.h[5]\n"                                                                                    \
    "fmla v26.8h, v5.8h, v0.h[6]\n"                                                                                    \
    "fmla v29.8h, v5.8h, v0.h[7]\n"                                                                                    \
    "fmla v9.8h, v6.8h, v0.h[0]\n"                                                                                     \
    "fmla v12.8h, v6.8h, v0.h[1]\n"                                                                                    \
    "fmla v15.8h, v6.8h, v0.h[2]\n"                                                                                    \
    "fmla v18.8h, v6.8h, v0.h[3]\n"                                                                                    \
    "fmla v21.8h, v6.8h, v0.h[4]\n"                                                                                    \
    "fmla v24.8h, v6.8h, v0.h[5]\n"                                                                                    \
    "fmla v27.8h, v6.8h, v0.h[6]\n"                                                                                    \
    "fmla v30.8h, v6.8h, v0.h[7]\n"
#define QIV_F16_8X24_FMAS_K1                                                                                           \
    "fmla v7.8h, v4.8h, v1.h[0]\n"                                                                                     \
    "fmla v10.8h, v4.8h, v1.h[1]\n"                                                                                    \
    "fmla v13.8h, v4.8h, v1.h[2]\n"                                                                                    \
    "fmla v16.8h, v4.8h, v1.h[3]\n"                                                                                    \
    "fmla v19.8h, v4.8h, v1.h[4]\n"                                                                                    \
    "fmla v22.8h, v4.8h, v1.h[5]\n"                                                                                    \
    "fmla v25.8h, v4.8h, v1.h[6]\n"                                                                                    \
    "fmla v28.8h, v4.8h, v1.h[7]\n"                                                                                    \
    "fmla v8.8h, v5.8h, v1.h[0]\n"                                                                                     \
    "fmla v11.8h, v5.8h, v1.h[1]\n"                                                                                    \
    "fmla v14.8h, v5.8h, v1.h[2]\n"                                                                                    \
    "fmla v17.8h, v5.8h, v1.h[3]\n"                                                                                    \
    "fmla v20.8h, v5.8h, v1.h[4]\n"                                                                                    \
    "fmla v23.8h, v5.8h, v1.h[5]\n"                                                                                    \
    "fmla v26.8h, v5.8h, v1.h[6]\n"                                                                                    \
    "fmla v29.8h, v5.8h, v1.h[7]\n"                                                                                    \
    "fmla v9.8h, v6.8h, v1.h[0]\n"                                                                                     \
    "fmla v12.8h, v6.8h, v1.h[1]\n"                                                                                    \
    "fmla v15.8h, v6.8h, v1.h[2]\n"                                                                                    \
    "fmla v18.8h, v6.8h, v1.h[3]\n"                                                                                    \
    "fmla v21.8h, v6.8h, v1.h[4]\n"                                                                                    \
    "fmla v24.8h, v6.8h, v1.h[5]\n"                                                                                    \
    "fmla v27.8h, v6.8h, v1.h[6]\n"                                                                                    \
    "fmla v30.8h, v6.8h, v1.h[7]\n"
#define QIV_F16_8X24_FMAS_K2                                                                                           \
    "fmla v7.8h, v4.8h, v2.h[0]\n"                                                                                     \
    "fmla v10.8h, v4.8h, v2.h[1]\n"                                                                                    \
    "fmla v13.8h, v4.8h, v2.h[2]\n"                                                                                    \
    "fmla v16.8h, v4.8h, v2.h[3]\n"                                                                                    \
    "fmla v19.8h, v4.8h, v2.h[4]\n"                                                                                    \
    "fmla v22.8h, v4.8h, v2.h[5]\n"                                                                                    \
    "fmla v25.8h, v4.8h, v2.h[6]\n"                                                                                    \
    "fmla v28.8h, v4.8h, v2.h[7]\n"                                                                                    \
    "fmla v8.8h, v5.8h, v2.h[0]\n"                                                                                     \
    "fmla v11.8h, v5.8h, v2.h[1]\n"                                                                                    \
    "fmla v14.8h, v5.8h, v2.h[2]\n"                                                                                    \
    "fmla v17.8h, v5.8h, v2.h[3]\n"                                                                                    \
    "fmla v20.8h, v5.8h, v2.h[4]\n"                                                                                    \
    "fmla v23.8h, v5.8h, v2.h[5]\n"                                                                                    \
    "fmla v26.8h, v5.8h, v2.h[6]\n"                                                                                    \
    "fmla v29.8h, v5.8h, v2.h[7]\n"                                                                                    \
    "fmla v9.8h, v6.8h, v2.h[0]\n"                                                                                     \
    "fmla v12.8h, v6.8h, v2.h[1]\n"                                                                                    \
    "fmla v15.8h, v6.8h, v2.h[2]\n"                                                                                    \
    "fmla v18.8h, v6.8h, v2.h[3]\n"                                                                                    \
    "fmla v21.8h, v6.8h, v2.h[4]\n"                                                                                    \
    "fmla v24.8h, v6.8h, v2.h[5]\n"                                                                                    \
    "fmla v27.8h, v6.8h, v2.h[6]\n"                                                                                    \
    "fmla v30.8h, v6.8h, v2.h[7]\n"
#define QIV_F16_8X24_FMAS_K3                                                                                           \
    "fmla v7.8h, v4.8h, v3.h[0]\n"                                                                                     \
    "fmla v10.8h, v4.8h, v3.h[1]\n"                                                                                    \
    "fmla v13.8h, v4.8h, v3.h[2]\n"                                                                                    \
    "fmla v16.8h, v4.8h, v3.h[3]\n"                                                                                    \
    "fmla v19.8h, v4.8h, v3.h[4]\n"                                                                                    \
    "fmla v22.8h, v4.8h, v3.h[5]\n"                                                                                    \
    "fmla v25.8h, v4.8h, v3.h[6]\n"                                                                                    \
    "fmla v28.8h, v4.8h, v3.h[7]\n"                                                                                    \
    "fmla v8.8h, v5.8h, v3.h[0]\n"                                                                                     \
    "fmla v11.8h, v5.8h, v3.h[1]\n"                                                                                    \
    "fmla v14.8h, v5.8h, v3.h[2]\n"                                                                                    \
    "fmla v17.8h, v5.8h, v3.h[3]\n"                                                                                    \
    "fmla v20.8h, v5.8h, v3.h[4]\n"                                                                                    \
    "fmla v23.8h, v5.8h, v3.h[5]\n"                                                                                    \
    "fmla v26.8h, v5.8h, v3.h[6]\n"                                                                                    \
    "fmla v29.8h, v5.8h, v3.h[7]\n"                                                                                    \
    "fmla v9.8h, v6.8h, v3.h[0]\n"                                                                                     \
    "fmla v12.8h, v6.8h, v3.h[1]\n"                                                                                    \
    "fmla v15.8h, v6.8h, v3.h[2]\n"                                                                                    \
    "fmla v18.8h, v6.8h, v3.h[3]\n"                                                                                    \
    "fmla v21.8h, v6.8h, v3.h[4]\n"                                                                                    \
    "fmla v24.8h, v6.8h, v3.h[5]\n"                                                                                    \
    "fmla v27.8h, v6.8h, v3.h[6]\n"                                                                                    \
    "fmla v30.8h, v6.8h, v3.h[7]\n"

// Four k steps: the A columns of all four with one load, then each B row and its multiply-adds.
#define QIV_F16_8X24_FOUR_STEPS                                                                                        \
    "ld1 {v0.8h, v1.8h, v2.8h, v3.8h}, [%[a]], #64\n"                                                                  \
    "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n" QIV_F16_8X24_FMAS_K0                                                    \
    "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n" QIV_F16_8X24_FMAS_K1                                                    \
    "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n" QIV_F16_8X24_FMAS_K2                                                    \
    "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n" QIV_F16_8X24_FMAS_K3

// Full 8x24 tile of the big core: C (row stride N) is the start of K half-precision fused steps in ascending k; rounds
// of eight k steps (four k steps of A per load), then the K mod 8 last steps one by one.
inline void fp16_tile_8x24_big_core(U32 K, const float16_t *a, const float16_t *b, float16_t *c, U32 N)
{
    U64 rounds = K / 8, rest = K % 8, stride = (U64)N * sizeof(float16_t);
    float16_t *row = c;
    QIV_ARM_TILE_8_ROWS("8h", QIV_F16_8X24_FOUR_STEPS QIV_F16_8X24_FOUR_STEPS,
        "ld1 {v0.8h}, [%[a]], #16\n"
        "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n" QIV_F16_8X24_FMAS_K0);
}
#undef QIV_F16_8X24_FMAS_K0
#undef QIV_F16_8X24_FMAS_K1
#undef QIV_F16_8X24_FMAS_K2
#undef QIV_F16_8X24_FMAS_K3
#undef QIV_F16_8X24_FOUR_STEPS

// Full tile: H rows (8 or 4; a k-major A panel of height H) by WV vectors V of columns (a B panel of that width). The
// accumulators start from C and take K half-precision fused steps in ascending k.
template <class L, U32 H, typename V, U32 WV>
void fp16_tile(U32 K, const float16_t *a, const float16_t *b, float16_t *c, U32 N)
{
    typedef typename std::conditional<H == 8, float16x8_t, float16x4_t>::type AV;
    constexpr U32 VL = sizeof(V) / sizeof(float16_t);
    V acc[H][WV];
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            load_c(acc[r][v], c + (size_t)r * N + v * VL);
        }
    }
    for (U32 k = 0; k < K; k++) {
        AV av = OperandLoad<L, AV>::get(a);
        V bv[WV];
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            bv[v] = OperandLoad<L, V>::get(b + v * VL);
        }
        tile_step<V, WV>(acc, bv, av, std::make_integer_sequence<int, (int)H>());
        a += H;
        b += WV * VL;
    }
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            store_c(c + (size_t)r * N + v * VL, acc[r][v]);
        }
    }
}

// Full 1x24 tile of the big core (a[k·aStride] is the row's A value at k): C is the start of K half-precision fused
// steps in ascending k, four k steps per round.
inline void fp16_tile_row_24_big_core(U32 K, const float16_t *a, U32 aStride, const float16_t *b, float16_t *c)
{
    U64 rounds = K / 4, rest = K % 4, stride = (U64)aStride * sizeof(float16_t);
    QIV_ARM_TILE_1_ROW("8h",
        "ld1 {v0.h}[0], [%[a]], %[stride]\n"
        "ld1 {v4.8h, v5.8h, v6.8h}, [%[b]], #48\n"
        "fmla v16.8h, v4.8h, v0.h[0]\n"
        "fmla v17.8h, v5.8h, v0.h[0]\n"
        "fmla v18.8h, v6.8h, v0.h[0]\n");
}

// Full tile of one row (A value a[k·aStride] at k) by WV vectors V of columns.
template <class L, typename V, U32 WV>
void fp16_tile_row(U32 K, const float16_t *a, U32 aStride, const float16_t *b, float16_t *c)
{
    constexpr U32 VL = sizeof(V) / sizeof(float16_t);
    V acc[WV];
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        load_c(acc[v], c + v * VL);
    }
#pragma GCC unroll 2
    for (U32 k = 0; k < K; k++) {
        float16_t av = a[(size_t)k * aStride];
#pragma GCC unroll 4
        for (U32 v = 0; v < WV; v++) {
            acc[v] = fma_scalar(acc[v], OperandLoad<L, V>::get(b + v * VL), av);
        }
        b += WV * VL;
    }
#pragma GCC unroll 4
    for (U32 v = 0; v < WV; v++) {
        store_c(c + v * VL, acc[v]);
    }
}

// The row panel of height H (8 or 4) at a against the column panels of one chunk.
template <class L, U32 H>
void fp16_panel_rows(U32 N, U32 K, U32 c0, U32 c1, const float16_t *a, const float16_t *B, float16_t *c)
{
    for (U32 col = c0; col < c1;) {
        U32 w = arm_panel_width(N - col, 24);
        const float16_t *b = B + (size_t)col * K;
        switch (w) {
            case 24:
                if constexpr (H == 8 && std::is_same<L, BigCoreLoads>::value) {
                    fp16_tile_8x24_big_core(K, a, b, c + col, N);
                } else {
                    fp16_tile<L, H, float16x8_t, 3>(K, a, b, c + col, N);
                }
                break;
            case 8: fp16_tile<L, H, float16x8_t, 1>(K, a, b, c + col, N); break;
            case 4: fp16_tile<L, H, float16x4_t, 1>(K, a, b, c + col, N); break;
            default:
                mmm_fp16_remainder(H, w, N, K, reinterpret_cast<const F16 *>(a), reinterpret_cast<const F16 *>(b),
                    reinterpret_cast<F16 *>(c + col));
                break;
        }
        col += w;
    }
}

// One of the last 1 to 3 rows (A values a[k·aStride]) against the column panels of one chunk.
template <class L>
void fp16_single_row(U32 N, U32 K, U32 c0, U32 c1, const float16_t *a, U32 aStride, const float16_t *B, float16_t *c)
{
    for (U32 col = c0; col < c1;) {
        U32 w = arm_panel_width(N - col, 24);
        const float16_t *b = B + (size_t)col * K;
        switch (w) {
            case 24:
                if constexpr (std::is_same<L, BigCoreLoads>::value) {
                    fp16_tile_row_24_big_core(K, a, aStride, b, c + col);
                } else {
                    fp16_tile_row<L, float16x8_t, 3>(K, a, aStride, b, c + col);
                }
                break;
            case 8: fp16_tile_row<L, float16x8_t, 1>(K, a, aStride, b, c + col); break;
            case 4: fp16_tile_row<L, float16x4_t, 1>(K, a, aStride, b, c + col); break;
            default:
                mmm_fp16_corner(w, K, reinterpret_cast<const F16 *>(a), aStride, reinterpret_cast<const F16 *>(b),
                    reinterpret_cast<F16 *>(c + col));
                break;
        }
        col += w;
    }
}

template <class L>
void mmm_fp16_kernel(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C)
{
    if (K == 0) {
        return;
    }
    mmm_fp16_pack_a(M, K, transposeA, A, tmp);
    const float16_t *a = as_half(tmp), *b = as_half(B);
    float16_t *c = as_half(C);
    for (U32 c0 = 0; c0 < N; c0 += MMM_FP16_CHUNK_COLUMNS) {
        U32 c1 = (N - c0 < MMM_FP16_CHUNK_COLUMNS) ? N : c0 + MMM_FP16_CHUNK_COLUMNS;
        U32 p = 0;
        for (; p + 8 <= M; p += 8) {
            fp16_panel_rows<L, 8>(N, K, c0, c1, a + (size_t)p * K, b, c + (size_t)p * N);
        }
        if (M - p >= 4) {
            fp16_panel_rows<L, 4>(N, K, c0, c1, a + (size_t)p * K, b, c + (size_t)p * N);
            p += 4;
        }
        U32 R = M - p;
        for (U32 r = 0; r < R; r++) {
            fp16_single_row<L>(N, K, c0, c1, a + (size_t)p * K + r, R, b, c + (size_t)(p + r) * N);
        }
    }
}

}  // namespace

#endif
