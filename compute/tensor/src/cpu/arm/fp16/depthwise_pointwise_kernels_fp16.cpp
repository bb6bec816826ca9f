// Half-precision depthwise convolution with an optional pointwise (1x1) part, DF_NCHWC8 input and output, in the
// little-core (operands loaded as two 64-bit halves) and big-core (whole 128-bit loads) variants, which compute the
// same operations in the same order:
// - direct: each 8-channel block zero-padded into the scratch, any filter size, stride and dilation;
// - 3x3 stride 1 pad 1: no padded copy, border taps left out, interior columns four at a time from registers;
// - no padding: every window clipped to the input, any filter size, stride and dilation, the depthwise activation
//   through activation_fp16.
// Every sum starts at its bias and adds one fused step per tap (per input channel for the pointwise part).

#include <cstring>

#include "arm/fp16/depthwise_pointwise_fp16.h"
#include "arm/convolution_table.h"

using namespace qiv_fp16;

namespace {

// For each image, a kernel turns every 8-channel input block into activated depthwise results,
// which go straight to the output when pwFilter is null and into the scratch otherwise. The
// pointwise product starts only after all blocks of the image are done, because each of its sums
// reads every input channel. The scratch in tmp is overwritten for each image, so calls that run
// at the same time need separate buffers. The macro at the end wraps each template twice, once per
// load width, behind one common signature.
struct DwShape {
    U32 in, ic, ih, iw, fh, fw, oc, oh, ow;
};

// The output channel count comes from the output descriptor, not from the pointwise filter.
// pwFilterDesc is examined only when pwFilter is non-null, so its contents do not matter in a
// depthwise-only call.
DwShape dw_shape(
    TensorDesc inputDesc, TensorDesc dwFilterDesc, TensorDesc pwFilterDesc, const F16 *pwFilter, TensorDesc outputDesc)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (fdf != DF_NCHWC8 || (pwFilter != nullptr && pwFilterDesc.df != DF_NHWCN16)) {
        CHECK_STATUS(NOT_MATCH);
    }
    return {in, ic, ih, iw, fh, fw, oc, oh, ow};
}

// The pixel q of the tile (s, t) that holds it: calls f(q, s, t, j) for every pixel in tile order.
template <typename F>
void for_each_pixel(U32 P, F f)
{
    // With P = 13 the tiles are (0, 8), (8, 4) and (12, 1), so pixel 9 arrives as s = 8, t = 4, j
    // = 1. Pixels still come in ascending order.
    for_each_tile(P, [&](U32 s, U32 t) {
        for (U32 j = 0; j < t; j++) {
            f(s + j, s, t, j);
        }
    });
}

