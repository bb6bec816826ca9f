// Scalar models of the NEON activation kernels: the vector building blocks and the per-mode block formulas, one
// lane at a time in the kernels' order of operations (std::fmaf where a step is fused, the processor's scalar
// reciprocal estimate and step for the sigmoid), and the formulas of the remaining values.
#ifndef QIV_TESTS_ARM_ACTIVATION_MODEL_H
#define QIV_TESTS_ARM_ACTIVATION_MODEL_H

#include <arm_neon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "activation_template.h"
#include "half_model.h"

namespace actmodel {

using namespace halfmodel;

// Builds a constant from its exact bit pattern, so no decimal literal is rounded on the way:
// 0x3F800001 is the float one step above 1, which the text 1.0f could not express.
inline float c32(uint32_t bits)
{
    return f32_from_bits(bits);
}

// FCVTZS: truncation toward zero, saturating, NaN gives 0.
inline int64_t to_int_trunc(float v, int64_t lo, int64_t hi)
{
    // NaN has to be caught first: both range tests below are false for it, and casting it to an
    // integer is undefined.
    if (std::isnan(v)) {
        return 0;
    }
    // INT32_MAX becomes 2^31 as a float, so >= also stops 2^31 itself, which would not fit. The
    // largest float that passes is 2147483520.
    if (v >= static_cast<float>(hi)) {
        return hi;
    }
    if (v <= static_cast<float>(lo)) {
        return lo;
    }
    return static_cast<int64_t>(std::trunc(v));
}

// Takes 64-bit input, so the sum of two 32-bit values is formed without overflow before it is
// clamped to the lane's range.
inline int64_t saturate(int64_t v, int64_t lo, int64_t hi)
{
    return std::min(std::max(v, lo), hi);
}

inline float fmin_lane(float x, float c)
{
    return ieee_min(x, c);
}

// ---- single precision ----

inline float exp_f32(float x)
{
    // The cap of about 88.38 keeps n at 127 or less, because 88.38 * 1.4427 is about 127.5. The
    // exponent added at the end therefore stays finite.
    const float t = fmin_lane(x, c32(0x42B0C0A5u));
    // Truncation, not rounding to nearest, makes r keep the sign of t: t = 1 gives n = 1 and r =
    // 0.307, t = -1 gives n = -1 and r = -0.307.
    const int32_t n = static_cast<int32_t>(to_int_trunc(t * c32(0x3FB8AA3Bu), INT32_MIN, INT32_MAX));
    const float r = std::fmaf(-static_cast<float>(n), c32(0x3F317218u), t);
    const float r2 = r * r;
    const float r4 = r2 * r2;
    // The polynomial is evaluated in pairs as a + r2 * b + r4 * (c + r2 * d). Regrouping the terms
    // or splitting a fused step can change the last bit, which the bit-for-bit tests would report.
    const float a = std::fmaf(c32(0x3F800001u), r, 1.0f);
    const float b = std::fmaf(c32(0x3E2AAA6Au), r, c32(0x3F00000Au));
    const float c = std::fmaf(c32(0x3C0897A6u), r, c32(0x3D2AA390u));
    const float d = std::fmaf(c32(0x394D4A8Bu), r, c32(0x3AB91BCBu));
    const float e = std::fmaf(r2, d, c);
    float p = std::fmaf(r2, b, a);
    p = std::fmaf(r4, e, p);
    // Results under about 2^-14 become 0: x = -10.3 gives n = -14 and is computed, x = -10.4 gives
    // n = -15 and is flushed.
    if (n < -14) {
        return 0.0f;
    }
    // Adding n * 2^23 to the bits of p raises its exponent field by n, which multiplies p by 2^n.
    // For x = 1, p is about 1.359 and n = 1, giving 2.718. The product form keeps a negative n
    // well defined where a left shift may not be.
    const int64_t shifted = saturate(static_cast<int64_t>(n) * (int64_t(1) << 23), INT32_MIN, INT32_MAX);
    const int64_t bits =
        saturate(static_cast<int64_t>(static_cast<int32_t>(f32_bits(p))) + shifted, INT32_MIN, INT32_MAX);
    return f32_from_bits(static_cast<uint32_t>(static_cast<int32_t>(bits)));
}

// Reads log2 off the float's own bits, corrects it with a rational function of the mantissa and
// scales by ln 2. For y = 6, u = 129.5 and s is about 126.915, so u - s is 2.585, which is
// log2(6).
inline float log_f32(float y)
{
    if (std::isnan(y) || y < 0.0f) {
        return std::nanf("");
    }
    // Negative zero arrives here too, since -0.0 < 0 is false in the test above.
    if (y == 0.0f) {
        return -INFINITY;
    }
    const uint32_t bits = f32_bits(y);
    // Keeps the mantissa and forces the exponent so that m lies in [0.5, 1): y = 6 is 1.5 * 2^2
    // and gives m = 0.75.
    const float m = f32_from_bits((bits & 0x007FFFFFu) | 0x3F000000u);
    const float u = static_cast<float>(bits) * 1.1920928955078125e-7f;
    float s = c32(0x42F87377u) + c32(0x3FDCE9A3u) / (m + c32(0x3EB444F9u));
    s = s + c32(0x3FBFBF75u) * m;
    return (u - s) * c32(0x3F317218u);
}

// Computes 1 / (1 + e^-x) without a division: vrecpss_f32 returns 2 - d * r0, and multiplying the
// estimate r0 by that is one Newton-Raphson step.
inline float sigmoid_f32(float x)
{
    const float d = 1.0f + exp_f32(-x);
    const float r0 = vrecpes_f32(d);
    return r0 * vrecpss_f32(d, r0);
}

// Both ends settle exactly: for large negative x the exponential is 0 and the result 1 - 2 / 1 =
// -1; for large x it is capped but huge, so the quotient vanishes and the result is 1.
inline float tanh_f32(float x)
{
    const float e = exp_f32(2.0f * x);
    return 1.0f - 2.0f / (e + 1.0f);
}

inline float clip6_plus3(float x)
{
    return ieee_min(ieee_max(x + 3.0f, 0.0f), 6.0f);
}

// The fp32 block formula of one lane.
inline float block_fp32(const ActivationParamSpec &p, float x)
{
    const float a = p.value[0], b = p.value[1];
    switch (static_cast<U32>(p.mode)) {
        // For slopes between 0 and 1 the maximum selects the right branch: a = 0.1 and x = -2 give
        // max(-0.2, -2) = -0.2. Slope 0 skips the product, which would be NaN for an infinite x.
        case AM_Relu: return (a == 0.0f) ? ieee_max(x, 0.0f) : ieee_max(a * x, x);
        case AM_Relu6: return ieee_min(ieee_max(x, 0.0f), 6.0f);
        case AM_HSwish: return x * (clip6_plus3(x) / 6.0f);
        case AM_HSigmoid: return clip6_plus3(x) / 6.0f;
        case AM_Sigmoid: return sigmoid_f32(x);
        case AM_TanH: return tanh_f32(x);
        case AM_Gelu: {
            const float u = (x + c32(0x3D372713u) * (x * (x * x))) * c32(0x3F4C422Au);
            return x * ((tanh_f32(u) + 1.0f) * 0.5f);
        }
        case AM_Mish: return x * tanh_f32(log_f32(exp_f32(x) + 1.0f));
        case AM_Greater: return (x > 1.0f) ? 1.0f : 0.0f;
        // Above the cap exp_f32 stops growing and the logarithm would stay near 88.4, so x itself
        // is returned.
        case AM_SoftPlus: return (x > c32(0x42B0C0A5u)) ? x : log_f32(exp_f32(x) + 1.0f);
        case AM_Exp: return exp_f32(x);
        case AM_Abs: return std::fabs(x);
        case AM_Sign: return (x > 0.0f) ? 1.0f : ((x < 0.0f) ? -1.0f : 0.0f);
        case AM_HSwishNoDiv: return x * clip6_plus3(x);
        case AM_Not: return (x > 0.0f) ? 0.0f : 1.0f;
        case AM_Neg: return -x;
        case AM_Swish: {
            float arg;
            // The case with both parameters neutral must be tested first, because each of the two
            // single-parameter tests below would match it as well.
            if (a == 1.0f && b == 0.0f) {
                arg = x;
            } else if (b == 0.0f) {
                arg = a * x;
            } else if (a == 1.0f) {
                arg = x + b;
            } else {
                arg = a * x + b;
            }
            return x * sigmoid_f32(arg);
        }
        default: return std::nanf("");  // AM_Log has no blocks
    }
}

// The remaining values of both kernels, in single precision.
inline float remaining_value(const ActivationParamSpec &p, float x)
{
    // Handles the modes whose tail is written out here; a break leads to the per-value template.
    // ReLU with a nonzero slope takes that path too.
    switch (static_cast<U32>(p.mode)) {
        case AM_Relu:
            if (p.value[0] == 0.0f) {
                return (x <= 0.0f) ? 0.0f : x;
            }
            break;
        case AM_HSwish: {
            const float c = std::min(std::max(x + 3.0f, 0.0f), 6.0f);
            return x * c / 6.0f;
        }
        case AM_Mish:
            return static_cast<float>(static_cast<double>(x) * std::tanh(std::log(static_cast<double>(expf(x)) + 1.0)));
        case AM_Greater: return (x > 1.0f) ? 1.0f : 0.0f;
        default: break;
    }
    float r = 0;
    activation_template_fp32(p, x, &r);
    return r;
}

// ---- half precision ----

inline F16 hbits(uint16_t b)
{
    return F16::from_bits(b);
}

// Follows exp_f32 with every step rounded to half. At the cap n = 16, r = 0 and p = 1, so the bits
// are 0x3C00 + 0x4000 = 0x7C00, which is infinity.
inline F16 exp_f16(F16 x)
{
    const F16 t = hmin(x, hbits(0x498C));
    const int16_t n = static_cast<int16_t>(to_int_trunc(float(hmul(t, hbits(0x3DC5))), INT16_MIN, INT16_MAX));
    const F16 r = hfma(F16(-static_cast<float>(n)), hbits(0x398C), t);
    const F16 r2 = hmul(r, r);
    const F16 r4 = hmul(r2, r2);
    const F16 a = hadd(F16(1.0f), r);
    const F16 b = hfma(hbits(0x3155), r, hbits(0x3800));
    const F16 c = hfma(hbits(0x2045), r, hbits(0x2955));
    const F16 d = hfma(hbits(0x0A6A), r, hbits(0x15C9));
    const F16 e = hfma(r2, d, c);
    F16 p = hfma(r2, b, a);
    p = hfma(r4, e, p);
    // With n = -15, a p just below 1 (bits 0x3BFF) would give a negative sum and set the sign bit,
    // so this test must precede the exponent step.
    if (n < -14) {
        return F16(0.0f);
    }
    const int64_t shifted = saturate(static_cast<int64_t>(n) * 1024, INT16_MIN, INT16_MAX);
    const int64_t bits = saturate(static_cast<int64_t>(static_cast<int16_t>(p.bits())) + shifted, INT16_MIN, INT16_MAX);
    return hbits(static_cast<uint16_t>(static_cast<int16_t>(bits)));
}

inline F16 tanh_f16(F16 x)
{
    return F16(tanh_f32(float(x)));
}

inline F16 sigmoid_f16(F16 x)
{
    return F16(sigmoid_f32(float(x)));
}

inline F16 clip6_plus3_h(F16 x)
{
    return hmin(hmax(hadd(x, F16(3.0f)), F16(0.0f)), F16(6.0f));
}

// The fp16 block formula of one lane.
inline F16 block_fp16(const ActivationParamSpec &p, F16 x)
{
    const float a = p.value[0], b = p.value[1];
    // The branches compare the F32 parameters, while the arithmetic uses their half roundings.
    const F16 ah(a), bh(b), one(1.0f), zero(0.0f);
    switch (static_cast<U32>(p.mode)) {
        case AM_Relu: return (a == 0.0f) ? hmax(x, zero) : hmax(hmul(ah, x), x);
        case AM_Relu6: return hmin(hmax(x, zero), F16(6.0f));
        case AM_HSwish: return hmul(x, hdiv(clip6_plus3_h(x), F16(6.0f)));
        case AM_HSigmoid: return hdiv(clip6_plus3_h(x), F16(6.0f));
        case AM_Sigmoid: return sigmoid_f16(x);
        case AM_TanH: return tanh_f16(x);
        case AM_Gelu: {
            const F16 u = hmul(hadd(x, hmul(hbits(0x29B9), hmul(x, hmul(x, x)))), hbits(0x3A62));
            return hmul(x, hmul(hadd(tanh_f16(u), one), F16(0.5f)));
        }
        case AM_Mish: {
            // e^x + 1 is rounded to half, its logarithm is taken in single precision, and that
            // result is rounded again before tanh.
            const F16 s(log_f32(float(hadd(exp_f16(x), one))));
            return hmul(x, tanh_f16(s));
        }
        case AM_Greater: return (float(x) > 1.0f) ? one : zero;
        case AM_SoftPlus: return (float(x) > 11.09375f) ? x : F16(log_f32(float(hadd(exp_f16(x), one))));
        case AM_Exp: return exp_f16(x);
        case AM_Abs: return hbits(x.bits() & 0x7FFF);
        case AM_Sign: return F16((float(x) > 0.0f) ? 1.0f : ((float(x) < 0.0f) ? -1.0f : 0.0f));
        case AM_HSwishNoDiv: return hmul(x, clip6_plus3_h(x));
        case AM_Not: return (float(x) > 0.0f) ? zero : one;
        case AM_Neg: return hbits(x.bits() ^ 0x8000);
        case AM_Swish: {
            F16 arg;
            if (a == 1.0f && b == 0.0f) {
                arg = x;
            } else if (b == 0.0f) {
                arg = hmul(ah, x);
            } else if (a == 1.0f) {
                arg = hadd(x, bh);
            } else {
                arg = hadd(hmul(ah, x), bh);
            }
            return hmul(x, sigmoid_f16(arg));
        }
        default: return F16(std::nanf(""));
    }
}

// The remaining values of the fp16 kernel: the single-precision rule rounded once, and GELU with the half
// constant of sqrt(2 / pi) and its intermediate values rounded to half.
inline F16 remaining_value_fp16(const ActivationParamSpec &p, F16 xh)
{
    const float x = float(xh);
    if (p.mode == AM_Gelu) {
        const float u = static_cast<float>((static_cast<double>(powf(x, 3.0f)) * 0.044715 + x) * 0.7978515625);
        const F16 uh(u);
        const F16 t(static_cast<float>(1.0 - 2.0 / (std::exp(2.0 * static_cast<double>(float(uh))) + 1.0)));
        const F16 g(static_cast<float>((static_cast<double>(float(t)) + 1.0) * 0.5));
        return F16(float(g) * x);
    }
    return F16(remaining_value(p, x));
}

}  // namespace actmodel

#endif
