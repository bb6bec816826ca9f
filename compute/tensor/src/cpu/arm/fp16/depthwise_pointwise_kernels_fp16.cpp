// Half-precision depthwise convolution with an optional pointwise (1x1) part, DF_NCHWC8 input and output, in the
// little-core (operands loaded as two 64-bit halves) and big-core (whole 128-bit loads) variants, which compute the
// same operations in the same order:
// - direct: each 8-channel block zero-padded into the scratch, any filter size, stride and dilation;
// - 3x3 stride 1 pad 1: no padded copy, border taps left out, interior columns four at a time from registers;
// - no padding: every window clipped to the input, any filter size, stride and dilation, the depthwise activation
//   through activation_fp16.
// Every sum starts at its bias and adds one fused step per tap (per input channel for the pointwise part).
#include "cpu_feature_probe.h"

#include <cstring>

#include "arm/fp16/depthwise_pointwise_fp16.h"
#include "kernel_table.h"

using namespace qiv_fp16;

namespace {

struct DwShape {
    U32 in, ic, ih, iw, fh, fw, oc, oh, ow;
};

DwShape dw_shape(TensorDesc inputDesc, TensorDesc dwFilterDesc, TensorDesc pwFilterDesc, const F16 *pwFilter,
    TensorDesc outputDesc)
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
    const U32 C = d.ic / 8, IC = 8 * C, P = d.oh * d.ow;
    const U32 Hp = p.pad_top + d.ih + p.pad_bottom, Wp = p.pad_left + d.iw + p.pad_right;
    const size_t blockPadded = static_cast<size_t>(Hp) * Wp * 8;
    F16 *padded = static_cast<F16 *>(tmp);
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
                const F16 *base = padded + (static_cast<size_t>(y) * p.stride_h * Wp + static_cast<size_t>(x) * p.stride_w) * 8;
                float16x8_t acc = bias;
                for (U32 kh = 0; kh < d.fh; kh++) {
                    const F16 *row = base + static_cast<size_t>(kh) * p.dilation_h * Wp * 8;
                    for (U32 kw = 0; kw < d.fw; kw++) {
                        acc = vfmaq_f16(acc, load8<Halves>(row + static_cast<size_t>(kw) * p.dilation_w * 8),
                            load8<Halves>(w + (kh * d.fw + kw) * 8));
                    }
                }
                acc = dwA(acc);
                if (pwFilter == nullptr) {
                    store8(output + ((static_cast<size_t>(n) * C + c) * P + q) * 8, acc);
                } else {
                    store_to_tile(tiles, IC, s, t, j, c, acc);
                }
            });
        }
        if (pwFilter != nullptr) {
            pointwise_image<Halves>(tiles, IC, pwFilter, pwBias, d.oc, P,
                output + static_cast<size_t>(n) * (d.oc / 8) * P * 8, pwA);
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
    float16x8_t w[3][3], bias;
    FusedActivationFp16 act;

    float16x8_t at(I32 y, I32 x) const
    {
        return load8<Halves>(src + (static_cast<size_t>(y) * iw + x) * 8);
    }

    // Output (y, x), any position.
    float16x8_t pixel(U32 y, U32 x) const
    {
        float16x8_t acc = bias;
        for (I32 kx = 0; kx < 3; kx++) {
            const I32 ix = static_cast<I32>(x) + kx - 1;
            if (ix < 0 || ix >= static_cast<I32>(iw)) {
                continue;
            }
            for (I32 ky = 0; ky < 3; ky++) {
                const I32 iy = static_cast<I32>(y) + ky - 1;
                if (iy >= 0 && iy < static_cast<I32>(ih)) {
                    acc = vfmaq_f16(acc, at(iy, ix), w[ky][kx]);
                }
            }
        }
        return act(acc);
    }

    // Outputs (y, x) … (y, x + 3), columns x - 1 … x + 4 all inside the input.
    void group4(U32 y, U32 x, F16 *dst) const
    {
        bool valid[3];
        float16x8_t v[3][6];
        for (I32 ky = 0; ky < 3; ky++) {
            const I32 iy = static_cast<I32>(y) + ky - 1;
            valid[ky] = iy >= 0 && iy < static_cast<I32>(ih);
            if (valid[ky]) {
                for (I32 i = 0; i < 6; i++) {
                    v[ky][i] = at(iy, static_cast<I32>(x) - 1 + i);
                }
            }
        }
        float16x8_t acc[4] = {bias, bias, bias, bias};
        for (U32 kx = 0; kx < 3; kx++) {
            for (U32 ky = 0; ky < 3; ky++) {
                if (valid[ky]) {
                    for (U32 i = 0; i < 4; i++) {
                        acc[i] = vfmaq_f16(acc[i], v[ky][i + kx], w[ky][kx]);
                    }
                }
            }
        }
        for (U32 i = 0; i < 4; i++) {
            store8(dst + 8 * i, act(acc[i]));
        }
    }
};