template <bool Halves>
Status dwpw_direct(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,
    TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec p, const F16 *dwBias, const F16 *pwBias,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec dwAct, ActivationParamSpec pwAct)
{
    const DwShape d = dw_shape(inputDesc, dwFilterDesc, pwFilterDesc, pwFilter, outputDesc);
    if (d.in == 0) {
        return SUCCESS;
    }
    // The channel count must be a multiple of 8, which the dispatcher checks beforehand; the
    // division would drop a partial block.
    const U32 C = d.ic / 8, IC = 8 * C, P = d.oh * d.ow;
    const U32 Hp = p.pad_top + d.ih + p.pad_bottom, Wp = p.pad_left + d.iw + p.pad_right;
    const size_t blockPadded = static_cast<size_t>(Hp) * Wp * 8;
    F16 *padded = static_cast<F16 *>(tmp);
    // The padded copy is rebuilt at the start of tmp for every block, while the tiles begin after
    // room for C padded blocks. With a pointwise part, tmp must therefore hold blockPadded * C +
    // IC * P values.
    F16 *tiles = padded + blockPadded * C;
    const FusedActivationFp16 dwA{dwAct}, pwA{pwAct};
    for (U32 n = 0; n < d.in; n++) {
        for (U32 c = 0; c < C; c++) {
            // The block zero-padded: pt rows, then each row between pl and pr zeros, then pb rows.
            const F16 *src = input + (static_cast<size_t>(n) * C + c) * d.ih * d.iw * 8;
            F16 *dst = padded;
            std::memset(dst, 0, static_cast<size_t>(p.pad_top) * Wp * 8 * sizeof(F16));
            dst += static_cast<size_t>(p.pad_top) * Wp * 8;
            for (U32 y = 0; y < d.ih; y++) {
                std::memset(dst, 0, static_cast<size_t>(p.pad_left) * 8 * sizeof(F16));
                std::memcpy(dst + p.pad_left * 8, src + static_cast<size_t>(y) * d.iw * 8, d.iw * 8 * sizeof(F16));
                std::memset(dst + (p.pad_left + d.iw) * 8, 0, static_cast<size_t>(p.pad_right) * 8 * sizeof(F16));
                dst += static_cast<size_t>(Wp) * 8;
            }
            std::memset(dst, 0, static_cast<size_t>(p.pad_bottom) * Wp * 8 * sizeof(F16));
            const float16x8_t bias = load8<Halves>(dwBias + 8 * c);
            const F16 *w = dwFilter + static_cast<size_t>(c) * d.fh * d.fw * 8;
            for_each_pixel(P, [&](U32 q, U32 s, U32 t, U32 j) {
                const U32 y = q / d.ow, x = q % d.ow;
                // The copy's origin is the padded corner, so no padding is subtracted here. For iw
                // = 5 with one column of padding on each side, Wp is 7 and stride 2 gives ow = 3;
                // pixel q = 4 is then y = 1, x = 1 and starts at pixel 1 * 2 * 7 + 1 * 2 = 16 of
                // the copy.
                const F16 *base =
                    padded + (static_cast<size_t>(y) * p.stride_h * Wp + static_cast<size_t>(x) * p.stride_w) * 8;
                float16x8_t acc = bias;
                // No tap is bounds-checked: those over the border read the zeros written above.
                // This holds only while the dilated window stays inside Hp by Wp, so oh and ow
                // must agree with the strides, paddings and dilations.
                for (U32 kh = 0; kh < d.fh; kh++) {
                    const F16 *row = base + static_cast<size_t>(kh) * p.dilation_h * Wp * 8;
                    for (U32 kw = 0; kw < d.fw; kw++) {
                        acc = vfmaq_f16(acc, load8<Halves>(row + static_cast<size_t>(kw) * p.dilation_w * 8),
                            load8<Halves>(w + (kh * d.fw + kw) * 8));
                    }
                }
                // The activation is applied before the value is stored, so the pointwise product
                // works on activated depthwise results.
                acc = dwA(acc);
                if (pwFilter == nullptr) {
                    store8(output + ((static_cast<size_t>(n) * C + c) * P + q) * 8, acc);
                } else {
                    store_to_tile(tiles, IC, s, t, j, c, acc);
                }
            });
        }
        if (pwFilter != nullptr) {
            pointwise_image<Halves>(
                tiles, IC, pwFilter, pwBias, d.oc, P, output + static_cast<size_t>(n) * (d.oc / 8) * P * 8, pwA);
        }
    }
    return SUCCESS;
}

// Depthwise sums of one 8-channel block for the 3x3 stride-1 pad-1 shape. Tap order: filter column outer, row inner;
// taps outside the input are left out.
template <bool Halves>
struct Depthwise3x3 {
    const F16 *src;  // the block of the image
    U32 ih, iw;
    // w[row][column] holds one tap's weights for the eight channels, with w[1][1] over the
    // output's own position. The bias likewise has one lane per channel.
    float16x8_t w[3][3], bias;
    FusedActivationFp16 act;

    float16x8_t at(I32 y, I32 x) const
    {
        return load8<Halves>(src + (static_cast<size_t>(y) * iw + x) * 8);
    }

    // Output (y, x), any position: the filter columns whose input column lies inside, and in each the rows inside.
    float16x8_t pixel(U32 y, U32 x) const
    {
        const bool top = y >= 1, bottom = y + 1 < ih;
        // The range of filter columns shrinks at the left and right edges. With iw = 5, x = 0 uses
        // columns 1 to 2 and x = 4 uses 0 to 1; with iw = 1 only the centre column remains.
        const U32 kx0 = x == 0 ? 1 : 0, kx1 = x + 1 < iw ? 2 : 1;
        const F16 *centre = src + (static_cast<size_t>(y) * iw + x) * 8;
        const size_t rowStep = static_cast<size_t>(iw) * 8;
        float16x8_t acc = bias;
        for (U32 kx = kx0; kx <= kx1; kx++) {
            // The cast to signed matters: for kx = 0 the offset must be -8 values, whereas
            // unsigned arithmetic would wrap to a huge forward offset.
            const F16 *column = centre + (static_cast<I32>(kx) - 1) * 8;
            if (top) {
                acc = vfmaq_f16(acc, load8<Halves>(column - rowStep), w[0][kx]);
            }
            acc = vfmaq_f16(acc, load8<Halves>(column), w[1][kx]);
            if (bottom) {
                acc = vfmaq_f16(acc, load8<Halves>(column + rowStep), w[2][kx]);
            }
        }
        return act(acc);
    }

