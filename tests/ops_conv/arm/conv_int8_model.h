// Scalar model of the int8 convolution of the ARM backend: the input scale and quantisation of float input, the exact
// int32 sums, the dequantised float outputs and the requantisation of a DT_I8 output (the fixed-point and float rules
// of quantize_int32_to_int8_arm in their order), written out from the arithmetic the kernels document.
#ifndef QIV_TESTS_ARM_CONV_INT8_MODEL_H
#define QIV_TESTS_ARM_CONV_INT8_MODEL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blocked_layout.h"
#include "data_type.h"
#include "parameter_spec.h"

namespace convint8 {

// Computes in plain loops the output values or codes, and the scales, of an int8 convolution.
// model drives the rest: it chooses the input scale, quantises the input, forms the sums with the
// filter, and then either dequantises them and adds the float bias or adds a scaled integer bias
// and requantises. Operands and results are in NCHW order; only requantisation passes through the
// blocked order, because its rounding depends on a value's position. The order of the float
// operations and their rounding to half precision is part of the result and must be kept.
struct Shape {
    U32 in, ic, ih, iw, oc, k, stride, pad;
    U32 oh() const
    {
        // The division rounds down: ih 7, pad 1, k 3 and stride 2 give 6 / 2 + 1 = 4. The
        // arithmetic is unsigned, so ih + 2 * pad must not be less than k.
        return (ih + 2 * pad - k) / stride + 1;
    }
    U32 ow() const
    {
        return (iw + 2 * pad - k) / stride + 1;
    }
};

// Logical operands: float input values (or int8 codes as floats), int8 filter codes [oc][ic][k][k], float bias.
struct Operands {
    std::vector<F32> input;
    std::vector<INT8> filter;
    std::vector<F32> bias;
};

// Only one of the two vectors is filled: codes for a DT_I8 output, values otherwise.
struct Expected {
    F32 inputScale, outputScale;
    std::vector<F32> values;  // float outputs, logical NCHW
    std::vector<INT8> codes;  // int8 outputs, logical NCHW
};

// Rounds to half precision and back, to reproduce the loss at each step done in F16.
inline F32 h(F32 v)
{
    return static_cast<F32>(F16(v));
}

inline F32 input_scale(DataType idt, const std::vector<F32> &x, F32 cell)
{
    if (idt == DT_I8) {
        return cell;
    }
    // A positive cell fixes the scale and the input range is not measured.
    if (cell > 0) {
        return idt == DT_F16 ? h(cell) : cell;
    }
    // Both extremes start at 0, so a side without values stays 0 and is left out of the choice
    // below.
    F32 M = 0, m = 0;
    for (F32 v : x) {
        M = std::max(M, v);
        m = std::min(m, v);
    }
    if (M == 0 && m == 0) {
        return 1.0f;
    }
    const bool half = idt == DT_F16;
    const F32 hi = M > 0 ? (half ? h(127.0f / M) : 127.0f / M) : 0;
    const F32 lo = m < 0 ? (half ? h(-127.0f / m) : -127.0f / m) : 0;
    if (M > 0 && m < 0) {
        // The smaller scale keeps both ends within 127: for 2 and -4 the candidates are 63.5 and
        // 31.75, and 31.75 maps -4 to -127.
        return std::min(hi, lo);
    }
    return M > 0 ? hi : lo;
}

inline INT8 code_of(F32 v)
{
    // Clamping comes first because converting an out-of-range float is undefined. The cast then
    // truncates towards zero, so 63.5 becomes 63 and -63.5 becomes -63; -128 does not occur.
    v = v > 127.0f ? 127.0f : (v < -127.0f ? -127.0f : v);
    return static_cast<INT8>(v);
}

// The exact int32 sums [n][o][y][x] of the quantised input with the filter.
inline std::vector<I32> sums(const Shape &s, const std::vector<INT8> &q, const std::vector<INT8> &w)
{
    const U32 oh = s.oh(), ow = s.ow();
    std::vector<I32> acc(static_cast<size_t>(s.in) * s.oc * oh * ow, 0);
    for (U32 n = 0; n < s.in; n++) {
        for (U32 o = 0; o < s.oc; o++) {
            for (U32 y = 0; y < oh; y++) {
                for (U32 x = 0; x < ow; x++) {
                    I32 a = 0;
                    for (U32 c = 0; c < s.ic; c++) {
                        for (U32 kh = 0; kh < s.k; kh++) {
                            for (U32 kw = 0; kw < s.k; kw++) {
                                // Converted to int before the subtraction because positions in the
                                // top and left padding are negative: y 0, kh 0, pad 1 gives -1.
                                // Padding counts as zero and is skipped.
                                const int yy = static_cast<int>(y * s.stride + kh) - static_cast<int>(s.pad);
                                const int xx = static_cast<int>(x * s.stride + kw) - static_cast<int>(s.pad);
                                if (yy < 0 || xx < 0 || yy >= static_cast<int>(s.ih) || xx >= static_cast<int>(s.iw)) {
                                    continue;
                                }
                                a +=
                                    static_cast<I32>(q[((static_cast<size_t>(n) * s.ic + c) * s.ih + yy) * s.iw + xx]) *
                                    w[((static_cast<size_t>(o) * s.ic + c) * s.k + kh) * s.k + kw];
                            }
                        }
                    }
                    acc[((static_cast<size_t>(n) * s.oc + o) * oh + y) * ow + x] = a;
                }
            }
        }
    }
    return acc;
}

// quantize_int32_to_int8_arm over values in order: groups of 112 by the multiplier, 8 by the factor when count/4
// mod 28 leaves 2 mod 4, the rest by the multiplier.
inline std::vector<INT8> requantise(const std::vector<I32> &v, I32 K, F32 S)
{
    std::vector<INT8> out(v.size());
    auto fixed = [&](size_t i) {
        // Takes the top byte of the 32-bit product, which rounds down. With K = 2130706, a value
        // of 1000 gives 126 and -1000 gives -127, while factor truncates towards zero, so the two
        // routes can differ by one.
        out[i] = static_cast<INT8>(static_cast<U32>(static_cast<uint32_t>(v[i]) * static_cast<uint32_t>(K)) >> 24);
    };
    auto factor = [&](size_t i) { out[i] = code_of(static_cast<F32>(v[i]) * S); };
    const size_t count4 = v.size() / 4;
    size_t i = 0;
    for (; i < count4 / 28 * 112; i++) {
        fixed(i);
    }
    size_t r = count4 % 28;
    // For 136 values count4 is 34: 112 go by the multiplier, r is 6, the next 8 go by the factor,
    // and the last 16 by the multiplier. Sizes that are multiples of 8 are covered completely;
    // with 12 values the last 4 would stay 0.
    if (r % 4 >= 2) {
        for (size_t j = 0; j < 8; j++, i++) {
            factor(i);
        }
        r -= 2;
    }
    for (size_t j = 0; j < r / 4 * 16; j++, i++) {
        fixed(i);
    }
    return out;
}

inline F32 activate(ActivationMode mode, F32 y)
{
    // Every mode except AM_None is floored at zero, so this holds only for the relu family.
    if (mode != AM_None) {
        y = std::max(y, 0.0f);
    }
    return mode == AM_Relu6 ? std::min(y, 6.0f) : y;
}

inline Expected model(
    const Shape &s, DataType idt, DataType odt, ActivationMode mode, const Operands &o, F32 inCell, F32 outCell, F32 fs)
{
    Expected e;
    e.inputScale = input_scale(idt, o.input, inCell);
    std::vector<INT8> q(o.input.size());
    for (size_t i = 0; i < q.size(); i++) {
        q[i] = idt == DT_I8 ? static_cast<INT8>(o.input[i]) : code_of(e.inputScale * o.input[i]);
    }
    std::vector<I32> acc = sums(s, q, o.filter);
    const size_t plane = static_cast<size_t>(s.oh()) * s.ow();
    // Relu6 ignores outCell, since its range is known: 6 maps to 127.
    e.outputScale = mode == AM_Relu6 ? 127.0f / 6.0f : outCell;
    if (odt != DT_I8) {
        const F32 sD = odt == DT_F16 ? h(e.inputScale) : e.inputScale;
        // Undoes both scales, with the divisions in double and one rounding to float. An input
        // scale of 2 and fs of 4 give 0.125.
        const F32 D = static_cast<F32>((1.0 / static_cast<double>(sD)) / static_cast<double>(fs));
        e.values.resize(acc.size());
        for (size_t i = 0; i < acc.size(); i++) {
            // i / plane counts channels across all images, and the remainder is the channel: plane
            // 4, oc 3, i 17 gives 4 % 3 = 1.
            const F32 b = o.bias[(i / plane) % s.oc];
            const F32 y = odt == DT_F16 ? h(h(static_cast<F32>(acc[i]) * D) + h(b)) : static_cast<F32>(acc[i]) * D + b;
            e.values[i] = activate(mode, y);
        }
        return e;
    }
    const bool clamped = e.outputScale > 0;
    I32 T = 0;
    if (clamped) {
        // qq is the number of output codes per unit of the sum, and T the largest sum that still
        // fits 127. Scales 8 and 16 with fs 32 give qq 0.015625 and T 8128.
        const F32 qq = (e.outputScale / e.inputScale) / fs;
        const double t = std::trunc(127.0 / static_cast<double>(qq));
        // The lower limit keeps T usable as a divisor, the upper one keeps the cast in range.
        T = t < 1 ? 1 : (t > 2147483647.0 ? 2147483647 : static_cast<I32>(t));
    }
    I32 M = 0, m = 0;
    for (size_t i = 0; i < acc.size(); i++) {
        // The bias is brought to the unit of the sums and rounded before activation and clamping,
        // so both act on the complete value.
        I32 v = acc[i] + static_cast<I32>(std::round(o.bias[(i / plane) % s.oc] * (e.inputScale * fs)));
        if (mode != AM_None) {
            v = std::max(v, 0);
        }
        if (clamped) {
            v = std::min(std::max(v, mode == AM_Relu6 ? 0 : -T), T);
        }
        M = std::max(M, v);
        m = std::min(m, v);
        acc[i] = v;
    }
    I32 K;
    F32 S;
    if (clamped) {
        // 2130706432 is 127 * 2^24, so a sum of T lands at a top byte of at most 127. A very large
        // T would give 0, hence the minimum of 1.
        K = std::max(2130706432 / T, 1);
        S = (e.outputScale / e.inputScale) / fs;
    } else if (M == 0 && m == 0) {
        e.outputScale = e.inputScale * fs;
        e.codes.assign(acc.size(), 0);
        return e;
    } else {
        F32 d = 127.0f;
        I32 t = M;
        K = 2130706432 / std::max(M, 1);
        // The side with the larger magnitude gives the smaller multiplier and wins. For M 100 and
        // m -200, t becomes -200 and S is -127 / -200 = 0.635, positive on either side. Negating
        // as unsigned also works for the lowest int32.
        if (M < 1 || (m < 0 && static_cast<U32>(2130706432u / (0u - static_cast<U32>(m))) <= static_cast<U32>(K))) {
            K = static_cast<I32>(2130706432u / (0u - static_cast<U32>(m)));
            t = m;
            d = -127.0f;
        }
        K = std::max(K, 1);
        S = static_cast<F32>(static_cast<double>(d) / t);
        e.outputScale = (e.inputScale * fs) * S;
    }
    // The kernels requantise in DF_NCHWC8 order.
    std::vector<I32> blocked = to_nchwc8(acc, s.in, s.oc, plane);
    e.codes = from_nchwc8(requantise(blocked, K, S), s.in, s.oc, plane);
    return e;
}

}  // namespace convint8

#endif
