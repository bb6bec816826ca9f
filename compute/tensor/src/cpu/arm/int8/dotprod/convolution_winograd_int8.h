// The int8 Winograd F(4x4, 3x3) convolution with dot products (SDOT), stride 1, for the units of the two core
// variants only (compiled for ARMv8.2-A with half precision and dot products; no baseline unit includes this header).
//
// Per image: the image zero-padded to whole 4x4 output tiles; tiles in groups of 12 while 12 remain, then one of 8,
// one of 4 and single tiles. Per group:
// - every 6x6 input tile of every channel block is transformed to its 36 points V = B^T d B: exactly in int16 for
//   DT_I8 input, in fp16 for DT_F16 input (the row-pass values guarded: an infinity becomes +-65504, a NaN is computed
//   again by the split form);
// - the values of each point over the whole group are quantised to int8 with a scale of their own (127 over the
//   largest magnitude); a point whose values are all zero gives zero results;
// - per block of 8 output channels and point, the exact int32 sums of the codes with the filter codes (DF_HWNCN8C4)
//   become fp16 values h(f32(acc) x f), f = (1 / point scale) / filter scale;
// - the output transform Y = A^T M A in fp16, the bias, AM_Relu max(y, 0) or AM_Relu6 min(max(y, 0), 6), and the crop
//   of the last tile row and column.
// A DT_F16 output is written as it is computed. A DT_I8 output is staged in fp16 and requantised at the end of the
// call with one scale from the range of all written values: 127 / max or -127 / min in fp16 (the smaller), the
// single-precision quotient where the fp16 one is infinite (values all within about +-0.00194), 1 when every value
// is zero; the scale is written to the output scale cell.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT8_DOTPROD_CONVOLUTION_WINOGRAD_INT8_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT8_DOTPROD_CONVOLUTION_WINOGRAD_INT8_H

#include <arm_neon.h>

#include <cmath>
#include <cstring>

#include "arm/fp16/winograd_transforms_fp16.h"
#include "arm/int8/convolution_int8.h"
#include "arm/int8/dotprod/convolution_gemm_int8.h"