    // Computes columns x0 to x1 - 1 of row y, four at a time; a remainder of fewer than four is
    // not computed. Each group reads one column beyond both of its ends, so x0 must be at least 1
    // and x1 at most iw - 1. Top and Bottom may be true only when the row above or below exists;
    // as template constants they keep these tests out of the loop.
    template <bool Top, bool Bottom, typename Act>
    __attribute__((always_inline)) inline void row_groups(U32 y, U32 x0, U32 x1, F16 *dst, Act activate) const
    {
        const float16x8_t w00 = w[0][0], w01 = w[0][1], w02 = w[0][2], w10 = w[1][0], w11 = w[1][1], w12 = w[1][2];
        const float16x8_t w20 = w[2][0], w21 = w[2][1], w22 = w[2][2], b = bias;
        // The row pointers start one column left of x0, so u0, m0 and d0 are the left neighbours
        // of the group's first output.
        const size_t start = (static_cast<size_t>(x0) - 1) * 8;
        // Without a row above, r0 falls back to the current row and is not read, so no pointer
        // before the block is formed. r2 does the same at the bottom.
        const F16 *r0 = src + (static_cast<size_t>(y) - (Top ? 1 : 0)) * iw * 8 + start;
        const F16 *r1 = src + static_cast<size_t>(y) * iw * 8 + start;
        const F16 *r2 = src + (static_cast<size_t>(y) + (Bottom ? 1 : 0)) * iw * 8 + start;
        F16 *o = dst + static_cast<size_t>(x0) * 8;
        // Four outputs need six input columns, but the pointers advance by four pixels (32
        // values), so the last two columns are loaded again as the first two of the next group.
        for (U32 x = x0; x + 4 <= x1; x += 4, r0 += 32, r1 += 32, r2 += 32, o += 32) {
            float16x8_t u0, u1, u2, u3, u4, u5, d0, d1, d2, d3, d4, d5;
            if (Top) {
                u0 = load8<Halves>(r0), u1 = load8<Halves>(r0 + 8), u2 = load8<Halves>(r0 + 16);
                u3 = load8<Halves>(r0 + 24), u4 = load8<Halves>(r0 + 32), u5 = load8<Halves>(r0 + 40);
            }
            const float16x8_t m0 = load8<Halves>(r1), m1 = load8<Halves>(r1 + 8), m2 = load8<Halves>(r1 + 16);
            const float16x8_t m3 = load8<Halves>(r1 + 24), m4 = load8<Halves>(r1 + 32), m5 = load8<Halves>(r1 + 40);
            if (Bottom) {
                d0 = load8<Halves>(r2), d1 = load8<Halves>(r2 + 8), d2 = load8<Halves>(r2 + 16);
                d3 = load8<Halves>(r2 + 24), d4 = load8<Halves>(r2 + 32), d5 = load8<Halves>(r2 + 40);
            }
            float16x8_t a0, a1, a2, a3;
            // Filter column kx outer, row inner: one column of taps over the four outputs; the first tap adds to the
            // bias.
            if (Top) {
                // The additions follow the order used in pixel(). Every fused step rounds, so a
                // different order here could make a column's low bits depend on which path
                // computed it.
                a0 = vfmaq_f16(b, u0, w00), a1 = vfmaq_f16(b, u1, w00), a2 = vfmaq_f16(b, u2, w00);
                a3 = vfmaq_f16(b, u3, w00);
                a0 = vfmaq_f16(a0, m0, w10), a1 = vfmaq_f16(a1, m1, w10), a2 = vfmaq_f16(a2, m2, w10);
                a3 = vfmaq_f16(a3, m3, w10);
            } else {
                a0 = vfmaq_f16(b, m0, w10), a1 = vfmaq_f16(b, m1, w10), a2 = vfmaq_f16(b, m2, w10);
                a3 = vfmaq_f16(b, m3, w10);
            }
// Adds one tap to all four outputs. The four inputs are neighbouring columns, shifted by the
// filter column: 0 to 3 for column 0, 1 to 4 for column 1, 2 to 5 for column 2. Output a2, whose
// own pixel is m3, thus takes m2, m3 and m4 from the middle row.
#define QIV_DW3_TAP(cond, v0, v1, v2, v3, wt)                                                                          \
    if (cond) {                                                                                                        \
        a0 = vfmaq_f16(a0, v0, wt), a1 = vfmaq_f16(a1, v1, wt), a2 = vfmaq_f16(a2, v2, wt),                            \
        a3 = vfmaq_f16(a3, v3, wt);                                                                                    \
    }
            QIV_DW3_TAP(Bottom, d0, d1, d2, d3, w20)
            QIV_DW3_TAP(Top, u1, u2, u3, u4, w01)
            QIV_DW3_TAP(true, m1, m2, m3, m4, w11)
            QIV_DW3_TAP(Bottom, d1, d2, d3, d4, w21)
            QIV_DW3_TAP(Top, u2, u3, u4, u5, w02)
            QIV_DW3_TAP(true, m2, m3, m4, m5, w12)
            QIV_DW3_TAP(Bottom, d2, d3, d4, d5, w22)
#undef QIV_DW3_TAP
            store8(o, activate(a0));
            store8(o + 8, activate(a1));
            store8(o + 16, activate(a2));
            store8(o + 24, activate(a3));
        }
    }

