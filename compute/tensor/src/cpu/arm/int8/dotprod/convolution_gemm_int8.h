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
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT8_DOTPROD_CONVOLUTION_GEMM_INT8_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT8_DOTPROD_CONVOLUTION_GEMM_INT8_H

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

// The 8 accumulators of the 4 pixels of input vector x: pixel j with output channels 0-3 (f0) and 4-7 (f1).
#define QIV_INT8_DOT_PIXELS(c, base, f0, f1, x)                                                                        \
    do {                                                                                                               \
        c[base + 0] = vdotq_laneq_s32(c[base + 0], f0, x, 0);                                                          \
        c[base + 1] = vdotq_laneq_s32(c[base + 1], f1, x, 0);                                                          \
        c[base + 2] = vdotq_laneq_s32(c[base + 2], f0, x, 1);                                                          \
        c[base + 3] = vdotq_laneq_s32(c[base + 3], f1, x, 1);                                                          \
        c[base + 4] = vdotq_laneq_s32(c[base + 4], f0, x, 2);                                                          \
        c[base + 5] = vdotq_laneq_s32(c[base + 5], f1, x, 2);                                                          \
        c[base + 6] = vdotq_laneq_s32(c[base + 6], f0, x, 3);                                                          \
        c[base + 7] = vdotq_laneq_s32(c[base + 7], f1, x, 3);                                                          \
    } while (0)

// The 8 channels of 4 pixels (32 bytes) split into channels 0-3 (val[0]) and 4-7 (val[1]) of each pixel.
template <bool Halves>
inline int32x4x2_t load_pixels(const INT8 *p)
{
    if (Halves) {
        const int32x2x2_t a = vld2_s32(reinterpret_cast<const int32_t *>(p));
        const int32x2x2_t b = vld2_s32(reinterpret_cast<const int32_t *>(p + 16));
        return {{vcombine_s32(a.val[0], b.val[0]), vcombine_s32(a.val[1], b.val[1])}};
    }
    return vld2q_s32(reinterpret_cast<const int32_t *>(p));
}

// acc[2 j + h] += the products of pixel j with output channels 4h .. 4h + 3 (NV vectors of 4 pixels; the
// accumulators stay in registers). The 8-byte cells of the tile's pixels for channel block g and tap t lie together
// at src + (g x blockStride + tapOffset[t]) x 8 (a packed tile, or the padded image itself where the tile's pixels
// are adjacent); the filter cells of input channels 8g to 8g + 3 at tap t are at filter + (2g x taps + t) x 32, those
// of 8g + 4 to 8g + 7 taps x 32 on.
template <int NV, bool Halves>
__attribute__((optimize("no-schedule-insns"))) inline void tile_products(const INT8 *src, size_t blockStride,
    const U32 *tapOffset, const INT8 *filter, U32 blocks8, U32 taps, int32x4_t *out)
{
    struct {
        int32x4_t v[24];
        int32x4_t &operator[](int i)
        {
            return v[i];
        }
    } c;
#pragma GCC unroll 24
    for (int i = 0; i < 24; i++) {
        c[i] = vdupq_n_s32(0);
    }
    const size_t half = static_cast<size_t>(taps) * 32;
    for (U32 g = 0; g < blocks8; g++, src += blockStride * 8) {
        const INT8 *fe = filter + 2 * g * half;
        for (U32 t = 0; t < taps; t++, fe += 32) {
            const INT8 *packed = src + static_cast<size_t>(tapOffset[t]) * 8;
            const int8x16_t e0 = load16<Halves>(fe), e1 = load16<Halves>(fe + 16);
            const int8x16_t o0 = load16<Halves>(fe + half), o1 = load16<Halves>(fe + half + 16);
            const int32x4x2_t x0 = load_pixels<Halves>(packed);
            QIV_INT8_DOT_PIXELS(c, 0, e0, e1, vreinterpretq_s8_s32(x0.val[0]));
            QIV_INT8_DOT_PIXELS(c, 0, o0, o1, vreinterpretq_s8_s32(x0.val[1]));
            if (NV > 1) {
                const int32x4x2_t x1 = load_pixels<Halves>(packed + 32);
                QIV_INT8_DOT_PIXELS(c, 8, e0, e1, vreinterpretq_s8_s32(x1.val[0]));
                QIV_INT8_DOT_PIXELS(c, 8, o0, o1, vreinterpretq_s8_s32(x1.val[1]));
            }
            if (NV > 2) {
                const int32x4x2_t x2 = load_pixels<Halves>(packed + 64);
                QIV_INT8_DOT_PIXELS(c, 16, e0, e1, vreinterpretq_s8_s32(x2.val[0]));
                QIV_INT8_DOT_PIXELS(c, 16, o0, o1, vreinterpretq_s8_s32(x2.val[1]));
            }
        }
    }
#pragma GCC unroll 24
    for (int i = 0; i < NV * 8; i++) {
        out[i] = c[i];
    }
}

