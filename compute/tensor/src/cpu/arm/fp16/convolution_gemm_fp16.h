// The ARMv8.2 half-precision GEMM convolution of one group, shared by its little-core and big-core units (fp16 units
// only). For a tile of 8, 4 or 1 output pixels the input values under every tap and input channel are packed into a
// panel ([row][pixel], row k = tap x ic + channel) and multiplied by the DF_NHWCN16 filter, 16 output channels at a
// time (then the 8-channel tail block), every sum starting at the bias and accumulated in half precision by fused
// multiply-adds in increasing k (so every tile size gives the same bits), the activation fused at the store.
//
// The two forms differ only in how a 128-bit operand is loaded: Load128 (one load) or LoadHalves (two 64-bit
// halves); they give identical results. The input is DF_NCHWC8 (`blocked`) or DF_NCHW; the output DF_NCHWC8.
//
// Register blocking: 8 pixels x 16 channels in 16 accumulators of eight halves; per reduction row two filter vectors,
// one panel vector and 16 fused multiply-adds by lane. Tiles of 8 take their pixels' first-tap offsets from the
// process-wide offset cache.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_CONVOLUTION_GEMM_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_CONVOLUTION_GEMM_FP16_H

#include <arm_neon.h>

#include <vector>

#include "arm/convolution_offset_cache.h"
#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/convolution_fp16_blocks.h"
#include "error.h"
#include "tensor_desc.h"

