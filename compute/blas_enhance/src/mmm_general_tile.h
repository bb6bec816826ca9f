// The register tile of the portable matrix-matrix product, as a template over the vector width.
//
// Include this header only in a unit that compiles one tile variant (the x86-64 baseline and AVX2 units, and the
// portable product itself on other processors). Everything here has internal linkage, so a copy compiled for a wider
// instruction set can never stand in for another unit's copy at link time.
#ifndef QIV_COMPUTE_BLAS_MMM_GENERAL_TILE_H
#define QIV_COMPUTE_BLAS_MMM_GENERAL_TILE_H

#include <cstring>

#include "data_type.h"

namespace {

// Rows of a packed A panel: the tile computes up to this many rows at once.
constexpr U32 MMM_GENERAL_TILE_ROWS = 6;

template <int VW>
struct MmmGeneralVec {
    typedef F32 type __attribute__((vector_size(VW * sizeof(F32))));
};

// s(r, j) = sum over k of a[k·H + r]·b[k·NR + j], k ascending, from zero, multiply then add; NR = VW·NV. Then
// out[r·outStride + j] = s(r, j), or, when `accumulate` is set, s(r, j) + out[r·outStride + j].
template <int VW, int NV, U32 H>
inline __attribute__((always_inline)) void mmm_general_tile_rows(
    U32 K, const F32 *a, const F32 *b, F32 *out, U32 outStride, bool accumulate)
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
    for (U32 k = 0; k < K; k++) {
        V bv[NV];
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            memcpy(&bv[v], b + v * VW, sizeof(V));
        }
#pragma GCC unroll 8
        for (U32 r = 0; r < H; r++) {
            F32 av = a[r];
#pragma GCC unroll 8
            for (int v = 0; v < NV; v++) {
                V p = bv[v] * av;
                acc[r][v] = acc[r][v] + p;
            }
        }
        a += H;
        b += NV * VW;
    }
    if (accumulate) {
#pragma GCC unroll 8
        for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 8
            for (int v = 0; v < NV; v++) {
                F32 *o = out + (size_t)r * outStride + v * VW;
                V c;
                memcpy(&c, o, sizeof(V));
                c = acc[r][v] + c;
                memcpy(o, &c, sizeof(V));
            }
        }
        return;
    }
#pragma GCC unroll 8
    for (U32 r = 0; r < H; r++) {
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            memcpy(out + (size_t)r * outStride + v * VW, &acc[r][v], sizeof(V));
        }
    }
}

// The tile for a panel of `rows` rows (1 to MMM_GENERAL_TILE_ROWS).
template <int VW, int NV>
inline void mmm_general_tile(U32 K, U32 rows, const F32 *a, const F32 *b, F32 *out, U32 outStride, bool accumulate)
{
    switch (rows) {
        case 6: mmm_general_tile_rows<VW, NV, 6>(K, a, b, out, outStride, accumulate); break;
        case 5: mmm_general_tile_rows<VW, NV, 5>(K, a, b, out, outStride, accumulate); break;
        case 4: mmm_general_tile_rows<VW, NV, 4>(K, a, b, out, outStride, accumulate); break;
        case 3: mmm_general_tile_rows<VW, NV, 3>(K, a, b, out, outStride, accumulate); break;
        case 2: mmm_general_tile_rows<VW, NV, 2>(K, a, b, out, outStride, accumulate); break;
        case 1: mmm_general_tile_rows<VW, NV, 1>(K, a, b, out, outStride, accumulate); break;
        default: break;
    }
}

}  // namespace

#endif