namespace {

// The 1-D input transform of winograd_input_1d in exact int16 arithmetic (|value| <= 100 x 128 after both passes).
inline __attribute__((always_inline)) void winograd_input_1d_int16(const int16x8_t x[6], int16x8_t y[6])
{
    const int16x8_t a = vmlaq_n_s16(x[3], x[1], -4), b = vmlaq_n_s16(x[4], x[2], -4);
    const int16x8_t d31 = vsubq_s16(x[3], x[1]), d42 = vsubq_s16(x[4], x[2]);
    const int16x8_t twice = vaddq_s16(d31, d31);
    y[0] = vmlaq_n_s16(vmlaq_n_s16(x[4], x[0], 4), x[2], -5);
    y[1] = vaddq_s16(a, b);
    y[2] = vsubq_s16(b, a);
    y[3] = vaddq_s16(twice, d42);
    y[4] = vsubq_s16(d42, twice);
    y[5] = vmlaq_n_s16(vmlaq_n_s16(x[5], x[1], 4), x[3], -5);
}

// The 36 points of the int8 tile whose pixel (r, c) (8 channels) is at src + r x row + c x 8, to dst + k x point.
inline __attribute__((always_inline)) void winograd_input_transform_int8(
    const INT8 *src, size_t row, I16 *dst, size_t point)
{
    int16x8_t t[6][6];
#pragma GCC unroll 6
    for (U32 r = 0; r < 6; r++) {
        const INT8 *p = src + r * row;
        const int8x16_t a = vld1q_s8(p), b = vld1q_s8(p + 16), c = vld1q_s8(p + 32);
        t[r][0] = vmovl_s8(vget_low_s8(a));
        t[r][1] = vmovl_high_s8(a);
        t[r][2] = vmovl_s8(vget_low_s8(b));
        t[r][3] = vmovl_high_s8(b);
        t[r][4] = vmovl_s8(vget_low_s8(c));
        t[r][5] = vmovl_high_s8(c);
    }
    int16x8_t u[6][6];
    winograd_column_pass<6>(t, winograd_input_1d_int16, u);
#pragma GCC unroll 6
    for (U32 i = 0; i < 6; i++) {
        int16x8_t y[6];
        winograd_input_1d_int16(u[i], y);
#pragma GCC unroll 6
        for (U32 j = 0; j < 6; j++) {
            vst1q_s16(dst + (6 * i + j) * point, y[j]);
        }
    }
}

inline float half_round(float v)
{
    return static_cast<float>(static_cast<__fp16>(v));
}

inline float saturated(float v)
{
    return std::isinf(v) ? std::copysign(65504.0f, v) : v;
}

// The split form of row-pass value j from the column-pass values t0 … t5 of its row (one lane).
inline float winograd_split_point(const float t[6], U32 j)
{
    float base, inner;
    switch (j) {
        case 0: base = t[4] - t[2], inner = 4 * (t[0] - t[2]); break;
        case 1: base = t[3] + t[4], inner = -4 * (t[1] + t[2]); break;
        case 2: base = t[4] - t[3], inner = 4 * (t[1] - t[2]); break;
        case 3: base = t[4] - t[2], inner = 2 * (t[3] - t[1]); break;
        case 4: base = t[4] - t[2], inner = 2 * (t[1] - t[3]); break;
        default: base = t[5] - t[3], inner = 4 * (t[1] - t[3]); break;
    }
    return saturated(half_round(half_round(base) + saturated(half_round(inner))));
}

// +-infinity to +-65504 lane by lane.
inline float16x8_t saturate_infinity(float16x8_t v)
{
    const uint16x8_t infinite = vcageq_f16(v, vdupq_n_f16(INFINITY));
    const float16x8_t big = vbslq_f16(vdupq_n_u16(0x8000), v, vdupq_n_f16(65504));
    return vbslq_f16(infinite, big, v);
}

// The 36 points of the fp16 tile at src (pixel (r, c) at src + r x row + c x 8) to dst + k x point, the row-pass
// values guarded.
template <bool Halves>
inline void winograd_input_transform_fp16_guarded(const __fp16 *src, size_t row, __fp16 *dst, size_t point)
{
    float16x8_t d[6][6], u[6][6];
    for (U32 r = 0; r < 6; r++) {
        for (U32 c = 0; c < 6; c++) {
            const __fp16 *p = src + r * row + c * 8;
            d[r][c] = Halves ? vcombine_f16(vld1_f16(p), vld1_f16(p + 4)) : vld1q_f16(p);
        }
    }
    winograd_column_pass<6>(d, winograd_input_1d, u);
    for (U32 i = 0; i < 6; i++) {
        float16x8_t y[6];
        winograd_input_1d(u[i], y);
        uint16x8_t numbers = vceqq_f16(y[0], y[0]);
        for (U32 j = 1; j < 6; j++) {
            numbers = vandq_u16(numbers, vceqq_f16(y[j], y[j]));
        }
        if (vminvq_u16(numbers) == 0) {
            __fp16 rowValues[6][8], lanes[6][8];
            for (U32 j = 0; j < 6; j++) {
                vst1q_f16(rowValues[j], u[i][j]);
                vst1q_f16(lanes[j], y[j]);
            }
            for (U32 l = 0; l < 8; l++) {
                const float t[6] = {rowValues[0][l], rowValues[1][l], rowValues[2][l], rowValues[3][l], rowValues[4][l],
                    rowValues[5][l]};
                for (U32 j = 0; j < 6; j++) {
                    if (std::isnan(static_cast<float>(lanes[j][l]))) {
                        lanes[j][l] = static_cast<__fp16>(winograd_split_point(t, j));
                    }
                }
            }
            for (U32 j = 0; j < 6; j++) {
                y[j] = vld1q_f16(lanes[j]);
            }
        }
        for (U32 j = 0; j < 6; j++) {
            vst1q_f16(dst + (6 * i + j) * point, saturate_infinity(y[j]));
        }
    }
}

// The scale of a point from the largest and smallest of its values (both 0 excluded): the smaller of 127 / max and
// -127 / min, or the one that applies; quotient(a, b) is a / b in the caller's arithmetic.
template <typename Quotient>
inline float point_scale(float maximum, float minimum, Quotient quotient)
{
    if (maximum > 0 && minimum < 0) {
        const float a = quotient(127.0f, maximum), b = quotient(-127.0f, minimum);
        return a < b ? a : b;
    }
    if (maximum > 0) {
        return quotient(127.0f, maximum);
    }
    return quotient(-127.0f, minimum);
}

// Codes trunc(s x v) of 16 int16 values (|s x v| <= 127).
inline int8x16_t codes16_int16(int16x8_t a, int16x8_t b, float s)
{
    const int32x4_t q0 = vcvtq_s32_f32(vmulq_n_f32(vcvtq_f32_s32(vmovl_s16(vget_low_s16(a))), s));
    const int32x4_t q1 = vcvtq_s32_f32(vmulq_n_f32(vcvtq_f32_s32(vmovl_high_s16(a)), s));
    const int32x4_t q2 = vcvtq_s32_f32(vmulq_n_f32(vcvtq_f32_s32(vmovl_s16(vget_low_s16(b))), s));
    const int32x4_t q3 = vcvtq_s32_f32(vmulq_n_f32(vcvtq_f32_s32(vmovl_high_s16(b)), s));
    const int16x8_t h0 = vuzp1q_s16(vreinterpretq_s16_s32(q0), vreinterpretq_s16_s32(q1));
    const int16x8_t h1 = vuzp1q_s16(vreinterpretq_s16_s32(q2), vreinterpretq_s16_s32(q3));
    return vuzp1q_s8(vreinterpretq_s8_s16(h0), vreinterpretq_s8_s16(h1));
}

// Quantises the len int16 values of one point (len a multiple of 8) to dst at the same indexes: pointScale = s x
// inputScale, s = 127 over the largest magnitude (quotients in binary64 rounded to binary32); 0 and nothing written
// when every value is 0.
inline void quantize_winograd_points_int16(const I16 *values, size_t len, INT8 *dst, F32 *pointScale, F32 inputScale)
{
    int16x8_t hi = vdupq_n_s16(0), lo = hi;
#pragma GCC unroll 4
    for (size_t i = 0; i < len; i += 8) {
        const int16x8_t v = vld1q_s16(values + i);
        hi = vmaxq_s16(hi, v);
        lo = vminq_s16(lo, v);
    }
    const float maximum = vmaxvq_s16(hi), minimum = vminvq_s16(lo);
    if (maximum == 0 && minimum == 0) {
        *pointScale = 0;
        return;
    }
    const float s = point_scale(maximum, minimum,
        [](float a, float b) { return static_cast<float>(static_cast<double>(a) / static_cast<double>(b)); });
    size_t i = 0;
#pragma GCC unroll 4
    for (; i + 16 <= len; i += 16) {
        vst1q_s8(dst + i, codes16_int16(vld1q_s16(values + i), vld1q_s16(values + i + 8), s));
    }
    if (i < len) {
        vst1_s8(dst + i, vget_low_s8(codes16_int16(vld1q_s16(values + i), vdupq_n_s16(0), s)));
    }
    *pointScale = s * inputScale;
}

// Codes of 8 values: x = m v in binary32, 127 above 127, -127 below -127, else trunc(x) (NaN gives 0).
inline int8x8_t codes8_clamped(float32x4_t a, float32x4_t b, float m)
{
    const float32x4_t top = vdupq_n_f32(127.0f), bottom = vdupq_n_f32(-127.0f);
    const int32x4_t q0 = vcvtq_s32_f32(vmaxq_f32(vminq_f32(vmulq_n_f32(a, m), top), bottom));
    const int32x4_t q1 = vcvtq_s32_f32(vmaxq_f32(vminq_f32(vmulq_n_f32(b, m), top), bottom));
    return vmovn_s16(vcombine_s16(vmovn_s32(q0), vmovn_s32(q1)));
}

// Quantises the len fp16 values of one point: s = 127 over the largest magnitude (binary32 quotients), the
// multiplier s rounded to fp16 (s itself where that is infinite), pointScale = s; 0 and nothing written when every
// value is 0. A NaN among the values makes the scale NaN (its codes 0).
inline void quantize_winograd_points_fp16(const __fp16 *values, size_t len, INT8 *dst, F32 *pointScale)
{
    float16x8_t hi = vdupq_n_f16(0), lo = hi;
#pragma GCC unroll 4
    for (size_t i = 0; i < len; i += 8) {
        const float16x8_t v = vld1q_f16(values + i);
        hi = vmaxq_f16(hi, v);
        lo = vminq_f16(lo, v);
    }
    const float maximum = vmaxvq_f16(hi), minimum = vminvq_f16(lo);
    if (maximum == 0 && minimum == 0) {
        *pointScale = 0;
        return;
    }
    const float s = point_scale(maximum, minimum, [](float a, float b) { return a / b; });
    float m = half_round(s);
    m = std::isinf(m) ? s : m;
    for (size_t i = 0; i < len; i += 8) {
        const float16x8_t v = vld1q_f16(values + i);
        vst1_s8(dst + i, codes8_clamped(vcvt_f32_f16(vget_low_f16(v)), vcvt_high_f32_f16(v), m));
    }
    *pointScale = s;
}

// One output tile of 8 channels: point k of the tile at src + k x point (fp16), Y = A^T M A plus the biases, the
// activation, rows r < R and columns c < C written to dst + r x row + c x 8; the written values widen the range
// vectors.
inline __attribute__((always_inline)) void winograd_output_transform_minmax_fp16(const __fp16 *src, size_t point,
    float16x8_t bias, __fp16 *dst, size_t row, U32 R, U32 C, ActivationMode mode, float16x8_t *hi, float16x8_t *lo)
{
    float16x8_t m[6][6], t[4][6];
#pragma GCC unroll 36
    for (U32 k = 0; k < 36; k++) {
        m[k / 6][k % 6] = vld1q_f16(src + k * point);
    }
    winograd_column_pass<4>(m, winograd_output_1d, t);
    float16x8_t y[4][4];
#pragma GCC unroll 4
    for (U32 i = 0; i < 4; i++) {
        winograd_output_1d(t[i], y[i]);
    }
    // AM_None leaves y, AM_Relu takes max(y, 0), AM_Relu6 min(max(y, 0), 6): max with -inf and min with +inf
    // change nothing.
    const float16x8_t bottom = vdupq_n_f16(mode == AM_None ? -INFINITY : 0.0f);
    const float16x8_t top = vdupq_n_f16(mode == AM_Relu6 ? 6.0f : INFINITY);
    float16x8_t mx = *hi, mn = *lo;
    auto put = [&](U32 i, U32 j, float16x8_t r) {
        const float16x8_t v = vminq_f16(vmaxq_f16(vaddq_f16(bias, r), bottom), top);
        vst1q_f16(dst + i * row + j * 8, v);
        mx = vmaxq_f16(mx, v);
        mn = vminq_f16(mn, v);
    };
    if (R == 4 && C == 4) {
#pragma GCC unroll 4
        for (U32 i = 0; i < 4; i++) {
#pragma GCC unroll 4
            for (U32 j = 0; j < 4; j++) {
                put(i, j, y[i][j]);
            }
        }
    } else {
        for (U32 i = 0; i < R; i++) {
            for (U32 j = 0; j < C; j++) {
                put(i, j, y[i][j]);
            }
        }
    }
    *hi = mx;
    *lo = mn;
}

// The products of one point for the T tiles of a group and one block of 8 output channels, as fp16 results
// h(f32(acc) x f) at results + (s x 8 + o).
template <int NV, bool Halves>
inline void winograd_point_products(const INT8 *codes, const INT8 *filter, U32 blocks8, U32 T, float f, __fp16 *results)
{
    static const U32 noOffset[1] = {0};
    int32x4_t acc[24];
    tile_products<NV, Halves>(codes, T, noOffset, filter, blocks8, 1, acc);
    for (U32 s = 0; s < T; s++) {
        const float32x4_t a = vmulq_n_f32(vcvtq_f32_s32(acc[2 * s]), f);
        const float32x4_t b = vmulq_n_f32(vcvtq_f32_s32(acc[2 * s + 1]), f);
        vst1q_f16(results + 8 * s, vcombine_f16(vcvt_f16_f32(a), vcvt_f16_f32(b)));
    }
}

template <bool Halves>
Status convolution_winograd_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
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
    if (fdf != DF_HWNCN8C4 || fh != 6 || fw != 6) {
        return NOT_MATCH;
    }
    // The shapes the transform covers: whole channel blocks, a 3x3 stride-1 output of the padded input.
    if (idf != DF_NCHWC8 || odf != DF_NCHWC8 || ic % 8 != 0 || oc % 8 != 0 || fc != ic || fn != oc || on != in ||
        oh == 0 || ow == 0 || static_cast<U64>(oh) + 2 != static_cast<U64>(ih) + p.pad_top + p.pad_bottom ||
        static_cast<U64>(ow) + 2 != static_cast<U64>(iw) + p.pad_left + p.pad_right) {
        return NOT_MATCH;
    }
    const ActivationMode mode = activationDesc.mode;
    if ((idt != DT_I8 && idt != DT_F16) || (odt != DT_I8 && odt != DT_F16) ||
        (mode != AM_None && mode != AM_Relu && mode != AM_Relu6) || (idt == DT_I8 && !(*inputScale > 0))) {
        return NOT_SUPPORTED;
    }
    const Int8WinogradScratch area = int8_winograd_scratch(inputDesc, outputDesc, p);
    U8 *scratch = static_cast<U8 *>(tmp);
    __fp16 *bias16 = reinterpret_cast<__fp16 *>(scratch + area.bias);
    for (U32 c = 0; c < oc; c++) {
        bias16[c] = static_cast<__fp16>(bias_value(biasDesc.dt, bias, c));
    }
    const U32 tileW = (ow + 3) / 4, tileH = (oh + 3) / 4, tiles = tileW * tileH;
    const U32 padW = 4 * tileW - ow, padH = 4 * tileH - oh;
    const size_t ihp = static_cast<size_t>(p.pad_top) + ih + p.pad_bottom + padH;
    const size_t iwp = static_cast<size_t>(p.pad_left) + iw + p.pad_right + padW;
    const size_t e = idt == DT_I8 ? 1 : 2;
    const U32 blocks = ic / 8, outBlocks = oc / 8;
    const size_t outPlane = static_cast<size_t>(oh) * ow * 8;
    U8 *padded = scratch + area.padded;
    I16 *transformed = reinterpret_cast<I16 *>(scratch + area.transformed);
    INT8 *codes = reinterpret_cast<INT8 *>(scratch + area.quantised);
    __fp16 *results = reinterpret_cast<__fp16 *>(scratch + area.results);
    __fp16 *outBase = reinterpret_cast<__fp16 *>(odt == DT_I8 ? static_cast<void *>(scratch + area.staging) : output);
    const INT8 *filterCodes = static_cast<const INT8 *>(filter);
    float16x8_t hi = vdupq_n_f16(0), lo = hi;
    F32 pointScale[36], factor[36];
    for (U32 n = 0; n < in; n++) {
        const U8 *image = static_cast<const U8 *>(input) + static_cast<size_t>(n) * ic * ih * iw * e;
        pad_channel_blocks(image, blocks, ih, iw, ihp, iwp, p.pad_top, p.pad_left, e, padded);
        for (U32 first = 0; first < tiles;) {
            const U32 left = tiles - first;
            const U32 T = left >= 12 ? 12 : (left >= 8 ? 8 : (left >= 4 ? 4 : 1));
            const size_t point = static_cast<size_t>(T) * ic;  // values of one point in the group
            for (U32 b = 0; b < blocks; b++) {
                for (U32 s = 0; s < T; s++) {
                    const U32 t = first + s;
                    const size_t at = (b * ihp + 4 * (t / tileW)) * iwp + 4 * (t % tileW);
                    const size_t to = (static_cast<size_t>(b) * T + s) * 8;
                    if (idt == DT_I8) {
                        winograd_input_transform_int8(
                            reinterpret_cast<const INT8 *>(padded) + at * 8, iwp * 8, transformed + to, point);
                    } else {
                        winograd_input_transform_fp16_guarded<Halves>(reinterpret_cast<const __fp16 *>(padded) + at * 8,
                            iwp * 8, reinterpret_cast<__fp16 *>(transformed) + to, point);
                    }
                }
            }
            for (U32 k = 0; k < 36; k++) {
                if (idt == DT_I8) {
                    quantize_winograd_points_int16(
                        transformed + k * point, point, codes + k * point, pointScale + k, *inputScale);
                } else {
                    quantize_winograd_points_fp16(reinterpret_cast<const __fp16 *>(transformed) + k * point, point,
                        codes + k * point, pointScale + k);
                }
                factor[k] = pointScale[k] == 0 ? 0.0f
                                               : static_cast<F32>((1.0 / static_cast<double>(pointScale[k])) /
                                                     static_cast<double>(filterScale[k]));
            }
            for (U32 ob = 0; ob < outBlocks; ob++) {
                const INT8 *fb = filterCodes + static_cast<size_t>(ob) * 36 * 8 * ic;
                for (U32 k = 0; k < 36; k++) {
                    __fp16 *r = results + static_cast<size_t>(k) * T * 8;
                    if (factor[k] == 0) {
                        memset(r, 0, static_cast<size_t>(T) * 8 * sizeof(__fp16));
                        continue;
                    }
                    const INT8 *q = codes + k * point, *w = fb + static_cast<size_t>(k) * 8 * ic;
                    if (T == 12) {
                        winograd_point_products<3, Halves>(q, w, blocks, T, factor[k], r);
                    } else if (T == 8) {
                        winograd_point_products<2, Halves>(q, w, blocks, T, factor[k], r);
                    } else {
                        winograd_point_products<1, Halves>(q, w, blocks, T, factor[k], r);
                    }
                }
                const float16x8_t b = vld1q_f16(bias16 + 8 * ob);
                __fp16 *out = outBase + (static_cast<size_t>(n) * outBlocks + ob) * outPlane;
                for (U32 s = 0; s < T; s++) {
                    const U32 t = first + s, th = t / tileW, tw = t % tileW;
                    const U32 R = th == tileH - 1 ? 4 - padH : 4, C = tw == tileW - 1 ? 4 - padW : 4;
                    winograd_output_transform_minmax_fp16(results + 8 * s, static_cast<size_t>(T) * 8, b,
                        out + (static_cast<size_t>(4 * th) * ow + 4 * tw) * 8, static_cast<size_t>(ow) * 8, R, C, mode,
                        &hi, &lo);
                }
            }
            first += T;
        }
    }
    if (odt != DT_I8) {
        return SUCCESS;
    }
    __fp16 top[8], bottom[8];
    vst1q_f16(top, hi);
    vst1q_f16(bottom, lo);
    float M = top[0], m = bottom[0];
    for (U32 l = 1; l < 8; l++) {
        M = top[l] > M ? static_cast<float>(top[l]) : M;
        m = bottom[l] < m ? static_cast<float>(bottom[l]) : m;
    }
    float s = 1.0f;  // every value zero: every code 0
    if (!(M == 0 && m == 0)) {
        s = point_scale(M, m, [](float a, float b) { return half_round(a / b); });
        if (std::isinf(s)) {
            s = point_scale(M, m, [](float a, float b) { return a / b; });
        }
    }
    *outputScale = s;
    const size_t total = static_cast<size_t>(on) * oc * oh * ow;
    INT8 *codesOut = static_cast<INT8 *>(output);
    for (size_t i = 0; i < total; i += 8) {
        const float16x8_t v = vld1q_f16(outBase + i);
        vst1_s8(codesOut + i, codes8_clamped(vcvt_f32_f16(vget_low_f16(v)), vcvt_high_f32_f16(v), s));
    }
    return SUCCESS;
}

}  // namespace

#endif