namespace qiv_conv_fp16 {

struct Load128 {
    static inline __attribute__((always_inline)) float16x8_t load(const __fp16 *p)
    {
        return vld1q_f16(p);
    }
};

struct LoadHalves {
    static inline __attribute__((always_inline)) float16x8_t load(const __fp16 *p)
    {
        // Written as the instructions: the compiler would merge two adjacent 64-bit loads into one 128-bit load.
        float16x8_t v;
        float16x4_t high;
        asm("ldp %d0, %d1, %2\n\tins %0.d[1], %1.d[0]"
            : "=&w"(v), "=&w"(high)
            : "Ump"(*reinterpret_cast<const float16x8_t *>(p)));
        return v;
    }
};

// Shapes of one group (4-D shapes as 5-D with one plane and the record's depth fields neutral).
struct GemmShape {
    U32 in, ic, it, ih, iw, oc, ot, oh, ow, ft, fh, fw;
    ConvolutionParamSpec p;
    U32 it_p, ih_p, iw_p, taps, K, count;
};

// The shape, or NOT_SUPPORTED for inputs neither 4-D nor 5-D; a filter or output of another rank or a filter not in
// DF_NHWCN16 ends the process.
inline Status read_gemm_shape(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec p, GemmShape *s)
{
    ArmConvVolume v;
    const Status status = read_conv_volume(inputDesc, filterDesc, outputDesc, p, DF_NHWCN16, &v);
    if (status != SUCCESS) {
        return status;
    }
    *s = {v.in, v.ic, v.it, v.ih, v.iw, v.oc, v.ot, v.oh, v.ow, v.ft, v.fh, v.fw, v.p, v.it_p, v.ih_p, v.iw_p, v.taps,
        v.taps * v.ic, v.count};
    return SUCCESS;
}

// The offset of pixel l's first tap in the padded image, times `factor` (8 for blocked data, 1 for plain).
inline I32 pixel_offset(const GemmShape &s, U32 l, U32 factor)
{
    const U32 plane = s.oh * s.ow;
    const U32 t = l / plane, y = (l % plane) / s.ow, x = l % s.ow;
    return static_cast<I32>(factor * (s.p.stride_w * x + s.iw_p * (s.p.stride_h * y + s.p.stride_t * t * s.ih_p)));
}

// The offsets of the taps relative to a pixel's first tap, times `factor`.
inline std::vector<I32> tap_offsets(const GemmShape &s, U32 factor)
{
    std::vector<I32> taps(s.taps);
    U32 i = 0;
    for (U32 kt = 0; kt < s.ft; kt++) {
        for (U32 ky = 0; ky < s.fh; ky++) {
            for (U32 kx = 0; kx < s.fw; kx++) {
                taps[i++] = static_cast<I32>(
                    factor * (kx * s.p.dilation_w + s.iw_p * (ky * s.p.dilation_h + s.ih_p * kt * s.p.dilation_t)));
            }
        }
    }
    return taps;
}

// Blocked input, 8 pixels: the eight 8-channel vectors of every block and tap transposed into [row][8].
inline void pack8_blocked(
    const GemmShape &s, const __fp16 *padded, const std::vector<I32> &taps, const I32 *off, __fp16 *panel)
{
    const size_t blockStride = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p * 8;
    const I32 o0 = off[0], o1 = off[1], o2 = off[2], o3 = off[3], o4 = off[4], o5 = off[5], o6 = off[6], o7 = off[7];
    for (U32 b = 0; b < s.ic / 8; b++) {
        const __fp16 *block = padded + b * blockStride;
        for (U32 t = 0; t < s.taps; t++) {
            const __fp16 *base = block + taps[t];
            const float16x8_t a[8] = {vld1q_f16(base + o0), vld1q_f16(base + o1), vld1q_f16(base + o2),
                vld1q_f16(base + o3), vld1q_f16(base + o4), vld1q_f16(base + o5), vld1q_f16(base + o6),
                vld1q_f16(base + o7)};
            float32x4_t u[8];
            for (U32 i = 0; i < 8; i += 4) {
                const float32x4_t t0 = vreinterpretq_f32_f16(vtrn1q_f16(a[i], a[i + 1]));
                const float32x4_t t1 = vreinterpretq_f32_f16(vtrn2q_f16(a[i], a[i + 1]));
                const float32x4_t t2 = vreinterpretq_f32_f16(vtrn1q_f16(a[i + 2], a[i + 3]));
                const float32x4_t t3 = vreinterpretq_f32_f16(vtrn2q_f16(a[i + 2], a[i + 3]));
                u[i] = vtrn1q_f32(t0, t2);      // channels 0, 4
                u[i + 1] = vtrn1q_f32(t1, t3);  // channels 1, 5
                u[i + 2] = vtrn2q_f32(t0, t2);  // channels 2, 6
                u[i + 3] = vtrn2q_f32(t1, t3);  // channels 3, 7
            }
            __fp16 *out = panel + (static_cast<size_t>(t) * s.ic + 8 * b) * 8;
            for (U32 c = 0; c < 4; c++) {
                const float64x2_t lo = vreinterpretq_f64_f32(u[c]), hi = vreinterpretq_f64_f32(u[4 + c]);
                vst1q_f16(out + 8 * c, vreinterpretq_f16_f64(vtrn1q_f64(lo, hi)));
                vst1q_f16(out + 8 * (c + 4), vreinterpretq_f16_f64(vtrn2q_f64(lo, hi)));
            }
        }
    }
}

// Any input, m pixels at offsets off[]: panel[row m + i].
inline void pack_pixels(const GemmShape &s, bool blocked, const __fp16 *padded, const std::vector<I32> &taps,
    const I32 *off, U32 m, __fp16 *panel)
{
    const size_t plane = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p;
    for (U32 t = 0; t < s.taps; t++) {
        for (U32 c = 0; c < s.ic; c++) {
            const __fp16 *base =
                blocked ? padded + (c / 8) * plane * 8 + c % 8 + taps[t] : padded + c * plane + taps[t];
            __fp16 *out = panel + (static_cast<size_t>(t) * s.ic + c) * m;
            for (U32 i = 0; i < m; i++) {
                out[i] = base[off[i]];
            }
        }
    }
}

// acc += w x[lane] by element (one rounding). Written as the instruction itself: the compiler would otherwise share
// one broadcast of the lane between the two channel halves and spend an instruction on it.
#define QIV_FMA_LANE(acc, w, x, lane) asm("fmla %0.8h, %1.8h, %2.h[" #lane "]" : "+w"(acc) : "w"(w), "x"(x))

// acc[i][h] += w[h] x[i] for the 8 pixels i of one panel row.
template <U32 H>
inline __attribute__((always_inline)) void fma_row8(float16x8_t (&acc)[8][H], const float16x8_t (&w)[H], float16x8_t x)
{
    _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
    {
        QIV_FMA_LANE(acc[0][h], w[h], x, 0);
        QIV_FMA_LANE(acc[1][h], w[h], x, 1);
        QIV_FMA_LANE(acc[2][h], w[h], x, 2);
        QIV_FMA_LANE(acc[3][h], w[h], x, 3);
        QIV_FMA_LANE(acc[4][h], w[h], x, 4);
        QIV_FMA_LANE(acc[5][h], w[h], x, 5);
        QIV_FMA_LANE(acc[6][h], w[h], x, 6);
        QIV_FMA_LANE(acc[7][h], w[h], x, 7);
    }
}

// Plain input, 8 pixels: 8 consecutive values per row when the pixels' first taps are consecutive (8 pixels of one
// output row at stride 1), else value by value.
inline void pack8_plain(
    const GemmShape &s, const __fp16 *padded, const std::vector<I32> &taps, const I32 *off, __fp16 *panel)
{
    bool consecutive = true;
    for (U32 i = 1; i < 8; i++) {
        consecutive = consecutive && off[i] == off[0] + static_cast<I32>(i);
    }
    if (!consecutive) {
        pack_pixels(s, false, padded, taps, off, 8, panel);
        return;
    }
    const size_t plane = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p;
    const __fp16 *first = padded + off[0];
    for (U32 t = 0; t < s.taps; t++) {
        const __fp16 *base = first + taps[t];
        __fp16 *out = panel + static_cast<size_t>(t) * s.ic * 8;
        for (U32 c = 0; c < s.ic; c++, out += 8) {
            vst1q_f16(out, vld1q_f16(base + c * plane));
        }
    }
}

// The W (16 or 8) channels from o0 of M (8, 4 or 1) pixels: sums from the bias over the K panel rows in increasing
// order (four rows a step for 8 pixels, then one at a time), activated, stored at out (the output image, pixel q
// first).
template <U32 M, U32 W, typename L>
inline __attribute__((always_inline)) void tile_product(
    U32 K, U32 count, const __fp16 *f, const __fp16 *panel, const __fp16 *bias, ActivationMode mode, __fp16 *out)
{
    constexpr U32 H = W / 8;
    float16x8_t acc[M][H];
    _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
    {
        const float16x8_t b = L::load(bias + 8 * h);
        _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)
        {
            acc[i][h] = b;
        }
    }
    U32 k = 0;
    if constexpr (M == 8) {
        for (; k + 4 <= K; k += 4, f += 4 * W, panel += 32) {
            float16x8_t w[4][H], x[4];
            _Pragma("GCC unroll 4") for (U32 r = 0; r < 4; r++)
            {
                _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
                {
                    w[r][h] = L::load(f + r * W + 8 * h);
                }
                x[r] = L::load(panel + 8 * r);
            }
            _Pragma("GCC unroll 4") for (U32 r = 0; r < 4; r++)
            {
                fma_row8<H>(acc, w[r], x[r]);
            }
        }
    }
    for (; k < K; k++, f += W, panel += M) {
        float16x8_t w[H];
        _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
        {
            w[h] = L::load(f + 8 * h);
        }
        if constexpr (M == 8) {
            fma_row8<H>(acc, w, L::load(panel));
        } else if constexpr (M == 4) {
            const float16x4_t x = vld1_f16(panel);
            _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
            {
                acc[0][h] = vfmaq_lane_f16(acc[0][h], w[h], x, 0);
                acc[1][h] = vfmaq_lane_f16(acc[1][h], w[h], x, 1);
                acc[2][h] = vfmaq_lane_f16(acc[2][h], w[h], x, 2);
                acc[3][h] = vfmaq_lane_f16(acc[3][h], w[h], x, 3);
            }
        } else {
            const float16x8_t x = vdupq_n_f16(panel[0]);
            _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
            {
                acc[0][h] = vfmaq_f16(acc[0][h], w[h], x);
            }
        }
    }
    _Pragma("GCC unroll 2") for (U32 h = 0; h < H; h++)
    {
        _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)
        {
            vst1q_f16(out + (static_cast<size_t>(h) * count + i) * 8, fused(mode, acc[i][h]));
        }
    }
}

