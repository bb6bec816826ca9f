// The int8 dot-product matrix-matrix kernel, as a template over the operand loads (int8_loads.h): mmm_A55.cpp and
// mmm_A76.cpp instantiate it once each, so the two variants run the same tiles in the same order.
//
// Register blocking: an 8x12 tile keeps 24 accumulators of four int32 lanes (8 rows by 3 quads of columns) with the
// three 16-byte B operands of the current k group (columns 0-3, 4-7, 8-11, four k values each) and the two A operands
// (rows 0-3 and 4-7). Accumulator (r, q) takes SDOT(B operand q, lane r mod 4 of A operand r div 4). The 8x8, 8x4,
// 4x12, 4x8 and 4x4 tiles are the same with fewer rows or quads. A panel of 1 to 3 columns against 8 or 4 rows
// (mmm_int8_tile_8xn, _4xn) broadcasts each column's four bytes and accumulates the rows in lanes; 1 to 3 rows against
// a panel of 12, 8 or 4 columns (mmm_int8_tile_mx12 and the same loop narrower) broadcasts each row's four bytes; the
// last rows against the last columns are summed one by one. Every tile loads its C elements before its k loop and
// stores them after it; nothing is read past the packed operands.
//
// Include this header only in units compiled for ARMv8.2-A DotProd; everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_MMM_INT8_SDOT_KERNEL_H
#define QIV_COMPUTE_BLAS_ARM_MMM_INT8_SDOT_KERNEL_H

#include <arm_neon.h>

#include <cstring>
#include <utility>

#include "cpu/arm/int8/blas_int8.h"
#include "cpu/arm/int8/dotprod/int8_loads.h"
#include "cpu/arm/int8/mmm_int8_walk.h"

