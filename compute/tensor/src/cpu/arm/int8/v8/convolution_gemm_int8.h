// The int8 GEMM convolution with dot products (SDOT), for the units of the two core variants only (compiled for
// ARMv8.2-A with half precision and dot products; no baseline unit includes this header).
//
// For output pixel (y, x) and output channel o: acc = b + the exact int32 sum over c, kh, kw of x[c][y sh + kh dh -
// top][x sw + kw dw - left] W[o][c][kh][kw] (padding counts as 0), b the int32 bias for a DT_I8 output and 0 for
// float outputs. Pixels are taken in tiles of 12, 8 and 4 (a last tile of 1 to 3 pixels fills 4 slots and keeps the
// pixels it has), output channels in blocks of 8: the 12 x 8 sums of a tile are 24 vectors of four int32 lanes, each
// dot product multiplying the 4 input channels of one pixel with the same 4 channels of 4 output channels.
//
// Finishing: DT_F16 output y = h(h(f(acc) D) + bias), D = (1 / s) / filter scale in binary64 rounded to binary32, s
// the input scale rounded to binary16, h() rounding to binary16; DT_F32 output y = f(acc) D + bias with s the input
// scale itself; then AM_Relu max(y, 0), AM_Relu6 min(max(y, 0), 6). DT_I8 output: AM_Relu max(acc, 0), clamped to
// [-T, T] ([0, T] for AM_Relu6) when the output scale is given (or AM_Relu6 sets it to 127 / 6), and requantised
// with one rule for all images (int8_requantisation_*, quantize_int32_to_int8_arm).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT8_V8_CONVOLUTION_GEMM_INT8_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT8_V8_CONVOLUTION_GEMM_INT8_H

#include <arm_neon.h>

#include <cmath>
#include <cstring>

#include "arm/arm_functions.h"
#include "arm/int8/convolution_int8.h"