    // Every row of the block into dst (iw columns a row): columns 1 … iw - 2 (both neighbours inside) in groups of
    // 4, the last group moved left to end at column iw - 2 (its columns computed again, to the same values);
    // columns 0 and iw - 1 by the bounds-checked path, and all columns of rows too narrow for a group.
    template <typename Act>
    void rows_with(F16 *dst, Act activate) const
    {
        for (U32 y = 0; y < ih; y++) {
            F16 *row = dst + static_cast<size_t>(y) * iw * 8;
            const bool top = y >= 1, bottom = y + 1 < ih;
            // Turns the row's position into template arguments. A block of height 1 has neither
            // neighbour and takes the last branch, where only the middle filter row contributes.
            auto run = [&](U32 x0, U32 x1) {
                if (top && bottom) {
                    row_groups<true, true>(y, x0, x1, row, activate);
                } else if (top) {
                    row_groups<true, false>(y, x0, x1, row, activate);
                } else if (bottom) {
                    row_groups<false, true>(y, x0, x1, row, activate);
                } else {
                    row_groups<false, false>(y, x0, x1, row, activate);
                }
            };
            U32 done = 1;
            if (iw >= 6) {
                // For iw = 12, done becomes 1 + 10 / 4 * 4 = 9, so the first run covers columns 1
                // to 8, the second covers 7 to 10, and column 11 is left to pixel(). For iw = 6,
                // done is 5 at once and no second run is needed.
                done = 1 + (iw - 2) / 4 * 4;
                run(1, done);
                if (done < iw - 1) {
                    run(iw - 5, iw - 1);
                    done = iw - 1;
                }
            }
            if (iw > 0) {
                store8(row, pixel(y, 0));
            }
            // When iw is below 6, done is still 1 and this loop computes every column after the
            // first; otherwise it computes just the last one.
            for (U32 x = done; x < iw; x++) {
                store8(row + static_cast<size_t>(x) * 8, pixel(y, x));
            }
        }
    }

    void rows(F16 *dst) const
    {
        // The mode is chosen once per block, so the grouped loop carries no switch for the common
        // modes. Edge columns still go through act in pixel(), so each lambda must compute exactly
        // what FusedActivationFp16 does for its mode, or edges and interior would differ.
        switch (act.spec.mode) {
            case AM_None: rows_with(dst, [](float16x8_t v) { return v; }); break;
            case AM_Relu: rows_with(dst, [](float16x8_t v) { return vmaxq_f16(v, vdupq_n_f16(0)); }); break;
            case AM_Relu6:
                rows_with(dst, [](float16x8_t v) { return vminq_f16(vmaxq_f16(v, vdupq_n_f16(0)), vdupq_n_f16(6)); });
                break;
            default: rows_with(dst, act); break;
        }
    }
};