// Copies `cells` cells of 8 bytes.
inline void copy_cells(const INT8 *src, U32 cells, INT8 *dst)
{
    U32 i = 0;
    for (; i + 2 <= cells; i += 2) {
        vst1q_s8(dst + 8 * i, vld1q_s8(src + 8 * i));
    }
    if (i < cells) {
        vst1_s8(dst + 8 * i, vld1_s8(src + 8 * i));
    }
}

// Codes of float values: trunc(clamp(s x, -127, 127)); DT_F16 or DT_F32 source, count a multiple of 8.
inline int8x8_t codes8(float32x4_t a, float32x4_t b, F32 s)
{
    const float32x4_t hi = vdupq_n_f32(127.0f), lo = vdupq_n_f32(-127.0f);
    a = vmaxq_f32(vminq_f32(vmulq_n_f32(a, s), hi), lo);
    b = vmaxq_f32(vminq_f32(vmulq_n_f32(b, s), hi), lo);
    return vmovn_s16(vcombine_s16(vmovn_s32(vcvtq_s32_f32(a)), vmovn_s32(vcvtq_s32_f32(b))));
}

inline void quantise_block(DataType dt, const void *src, size_t count, F32 s, INT8 *dst)
{
    if (dt == DT_F16) {
        const __fp16 *h = reinterpret_cast<const __fp16 *>(src);
        for (size_t i = 0; i < count; i += 8) {
            const float16x8_t v = vld1q_f16(h + i);
            vst1_s8(dst + i, codes8(vcvt_f32_f16(vget_low_f16(v)), vcvt_high_f32_f16(v), s));
        }
        return;
    }
    const F32 *f = static_cast<const F32 *>(src);
    for (size_t i = 0; i < count; i += 8) {
        vst1_s8(dst + i, codes8(vld1q_f32(f + i), vld1q_f32(f + i + 4), s));
    }
}

