// The binary convolution body shared by the DoReFa and XNOR kernels of both core classes (half-precision units
// only). Per image: the input is binarised (one byte per 8-channel group and pixel, channel 8j in bit 7), padded
// with zero bits, and the output pixels are taken in tiles of 8, 4 and 1; for each tile the bytes under the window
// are gathered once and counted against every block of 16 output channels with byte-wise population counts of
// AND (DoReFa) or XOR (XNOR). Counts are exact: 8-bit lanes are widened into 16-bit totals every 31 steps, before
// they can overflow, and the reduction depth is limited so that the totals cannot wrap. Output: bias + value·scale,
// one fused multiply-add in half precision, value being the count (DoReFa) or the ±1 dot product K - 2·count (XNOR).
#ifndef QIV_ARM_BNN_CONVOLUTION_BNN_KERNEL_H
#define QIV_ARM_BNN_CONVOLUTION_BNN_KERNEL_H

#include <arm_neon.h>

#include <cstring>

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

namespace bnn {

enum Coding { DOREFA, XNOR };
enum FilterLoad { LOAD_HALVES, LOAD_WHOLE };

// Steps an 8-bit counter takes before widening: 31 · 8 = 248 < 256.
constexpr U32 kStepsPerWiden = 31;
// The largest number of bit pairs per output value: XNOR values K - 2·count stay within a signed 16-bit range.
constexpr U64 kMaxBitPairs = 32767;

template <FilterLoad L>
inline uint8x16_t load_filter(const U8 *p)
{
    if (L == LOAD_HALVES) {
        return vcombine_u8(vld1_u8(p), vld1_u8(p + 8));
    }
    return vld1q_u8(p);
}

template <Coding C>
inline uint8x16_t tap_count(uint8x16_t x, uint8x16_t f)
{
    return vcntq_u8(C == DOREFA ? vandq_u8(x, f) : veorq_u8(x, f));
}

// The 16 totals of each of T pixels against one block of 16 output channels over all steps.
template <Coding C, FilterLoad L, U32 T>
inline void reduce_tile(const U8 *gathered, const U8 *filter, U32 steps, uint16x8_t lo[T], uint16x8_t hi[T])
{
    for (U32 t = 0; t < T; t++) {
        lo[t] = vdupq_n_u16(0);
        hi[t] = vdupq_n_u16(0);
    }
    for (U32 s0 = 0; s0 < steps; s0 += kStepsPerWiden) {
        const U32 s1 = (steps - s0 < kStepsPerWiden) ? steps : s0 + kStepsPerWiden;
        uint8x16_t acc[T];
        for (U32 t = 0; t < T; t++) {
            acc[t] = vdupq_n_u8(0);
        }
        for (U32 s = s0; s < s1; s++) {
            const uint8x16_t f = load_filter<L>(filter + static_cast<U64>(s) * 16);
            const U8 *g = gathered + static_cast<U64>(s) * T;
            for (U32 t = 0; t < T; t++) {
                acc[t] = vaddq_u8(acc[t], tap_count<C>(vdupq_n_u8(g[t]), f));
            }
        }
        for (U32 t = 0; t < T; t++) {
            lo[t] = vaddw_u8(lo[t], vget_low_u8(acc[t]));
            hi[t] = vaddw_u8(hi[t], vget_high_u8(acc[t]));
        }
    }
}

template <Coding C>
inline float16x8_t count_value(uint16x8_t total, U32 K)
{
    if (C == DOREFA) {
        return vcvtq_f16_u16(total);  // exact counts below 65536, rounded to nearest even
    }
    const int16x8_t v = vsubq_s16(vdupq_n_s16(static_cast<I16>(K)), vreinterpretq_s16_u16(vshlq_n_u16(total, 1)));
    return vcvtq_f16_s16(v);
}

template <Coding C, FilterLoad L, U32 T>
inline void run_tile(const U8 *gathered, const U8 *filter, U32 steps, U32 K, U32 blocks, const F16 *scale,
    const F16 *bias, U32 p0, U64 ohow, F16 *out)
{
    for (U32 o = 0; o < blocks; o++) {
        uint16x8_t lo[T], hi[T];
        reduce_tile<C, L, T>(gathered, filter + static_cast<U64>(o) * steps * 16, steps, lo, hi);
        const float16x8_t s0 = vld1q_f16(reinterpret_cast<const float16_t *>(scale) + 16 * o);
        const float16x8_t s1 = vld1q_f16(reinterpret_cast<const float16_t *>(scale) + 16 * o + 8);
        const float16x8_t b0 = vld1q_f16(reinterpret_cast<const float16_t *>(bias) + 16 * o);
        const float16x8_t b1 = vld1q_f16(reinterpret_cast<const float16_t *>(bias) + 16 * o + 8);
        float16_t *block0 = reinterpret_cast<float16_t *>(out) + (2 * static_cast<U64>(o)) * ohow * 8;
        float16_t *block1 = block0 + ohow * 8;
        for (U32 t = 0; t < T; t++) {
            vst1q_f16(block0 + (static_cast<U64>(p0) + t) * 8, vfmaq_f16(b0, count_value<C>(lo[t], K), s0));
            vst1q_f16(block1 + (static_cast<U64>(p0) + t) * 8, vfmaq_f16(b1, count_value<C>(hi[t], K), s1));
        }
    }
}

template <U32 T>
inline void gather_tile(
    const U8 *planes, U32 ic8, U32 ihp, U32 iwp, U32 fh, U32 fw, U32 sh, U32 sw, U32 ow, U32 p0, U8 *gathered)
{
    U8 *g = gathered;
    for (U32 j = 0; j < ic8; j++) {
        const U8 *plane = planes + static_cast<U64>(j) * ihp * iwp;
        for (U32 kh = 0; kh < fh; kh++) {
            for (U32 kw = 0; kw < fw; kw++) {
                for (U32 t = 0; t < T; t++) {
                    const U32 y = (p0 + t) / ow, x = (p0 + t) % ow;
                    *g++ = plane[static_cast<U64>(y * sh + kh) * iwp + x * sw + kw];
                }
            }
        }
    }
}

template <Coding C>
inline void binarise(const F16 *image, U64 bytes, U8 *bits)
{
    const float16x8_t threshold =
        vdupq_n_f16(C == DOREFA ? static_cast<float16_t>(0.5f) : static_cast<float16_t>(0.0f));
    const uint16x8_t weights = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    const float16_t *src = reinterpret_cast<const float16_t *>(image);
    for (U64 i = 0; i < bytes; i++) {
        const uint16x8_t ge = vcgeq_f16(vld1q_f16(src + i * 8), threshold);  // NaN compares false
        bits[i] = static_cast<U8>(vaddvq_u16(vandq_u16(ge, weights)));
    }
}

template <Coding C, FilterLoad L>
Status convolution_bnn_body(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec p, const F16 *scale, const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc,
    F16 *output)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (fdf != DF_NCHWN16C8) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (ic != fc || fn != oc) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (in == 0) {
        return SUCCESS;
    }
    // Shapes the kernels compute: whole 8-channel groups and 16-channel blocks, adjacent taps, no temporal
    // padding, every tap of every output pixel inside the padded plane, exact totals and a large enough scratch.
    const U64 ihp = static_cast<U64>(ih) + p.pad_top + p.pad_bottom;
    const U64 iwp = static_cast<U64>(iw) + p.pad_left + p.pad_right;
    const U64 ic8 = ic / 8, HW = static_cast<U64>(fh) * fw, K = 8 * ic8 * HW;
    if (ic % 8 != 0 || ic == 0 || fn % 16 != 0 || fh == 0 || fw == 0 || p.pad_before != 0 || p.pad_after != 0 ||
        p.dilation_h > 1 || p.dilation_w > 1 || p.stride_h == 0 || p.stride_w == 0 || oh == 0 || ow == 0 || on != in ||
        K > kMaxBitPairs) {
        return NOT_SUPPORTED;
    }
    if (static_cast<U64>(oh - 1) * p.stride_h + fh > ihp || static_cast<U64>(ow - 1) * p.stride_w + fw > iwp) {
        return NOT_SUPPORTED;
    }
    const bool padded = p.pad_top || p.pad_bottom || p.pad_left || p.pad_right;
    const U64 planeBytes = ic8 * ihp * iwp, gatherBytes = 8 * HW * ic8, imageBits = ic8 * ih * iw;
    if (tmp == nullptr || planeBytes + gatherBytes + imageBits > tmpBytes) {
        return NOT_SUPPORTED;
    }
    U8 *regionA = static_cast<U8 *>(tmp);
    U8 *regionB = regionA + planeBytes;
    U8 *regionC = regionB + gatherBytes;
    const U8 *packed = static_cast<const U8 *>(filter);
    const U32 steps = static_cast<U32>(ic8 * HW), blocks = fn / 16;
    const U64 ohow = static_cast<U64>(oh) * ow;
    for (U32 b = 0; b < in; b++) {
        binarise<C>(input + static_cast<U64>(b) * imageBits * 8, imageBits, regionC);
        const U8 *planes = regionC;
        if (padded) {
            memset(regionA, 0, planeBytes);
            for (U64 j = 0; j < ic8; j++) {
                for (U64 h = 0; h < ih; h++) {
                    memcpy(regionA + (j * ihp + h + p.pad_top) * iwp + p.pad_left, regionC + (j * ih + h) * iw, iw);
                }
            }
            planes = regionA;
        }
        F16 *out = output + static_cast<U64>(b) * oc * ohow;
        U64 px = 0;
        for (; px + 8 <= ohow; px += 8) {
            gather_tile<8>(planes, ic8, ihp, iwp, fh, fw, p.stride_h, p.stride_w, ow, px, regionB);
            run_tile<C, L, 8>(regionB, packed, steps, K, blocks, scale, bias, px, ohow, out);
        }
        if (px + 4 <= ohow) {
            gather_tile<4>(planes, ic8, ihp, iwp, fh, fw, p.stride_h, p.stride_w, ow, px, regionB);
            run_tile<C, L, 4>(regionB, packed, steps, K, blocks, scale, bias, px, ohow, out);
            px += 4;
        }
        for (; px < ohow; px++) {
            gather_tile<1>(planes, ic8, ihp, iwp, fh, fw, p.stride_h, p.stride_w, ow, px, regionB);
            run_tile<C, L, 1>(regionB, packed, steps, K, blocks, scale, bias, px, ohow, out);
        }
    }
    return SUCCESS;
}

}  // namespace bnn

#endif
