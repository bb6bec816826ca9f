// ARMv8 fp32 Winograd F(4x4, 3x3) convolution (3x3 filter, stride 1, dilation 1) on DF_NCHWC8 input: every 4x4 block
// of output pixels (a tile) from a 6x6 patch of the padded input through V = B^T d B, 36 channel products against the
// DF_HWNCN8 filter tiles and Y = A^T M A, with bias and the fused activation in the output transform, which also cuts
// the rows and columns that the tiling adds beyond the output.
//
// Register blocking of the products: 8 output lanes x k tiles (k = 12, 8, 4: 2k accumulators; single tiles: 2 per
// pair of channels), tiles walked in batches of 12 while 12 remain, then 8, then 4, then one at a time.

#include <arm_neon.h>

#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32_blocks.h"
#include "arm/convolution_table.h"

using qiv_conv_fp32::FusedActivation;

namespace {

const F32 kZeroBias[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// One row of B^T applied to six patch vectors.
inline void bt6(const float32x4_t d[6], float32x4_t r[6])
{
    r[0] = vfmaq_n_f32(vfmaq_n_f32(d[4], d[0], 4.0f), d[2], -5.0f);
    const float32x4_t a = vfmaq_n_f32(d[4], d[2], -4.0f);  // d4 - 4 d2
    const float32x4_t b = vfmaq_n_f32(d[3], d[1], -4.0f);  // d3 - 4 d1
    r[1] = vaddq_f32(a, b);
    r[2] = vsubq_f32(a, b);
    const float32x4_t c = vsubq_f32(d[4], d[2]);  // d4 - d2
    const float32x4_t e = vsubq_f32(d[3], d[1]);  // d3 - d1
    const float32x4_t e2 = vaddq_f32(e, e);       // 2 d3 - 2 d1
    r[3] = vaddq_f32(c, e2);
    r[4] = vsubq_f32(c, e2);
    r[5] = vfmaq_n_f32(vfmaq_n_f32(d[5], d[1], 4.0f), d[3], -5.0f);
}

// V = B^T d B for four lanes: src[6i + j] the patch, dst[6i + j] the result.
void winograd_input_transform_fp32(F32 *const dst[36], const F32 *const src[36])
{
    float32x4_t t[6][6];
    for (U32 j = 0; j < 6; j++) {
        float32x4_t d[6], r[6];
        for (U32 i = 0; i < 6; i++) {
            d[i] = vld1q_f32(src[6 * i + j]);
        }
        bt6(d, r);
        for (U32 i = 0; i < 6; i++) {
            t[i][j] = r[i];
        }
    }
    for (U32 i = 0; i < 6; i++) {
        float32x4_t r[6];
        bt6(t[i], r);
        for (U32 j = 0; j < 6; j++) {
            vst1q_f32(dst[6 * i + j], r[j]);
        }
    }
}

// One row of A^T applied to six product vectors.
inline void at6(const float32x4_t m[6], float32x4_t r[4])
{
    const float32x4_t s1 = vaddq_f32(m[1], m[2]), s2 = vaddq_f32(m[3], m[4]);
    const float32x4_t d1 = vsubq_f32(m[1], m[2]), d2 = vsubq_f32(m[3], m[4]);
    r[0] = vaddq_f32(m[0], vaddq_f32(s1, s2));
    r[1] = vfmaq_n_f32(d1, d2, 2.0f);
    r[2] = vfmaq_n_f32(s1, s2, 4.0f);
    r[3] = vaddq_f32(vfmaq_n_f32(d1, d2, 8.0f), m[5]);
}

// Y = A^T m A + bias, activated, into the kept rows and columns of the 4x4 block O (O[4r + s]).
Status trans_O_4x4_3x3(const F32 *const Ow[36], F32 *const O[16], const F32 *b, U32 h, U32 w, U32 pad_h_mod_4,
    U32 pad_w_mod_4, U32 lastRow, U32 lastColumn, const FusedActivation &act)
{
    float32x4_t t[4][6];
    for (U32 j = 0; j < 6; j++) {
        float32x4_t m[6], r[4];
        for (U32 i = 0; i < 6; i++) {
            m[i] = vld1q_f32(Ow[6 * i + j]);
        }
        at6(m, r);
        for (U32 i = 0; i < 4; i++) {
            t[i][j] = r[i];
        }
    }
    const U32 rows = (h == lastRow) ? 4 - pad_h_mod_4 : 4;
    const U32 columns = (w == lastColumn) ? 4 - pad_w_mod_4 : 4;
    const float32x4_t bias = vld1q_f32(b);
    for (U32 r = 0; r < rows; r++) {
        float32x4_t y[4];
        at6(t[r], y);
        for (U32 s = 0; s < columns; s++) {
            vst1q_f32(O[4 * r + s], act(vaddq_f32(y[s], bias)));
        }
    }
    return SUCCESS;
}

}  // namespace

Status convolution_winograd_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*biasDesc*/, const F32 *bias, U32 /*tmpBytes*/, void *tmp,
    TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc)
{
    const ArmConvShape shape = read_conv4d_shape(inputDesc, filterDesc, outputDesc, DF_HWNCN8);
    const U32 in = shape.in, ic = shape.ic, ih = shape.ih, iw = shape.iw, fh = shape.fh, fw = shape.fw;
    const U32 oc = shape.oc, oh = shape.oh, ow = shape.ow;
    if (fh != 6 || fw != 6) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (!FusedActivation::supported(activationDesc, qiv_conv_fp32::FUSE_SIGMOID)) {
        return NOT_SUPPORTED;
    }
    if (in == 0) {
        return SUCCESS;
    }
    const FusedActivation act(activationDesc);
    const U32 tile_h = (oh + 3) / 4, tile_w = (ow + 3) / 4, tiles = tile_h * tile_w;
    const U32 pad_h_mod_4 = 4 * tile_h - oh, pad_w_mod_4 = 4 * tile_w - ow;
    const U32 ic8 = ic / 8, oc8 = oc / 8;
    ConvolutionParamSpec p = convParamSpec;
    p.pad_before = p.pad_after = 0;
    p.pad_bottom += pad_h_mod_4;
    p.pad_right += pad_w_mod_4;
    const U32 ih_pad = ih + p.pad_top + p.pad_bottom, iw_pad = iw + p.pad_left + p.pad_right;
    const size_t plane = static_cast<size_t>(ih_pad) * iw_pad * 8;
    F32 *padArea = static_cast<F32 *>(tmp);
    F32 *V = padArea + ic8 * plane;
    F32 *M = V + 36 * 12 * static_cast<size_t>(ic);
    F32 staging[12][36 * 8];
    for (U32 n = 0; n < in; n++) {
        const F32 *padded = pad_input_nchwc8_fp32(n, ic8, 1, ih, iw, p, input, padArea);
        auto batch = [&](auto width, U32 d0) {
            constexpr U32 k = decltype(width)::value;
            // Input stage.
            for (U32 b = 0; b < ic8; b++) {
                for (U32 t = 0; t < k; t++) {
                    const U32 row = (d0 + t) / tile_w, column = (d0 + t) % tile_w;
                    const F32 *origin = padded + b * plane + (static_cast<size_t>(4 * row) * iw_pad + 4 * column) * 8;
                    const F32 *src[36];
                    F32 *dst[36];
                    for (U32 i = 0; i < 6; i++) {
                        for (U32 j = 0; j < 6; j++) {
                            src[6 * i + j] = origin + (static_cast<size_t>(i) * iw_pad + j) * 8;
                            dst[6 * i + j] = staging[t] + (6 * i + j) * 8;
                        }
                    }
                    winograd_input_transform_fp32(dst, src);
                    for (U32 q = 0; q < 36; q++) {
                        src[q] += 4;
                        dst[q] += 4;
                    }
                    winograd_input_transform_fp32(dst, src);
                }
                for (U32 q = 0; q < 36; q++) {
                    F32 *v = V + (static_cast<size_t>(q) * ic + 8 * b) * k;
                    if constexpr (k == 1) {
                        vst1q_f32(v, vld1q_f32(staging[0] + q * 8));
                        vst1q_f32(v + 4, vld1q_f32(staging[0] + q * 8 + 4));
                    } else {
                        for (U32 t = 0; t < k; t += 4) {
                            for (U32 half = 0; half < 2; half++) {
                                float32x4_t cols[4];
                                const U32 o = q * 8 + 4 * half;
                                qiv_conv_fp32::transpose4(
                                    staging[t] + o, staging[t + 1] + o, staging[t + 2] + o, staging[t + 3] + o, cols);
                                for (U32 c = 0; c < 4; c++) {
                                    vst1q_f32(v + (4 * half + c) * k + t, cols[c]);
                                }
                            }
                        }
                    }
                }
            }
            const FusedActivation none(ActivationParamSpec{AM_None, {0, 0, 0, 0}});
            for (U32 ob = 0; ob < oc8; ob++) {
                // Product stage: M[p][t][8] over the ic8 x 8 channels.
                for (U32 q = 0; q < 36; q++) {
                    const F32 *f = filter + (static_cast<size_t>(ob) * 36 + q) * ic * 8;
                    const F32 *v = V + static_cast<size_t>(q) * ic * k;
                    F32 *m = M + static_cast<size_t>(q) * k * 8;
                    if constexpr (k == 1) {
                        qiv_conv_fp32::pixel_product(ic8 * 8, f, v, kZeroBias, none, m);
                    } else {
                        qiv_conv_fp32::tile_product<k>(ic8 * 8, f, v, kZeroBias, none, m);
                    }
                }
                // Output stage.
                for (U32 t = 0; t < k; t++) {
                    const U32 row = (d0 + t) / tile_w, column = (d0 + t) % tile_w;
                    const F32 *Ow[36];
                    F32 *O[16];
                    for (U32 q = 0; q < 36; q++) {
                        Ow[q] = M + (static_cast<size_t>(q) * k + t) * 8;
                    }
                    F32 *block = output + (static_cast<size_t>(n) * oc8 + ob) * oh * ow * 8;
                    for (U32 r = 0; r < 4; r++) {
                        for (U32 s = 0; s < 4; s++) {
                            // Positions past the output are never written (their pointers are not used).
                            const size_t y = 4 * row + r, x = 4 * column + s;
                            O[4 * r + s] = block + ((y < oh && x < ow) ? (y * ow + x) * 8 : 0);
                        }
                    }
                    trans_O_4x4_3x3(
                        Ow, O, bias + 8 * ob, row, column, pad_h_mod_4, pad_w_mod_4, tile_h - 1, tile_w - 1, act);
                    for (U32 q = 0; q < 36; q++) {
                        Ow[q] += 4;
                    }
                    for (U32 q = 0; q < 16; q++) {
                        O[q] += 4;
                    }
                    trans_O_4x4_3x3(
                        Ow, O, bias + 8 * ob + 4, row, column, pad_h_mod_4, pad_w_mod_4, tile_h - 1, tile_w - 1, act);
                }
            }
        };
        U32 d = 0;
        for (; d + 12 <= tiles; d += 12) {
            batch(std::integral_constant<U32, 12>(), d);
        }
        if (tiles - d >= 8) {
            batch(std::integral_constant<U32, 8>(), d);
            d += 8;
        }
        if (tiles - d >= 4) {
            batch(std::integral_constant<U32, 4>(), d);
            d += 4;
        }
        for (; d < tiles; d++) {
            batch(std::integral_constant<U32, 1>(), d);
        }
    }
    return SUCCESS;
}