// The channel blocks of one DF_NCHWC8 image (ih x iw pixels of 8 values, `bytes` each) into a zeroed frame of
// ihp x iwp pixels per block, the image at row `top`, column `left`.
inline void pad_channel_blocks(
    const U8 *image, U32 blocks, U32 ih, U32 iw, size_t ihp, size_t iwp, U32 top, U32 left, size_t bytes, U8 *frame)
{
    memset(frame, 0, blocks * ihp * iwp * 8 * bytes);
    for (U32 b = 0; b < blocks; b++) {
        for (U32 y = 0; y < ih; y++) {
            memcpy(frame + ((b * ihp + y + top) * iwp + left) * 8 * bytes,
                image + ((static_cast<size_t>(b) * ih + y) * iw) * 8 * bytes, static_cast<size_t>(iw) * 8 * bytes);
        }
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
    __fp16 *bias16 = reinterpret_cast<__fp16 *>(bias32);
    F32 *biasF = reinterpret_cast<F32 *>(bias32);
    const F32 f = s32 * fs;
    for (U32 c = 0; c < oc; c++) {
        const F32 v = bias_value(biasDesc.dt, bias, c);
        if (odt == DT_I8) {
            const F32 b = std::round(v * f);
            bias32[c] = !(b > -2147483648.0f) ? INT32_MIN : (b >= 2147483648.0f ? INT32_MAX : static_cast<I32>(b));
        } else if (odt == DT_F16) {
            bias16[c] = static_cast<__fp16>(v);
        } else {
            biasF[c] = v;
        }
    }
    int32x4_t runMax = vdupq_n_s32(0), runMin = vdupq_n_s32(0);

    const U32 ihp = ih + p.pad_top + p.pad_bottom, iwp = iw + p.pad_left + p.pad_right;
    const bool padded = p.pad_top || p.pad_bottom || p.pad_left || p.pad_right;
    const U32 taps = fh * fw, steps = (ic / 4) * taps;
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
    // Tap offsets (in cells) inside a packed tile of 4, 8 and 12 pixels.
    U32 packedOffsets[3][256];
    for (U32 k = 0; k < 3; k++) {
        for (U32 t = 0; t < taps; t++) {
            packedOffsets[k][t] = t * 4 * (k + 1);
        }
    }
    for (U32 n = 0; n < in; n++) {
        const INT8 *image;
        if (idt == DT_I8) {
            image = static_cast<const INT8 *>(input) + n * imageElements;
        } else {
            INT8 *q = reinterpret_cast<INT8 *>(scratch + area.quantised);
            quantise_block(
                idt, static_cast<const U8 *>(input) + n * imageElements * dataTypeBytes(idt), imageElements, s32, q);
            image = q;
        }
        if (padded) {
            INT8 *pad = reinterpret_cast<INT8 *>(scratch + area.padded);
            pad_channel_blocks(reinterpret_cast<const U8 *>(image), ic / 8, ih, iw, ihp, iwp, p.pad_top, p.pad_left, 1,
                reinterpret_cast<U8 *>(pad));
            image = pad;
        }
        const size_t plane = static_cast<size_t>(ihp) * iwp;
        for (U32 first = 0; first < pixels;) {
            // Tiles of 12, 8 or 4 pixels, taken within one output row while it has 4 or more left (their cells are
            // adjacent in the padded image when the horizontal stride is 1), else across rows; a last tile of 1 to 3
            // pixels fills 4 slots with its last pixel.
            const U32 inRow = ow - first % ow;
            const U32 left = inRow >= 4 ? inRow : pixels - first;
            const U32 tile = left >= 12 ? 12 : (left >= 8 ? 8 : 4);
            const U32 count = left < tile ? left : tile;
            U32 base[12];
            bool adjacent = true;
            for (U32 j = 0; j < tile; j++) {
                const U32 px = first + (j < count ? j : count - 1);
                base[j] = (px / ow) * p.stride_h * iwp + (px % ow) * p.stride_w;
                adjacent = adjacent && base[j] == base[0] + j;
            }
            const INT8 *tileSource = image + static_cast<size_t>(base[0]) * 8;
            size_t blockStride = plane;
            const U32 *tileOffsets = offsets;
            if (!adjacent) {
                // Packed tile: [channel block of 8][tap][pixel][8 bytes]; adjacent pixels are copied as runs.
                U32 runStart[12], runLength[12], runs = 0;
                for (U32 j = 0; j < tile; j++) {
                    if (runs > 0 && base[j] == base[j - 1] + 1) {
                        runLength[runs - 1]++;
                    } else {
                        runStart[runs] = j;
                        runLength[runs++] = 1;
                    }
                }
                INT8 *dst = packed;
                for (U32 g = 0; g < ic / 8; g++) {
                    const INT8 *src = image + static_cast<size_t>(g) * plane * 8;
                    for (U32 t = 0; t < taps; t++, dst += 8 * tile) {
                        const INT8 *s = src + static_cast<size_t>(offsets[t]) * 8;
                        for (U32 r = 0; r < runs; r++) {
                            copy_cells(
                                s + static_cast<size_t>(base[runStart[r]]) * 8, runLength[r], dst + 8 * runStart[r]);
                        }
                    }
                }
                tileSource = packed;
                blockStride = static_cast<size_t>(taps) * tile;
                tileOffsets = packedOffsets[tile / 4 - 1];
            }
            for (U32 ob = 0; ob < blocks; ob++) {
                int32x4_t acc[24];
                const INT8 *fb = static_cast<const INT8 *>(filter) + static_cast<size_t>(ob) * steps * 32;
                if (tile == 12) {
                    tile_products<3, Halves>(tileSource, blockStride, tileOffsets, fb, ic / 8, taps, acc);
                } else if (tile == 8) {
                    tile_products<2, Halves>(tileSource, blockStride, tileOffsets, fb, ic / 8, taps, acc);
                } else {
                    tile_products<1, Halves>(tileSource, blockStride, tileOffsets, fb, ic / 8, taps, acc);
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
                    const float16x8_t b = vld1q_f16(bias16 + ob * 8);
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
                    const float32x4_t b0 = vld1q_f32(biasF + ob * 8), b1 = vld1q_f32(biasF + ob * 8 + 4);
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
    return quantize_int32_to_int8_arm(
        static_cast<U32>(total / 4), results, rule.K, static_cast<INT8 *>(output), rule.S);
}

}  // namespace

#endif
