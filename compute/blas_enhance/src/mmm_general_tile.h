// The register tile of the portable matrix-matrix product, as a template over the vector width.
//
// Include this header only in a unit that compiles one tile variant (the x86-64 baseline and AVX2 units, and the
// portable product itself on other processors). Everything here has internal linkage, so a copy compiled for a wider
// instruction set can never stand in for another unit's copy at link time.
#ifndef QIV_COMPUTE_BLAS_MMM_GENERAL_TILE_H
#define QIV_COMPUTE_BLAS_MMM_GENERAL_TILE_H

#include <cstring>

#include "data_type.h"
#include "mmm_general_kernels.h"

namespace {

// Rows of a packed A panel: the tile computes up to this many rows at once.
constexpr U32 MMM_GENERAL_TILE_ROWS = 6;

template <int VW>
struct MmmGeneralVec {
    typedef F32 type __attribute__((vector_size(VW * sizeof(F32))));
};

// s(r, j) = sum over k of A(r, k)·b[k·NR + j], k ascending, from zero, multiply then add; NR = VW·NV. Then
// out[r·outStride + j] = s(r, j), or, when accumulating, x = s(r, j) + out[r·outStride + j], then its ReLU (with
// relu) and scale[j]·x + shift[j] (with a scale), stored there.
template <int VW, int NV, U32 H>
inline __attribute__((always_inline)) void mmm_general_tile_rows(U32 K, const MmmGeneralTileOperands &op)
{
    typedef typename MmmGeneralVec<VW>::type V;
    V acc[H][NV];
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            acc[r][v] = V{};
        }
    }
    const F32 *b = op.b;
    const size_t aStep = op.aStep;
    size_t rowOffset[H];
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
        rowOffset[r] = (size_t)r * op.aRowStride;
    }
    // The depth in parts (one unless A is read in segments); the sums run on through them in ascending k.
    const U32 parts = op.segments > 1 ? op.segments : 1;
    const U32 depth = K / parts;
    for (U32 part = 0; part < parts; part++) {
        const F32 *a = op.a + (parts > 1 ? op.segmentOffset[part] : 0);
        // The strip's end bounds the loop (one counter fewer than counting k).
        const F32 *const bEnd = b + (size_t)depth * NV * VW;
        for (; b != bEnd; b += NV * VW) {
            V bv[NV];
#pragma GCC unroll 8
            for (int v = 0; v < NV; v++) {
                memcpy(&bv[v], b + v * VW, sizeof(V));
            }
#pragma GCC unroll 8
            for (U32 r = 0; r < H; r++) {
                F32 av = a[rowOffset[r]];
#pragma GCC unroll 8
                for (int v = 0; v < NV; v++) {
                    V p = bv[v] * av;
                    acc[r][v] = acc[r][v] + p;
                }
            }
            a += aStep;
        }
    }
    F32 *out = op.out;
    const size_t outStride = op.outStride;
    if (!op.accumulate) {
#pragma GCC unroll 8
        for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 8
            for (int v = 0; v < NV; v++) {
                memcpy(out + r * outStride + v * VW, &acc[r][v], sizeof(V));
            }
        }
        return;
    }
    // x = s + out; with relu, the lanes where 0·x > x take 0·x, the others x (a bitwise select, as the activation
    // does); with a scale, then scale·x + shift per column.
    typedef I32 M __attribute__((vector_size(VW * sizeof(F32))));
    const bool relu = op.relu;
    const F32 *scale = op.scale, *shift = op.shift;
    V factor[NV] = {}, term[NV] = {};  // read only with a scale
    if (scale != nullptr) {
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            memcpy(&factor[v], scale + v * VW, sizeof(V));
            memcpy(&term[v], shift + v * VW, sizeof(V));
        }
    }
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            F32 *o = out + r * outStride + v * VW;
            V c;
            memcpy(&c, o, sizeof(V));
            c = acc[r][v] + c;
            if (relu) {
                V z = c * 0.0f;
                M take = z > c;
                c = (V)(((M)z & take) | ((M)c & ~take));
            }
            if (scale != nullptr) {
                V p = factor[v] * c;
                c = p + term[v];
            }
            memcpy(o, &c, sizeof(V));
        }
    }
}

// The tile for a panel of `rows` rows (1 to MMM_GENERAL_TILE_ROWS).
template <int VW, int NV>
inline void mmm_general_tile(U32 K, U32 rows, const MmmGeneralTileOperands &op)
{
    switch (rows) {
        case 6: mmm_general_tile_rows<VW, NV, 6>(K, op); break;
        case 5: mmm_general_tile_rows<VW, NV, 5>(K, op); break;
        case 4: mmm_general_tile_rows<VW, NV, 4>(K, op); break;
        case 3: mmm_general_tile_rows<VW, NV, 3>(K, op); break;
        case 2: mmm_general_tile_rows<VW, NV, 2>(K, op); break;
        case 1: mmm_general_tile_rows<VW, NV, 1>(K, op); break;
        default: break;
    }
}

}  // namespace

#endif
