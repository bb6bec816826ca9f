// Filter re-layouts shared by the ARM fp32 convolution and deconvolution units: blocks of 8 output channels with the
// 8 channels of one (tap, input channel) pair innermost (DF_NHWCN8), and the same with the 36 points of the
// Winograd F(4x4, 3x3) filter tile U = G g G^T in place of the taps (DF_HWNCN8). Only whole blocks of 8 output
// channels are written; the callers refuse other counts.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_TRANSFORM_FUNCTIONS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_TRANSFORM_FUNCTIONS_H

#include <arm_neon.h>

#include "data_type.h"

namespace qiv_arm_transform {

// dst[((b K + s) C + c) 8 + l] = weight(8b + l, c, s) for b < O / 8, s < K, c < C.
template <typename T, typename Weight>
void relayout_nhwcn8(U32 O, U32 C, U32 K, Weight weight, T *dst)
{
    for (U32 b = 0; b < O / 8; b++) {
        for (U32 s = 0; s < K; s++) {
            for (U32 c = 0; c < C; c++) {
                for (U32 l = 0; l < 8; l++) {
                    *dst++ = weight(8 * b + l, c, s);
                }
            }
        }
    }
}

// The rows of G, in single precision.
constexpr F32 WINOGRAD_G[6][3] = {{0.25f, 0.0f, 0.0f}, {-0.16666667f, -0.16666667f, -0.16666667f},
    {-0.16666667f, 0.16666667f, -0.16666667f}, {0.041666668f, 0.083333336f, 0.16666667f},
    {0.041666668f, -0.083333336f, 0.16666667f}, {0.0f, 0.0f, 1.0f}};

// dst[((b 36 + p) C + c) 8 + l] = (G g G^T)[p] of the 3x3 kernel g(y, x) = tap(8b + l, c, 3y + x), for b < O / 8,
// formed four output channels at a time with fused multiply-adds.
template <typename Tap>
void relayout_winograd_fp32(U32 O, U32 C, Tap tap, F32 *dst)
{
    for (U32 b = 0; b < O / 8; b++) {
        for (U32 c = 0; c < C; c++) {
            for (U32 half = 0; half < 2; half++) {
                float32x4_t g[9];
                for (U32 s = 0; s < 9; s++) {
                    F32 v[4];
                    for (U32 l = 0; l < 4; l++) {
                        v[l] = tap(8 * b + 4 * half + l, c, s);
                    }
                    g[s] = vld1q_f32(v);
                }
                // t = G g (6 x 3), then U = t G^T (6 x 6).
                float32x4_t t[6][3];
                for (U32 i = 0; i < 6; i++) {
                    for (U32 x = 0; x < 3; x++) {
                        float32x4_t a = vmulq_n_f32(g[x], WINOGRAD_G[i][0]);
                        a = vfmaq_n_f32(a, g[3 + x], WINOGRAD_G[i][1]);
                        t[i][x] = vfmaq_n_f32(a, g[6 + x], WINOGRAD_G[i][2]);
                    }
                }
                for (U32 i = 0; i < 6; i++) {
                    for (U32 j = 0; j < 6; j++) {
                        float32x4_t u = vmulq_n_f32(t[i][0], WINOGRAD_G[j][0]);
                        u = vfmaq_n_f32(u, t[i][1], WINOGRAD_G[j][1]);
                        u = vfmaq_n_f32(u, t[i][2], WINOGRAD_G[j][2]);
                        vst1q_f32(dst + ((static_cast<size_t>(b) * 36 + 6 * i + j) * C + c) * 8 + 4 * half, u);
                    }
                }
            }
        }
    }
}

}  // namespace qiv_arm_transform

#endif
