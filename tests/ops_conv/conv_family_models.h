// Scalar models of the portable convolution-family and pooling kernels in fp32, on logical NCHW data: the same
// loop orders and roundings as the kernels' formulas, so that fp32 results compare bit for bit. Shared by the kernel
// tests and the front-end and operator tests.
#ifndef QIV_TESTS_OPS_CONV_CONV_FAMILY_MODELS_H
#define QIV_TESTS_OPS_CONV_CONV_FAMILY_MODELS_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "activation_template.h"
#include "blocked_layout.h"
#include "parameter_spec.h"

namespace conv_model {

// A value rounded to half precision and back.
inline F32 h(F32 v)
{
    return float(F16(v));
}

struct Shape {
    U32 n, c, h, w;
    size_t count() const
    {
        return (size_t)n * c * h * w;
    }
    size_t at(U32 in, U32 ic, U32 y, U32 x) const
    {
        return (((size_t)in * c + ic) * h + y) * w + x;
    }
};

inline ActivationParamSpec activation(ActivationMode mode, F32 slope = 0.0f)
{
    ActivationParamSpec a;
    std::memset(&a, 0, sizeof(a));
    a.mode = mode;
    a.value[0] = slope;
    return a;
}

inline F32 activate(const ActivationParamSpec &act, F32 v)
{
    F32 r = 0;
    activation_template_fp32(act, v, &r);
    return r;
}

inline U32 extent(U32 i, U32 k, U32 s, U32 a, U32 b, U32 d)
{
    return (i + a + b - d * (k - 1) - 1) / s + 1;
}

// Grouped convolution: filter [oc][c / group][kh][kw]; sum over (c, kh, kw) in that order from 0, padding taps
// contribute 0 x w; then + bias, the activation, and the sum with a zero fill.
inline std::vector<F32> convolution(const std::vector<F32> &x, Shape in, const std::vector<F32> &filter,
    const std::vector<F32> &bias, const ConvolutionParamSpec &p, const ActivationParamSpec &act, Shape *outShape)
{
    const U32 oc = p.output_channels, fh = p.kernel_h, fw = p.kernel_w;
    Shape o{in.n, oc, extent(in.h, fh, p.stride_h, p.pad_top, p.pad_bottom, p.dilation_h),
        extent(in.w, fw, p.stride_w, p.pad_left, p.pad_right, p.dilation_w)};
    const U32 fc = in.c / p.group, ocPerGroup = oc / p.group;
    std::vector<F32> y(o.count());
    for (U32 n = 0; n < o.n; n++)
        for (U32 k = 0; k < oc; k++)
            for (U32 oy = 0; oy < o.h; oy++)
                for (U32 ox = 0; ox < o.w; ox++) {
                    const U32 g = k / ocPerGroup;
                    F32 acc = 0.0f;
                    for (U32 c = 0; c < fc; c++)
                        for (U32 kh = 0; kh < fh; kh++)
                            for (U32 kw = 0; kw < fw; kw++) {
                                const long iy = (long)p.stride_h * oy + (long)p.dilation_h * kh - (long)p.pad_top;
                                const long ix = (long)p.stride_w * ox + (long)p.dilation_w * kw - (long)p.pad_left;
                                F32 tap = 0.0f;
                                if (iy >= 0 && iy < (long)in.h && ix >= 0 && ix < (long)in.w) {
                                    tap = x[in.at(n, g * fc + c, (U32)iy, (U32)ix)];
                                }
                                acc = acc + tap * filter[(((size_t)k * fc + c) * fh + kh) * fw + kw];
                            }
                    y[o.at(n, k, oy, ox)] = 0.0f + activate(act, acc + bias[k]);
                }
    *outShape = o;
    return y;
}

// Depthwise convolution: filter [c][kh][kw]; the sum starts at the bias and skips padding taps; then the activation.
inline std::vector<F32> depthwise(const std::vector<F32> &x, Shape in, const std::vector<F32> &filter,
    const std::vector<F32> &bias, const ConvolutionParamSpec &p, const ActivationParamSpec &act, Shape *outShape)
{
    const U32 fh = p.kernel_h, fw = p.kernel_w;
    Shape o{in.n, in.c, extent(in.h, fh, p.stride_h, p.pad_top, p.pad_bottom, p.dilation_h),
        extent(in.w, fw, p.stride_w, p.pad_left, p.pad_right, p.dilation_w)};
    std::vector<F32> y(o.count());
    for (U32 n = 0; n < o.n; n++)
        for (U32 c = 0; c < in.c; c++)
            for (U32 oy = 0; oy < o.h; oy++)
                for (U32 ox = 0; ox < o.w; ox++) {
                    F32 acc = bias[c];
                    for (U32 kh = 0; kh < fh; kh++)
                        for (U32 kw = 0; kw < fw; kw++) {
                            const long iy = (long)p.stride_h * oy + (long)p.dilation_h * kh - (long)p.pad_top;
                            const long ix = (long)p.stride_w * ox + (long)p.dilation_w * kw - (long)p.pad_left;
                            if (iy >= 0 && iy < (long)in.h && ix >= 0 && ix < (long)in.w) {
                                acc = acc + x[in.at(n, c, (U32)iy, (U32)ix)] * filter[((size_t)c * fh + kh) * fw + kw];
                            }
                        }
                    y[o.at(n, c, oy, ox)] = activate(act, acc);
                }
    *outShape = o;
    return y;
}

// Pointwise convolution: filter [oc][c]; the sum starts at the bias; the activation; the sum with a zero fill.
inline std::vector<F32> pointwise(const std::vector<F32> &x, Shape in, const std::vector<F32> &filter, U32 oc,
    const std::vector<F32> &bias, const ActivationParamSpec &act, Shape *outShape)
{
    Shape o{in.n, oc, in.h, in.w};
    std::vector<F32> y(o.count());
    for (U32 n = 0; n < o.n; n++)
        for (U32 k = 0; k < oc; k++)
            for (U32 i = 0; i < in.h * in.w; i++) {
                F32 acc = bias[k];
                for (U32 c = 0; c < in.c; c++) {
                    acc = acc + x[in.at(n, c, 0, 0) + i] * filter[(size_t)k * in.c + c];
                }
                y[o.at(n, k, 0, 0) + i] = 0.0f + activate(act, acc);
            }
    *outShape = o;
    return y;
}

// Transposed convolution by scattering: filter [c within group][oc][kh][kw]; output extent
// stride x (i - 1) + k - pads; every input value times every tap added where it lands; then + bias and the
// rectifier (AM_None or AM_Relu).
inline std::vector<F32> deconvolution(const std::vector<F32> &x, Shape in, const std::vector<F32> &filter,
    const std::vector<F32> &bias, const ConvolutionParamSpec &p, const ActivationParamSpec &act, Shape *outShape)
{
    const U32 oc = p.output_channels, fh = p.kernel_h, fw = p.kernel_w;
    Shape o{in.n, oc, p.stride_h * (in.h - 1) + fh - p.pad_top - p.pad_bottom,
        p.stride_w * (in.w - 1) + fw - p.pad_left - p.pad_right};
    const U32 fn = in.c / p.group, ocPerGroup = oc / p.group;
    std::vector<F32> y(o.count(), 0.0f);
    for (U32 n = 0; n < in.n; n++)
        for (U32 k = 0; k < oc; k++) {
            const U32 g = k / ocPerGroup;
            for (U32 c = g * fn; c < (g + 1) * fn; c++)
                for (U32 iy = 0; iy < in.h; iy++)
                    for (U32 ix = 0; ix < in.w; ix++) {
                        const F32 v = x[in.at(n, c, iy, ix)];
                        for (U32 kh = 0; kh < fh; kh++) {
                            const long oy = (long)p.stride_h * iy + kh - (long)p.pad_top;
                            if (oy < 0 || oy >= (long)o.h) {
                                continue;
                            }
                            for (U32 kw = 0; kw < fw; kw++) {
                                const long ox = (long)p.stride_w * ix + kw - (long)p.pad_left;
                                if (ox < 0 || ox >= (long)o.w) {
                                    continue;
                                }
                                F32 &d = y[o.at(n, k, (U32)oy, (U32)ox)];
                                d = d + v * filter[(((size_t)(c - g * fn) * oc + k) * fh + kh) * fw + kw];
                            }
                        }
                    }
        }
    for (size_t i = 0; i < y.size(); i++) {
        const U32 k = (U32)((i / ((size_t)o.h * o.w)) % oc);
        F32 v = y[i] + bias[k];
        if (act.mode == AM_Relu && act.value[0] * v > v) {
            v = act.value[0] * v;
        }
        y[i] = v;
    }
    *outShape = o;
    return y;
}

// Max or mean pooling over the window [o x stride - pad, + kernel) clipped to the input; the mean divides by the
// clipped window's size. The output extents are given.
inline std::vector<F32> pooling(const std::vector<F32> &x, Shape in, const PoolingParamSpec &p, U32 oh, U32 ow)
{
    Shape o{in.n, in.c, oh, ow};
    std::vector<F32> y(o.count());
    for (U32 n = 0; n < in.n; n++)
        for (U32 c = 0; c < in.c; c++)
            for (U32 py = 0; py < oh; py++)
                for (U32 px = 0; px < ow; px++) {
                    const long y0 = std::max(0L, (long)py * p.stride_h - (long)p.pad_top);
                    const long y1 = std::min((long)in.h, (long)py * p.stride_h - (long)p.pad_top + p.kernel_h);
                    const long x0 = std::max(0L, (long)px * p.stride_w - (long)p.pad_left);
                    const long x1 = std::min((long)in.w, (long)px * p.stride_w - (long)p.pad_left + p.kernel_w);
                    F32 acc = (p.mode == 0) ? -3.4028235e38f : 0.0f;
                    for (long yy = y0; yy < y1; yy++)
                        for (long xx = x0; xx < x1; xx++) {
                            const F32 v = x[in.at(n, c, (U32)yy, (U32)xx)];
                            if (p.mode == 0) {
                                if (!(acc > v)) {
                                    acc = v;
                                }
                            } else {
                                acc = acc + v;
                            }
                        }
                    if (p.mode == 1) {
                        acc = acc / (F32)((y1 - y0) * (x1 - x0));
                    }
                    y[o.at(n, c, py, px)] = acc;
                }
    return y;
}

// Logical NCHW values to a DF_NCHWC8 buffer (channels a multiple of 8) and back.
inline std::vector<F32> to_nchwc8(const std::vector<F32> &x, Shape s)
{
    return ::to_nchwc8(x, s.n, s.c, (size_t)s.h * s.w);
}
inline std::vector<F32> from_nchwc8(const std::vector<F32> &b, Shape s)
{
    return ::from_nchwc8(b, s.n, s.c, (size_t)s.h * s.w);
}

}  // namespace conv_model

#endif
