// Half-precision Winograd F(4x4, 3x3) convolution on ARMv8.2 cores, little-core (operands loaded as two 64-bit
// halves) and big-core (whole loads) variants with the same operations in the same order; its filter re-layout and
// scratch size; the tile transforms.
//
// Per image: the image zero-padded to whole 4x4 output tiles; tiles in passes of 8, then one of 4, then single
// tiles; per pass every input block's tiles transformed to 36 points (region I: point p, channel c, slot s at
// p·ic·T + c·T + s), then per block of 16 output channels (then the 8-channel tail) the 36 point products over the
// input channels (region O), then the output transforms with bias and activation.
//
// Scratch (fp16 values): the padded image (ic·ih_pad·iw_pad), region I (288·(ic + 8)), region O (288·oc).

#include <cstring>

#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/convolution_fp16_blocks.h"
#include "arm/fp16/depthwise_pointwise_fp16.h"
#include "arm/fp16/winograd_transforms_fp16.h"
#include "arm/convolution_table.h"

using namespace qiv_fp16;

// Convolves with 3x3 filters by working on 6x6 input tiles that each give 4x4 outputs, replacing
// the sliding window by 36 independent point products. An image is padded, its tiles are
// transformed into region I, multiplied with the already transformed filter into region O, and
// transformed back with bias and activation. The three stages share one scratch buffer, reused by
// each pass of tiles and each image, so a pass must finish before the next begins. The size query
// and the kernels use the same acceptance test.
void winograd_input_transform_fp16(F16 *const out[36], const F16 *const in[36])
{
    float16x8_t d[6][6], t[6][6];
    for (U32 k = 0; k < 36; k++) {
        d[k / 6][k % 6] = vld1q_f16(hp(in[k]));
    }
    winograd_column_pass<6>(d, winograd_input_1d, t);
    for (U32 i = 0; i < 6; i++) {
        float16x8_t y[6];
        winograd_input_1d(t[i], y);
        for (U32 j = 0; j < 6; j++) {
            store8(out[6 * i + j], y[j]);
        }
    }
}

// The column pass turns the 6x6 points into 4x6, then the row pass finishes the R rows that lie
// inside the output. Entries of O outside R and C are not dereferenced and may be null.
Status trans_O_4x4_3x3_fp16(const F16 *const Ow[36], F16 *const O[16], const F16 *b, U32 h, U32 w, U32 pad_h_mod_4,
    U32 pad_w_mod_4, U32 lastTileRow, U32 lastTileColumn, ActivationParamSpec activationDesc)
{
    const U32 mode = activationDesc.mode;
    // The mode is checked before the first store, so a refusal leaves the output untouched.
    if (mode > AM_Relu6 && mode != AM_Sigmoid && !activation_known_fp16(activationDesc)) {
        return NOT_SUPPORTED;
    }
    // With 10 output rows there are 3 tile rows and pad_h_mod_4 = 2, so the last tile row writes 4
    // - 2 = 2 rows and the others write 4.
    const U32 R = h == lastTileRow ? 4 - pad_h_mod_4 : 4, C = w == lastTileColumn ? 4 - pad_w_mod_4 : 4;
    float16x8_t m[6][6], t[4][6];
    for (U32 k = 0; k < 36; k++) {
        m[k / 6][k % 6] = vld1q_f16(hp(Ow[k]));
    }
    winograd_column_pass<4>(m, winograd_output_1d, t);
    const float16x8_t bias = vld1q_f16(hp(b));
    const FusedActivationFp16 act{activationDesc};
    for (U32 i = 0; i < R; i++) {
        float16x8_t y[4];
        winograd_output_1d(t[i], y);
        for (U32 j = 0; j < C; j++) {
            float16x8_t v = vaddq_f16(y[j], bias);
            v = mode == AM_Sigmoid ? vector_sigmoid_fp16(v) : act(v);
            store8(O[4 * i + j], v);
        }
    }
    return SUCCESS;
}

