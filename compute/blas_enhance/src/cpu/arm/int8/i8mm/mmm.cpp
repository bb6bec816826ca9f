// The int8 matrix-multiply matrix-matrix kernel (SMMLA) for cores with the int8 matrix-multiply extension. Compiled for
// ARMv8.2-A I8MM and reached only through the kernel table.
//
// Register blocking: an 8x12 tile keeps 24 accumulators, each a 2x2 int32 block C(2i .. 2i+1, 2j .. 2j+1) of row pair
// i < 4 and column pair j < 6 in SMMLA order (row 0 column 0, row 0 column 1, row 1 column 0, row 1 column 1). Per
// group of 8 k values the four 16-byte A operands (row pairs) stay in registers while the six B operands (column
// pairs) are loaded one after another; accumulator (i, j) takes SMMLA(row pair i, column pair j). Loading a tile
// gathers each 2x2 block from the 8-byte halves of two C rows, storing scatters it back. The smaller tiles (row
// blocks 4, 2, 1; panels 8, 4, 2, 1) use fewer pairs; a one-row block or a one-column panel pairs its row or column
// with zeros and keeps only the first row or column of the results.
#include <arm_neon.h>

#include "cpu/arm/int8/blas_int8.h"
#include "cpu/arm/int8/mmm_int8_walk.h"
#include "cpu/arm/blas_arm_table.h"

namespace {

#define I8MM_INLINE inline __attribute__((always_inline))

// A 16-byte operand, or (Single) the 8 bytes at p followed by 8 zero bytes.
template <bool Single>
I8MM_INLINE int8x16_t pair_operand(const INT8 *p)
{
    if (Single) {
        return vcombine_s8(vld1_s8(p), vdup_n_s8(0));
    }
    return vld1q_s8(p);
}

// The 2x2 block of C at c (second row N further; OneRow: no second row; OneColumn: no second column).
template <bool OneRow, bool OneColumn>
I8MM_INLINE int32x4_t load_block(const I32 *c, U32 N)
{
    if (OneColumn) {
        int32x4_t v = vsetq_lane_s32(c[0], vdupq_n_s32(0), 0);
        return OneRow ? v : vsetq_lane_s32(c[N], v, 2);
    }
    int32x2_t low = vld1_s32(c);
    return vcombine_s32(low, OneRow ? vdup_n_s32(0) : vld1_s32(c + N));
}

template <bool OneRow, bool OneColumn>
I8MM_INLINE void store_block(I32 *c, U32 N, int32x4_t v)
{
    if (OneColumn) {
        c[0] = vgetq_lane_s32(v, 0);
        if (!OneRow) {
            c[N] = vgetq_lane_s32(v, 2);
        }
        return;
    }
    vst1_s32(c, vget_low_s32(v));
    if (!OneRow) {
        vst1_s32(c + N, vget_high_s32(v));
    }
}

// RP row pairs by CP column pairs over G groups of 8 k values; a is the row block (8·h bytes per group), b the panel
// (8·w bytes per group). Compiled without the scheduling pass before register allocation: that pass hoists the six B
// loads of a group ahead of the multiplies, and the 24 accumulators of the 8x12 tile then no longer fit beside them
// (two are spilled on every group).
template <U32 RP, U32 CP, bool OneRow, bool OneColumn>
__attribute__((optimize("no-schedule-insns"))) void i8mm_tile(U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    constexpr U32 h = OneRow ? 1 : 2 * RP, w = OneColumn ? 1 : 2 * CP;
    int32x4_t acc[RP][CP];
#pragma GCC unroll 4
    for (U32 i = 0; i < RP; i++) {
#pragma GCC unroll 6
        for (U32 j = 0; j < CP; j++) {
            acc[i][j] = load_block<OneRow, OneColumn>(c + (size_t)2 * i * N + 2 * j, N);
        }
    }
    for (U32 g = 0; g < G; g++) {
        int8x16_t av[RP];
#pragma GCC unroll 4
        for (U32 i = 0; i < RP; i++) {
            av[i] = pair_operand<OneRow>(a + 16 * i);
        }
#pragma GCC unroll 6
        for (U32 j = 0; j < CP; j++) {
            int8x16_t bv = pair_operand<OneColumn>(b + 16 * j);
#pragma GCC unroll 4
            for (U32 i = 0; i < RP; i++) {
                acc[i][j] = vmmlaq_s32(acc[i][j], av[i], bv);
            }
        }
        a += 8 * h;
        b += 8 * w;
    }
#pragma GCC unroll 4
    for (U32 i = 0; i < RP; i++) {
#pragma GCC unroll 6
        for (U32 j = 0; j < CP; j++) {
            store_block<OneRow, OneColumn>(c + (size_t)2 * i * N + 2 * j, N, acc[i][j]);
        }
    }
}

// A block of RP row pairs (OneRow: a single row) against a panel of width w.
template <U32 RP, bool OneRow>
void i8mm_block_panel(U32 w, U32 G, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    switch (w) {
        case 12: i8mm_tile<RP, 6, OneRow, false>(G, a, b, c, N); break;
        case 8: i8mm_tile<RP, 4, OneRow, false>(G, a, b, c, N); break;
        case 4: i8mm_tile<RP, 2, OneRow, false>(G, a, b, c, N); break;
        case 2: i8mm_tile<RP, 1, OneRow, false>(G, a, b, c, N); break;
        default: i8mm_tile<RP, 1, OneRow, true>(G, a, b, c, N); break;
    }
}

// The tile of an h-row block of packed A (a) and a w-wide panel of packed B (b) into C at c.
void i8mm_tile_any(U32 h, U32 w, U32 K8, const INT8 *a, const INT8 *b, I32 *c, U32 N)
{
    U32 G = K8 / 8;
    switch (h) {
        case 8: i8mm_block_panel<4, false>(w, G, a, b, c, N); break;
        case 4: i8mm_block_panel<2, false>(w, G, a, b, c, N); break;
        case 2: i8mm_block_panel<1, false>(w, G, a, b, c, N); break;
        default: i8mm_block_panel<1, true>(w, G, a, b, c, N); break;
    }
}

}  // namespace

// C (M x N) += A · B (packed, matrix-multiply form), in the loop order that the dot-product kernels follow as well.
void mmm_int8_i8mm(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C)
{
    mmm_int8_walk<true>(N, M, K, transposeA, A, B, tmp, C, i8mm_tile_any);
}