// Every output-channel block of one tile of M pixels at pixel q.
template <U32 M, typename L>
inline void run_blocks(const GemmShape &s, const __fp16 *filter, const __fp16 *panel, const __fp16 *bias,
    ActivationMode mode, U32 q, __fp16 *outImage)
{
    const size_t blockOut = static_cast<size_t>(s.count) * 8;
    U32 o = 0;
    for (; o + 16 <= s.oc; o += 16) {
        tile_product<M, 16, L>(s.K, s.count, filter + static_cast<size_t>(o) * s.K, panel, bias + o, mode,
            outImage + (o / 8) * blockOut + static_cast<size_t>(q) * 8);
    }
    if (o < s.oc) {
        tile_product<M, 8, L>(s.K, s.count, filter + static_cast<size_t>(o) * s.K, panel, bias + o, mode,
            outImage + (o / 8) * blockOut + static_cast<size_t>(q) * 8);
    }
}

// The whole GEMM convolution of one group. Refused before anything is written (NOT_SUPPORTED): an activation other
// than AM_None, AM_Relu and AM_Relu6; output channels that are not whole blocks of 8; a DF_NCHWC8 kernel given
// another layout or input channels that are not whole blocks of 8; a DF_NCHW kernel given another layout.
template <typename L>
Status convolution_gemm_fp16(bool blocked, TensorDesc inputDesc, const F16 *input16, TensorDesc filterDesc,
    const F16 *filter16, ConvolutionParamSpec convParamSpec, const F16 *bias16, void *tmp, TensorDesc outputDesc,
    F16 *output16, ActivationParamSpec activationDesc)
{
    GemmShape s;
    Status status = read_gemm_shape(inputDesc, filterDesc, outputDesc, convParamSpec, &s);
    if (status != SUCCESS) {
        return status;
    }
    if (!fused_supported(activationDesc, true) || s.oc % 8 != 0 ||
        (blocked ? (inputDesc.df != DF_NCHWC8 || s.ic % 8 != 0) : inputDesc.df != DF_NCHW)) {
        return NOT_SUPPORTED;
    }
    const __fp16 *input = reinterpret_cast<const __fp16 *>(input16);
    const __fp16 *filter = reinterpret_cast<const __fp16 *>(filter16);
    const __fp16 *bias = reinterpret_cast<const __fp16 *>(bias16);
    __fp16 *output = reinterpret_cast<__fp16 *>(output16);
    const ActivationMode mode = activationDesc.mode;
    const U32 factor = blocked ? 8 : 1;
    const GemmShape &cs = s;
    ConvolutionOffsetTable table =
        convolution_offset_table(convolution_offset_key(inputDesc, filterDesc, outputDesc, s.p, s.it_p, s.ih_p, s.iw_p),
            s.count, [&cs, factor](std::vector<I32> &t) {
                for (U32 k = 0; k + 8 <= cs.count; k += 8) {
                    for (U32 j = 0; j < 8; j++) {
                        t[k + j] = pixel_offset(cs, k + j, factor);
                    }
                }
            });
    const std::vector<I32> taps = tap_offsets(s, factor);
    __fp16 *padArea = static_cast<__fp16 *>(tmp);
    __fp16 *panel = padArea + static_cast<size_t>(s.ic) * s.it_p * s.ih_p * s.iw_p;
    const size_t outImage = static_cast<size_t>(s.oc) * s.count;
    for (U32 n = 0; n < s.in; n++) {
        const __fp16 *padded = blocked ? pad_input_nchwc8_fp16(n, s.ic / 8, s.it, s.ih, s.iw, s.p, input, padArea)
                                       : pad_input_nchw_fp16(n, s.ic, s.it, s.ih, s.iw, s.p, input, padArea);
        __fp16 *out = output + n * outImage;
        U32 q = 0;
        for (; q + 8 <= s.count; q += 8) {
            if (blocked) {
                pack8_blocked(s, padded, taps, table->data() + q, panel);
            } else {
                pack8_plain(s, padded, taps, table->data() + q, panel);
            }
            run_blocks<8, L>(s, filter, panel, bias, mode, q, out);
        }
        I32 off[4];
        if (s.count - q >= 4) {
            for (U32 j = 0; j < 4; j++) {
                off[j] = pixel_offset(s, q + j, factor);
            }
            pack_pixels(s, blocked, padded, taps, off, 4, panel);
            run_blocks<4, L>(s, filter, panel, bias, mode, q, out);
            q += 4;
        }
        for (; q < s.count; q++) {
            off[0] = pixel_offset(s, q, factor);
            pack_pixels(s, blocked, padded, taps, off, 1, panel);
            run_blocks<1, L>(s, filter, panel, bias, mode, q, out);
        }
    }
    return SUCCESS;
}

}  // namespace qiv_conv_fp16

#endif