namespace {

struct WinogradShape {
    U32 in, ic, ih, iw, oc, oh, ow;
};

// The shapes and activations the kernel computes: channels in whole 8-channel blocks (at least one input block),
// stride 1, dilation at most 1, no time-axis padding, an output of the padded input size minus 2, and an activation
// the engine knows. Anything else is refused before anything is written.
bool winograd_computes(const WinogradShape &s, const ConvolutionParamSpec &p, ActivationParamSpec act)
{
    // The size tests add in 64 bits and put the 2 on the output side, so neither a wrapped sum nor
    // an input smaller than 2 can pass as a match. The batch count is not tested here; winograd
    // handles zero itself.
    return s.ic > 0 && s.ic % 8 == 0 && s.oc % 8 == 0 && p.stride_h == 1 && p.stride_w == 1 && p.dilation_h <= 1 &&
        p.dilation_w <= 1 && p.pad_before == 0 && p.pad_after == 0 &&
        static_cast<U64>(s.oh) + 2 == static_cast<U64>(s.ih) + p.pad_top + p.pad_bottom &&
        static_cast<U64>(s.ow) + 2 == static_cast<U64>(s.iw) + p.pad_left + p.pad_right && s.oh > 0 && s.ow > 0 &&
        activation_known_fp16(act);
}

// dst[8·l + s] = src[s·step + l] for s, l < 8: an 8x8 transpose of half-precision lanes.
inline void transpose8(const F16 *src, U32 step, F16 *dst)
{
    // Three rounds of pairwise interleaving, on 16, 32 and 64 bits. After the second, u[0] holds
    // lane 0 of sources 0 to 3 followed by their lane 4, and u[4] the same for sources 4 to 7; the
    // last round joins those halves into output rows 0 and 4.
    float16x8_t v[8];
    for (U32 s = 0; s < 8; s++) {
        v[s] = vld1q_f16(hp(src + static_cast<size_t>(s) * step));
    }
    float32x4_t u[8];
    for (U32 q = 0; q < 8; q += 4) {
        const float32x4_t t0 = vreinterpretq_f32_f16(vtrn1q_f16(v[q], v[q + 1]));
        const float32x4_t t1 = vreinterpretq_f32_f16(vtrn2q_f16(v[q], v[q + 1]));
        const float32x4_t t2 = vreinterpretq_f32_f16(vtrn1q_f16(v[q + 2], v[q + 3]));
        const float32x4_t t3 = vreinterpretq_f32_f16(vtrn2q_f16(v[q + 2], v[q + 3]));
        u[q] = vtrn1q_f32(t0, t2);      // lanes 0 and 4
        u[q + 1] = vtrn1q_f32(t1, t3);  // lanes 1 and 5
        u[q + 2] = vtrn2q_f32(t0, t2);  // lanes 2 and 6
        u[q + 3] = vtrn2q_f32(t1, t3);  // lanes 3 and 7
    }
    for (U32 l = 0; l < 4; l++) {
        const float64x2_t lo = vreinterpretq_f64_f32(u[l]), hi = vreinterpretq_f64_f32(u[4 + l]);
        vst1q_f16(hp(dst + 8 * l), vreinterpretq_f16_f64(vtrn1q_f64(lo, hi)));
        vst1q_f16(hp(dst + 8 * (l + 4)), vreinterpretq_f16_f64(vtrn2q_f64(lo, hi)));
    }
}

// One point's products for T slots and 16 (W = 16) or 8 output channels: dst[s·W + o] = Σ_c I[c·T + s]·F[c·W + o].
template <bool Halves, U32 T, U32 W>
inline void point_product(const F16 *I, const F16 *F, U32 ic, F16 *dst)
{
    float16x8_t acc0[T], acc1[T];
    for (U32 s = 0; s < T; s++) {
        acc0[s] = acc1[s] = vdupq_n_f16(0);
    }
    tile_product<Halves, T, W>(I, ic, F, acc0, acc1);
    for (U32 s = 0; s < T; s++) {
        store8(dst + s * W, acc0[s]);
        // With W = 8 the slots are 8 values apart, so a second store would land on the next slot,
        // or past the end after the last one.
        if (W == 16) {
            store8(dst + s * W + 8, acc1[s]);
        }
    }
}

// Halves reaches only tile_product, so both variants share the layouts and control flow below.
// Shapes and activation are settled before the scratch or the output is touched.
template <bool Halves>
Status winograd(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, const F16 *bias, void *tmp, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec activationDesc)
{
    const ArmConvShape shape = read_conv4d_shape(inputDesc, filterDesc, outputDesc, DF_HWNCN16);
    const U32 in = shape.in, ic = shape.ic, ih = shape.ih, iw = shape.iw, oc = shape.oc, oh = shape.oh, ow = shape.ow;
    // The filter arrives already transformed, 6x6 points per channel pair, so its height and width
    // read 6 rather than 3.
    if (shape.fh != 6 || shape.fw != 6) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (!winograd_computes({in, ic, ih, iw, oc, oh, ow}, convParamSpec, activationDesc)) {
        return NOT_SUPPORTED;
    }
    if (in == 0) {
        return SUCCESS;
    }
    // For oh = 10: tile_h = 3, pad_h_mod_4 = 2 and ih_pad = 14. Tiles start at rows 0, 4 and 8 and
    // read 6 rows, so neighbours overlap by 2 and the last ends exactly at row 14.
    const U32 ic8 = ic / 8, tile_h = (oh + 3) / 4, tile_w = (ow + 3) / 4, tiles = tile_h * tile_w;
    const U32 pad_h_mod_4 = 4 * tile_h - oh, pad_w_mod_4 = 4 * tile_w - ow;
    const U32 ih_pad = 4 * tile_h + 2, iw_pad = 4 * tile_w + 2;
    ConvolutionParamSpec copy = convParamSpec;
    // The accepted shapes have ih plus padding equal to oh + 2, so the extra bottom rows bring the
    // padded height to exactly 4 * tile_h + 2; the width works the same way.
    copy.pad_bottom += pad_h_mod_4;
    copy.pad_right += pad_w_mod_4;
    F16 *padded = static_cast<F16 *>(tmp);
    // The regions lie end to end. A pass of 8 tiles needs 36 * 8 * ic values in region I, within
    // its 288 * (ic + 8), and smaller passes need less.
    F16 *I = padded + static_cast<size_t>(ic8) * ih_pad * iw_pad * 8;
    F16 *O = I + 288 * (static_cast<size_t>(ic) + 8);
    const size_t plane = static_cast<size_t>(oh) * ow * 8;
    const U32 full = oc / 16;
    for (U32 n = 0; n < in; n++) {
        const F16 *base = reinterpret_cast<const F16 *>(pad_input_nchwc8_fp16(
            n, ic8, 1, ih, iw, copy, reinterpret_cast<const __fp16 *>(input), reinterpret_cast<__fp16 *>(padded)));
        F16 *image = output + static_cast<size_t>(n) * (oc / 8) * plane;
        // Tc carries the tile count in its type, which makes T a compile-time constant for the
        // array size and the point_product templates.
        auto pass = [&](U32 t0, auto Tc) {
            constexpr U32 T = decltype(Tc)::value;
            // Input stage: every block's tiles to 36 points, interleaved into region I.
            F16 V[T * 288];
            for (U32 b = 0; b < ic8; b++) {
                for (U32 s = 0; s < T; s++) {
                    // Tiles are numbered row by row, and a pass may run across the end of a tile
                    // row: with tile_w = 3, tile 5 is h = 1, w = 2.
                    const U32 h = (t0 + s) / tile_w, w = (t0 + s) % tile_w;
                    const F16 *tile = base + (static_cast<size_t>(b) * ih_pad * iw_pad + 4 * h * iw_pad + 4 * w) * 8;
                    const F16 *src[36];
                    F16 *dst[36];
                    for (U32 r = 0; r < 6; r++) {
                        for (U32 q = 0; q < 6; q++) {
                            src[6 * r + q] = tile + (static_cast<size_t>(r) * iw_pad + q) * 8;
                        }
                    }
                    for (U32 pt = 0; pt < 36; pt++) {
                        // In V a slot takes 36 * 8 = 288 values, its points following one another
                        // with 8 channel lanes each.
                        dst[pt] = V + s * 288 + pt * 8;
                    }
                    winograd_input_transform_fp16(dst, src);
                }
                for (U32 pt = 0; pt < 36; pt++) {
                    // The interleaving puts the T slots of one channel side by side, the order in
                    // which point_product reads them. For T = 8 this is an 8x8 transpose of
                    // vectors 288 apart; smaller passes move the values singly.
                    F16 *row = I + (static_cast<size_t>(pt) * ic + 8 * b) * T;
                    if (T == 8) {
                        transpose8(V + pt * 8, 288, row);
                        continue;
                    }
                    for (U32 l = 0; l < 8; l++) {
                        for (U32 s = 0; s < T; s++) {
                            row[l * T + s] = V[s * 288 + pt * 8 + l];
                        }
                    }
                }
            }
            // Product stage and output transforms, block by block.
            auto block = [&](U32 W, const F16 *F, F16 *Ob, U32 outBlock, const F16 *b) {
                // All 36 points are multiplied before any output transform, because one output
                // tile needs every point of its slot.
                for (U32 pt = 0; pt < 36; pt++) {
                    const F16 *Ip = I + static_cast<size_t>(pt) * ic * T;
                    const F16 *Fp = F + static_cast<size_t>(pt) * ic * W;
                    F16 *dst = Ob + static_cast<size_t>(pt) * W * T;
                    // W is a runtime argument here but a template argument of point_product, hence
                    // the two calls.
                    if (W == 16) {
                        point_product<Halves, T, 16>(Ip, Fp, ic, dst);
                    } else {
                        point_product<Halves, T, 8>(Ip, Fp, ic, dst);
                    }
                }
                for (U32 s = 0; s < T; s++) {
                    const U32 h = (t0 + s) / tile_w, w = (t0 + s) % tile_w;
                    // A 16-channel block holds two 8-channel output blocks. The second half sits 8
                    // values further within the slot and goes one plane further in the image.
                    for (U32 half = 0; half < W / 8; half++) {
                        const F16 *Ow[36];
                        F16 *Out[16];
                        for (U32 pt = 0; pt < 36; pt++) {
                            // With T = 8 and W = 16, point 2, slot 3, half 1 starts at 2 * 128 + 3
                            // * 16 + 8 = 312.
                            Ow[pt] = Ob + static_cast<size_t>(pt) * W * T + s * W + 8 * half;
                        }
                        F16 *o = image + (outBlock + half) * plane;
                        for (U32 i = 0; i < 4; i++) {
                            for (U32 k = 0; k < 4; k++) {
                                // Positions beyond the output get a null pointer. They must be the
                                // same ones that trans_O_4x4_3x3_fp16 skips through pad_h_mod_4
                                // and pad_w_mod_4: with oh = 10 and h = 2, rows 8 and 9 are
                                // inside, 10 and 11 null.
                                const bool inside = 4 * h + i < oh && 4 * w + k < ow;
                                Out[4 * i + k] =
                                    inside ? o + ((static_cast<size_t>(4 * h + i)) * ow + 4 * w + k) * 8 : nullptr;
                            }
                        }
                        Status status = trans_O_4x4_3x3_fp16(Ow, Out, b + 8 * half, h, w, pad_h_mod_4, pad_w_mod_4,
                            tile_h - 1, tile_w - 1, activationDesc);
                        // winograd_computes has already required a known activation, so a failure
                        // at this point is treated as fatal instead of being returned.
                        if (status != SUCCESS) {
                            fatal_status_failed(status, __FILE__, __LINE__,
                                half == 0 ? "trans_O_4x4_3x3(Ow_0, O_0, b_0, h, w, pad_h_mod_4, pad_w_mod_4, "
                                            "tile_h - 1, tile_w - 1, activationDesc)"
                                          : "trans_O_4x4_3x3(Ow_1, O_1, b_1, h, w, pad_h_mod_4, pad_w_mod_4, "
                                            "tile_h - 1, tile_w - 1, activationDesc)");
                        }
                    }
                }
            };
            // A block of 16 output channels owns 36 * 16 = 576 filter values per input channel and
            // 576 * T values of region O.
            for (U32 j = 0; j < full; j++) {
                block(16, filter + static_cast<size_t>(j) * 576 * ic, O + static_cast<size_t>(j) * 576 * T, 2 * j,
                    bias + 16 * j);
            }
            // With oc = 24, full is 1, so the tail starts after one 16-channel block in the filter
            // and region O, writes output block 2 and reads the biases from 16 on.
            if (oc % 16 == 8) {
                block(8, filter + static_cast<size_t>(full) * 576 * ic, O + static_cast<size_t>(full) * 576 * T,
                    oc / 8 - 1, bias + oc - 8);
            }
        };
        U32 t0 = 0;
        for (; t0 + 8 <= tiles; t0 += 8) {
            pass(t0, std::integral_constant<U32, 8>());
        }
        // Fewer than 8 tiles remain, so one pass of 4 is enough: 23 tiles run as 8, 8, 4, 1, 1, 1.
        if (t0 + 4 <= tiles) {
            pass(t0, std::integral_constant<U32, 4>());
            t0 += 4;
        }
        for (; t0 < tiles; t0++) {
            pass(t0, std::integral_constant<U32, 1>());
        }
    }
    return SUCCESS;
}

}  // namespace