// The convolution parameters are unnamed because stride, padding and dilation are fixed at 1 here.
// The caller must choose this kernel for that shape only: rows() writes ih * iw pixels per block
// while blocks lie P = oh * ow pixels apart, so the two sizes have to be equal.
template <bool Halves>
Status dwpw_3x3s1p1(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,
    TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec, const F16 *dwBias, const F16 *pwBias, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec dwAct, ActivationParamSpec pwAct)
{
    const DwShape d = dw_shape(inputDesc, dwFilterDesc, pwFilterDesc, pwFilter, outputDesc);
    if (d.in == 0) {
        return SUCCESS;
    }
    const U32 C = d.ic / 8, IC = 8 * C, P = d.oh * d.ow;
    F16 *D = static_cast<F16 *>(tmp);
    // D takes the depthwise results of a whole image in blocks of eight channels, and T behind it
    // holds a single tile of at most 8 * IC values. Both are used only with a pointwise part.
    F16 *T = D + static_cast<size_t>(IC) * P;
    const FusedActivationFp16 pwA{pwAct};
    for (U32 n = 0; n < d.in; n++) {
        for (U32 c = 0; c < C; c++) {
            Depthwise3x3<Halves> k;
            k.src = input + (static_cast<size_t>(n) * C + c) * d.ih * d.iw * 8;
            k.ih = d.ih;
            k.iw = d.iw;
            k.bias = load8<Halves>(dwBias + 8 * c);
            k.act = FusedActivationFp16{dwAct};
            for (U32 t = 0; t < 9; t++) {
                // The nine taps are stored row by row, so t = 5 goes to w[1][2], the right
                // neighbour in the middle row.
                k.w[t / 3][t % 3] = load8<Halves>(dwFilter + (static_cast<size_t>(c) * d.fh * d.fw + t) * 8);
            }
            // Without a pointwise part the depthwise results go straight to the output.
            F16 *block = (pwFilter == nullptr ? output + static_cast<size_t>(n) * C * P * 8 : D) +
                static_cast<size_t>(c) * P * 8;
            k.rows(block);
        }
        if (pwFilter == nullptr) {
            continue;
        }
        F16 *out = output + static_cast<size_t>(n) * (d.oc / 8) * P * 8;
        for_each_tile(P, [&](U32 s, U32 t) {
            for (U32 k = 0; k < IC; k++) {
                // Regroups the tile from eight channels per pixel to t pixels per channel, the
                // order pointwise_tile loads. For s = 8, t = 4 and k = 10, the source is lane 2 of
                // block 1 from pixel 8 on, read every eighth value into T[40] to T[43].
                const F16 *src = D + (static_cast<size_t>(k / 8) * P + s) * 8 + k % 8;
                for (U32 j = 0; j < t; j++) {
                    T[k * t + j] = src[8 * j];
                }
            }
            // T is overwritten by the next tile, so the product has to run before the loop moves
            // on. The branches turn t into the constant tile width that the template needs.
            if (t == 8) {
                pointwise_tile<Halves, 8>(T, IC, pwFilter, pwBias, d.oc, P, s, out, pwA);
            } else if (t == 4) {
                pointwise_tile<Halves, 4>(T, IC, pwFilter, pwBias, d.oc, P, s, out, pwA);
            } else {
                pointwise_tile<Halves, 1>(T, IC, pwFilter, pwBias, d.oc, P, s, out, pwA);
            }
        });
    }
    return SUCCESS;
}