namespace {

template <bool Halves>
inline int8x16_t load16(const INT8 *p)
{
    if (Halves) {
        return vcombine_s8(vld1_s8(p), vld1_s8(p + 8));
    }
    return vld1q_s8(p);
}

// acc[2 j + h] += the products of pixel j with output channels 4h .. 4h + 3, over `steps` steps of 4 input channels.
template <int NV, bool Halves>
inline void tile_products(const INT8 *packed, const INT8 *filter, U32 steps, int32x4_t *out)
{
    int32x4_t a[NV * 8];
    for (int i = 0; i < NV * 8; i++) {
        a[i] = vdupq_n_s32(0);
    }
    for (U32 k = 0; k < steps; k++) {
        const int8x16_t f0 = load16<Halves>(filter);
        const int8x16_t f1 = load16<Halves>(filter + 16);
        for (int v = 0; v < NV; v++) {
            const int8x16_t x = load16<Halves>(packed + 16 * v);
            a[8 * v + 0] = vdotq_laneq_s32(a[8 * v + 0], f0, x, 0);
            a[8 * v + 1] = vdotq_laneq_s32(a[8 * v + 1], f1, x, 0);
            a[8 * v + 2] = vdotq_laneq_s32(a[8 * v + 2], f0, x, 1);
            a[8 * v + 3] = vdotq_laneq_s32(a[8 * v + 3], f1, x, 1);
            a[8 * v + 4] = vdotq_laneq_s32(a[8 * v + 4], f0, x, 2);
            a[8 * v + 5] = vdotq_laneq_s32(a[8 * v + 5], f1, x, 2);
            a[8 * v + 6] = vdotq_laneq_s32(a[8 * v + 6], f0, x, 3);
            a[8 * v + 7] = vdotq_laneq_s32(a[8 * v + 7], f1, x, 3);
        }
        packed += 16 * NV;
        filter += 32;
    }
    for (int i = 0; i < NV * 8; i++) {
        out[i] = a[i];
    }
}

// Codes of float values: trunc(clamp(s x, -127, 127)); DT_F16 or DT_F32 source, count a multiple of 8.
inline void quantise_block(DataType dt, const void *src, size_t count, F32 s, INT8 *dst)
{
    const float32x4_t hi = vdupq_n_f32(127.0f), lo = vdupq_n_f32(-127.0f);
    for (size_t i = 0; i < count; i += 8) {
        float32x4_t a, b;
        if (dt == DT_F16) {
            const float16x8_t h = vld1q_f16(reinterpret_cast<const __fp16 *>(static_cast<const F16 *>(src) + i));
            a = vcvt_f32_f16(vget_low_f16(h));
            b = vcvt_high_f32_f16(h);
        } else {
            a = vld1q_f32(static_cast<const F32 *>(src) + i);
            b = vld1q_f32(static_cast<const F32 *>(src) + i + 4);
        }
        a = vmaxq_f32(vminq_f32(vmulq_n_f32(a, s), hi), lo);
        b = vmaxq_f32(vminq_f32(vmulq_n_f32(b, s), hi), lo);
        const int16x8_t w = vcombine_s16(vmovn_s32(vcvtq_s32_f32(a)), vmovn_s32(vcvtq_s32_f32(b)));
        vst1_s8(dst + i, vmovn_s16(w));
    }
}

inline F32 bias_value(DataType dt, const void *bias, U32 c)
{
    return dt == DT_F16 ? static_cast<F32>(static_cast<const F16 *>(bias)[c]) : static_cast<const F32 *>(bias)[c];
}

template <bool Halves>
Status convolution_gemm_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec p, TensorDesc biasDesc, const void *bias,
    U32 /*tmpBytes*/, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale,
    ActivationParamSpec activationDesc)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (fdf != DF_NCHWN8C4) {
        return NOT_MATCH;
    }
    if (idf != DF_NCHWC8 || ic % 8 != 0 || (fc + 7) / 8 * 8 != ic || oc % 8 != 0 || fn != oc || on != in ||
        odf != DF_NCHWC8) {
        return NOT_MATCH;
    }
    const ActivationMode mode = activationDesc.mode;
    if ((mode != AM_None && mode != AM_Relu && mode != AM_Relu6) || (idt == DT_I8 && !(*inputScale > 0))) {
        return NOT_SUPPORTED;
    }
    const Int8GemmScratch area = int8_gemm_scratch(inputDesc, filterDesc, outputDesc, p);
    U8 *scratch = static_cast<U8 *>(tmp);
    const size_t imageElements = static_cast<size_t>(ic) * ih * iw;
    const F32 fs = *filterScale;

    // The input scale: the cell when positive (rounded to binary16 for DT_F16 data), else from the call's data.
    F32 s32;
    if (idt == DT_I8) {
        s32 = *inputScale;
    } else {
        if (*inputScale > 0) {
            s32 = idt == DT_F16 ? static_cast<F32>(F16(*inputScale)) : *inputScale;
        } else {
            s32 = int8_input_scale(idt, input, imageElements * in);
        }
        *inputScale = s32;
    }
    const F32 sD = (odt == DT_F16) ? static_cast<F32>(F16(s32)) : s32;
    const F32 D = static_cast<F32>((1.0 / static_cast<double>(sD)) / static_cast<double>(fs));
    if (mode == AM_Relu6) {
        *outputScale = 127.0f / 6.0f;
    }
    const bool clamped = odt == DT_I8 && (*outputScale > 0 || mode == AM_Relu6);
    I32 T = clamped ? int8_clamp_bound(*outputScale, s32, fs) : 0;
    const int32x4_t clampHi = vdupq_n_s32(T);
    const int32x4_t clampLo = vdupq_n_s32(mode == AM_Relu6 ? 0 : -T);
    I32 *bias32 = reinterpret_cast<I32 *>(scratch + area.bias);
    I32 *results = reinterpret_cast<I32 *>(scratch + area.results);
    if (odt == DT_I8) {
        const F32 f = s32 * fs;
        for (U32 c = 0; c < oc; c++) {
            const F32 b = std::round(bias_value(biasDesc.dt, bias, c) * f);
            bias32[c] = !(b > -2147483648.0f) ? INT32_MIN : (b >= 2147483648.0f ? INT32_MAX : static_cast<I32>(b));
        }
    }
    int32x4_t runMax = vdupq_n_s32(0), runMin = vdupq_n_s32(0);

    const U32 ihp = ih + p.pad_top + p.pad_bottom, iwp = iw + p.pad_left + p.pad_right;
    const bool padded = p.pad_top || p.pad_bottom || p.pad_left || p.pad_right;
    const U32 taps = fh * fw, c4 = ic / 4, steps = c4 * taps;
    const U32 pixels = oh * ow;
    const U32 blocks = oc / 8;
    INT8 *packed = reinterpret_cast<INT8 *>(scratch + area.packed);
    U32 tapOffset[256];
    U32 *offsets = taps <= 256 ? tapOffset : nullptr;
    if (offsets == nullptr) {
        return NOT_SUPPORTED;
    }
    for (U32 kh = 0, t = 0; kh < fh; kh++) {
        for (U32 kw = 0; kw < fw; kw++, t++) {
            offsets[t] = kh * p.dilation_h * iwp + kw * p.dilation_w;
        }
    }
    for (U32 n = 0; n < in; n++) {
        const INT8 *image;
        if (idt == DT_I8) {
            image = static_cast<const INT8 *>(input) + n * imageElements;
        } else {
            INT8 *q = reinterpret_cast<INT8 *>(scratch + area.quantised);
            quantise_block(idt, static_cast<const U8 *>(input) + n * imageElements * dataTypeBytes(idt),
                imageElements, s32, q);
            image = q;
        }
        if (padded) {
            INT8 *pad = reinterpret_cast<INT8 *>(scratch + area.padded);
            memset(pad, 0, static_cast<size_t>(ic) * ihp * iwp);
            for (U32 b = 0; b < ic / 8; b++) {
                for (U32 y = 0; y < ih; y++) {
                    memcpy(pad + ((static_cast<size_t>(b) * ihp + y + p.pad_top) * iwp + p.pad_left) * 8,
                        image + (static_cast<size_t>(b) * ih + y) * iw * 8, static_cast<size_t>(iw) * 8);
                }
            }
            image = pad;
        }
        const size_t plane = static_cast<size_t>(ihp) * iwp;
        for (U32 first = 0; first < pixels;) {
            const U32 left = pixels - first;
            const U32 tile = left >= 12 ? 12 : (left >= 8 ? 8 : 4);
            const U32 count = left < tile ? left : tile;
            U32 base[12];
            for (U32 j = 0; j < tile; j++) {
                const U32 px = first + (j < count ? j : count - 1);
                base[j] = (px / ow) * p.stride_h * iwp + (px % ow) * p.stride_w;
            }
            // Packed tile: [input channel group of 4][tap][pixel][4 bytes].
            U32 *dst = reinterpret_cast<U32 *>(packed);
            for (U32 g = 0; g < c4; g++) {
                const INT8 *src = image + (g / 2) * plane * 8 + (g % 2) * 4;
                for (U32 t = 0; t < taps; t++) {
                    const INT8 *s = src + static_cast<size_t>(offsets[t]) * 8;
                    for (U32 j = 0; j < tile; j++, dst++) {
                        memcpy(dst, s + static_cast<size_t>(base[j]) * 8, 4);
                    }
                }
            }
            for (U32 ob = 0; ob < blocks; ob++) {
                int32x4_t acc[24];
                const INT8 *fb = static_cast<const INT8 *>(filter) + static_cast<size_t>(ob) * steps * 32;
                if (tile == 12) {
                    tile_products<3, Halves>(packed, fb, steps, acc);
                } else if (tile == 8) {
                    tile_products<2, Halves>(packed, fb, steps, acc);
                } else {
                    tile_products<1, Halves>(packed, fb, steps, acc);
                }
                const size_t at = ((static_cast<size_t>(n) * blocks + ob) * pixels + first) * 8;
                if (odt == DT_I8) {
                    const int32x4_t b0 = vld1q_s32(bias32 + ob * 8), b1 = vld1q_s32(bias32 + ob * 8 + 4);
                    for (U32 j = 0; j < count; j++) {
                        int32x4_t v0 = vaddq_s32(acc[2 * j], b0), v1 = vaddq_s32(acc[2 * j + 1], b1);
                        if (mode == AM_Relu) {
                            v0 = vmaxq_s32(v0, vdupq_n_s32(0));
                            v1 = vmaxq_s32(v1, vdupq_n_s32(0));
                        }
                        if (clamped) {
                            v0 = vmaxq_s32(vminq_s32(v0, clampHi), clampLo);
                            v1 = vmaxq_s32(vminq_s32(v1, clampHi), clampLo);
                        } else {
                            runMax = vmaxq_s32(runMax, vmaxq_s32(v0, v1));
                            runMin = vminq_s32(runMin, vminq_s32(v0, v1));
                        }
                        vst1q_s32(results + at + 8 * j, v0);
                        vst1q_s32(results + at + 8 * j + 4, v1);
                    }
                } else if (odt == DT_F16) {
                    F16 bh[8];
                    for (U32 i = 0; i < 8; i++) {
                        bh[i] = F16(bias_value(biasDesc.dt, bias, ob * 8 + i));
                    }
                    const float16x8_t b = vld1q_f16(reinterpret_cast<const __fp16 *>(bh));
                    __fp16 *o = reinterpret_cast<__fp16 *>(static_cast<F16 *>(output) + at);
                    for (U32 j = 0; j < count; j++) {
                        const float32x4_t p0 = vmulq_n_f32(vcvtq_f32_s32(acc[2 * j]), D);
                        const float32x4_t p1 = vmulq_n_f32(vcvtq_f32_s32(acc[2 * j + 1]), D);
                        float16x8_t y = vaddq_f16(vcombine_f16(vcvt_f16_f32(p0), vcvt_f16_f32(p1)), b);
                        if (mode != AM_None) {
                            y = vmaxq_f16(y, vdupq_n_f16(0));
                        }
                        if (mode == AM_Relu6) {
                            y = vminq_f16(y, vdupq_n_f16(6));
                        }
                        vst1q_f16(o + 8 * j, y);
                    }
                } else {
                    F32 bf[8];
                    for (U32 i = 0; i < 8; i++) {
                        bf[i] = bias_value(biasDesc.dt, bias, ob * 8 + i);
                    }
                    const float32x4_t b0 = vld1q_f32(bf), b1 = vld1q_f32(bf + 4);
                    F32 *o = static_cast<F32 *>(output) + at;
                    for (U32 j = 0; j < count; j++) {
                        float32x4_t y0 = vaddq_f32(vmulq_n_f32(vcvtq_f32_s32(acc[2 * j]), D), b0);
                        float32x4_t y1 = vaddq_f32(vmulq_n_f32(vcvtq_f32_s32(acc[2 * j + 1]), D), b1);
                        if (mode != AM_None) {
                            y0 = vmaxq_f32(y0, vdupq_n_f32(0));
                            y1 = vmaxq_f32(y1, vdupq_n_f32(0));
                        }
                        if (mode == AM_Relu6) {
                            y0 = vminq_f32(y0, vdupq_n_f32(6));
                            y1 = vminq_f32(y1, vdupq_n_f32(6));
                        }
                        vst1q_f32(o + 8 * j, y0);
                        vst1q_f32(o + 8 * j + 4, y1);
                    }
                }
            }
            first += count;
        }
    }
    if (odt != DT_I8) {
        return SUCCESS;
    }
    Int8Requantisation rule = clamped ? int8_requantisation_clamped(T, *outputScale, s32, fs)
                                      : int8_requantisation_range(vmaxvq_s32(runMax), vminvq_s32(runMin), s32, fs);
    *outputScale = rule.outputScale;
    const U64 total = tensorNumElements64(outputDesc);
    if (rule.zero) {
        memset(output, 0, total);
        return SUCCESS;
    }
    return quantize_int32_to_int8_arm(static_cast<U32>(total / 4), results, rule.K, static_cast<INT8 *>(output), rule.S);
}

}  // namespace

#endif