namespace {

#define INT8_INLINE inline __attribute__((always_inline))

// The four bytes at p in every 32-bit lane.
INT8_INLINE int8x16_t broadcast4(const INT8 *p)
{
    int32_t v;
    memcpy(&v, p, sizeof(v));
    return vreinterpretq_s8_s32(vdupq_n_s32(v));
}

// c += v, wrapping modulo 2^32.
INT8_INLINE void add_wrapping(I32 *c, I32 v)
{
    *c = (I32)((U32)*c + (U32)v);
}

// The R x 4·CQ elements of C at c (rows N apart), in accumulators of four lanes, and back.
template <U32 R, U32 CQ>
INT8_INLINE void load_tile(int32x4_t (&acc)[R][CQ], const I32 *c, U32 N)
{
#pragma GCC unroll 8
    for (U32 r = 0; r < R; r++) {
#pragma GCC unroll 3
        for (U32 q = 0; q < CQ; q++) {
            acc[r][q] = vld1q_s32(c + (size_t)r * N + 4 * q);
        }
    }
}

template <U32 R, U32 CQ>
INT8_INLINE void store_tile(I32 *c, U32 N, const int32x4_t (&acc)[R][CQ])
{
#pragma GCC unroll 8
    for (U32 r = 0; r < R; r++) {
#pragma GCC unroll 3
        for (U32 q = 0; q < CQ; q++) {
            vst1q_s32(c + (size_t)r * N + 4 * q, acc[r][q]);
        }
    }
}

template <int LANE, U32 CQ>
INT8_INLINE void sdot_row(int32x4_t (&acc)[CQ], const int8x16_t (&b)[CQ], int8x16_t a)
{
#pragma GCC unroll 3
    for (U32 q = 0; q < CQ; q++) {
        acc[q] = vdotq_laneq_s32(acc[q], b[q], a, LANE);
    }
}

template <U32 RQ, U32 CQ, int... R>
INT8_INLINE void sdot_group(
    int32x4_t (&acc)[4 * RQ][CQ], const int8x16_t (&b)[CQ], const int8x16_t (&a)[RQ], std::integer_sequence<int, R...>)
{
    (sdot_row<R % 4, CQ>(acc[R], b, a[R / 4]), ...);
}

// Full tile: 4·RQ rows (a block of 8 or 4) by 4·CQ columns (a panel of 12, 8 or 4), over G groups of 4 k values.
template <class L, U32 RQ, U32 CQ>
void sdot_tile(U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    int32x4_t acc[4 * RQ][CQ];
    load_tile<4 * RQ, CQ>(acc, c, N);
    for (U32 g = 0; g < G; g++) {
        int8x16_t bv[CQ], av[RQ];
#pragma GCC unroll 3
        for (U32 q = 0; q < CQ; q++) {
            bv[q] = L::q(b + 16 * q);
        }
#pragma GCC unroll 2
        for (U32 i = 0; i < RQ; i++) {
            av[i] = L::q(a + 16 * i);
        }
        sdot_group<RQ, CQ>(acc, bv, av, std::make_integer_sequence<int, (int)(4 * RQ)>());
        a += 16 * RQ;
        b += 16 * CQ;
    }
    store_tile<4 * RQ, CQ>(c, N, acc);
}

// H (1 to 3) rows by 4·CQ columns: each row's four bytes broadcast against the panel's quads.
template <U32 H, U32 CQ>
void sdot_rows_tile(U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    int32x4_t acc[H][CQ];
    load_tile<H, CQ>(acc, c, N);
    for (U32 g = 0; g < G; g++) {
        int8x16_t bv[CQ];
#pragma GCC unroll 3
        for (U32 q = 0; q < CQ; q++) {
            bv[q] = vld1q_s8(b + 16 * q);
        }
#pragma GCC unroll 3
        for (U32 r = 0; r < H; r++) {
            int8x16_t ar = broadcast4(a + 4 * r);
#pragma GCC unroll 3
            for (U32 q = 0; q < CQ; q++) {
                acc[r][q] = vdotq_s32(acc[r][q], bv[q], ar);
            }
        }
        a += 4 * H;
        b += 16 * CQ;
    }
    store_tile<H, CQ>(c, N, acc);
}

// 4·RQ rows (8 or 4) by W (1 to 3) columns: each column's four bytes broadcast against the block's row quads, the
// rows' sums in lanes, then added into C element by element.
template <U32 RQ, U32 W>
void sdot_columns_tile(U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    int32x4_t acc[W][RQ];
#pragma GCC unroll 3
    for (U32 j = 0; j < W; j++) {
#pragma GCC unroll 2
        for (U32 i = 0; i < RQ; i++) {
            acc[j][i] = vdupq_n_s32(0);
        }
    }
    for (U32 g = 0; g < G; g++) {
        int8x16_t av[RQ];
#pragma GCC unroll 2
        for (U32 i = 0; i < RQ; i++) {
            av[i] = vld1q_s8(a + 16 * i);
        }
#pragma GCC unroll 3
        for (U32 j = 0; j < W; j++) {
            int8x16_t bj = broadcast4(b + 4 * j);
#pragma GCC unroll 2
            for (U32 i = 0; i < RQ; i++) {
                acc[j][i] = vdotq_s32(acc[j][i], av[i], bj);
            }
        }
        a += 16 * RQ;
        b += 4 * W;
    }
    for (U32 j = 0; j < W; j++) {
        for (U32 i = 0; i < RQ; i++) {
            I32 lanes[4];
            vst1q_s32(lanes, acc[j][i]);
            for (U32 r = 0; r < 4; r++) {
                add_wrapping(c + (size_t)(4 * i + r) * N + j, lanes[r]);
            }
        }
    }
}

// h (1 to 3) rows by w (1 to 3) columns, one output at a time.
inline void sdot_corner(U32 h, U32 w, U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    for (U32 r = 0; r < h; r++) {
        for (U32 j = 0; j < w; j++) {
            U32 sum = 0;
            for (U32 g = 0; g < G; g++) {
                const INT8 *ar = a + (size_t)g * 4 * h + 4 * r, *bj = b + (size_t)g * 4 * w + 4 * j;
                for (U32 t = 0; t < 4; t++) {
                    sum += (U32)((I32)ar[t] * (I32)bj[t]);
                }
            }
            add_wrapping(c + (size_t)r * N + j, (I32)sum);
        }
    }
}

// The tile of an h-row block of packed A (a) and a w-wide panel of packed B (b) into C at c.
template <class L>
void sdot_tile_any(U32 h, U32 w, U32 K4, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    U32 G = K4 / 4;
    if (h == 8) {
        switch (w) {
            case 12: sdot_tile<L, 2, 3>(G, a, b, c, N); break;
            case 8: sdot_tile<L, 2, 2>(G, a, b, c, N); break;
            case 4: sdot_tile<L, 2, 1>(G, a, b, c, N); break;
            default: mmm_int8_tile_8xn(w, N, K4, a, b, c); break;
        }
    } else if (h == 4) {
        switch (w) {
            case 12: sdot_tile<L, 1, 3>(G, a, b, c, N); break;
            case 8: sdot_tile<L, 1, 2>(G, a, b, c, N); break;
            case 4: sdot_tile<L, 1, 1>(G, a, b, c, N); break;
            default: mmm_int8_tile_4xn(w, N, K4, a, b, c); break;
        }
    } else {
        switch (w) {
            case 12: mmm_int8_tile_mx12(N, h, K4, a, b, c); break;
            case 8:
                if (h == 1) {
                    sdot_rows_tile<1, 2>(G, a, b, c, N);
                } else if (h == 2) {
                    sdot_rows_tile<2, 2>(G, a, b, c, N);
                } else {
                    sdot_rows_tile<3, 2>(G, a, b, c, N);
                }
                break;
            case 4:
                if (h == 1) {
                    sdot_rows_tile<1, 1>(G, a, b, c, N);
                } else if (h == 2) {
                    sdot_rows_tile<2, 1>(G, a, b, c, N);
                } else {
                    sdot_rows_tile<3, 1>(G, a, b, c, N);
                }
                break;
            default: sdot_corner(h, w, G, a, b, c, N); break;
        }
    }
}

// C (M x N) += A · B (packed, dot-product form), in the shared loop order.
template <class L>
void mmm_int8_sdot_kernel(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C)
{
    mmm_int8_walk<false>(N, M, K, transposeA, A, B, tmp, C, sdot_tile_any<L>);
}

}  // namespace

#endif