// No padded copy is made, so tmp holds only the IC * P tile values, and only when there is a
// pointwise part. The price is a bounds test for each tap.
template <bool Halves>
Status dwpw_no_padding(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,
    TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec p, const F16 *dwBias, const F16 *pwBias,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec dwAct, ActivationParamSpec pwAct)
{
    const DwShape d = dw_shape(inputDesc, dwFilterDesc, pwFilterDesc, pwFilter, outputDesc);
    if (d.in == 0) {
        return SUCCESS;
    }
    const U32 C = d.ic / 8, IC = 8 * C, P = d.oh * d.ow;
    F16 *tiles = static_cast<F16 *>(tmp);
    const FusedActivationFp16 pwA{pwAct};
    const I32 dh = static_cast<I32>(p.dilation_h), dw = static_cast<I32>(p.dilation_w);
    for (U32 n = 0; n < d.in; n++) {
        for (U32 c = 0; c < C; c++) {
            const F16 *src = input + (static_cast<size_t>(n) * C + c) * d.ih * d.iw * 8;
            const F16 *w = dwFilter + static_cast<size_t>(c) * d.fh * d.fw * 8;
            const float16x8_t bias = load8<Halves>(dwBias + 8 * c);
            for_each_pixel(P, [&](U32 q, U32 s, U32 t, U32 j) {
                // Window origins are signed because they can lie before the input. With pad_top =
                // 1, the first output row starts at iy0 = -1: tap row 0 is skipped, and with
                // dilation 1 tap row 1 reads input row 0.
                const I32 iy0 = static_cast<I32>((q / d.ow) * p.stride_h) - static_cast<I32>(p.pad_top);
                const I32 ix0 = static_cast<I32>((q % d.ow) * p.stride_w) - static_cast<I32>(p.pad_left);
                float16x8_t acc = bias;
                for (I32 kh = 0; kh < static_cast<I32>(d.fh); kh++) {
                    const I32 iy = iy0 + kh * dh;
                    // Leaving out a whole filter row outside the input has the effect of zero
                    // padding, and no address outside the block is read.
                    if (iy < 0 || iy >= static_cast<I32>(d.ih)) {
                        continue;
                    }
                    for (I32 kw = 0; kw < static_cast<I32>(d.fw); kw++) {
                        const I32 ix = ix0 + kw * dw;
                        if (ix >= 0 && ix < static_cast<I32>(d.iw)) {
                            acc = vfmaq_f16(acc, load8<Halves>(w + (kh * d.fw + kw) * 8),
                                load8<Halves>(src + (static_cast<size_t>(iy) * d.iw + ix) * 8));
                        }
                    }
                }
                // activation_fp16 works on arrays, so the eight lanes pass through memory and are
                // activated in place before they are stored or spread over the tile.
                F16 buffer[8];
                store8(buffer, acc);
                CHECK_STATUS(activation_fp16(buffer, 8, dwAct, buffer));
                if (pwFilter == nullptr) {
                    std::memcpy(output + ((static_cast<size_t>(n) * C + c) * P + q) * 8, buffer, sizeof(buffer));
                } else {
                    store_to_tile(tiles, IC, s, t, j, c, vld1q_f16(hp(buffer)));
                }
            });
        }
        if (pwFilter != nullptr) {
            pointwise_image<Halves>(
                tiles, IC, pwFilter, pwBias, d.oc, P, output + static_cast<size_t>(n) * (d.oc / 8) * P * 8, pwA);
        }
    }
    return SUCCESS;
}

}  // namespace

// The unnamed parameters are the two bias descriptors and the scratch size. The implementations do
// not receive them, so the caller must ensure that dwBias holds ic values, that pwBias holds oc
// values when there is a pointwise part, and that tmp is large enough. Keeping them in the
// signature lets the dispatcher call any of these kernels through one pointer type.
#define QIV_DWPW_FP16_KERNEL(name, impl, halves)                                                                       \
    Status name(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,                  \
        TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, TensorDesc,                  \
        const F16 *dwBias, TensorDesc, const F16 *pwBias, U32, void *tmp, TensorDesc outputDesc, F16 *output,          \
        ActivationParamSpec dwAct, ActivationParamSpec pwAct)                                                          \
    {                                                                                                                  \
        return impl<halves>(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter, convParamSpec, dwBias,   \
            pwBias, tmp, outputDesc, output, dwAct, pwAct);                                                            \
    }

// The last argument is Halves: true for the A55 functions and false for the A76 ones. A new
// variant needs only another line here, provided its template takes the same arguments.
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_A55, dwpw_direct, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_A76, dwpw_direct, false)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_3x3s1p1_A55, dwpw_3x3s1p1, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_3x3s1p1_A76, dwpw_3x3s1p1, false)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_no_padding_A55, dwpw_no_padding, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_no_padding_A76, dwpw_no_padding, false)
