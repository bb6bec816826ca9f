// The loop order that the three int8 matrix-matrix kernels share, as a template over the form and the tile.
//
// Include this header only in units of the kernels (compiled for ARMv8.2-A DotProd or I8MM); everything here has
// internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_MMM_INT8_WALK_H
#define QIV_COMPUTE_BLAS_ARM_MMM_INT8_WALK_H

#include "cpu/arm/int8/blas_int8.h"

namespace {

// C (M x N) += A · B (packed in the form): column blocks of 96 from the left; in each, the row blocks of A from the
// top (packed into tmp at byte r0·Kr during the first column block, just before their first tile; later blocks reuse
// them), each against the block's panels from the left. tile(h, w, Kr, packed block, packed panel, C at the tile, N)
// adds one tile into C. Nothing is done when N, M or K is 0.
template <bool I8mm, typename Tile>
inline void mmm_int8_walk(
    U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C, Tile tile)
{
    if (N == 0 || M == 0 || K == 0) {
        return;
    }
    const U32 Kr = int8_round_up(K, I8mm ? 8 : 4);
    for (U32 c0 = 0; c0 < N; c0 += INT8_COLUMN_BLOCK) {
        U32 c1 = (N - c0 > INT8_COLUMN_BLOCK) ? c0 + INT8_COLUMN_BLOCK : N;
        for (U32 r0 = 0; r0 < M;) {
            U32 h = I8mm ? int8_block_height_i8mm(M - r0) : int8_block_height_sdot(M - r0);
            INT8 *a = tmp + (size_t)r0 * Kr;
            if (c0 == 0) {
                const INT8 *rows = transposeA ? A + r0 : A + (size_t)r0 * K;
                if (I8mm) {
                    mmm_pack_lhs_block_int8_i8mm(h, K, M, transposeA, rows, a);
                } else {
                    mmm_pack_lhs_block_int8_dotprod(h, K, M, transposeA, rows, a);
                }
            }
            I32 *c = C + (size_t)r0 * N;
            for (U32 n0 = c0; n0 < c1;) {
                U32 w = I8mm ? int8_panel_width_i8mm(N - n0) : int8_panel_width_sdot(N - n0);
                tile(h, w, Kr, a, B + (size_t)n0 * Kr, c + n0, N);
                n0 += w;
            }
            r0 += h;
        }
    }
}

}  // namespace

#endif
