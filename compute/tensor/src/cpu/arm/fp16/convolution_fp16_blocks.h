// Pieces shared by the ARMv8.2 half-precision convolution units: the 16-channel filter panels with their 8-channel
// tail, the Winograd F(4x4, 3x3) filter tile in half precision, the fused activations and the zero-padding of one
// image. Included by units compiled for ARMv8.2-A FP16 only: no unit built for plain ARMv8 may include
// it, so none of its inline code can be merged into baseline code.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_CONVOLUTION_FP16_BLOCKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_CONVOLUTION_FP16_BLOCKS_H

#include <arm_neon.h>

#include "data_type.h"
#include "parameter_spec.h"

namespace qiv_conv_fp16 {

// Offset of the 8 channels 8 o8 .. 8 o8 + 7 of panel row r in a filter of O output channels (a multiple of 8) and
// R rows per channel: whole blocks of 16 channels ([R][16] each), then one block of the last 8 channels ([R][8])
// when O is not a multiple of 16.
inline size_t panel_offset(U32 O, U32 R, U32 o8, U32 r)
{
    const U32 whole = O / 16;
    if (o8 / 2 < whole) {
        return (static_cast<size_t>(o8 / 2) * R + r) * 16 + 8 * (o8 % 2);
    }
    return static_cast<size_t>(whole) * 16 * R + static_cast<size_t>(r) * 8;
}

// dst[panel_offset(O, R, o / 8, r) + o % 8] = weight(o, r) for o < O (a multiple of 8), r < R; with `wholeOnly`
// the channels from 16 floor(O / 16) on are not written.
template <typename Weight>
void relayout_panels(U32 O, U32 R, bool wholeOnly, Weight weight, __fp16 *dst)
{
    const U32 groups = wholeOnly ? O / 16 * 2 : O / 8;
    for (U32 o8 = 0; o8 < groups; o8++) {
        for (U32 r = 0; r < R; r++) {
            __fp16 *out = dst + panel_offset(O, R, o8, r);
            for (U32 l = 0; l < 8; l++) {
                out[l] = weight(8 * o8 + l, r);
            }
        }
    }
}

// One column (or row) of G x applied to eight lanes in half precision, the constants rounded to half precision:
// y0 = x0 a, y1 = fma(-b, x1, x0 (-b) - x2 b), y2 = fma(b, x1, x0 (-b) - x2 b), y3 = fma(d, x1, fma(e, x0, x2 b)),
// y4 = fma(-d, x1, fma(e, x0, x2 b)), y5 = x2 (a = 1/4, b = 1/6, d = 1/12, e = 1/24).
inline void winograd_g_column(float16x8_t x0, float16x8_t x1, float16x8_t x2, float16x8_t y[6])
{
    const float16x8_t a = vdupq_n_f16(0.25), b = vdupq_n_f16(0.1666259765625), nb = vdupq_n_f16(-0.1666259765625);
    const float16x8_t d = vdupq_n_f16(0.08331298828125), nd = vdupq_n_f16(-0.08331298828125);
    const float16x8_t e = vdupq_n_f16(0.041656494140625);
    const float16x8_t x2b = vmulq_f16(x2, b);
    const float16x8_t s = vsubq_f16(vmulq_f16(x0, nb), x2b);
    const float16x8_t t = vfmaq_f16(x2b, e, x0);
    y[0] = vmulq_f16(x0, a);
    y[1] = vfmaq_f16(s, nb, x1);
    y[2] = vfmaq_f16(s, b, x1);
    y[3] = vfmaq_f16(t, d, x1);
    y[4] = vfmaq_f16(t, nd, x1);
    y[5] = x2;
}

// The 6 x 6 tile U = G g G^T of eight 3 x 3 kernels g[3 y + x] (one per lane): first down every column of g, then
// along every row of the result; u[6 i + j].
inline void winograd_tile(const float16x8_t g[9], float16x8_t u[36])
{
    float16x8_t t[6][3];
    for (U32 x = 0; x < 3; x++) {
        float16x8_t y[6];
        winograd_g_column(g[x], g[3 + x], g[6 + x], y);
        for (U32 i = 0; i < 6; i++) {
            t[i][x] = y[i];
        }
    }
    for (U32 i = 0; i < 6; i++) {
        winograd_g_column(t[i][0], t[i][1], t[i][2], u + 6 * i);
    }
}

// The tiles of O output channels (a multiple of 8) and C input channels: tap(o, c, s) is weight s = 3 y + x of the
// 3 x 3 kernel of (o, c); store(o8, c, p, u) receives point p of the tiles of output channels 8 o8 .. 8 o8 + 7 (one
// per lane) for input channel c.
template <typename Tap, typename Store>
void winograd_tiles(U32 O, U32 C, Tap tap, Store store)
{
    for (U32 o8 = 0; o8 < O / 8; o8++) {
        for (U32 c = 0; c < C; c++) {
            float16x8_t g[9], u[36];
            for (U32 s = 0; s < 9; s++) {
                __fp16 v[8];
                for (U32 l = 0; l < 8; l++) {
                    v[l] = tap(8 * o8 + l, c, s);
                }
                g[s] = vld1q_f16(v);
            }
            winograd_tile(g, u);
            for (U32 p = 0; p < 36; p++) {
                store(o8, c, p, u[p]);
            }
        }
    }
}

// The tiles in panels of rows p C + c (p the tile point).
template <typename Tap>
void relayout_winograd_panels(U32 O, U32 C, Tap tap, __fp16 *dst)
{
    winograd_tiles(O, C, tap,
        [&](U32 o8, U32 c, U32 p, float16x8_t u) { vst1q_f16(dst + panel_offset(O, 36 * C, o8, p * C + c), u); });
}

// The activations the fp16 convolution kernels fuse: AM_None, AM_Relu (max(x, 0), whatever the slope) and, where
// the kernel allows it, AM_Relu6 (min(max(x, 0), 6)).
inline bool fused_supported(const ActivationParamSpec &p, bool relu6)
{
    return p.mode == AM_None || p.mode == AM_Relu || (relu6 && p.mode == AM_Relu6);
}

inline __attribute__((always_inline)) float16x8_t fused(ActivationMode mode, float16x8_t v)
{
    switch (mode) {
        case AM_Relu: return vmaxq_f16(v, vdupq_n_f16(0));
        case AM_Relu6: return vminq_f16(vmaxq_f16(v, vdupq_n_f16(0)), vdupq_n_f16(6));
        default: return v;
    }
}

}  // namespace qiv_conv_fp16

// Image n of a DF_NCHWC8 input (ic8 blocks of it x ih x iw pixels of 8 halves) zero-padded by the record's six
// paddings into dst ([ic8][it_p][ih_p][iw_p][8]); returns dst, or the image in place when every padding is 0.
const __fp16 *pad_input_nchwc8_fp16(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst);

// The same for a DF_NCHW input of ic channels ([ic][it_p][ih_p][iw_p]).
const __fp16 *pad_input_nchw_fp16(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst);

#endif
