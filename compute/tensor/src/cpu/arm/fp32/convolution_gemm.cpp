// ARMv8 fp32 GEMM convolution: for a tile of output pixels, the input values under every tap and input channel are
// packed into columns ([entry][pixel], entry = tap x ic + channel) and multiplied by the DF_NHWCN8 filter, 8 output
// channels at a time, the bias preloaded and the activation fused at the store. Two input layouts: DF_NCHWC8
// (convolution_gemm_fp32) and DF_NCHW (convolution_gemm_icnchw_fp32); both write DF_NCHWC8.
//
// Register blocking: 8 output channels x 12 pixels in 24 accumulators of four floats; per column entry one 32-byte
// filter load, 48 bytes of packed input and 24 fused multiply-adds by element. Tail tiles: 8 x 8 (16 accumulators),
// 8 x 4 (8) and 8 x 1 (2 per pair of entries). Tiles of 12 take their pixels' first-tap offsets from the process-wide
// offset cache.

#include <arm_neon.h>

#include <utility>
#include <vector>

#include "arm/convolution_offset_cache.h"
#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32_blocks.h"
#include "arm/convolution_table.h"

using qiv_conv_fp32::FusedActivation;
using qiv_conv_fp32::pixel_product;
using qiv_conv_fp32::tile_product;