// The unnamed bias descriptor and scratch byte count are not read, so tmp must already have the
// size that convolution_winograd_tmp_bytes_fp16 reports.
Status convolution_winograd_A55_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc, const F16 *bias, U32, void *tmp, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec activationDesc)
{
    return winograd<true>(
        inputDesc, input, filterDesc, filter, convParamSpec, bias, tmp, outputDesc, output, activationDesc);
}

Status convolution_winograd_A76_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc, const F16 *bias, U32, void *tmp, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec activationDesc)
{
    return winograd<false>(
        inputDesc, input, filterDesc, filter, convParamSpec, bias, tmp, outputDesc, output, activationDesc);
}

Status convolution_winograd_tmp_bytes_fp16(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, ActivationParamSpec activationDesc, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    // Using the kernels' own test means a shape they would refuse gets no size; *bytes is then
    // left unwritten.
    if (!winograd_computes({in, ic, ih, iw, oc, oh, ow}, convParamSpec, activationDesc)) {
        return NOT_SUPPORTED;
    }
    const U64 tile_h = (oh + 3) / 4, tile_w = (ow + 3) / 4;
    // For ic = 8, oc = 16 and an 8x8 output the padded image is 10x10: 800 + 4608 + 4608 = 10016
    // values, so 20064 bytes with the extra 32.
    const U64 values = static_cast<U64>(ic) * (4 * tile_h + 2) * (4 * tile_w + 2) + 288ull * (ic + 8) + 288ull * oc;
    const U64 size = 2 * values + 32;
    // The result is returned in 32 bits, so a larger size is refused rather than truncated.
    if (size > 0xFFFFFFFFull) {
        return NOT_SUPPORTED;
    }
    *bytes = static_cast<U32>(size);
    return SUCCESS;
}