template <bool Halves>
Status dwpw_3x3s1p1(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,
    TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec, const F16 *dwBias, const F16 *pwBias,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec dwAct, ActivationParamSpec pwAct)
{
    const DwShape d = dw_shape(inputDesc, dwFilterDesc, pwFilterDesc, pwFilter, outputDesc);
    if (d.in == 0) {
        return SUCCESS;
    }
    const U32 C = d.ic / 8, IC = 8 * C, P = d.oh * d.ow;
    F16 *D = static_cast<F16 *>(tmp);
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
                k.w[t / 3][t % 3] = load8<Halves>(dwFilter + (static_cast<size_t>(c) * d.fh * d.fw + t) * 8);
            }
            F16 *block = D + static_cast<size_t>(c) * P * 8;
            for (U32 y = 0; y < d.oh; y++) {
                F16 *row = block + static_cast<size_t>(y) * d.ow * 8;
                U32 x = 0;
                if (d.ow > 0) {
                    store8(row, k.pixel(y, 0));
                    x = 1;
                }
                for (; x + 5 <= d.ow; x += 4) {
                    k.group4(y, x, row + static_cast<size_t>(x) * 8);
                }
                for (; x < d.ow; x++) {
                    store8(row + static_cast<size_t>(x) * 8, k.pixel(y, x));
                }
            }
        }
        F16 *out = output + static_cast<size_t>(n) * (d.oc / 8) * P * 8;
        if (pwFilter == nullptr) {
            std::memcpy(out, D, static_cast<size_t>(IC) * P * sizeof(F16));
            continue;
        }
        for_each_tile(P, [&](U32 s, U32 t) {
            for (U32 k = 0; k < IC; k++) {
                const F16 *src = D + (static_cast<size_t>(k / 8) * P + s) * 8 + k % 8;
                for (U32 j = 0; j < t; j++) {
                    T[k * t + j] = src[8 * j];
                }
            }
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
                const I32 iy0 = static_cast<I32>((q / d.ow) * p.stride_h) - static_cast<I32>(p.pad_top);
                const I32 ix0 = static_cast<I32>((q % d.ow) * p.stride_w) - static_cast<I32>(p.pad_left);
                float16x8_t acc = bias;
                for (I32 kh = 0; kh < static_cast<I32>(d.fh); kh++) {
                    const I32 iy = iy0 + kh * dh;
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
            pointwise_image<Halves>(tiles, IC, pwFilter, pwBias, d.oc, P,
                output + static_cast<size_t>(n) * (d.oc / 8) * P * 8, pwA);
        }
    }
    return SUCCESS;
}

}  // namespace

#define QIV_DWPW_FP16_KERNEL(name, impl, halves)                                                                        \
    Status name(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc, const F16 *dwFilter,                  \
        TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, TensorDesc,                  \
        const F16 *dwBias, TensorDesc, const F16 *pwBias, U32, void *tmp, TensorDesc outputDesc, F16 *output,          \
        ActivationParamSpec dwAct, ActivationParamSpec pwAct)                                                          \
    {                                                                                                                  \
        return impl<halves>(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter, convParamSpec, dwBias,   \
            pwBias, tmp, outputDesc, output, dwAct, pwAct);                                                            \
    }

QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_A55, dwpw_direct, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_A76, dwpw_direct, false)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_3x3s1p1_A55, dwpw_3x3s1p1, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_3x3s1p1_A76, dwpw_3x3s1p1, false)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_no_padding_A55, dwpw_no_padding, true)
QIV_DWPW_FP16_KERNEL(depthwise_pointwise_convolution_direct_no_padding_A76, dwpw_no_padding, false)