namespace {

// Shapes of one group (4-D shapes as 5-D with one plane and the record's depth fields neutral).
struct GemmShape {
    U32 in, ic, it, ih, iw, fn, fc, ft, fh, fw, on, oc, ot, oh, ow;
    DataFormat fdf;
    ConvolutionParamSpec p;
    U32 it_p, ih_p, iw_p, K, D, count;
};

Status read_shape(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec p, GemmShape *s)
{
    ArmConvVolume v;
    const Status status = read_conv_volume(inputDesc, filterDesc, outputDesc, p, DF_NHWCN8, &v);
    if (status != SUCCESS) {
        return status;
    }
    *s = {v.in, v.ic, v.it, v.ih, v.iw, v.fn, v.fc, v.ft, v.fh, v.fw, v.on, v.oc, v.ot, v.oh, v.ow, DF_NHWCN8, v.p,
        v.it_p, v.ih_p, v.iw_p, v.taps, v.ic * v.taps, v.count};
    return SUCCESS;
}

// The offset of pixel l's first tap in the padded image, times `factor` (8 for blocked data, 1 for plain).
inline I32 pixel_offset(const GemmShape &s, U32 l, U32 factor)
{
    const U32 plane = s.oh * s.ow;
    const U32 t = l / plane, y = (l % plane) / s.ow, x = l % s.ow;
    return static_cast<I32>(factor * (s.p.stride_w * x + s.iw_p * (s.p.stride_h * y + s.p.stride_t * t * s.ih_p)));
}

// The shape's table: entries of the full 12-pixel tiles, the others 0.
ConvolutionOffsetTable offset_table(
    const GemmShape &s, TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, U32 factor)
{
    return convolution_offset_table(
        convolution_offset_key(inputDesc, filterDesc, outputDesc, s.p, s.it_p, s.ih_p, s.iw_p), s.count,
        [&](std::vector<I32> &table) {
            for (U32 k = 0; k + 12 <= s.count; k += 12) {
                for (U32 j = 0; j < 12; j++) {
                    table[k + j] = pixel_offset(s, k + j, factor);
                }
            }
        });
}

// The offsets of the K taps relative to a pixel's first tap, times `factor`.
std::vector<I32> tap_offsets(const GemmShape &s, U32 factor)
{
    std::vector<I32> taps(s.K);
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

// Blocked input: the P pixels at offsets off[] of every block and tap, transposed into [entry][P].
template <U32 P>
void pack_blocked(const GemmShape &s, const F32 *padded, const std::vector<I32> &taps, const I32 *off, F32 *packed)
{
    const size_t blockStride = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p * 8;
    for (U32 b = 0; b < s.ic / 8; b++) {
        const F32 *block = padded + b * blockStride;
        for (U32 t = 0; t < s.K; t++) {
            const F32 *base = block + taps[t];
            F32 *out = packed + (static_cast<size_t>(t) * s.ic + 8 * b) * P;
            for (U32 g = 0; g < P / 4; g++) {
                const F32 *p0 = base + off[4 * g], *p1 = base + off[4 * g + 1], *p2 = base + off[4 * g + 2],
                          *p3 = base + off[4 * g + 3];
                float32x4_t lo[4], hi[4];
                qiv_conv_fp32::transpose4(p0, p1, p2, p3, lo);
                qiv_conv_fp32::transpose4(p0 + 4, p1 + 4, p2 + 4, p3 + 4, hi);
                // Constant indices keep the transposed rows in registers.
                F32 *o = out + 4 * g;
                vst1q_f32(o, lo[0]);
                vst1q_f32(o + P, lo[1]);
                vst1q_f32(o + 2 * P, lo[2]);
                vst1q_f32(o + 3 * P, lo[3]);
                vst1q_f32(o + 4 * P, hi[0]);
                vst1q_f32(o + 5 * P, hi[1]);
                vst1q_f32(o + 6 * P, hi[2]);
                vst1q_f32(o + 7 * P, hi[3]);
            }
        }
    }
}

// Plain input: the P pixels at offsets off[] of every channel and tap into [entry][P].
template <U32 P>
void pack_plain(const GemmShape &s, const F32 *padded, const std::vector<I32> &taps, const I32 *off, F32 *packed)
{
    const size_t plane = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p;
    for (U32 t = 0; t < s.K; t++) {
        for (U32 c = 0; c < s.ic; c++) {
            const F32 *base = padded + c * plane + taps[t];
            F32 *out = packed + (static_cast<size_t>(t) * s.ic + c) * P;
            for (U32 j = 0; j < P; j++) {
                out[j] = base[off[j]];
            }
        }
    }
}

// The whole GEMM convolution of one group; `blocked` chooses the input layout.
Status convolution_gemm(bool blocked, TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, const F32 *bias, void *tmp, TensorDesc outputDesc, F32 *output,
    ActivationParamSpec activationDesc)
{
    GemmShape s;
    Status status = read_shape(inputDesc, filterDesc, outputDesc, convParamSpec, &s);
    if (status != SUCCESS) {
        return status;
    }
    if (!FusedActivation::supported(activationDesc, 0)) {
        return NOT_SUPPORTED;
    }
    const FusedActivation act(activationDesc);
    const U32 factor = blocked ? 8 : 1;
    const U32 oc8 = s.oc / 8;
    ConvolutionOffsetTable table = offset_table(s, inputDesc, filterDesc, outputDesc, factor);
    const std::vector<I32> taps = tap_offsets(s, factor);
    F32 *padArea = static_cast<F32 *>(tmp);
    F32 *packed = padArea + static_cast<size_t>(s.ic) * s.it_p * s.ih_p * s.iw_p;
    const size_t outImage = static_cast<size_t>(oc8) * s.count * 8;
    for (U32 n = 0; n < s.in; n++) {
        const F32 *padded = blocked ? pad_input_nchwc8_fp32(n, s.ic / 8, s.it, s.ih, s.iw, s.p, input, padArea)
                                    : pad_input_nchw_fp32(n, s.ic, s.it, s.ih, s.iw, s.p, input, padArea);
        F32 *out = output + n * outImage;
        auto run_tile = [&](auto width, U32 k, const I32 *off) {
            constexpr U32 P = decltype(width)::value;
            if (blocked) {
                pack_blocked<P>(s, padded, taps, off, packed);
            } else {
                pack_plain<P>(s, padded, taps, off, packed);
            }
            for (U32 ob = 0; ob < oc8; ob++) {
                tile_product<P>(s.D, filter + static_cast<size_t>(ob) * s.D * 8, packed, bias + 8 * ob, act,
                    out + (static_cast<size_t>(ob) * s.count + k) * 8);
            }
        };
        U32 k = 0;
        for (; k + 12 <= s.count; k += 12) {
            run_tile(std::integral_constant<U32, 12>(), k, table->data() + k);
        }
        I32 off[8];
        if (s.count - k >= 8) {
            for (U32 j = 0; j < 8; j++) {
                off[j] = pixel_offset(s, k + j, factor);
            }
            run_tile(std::integral_constant<U32, 8>(), k, off);
            k += 8;
        }
        if (s.count - k >= 4) {
            for (U32 j = 0; j < 4; j++) {
                off[j] = pixel_offset(s, k + j, factor);
            }
            run_tile(std::integral_constant<U32, 4>(), k, off);
            k += 4;
        }
        for (; k < s.count; k++) {
            const I32 first = pixel_offset(s, k, factor);
            if (blocked) {
                const size_t blockStride = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p * 8;
                for (U32 t = 0; t < s.K; t++) {
                    for (U32 b = 0; b < s.ic / 8; b++) {
                        const F32 *src = padded + b * blockStride + taps[t] + first;
                        F32 *dst = packed + static_cast<size_t>(t) * s.ic + 8 * b;
                        vst1q_f32(dst, vld1q_f32(src));
                        vst1q_f32(dst + 4, vld1q_f32(src + 4));
                    }
                }
            } else {
                const size_t plane = static_cast<size_t>(s.it_p) * s.ih_p * s.iw_p;
                for (U32 t = 0; t < s.K; t++) {
                    for (U32 c = 0; c < s.ic; c++) {
                        packed[static_cast<size_t>(t) * s.ic + c] = padded[c * plane + taps[t] + first];
                    }
                }
            }
            for (U32 ob = 0; ob < oc8; ob++) {
                pixel_product(s.D, filter + static_cast<size_t>(ob) * s.D * 8, packed, bias + 8 * ob, act,
                    out + (static_cast<size_t>(ob) * s.count + k) * 8);
            }
        }
    }
    return SUCCESS;
}

}  // namespace

Status convolution_gemm_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*biasDesc*/, const F32 *bias, U32 /*tmpBytes*/, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc)
{
    return convolution_gemm(
        true, inputDesc, input, filterDesc, filter, convParamSpec, bias, tmp, outputDesc, output, activationDesc);
}

Status convolution_gemm_icnchw_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*biasDesc*/, const F32 *bias, U32 /*tmpBytes*/, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc)
{
    return convolution_gemm(
        false, inputDesc, input, filterDesc, filter, convParamSpec, bias, tmp, outputDesc, output, activationDesc);
}
