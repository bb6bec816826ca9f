// The per-value activation table and the three instances of this layer.
#include "activation_template.h"

#include <algorithm>
#include <cmath>

namespace qiv_activation {

namespace {
// min(max(y, 0), 6) in single precision; a NaN y propagates.
inline F32 clip6(F32 y)
{
    // The argument order matters: std::max and std::min return their first argument when a
    // comparison with NaN fails. Swapped, a NaN would turn into a bound.
    return std::min(std::max(y, 0.0f), 6.0f);
}
}  // namespace

// `r` is written only when the result is true, so a caller must supply its own value on false.
bool activate(const ActivationParamSpec &p, F32 x, F32 *r)
{
    const F32 a = p.value[0];
    const F32 b = p.value[1];
    switch (static_cast<U32>(p.mode)) {
        case AM_None: *r = x; return true;
        case AM_Relu: {
            // `a` is the slope below zero: with 0.1, -2 gives -0.2. If the product is NaN, as for
            // 0 times infinity, the comparison fails and `x` is kept.
            F32 ax = a * x;
            *r = (ax > x) ? ax : x;
            return true;
        }
        case AM_Relu6: *r = clip6(x); return true;
        case AM_HSwish: {
            F32 s = clip6(x + 3.0f) / 6.0f;
            *r = s * x;
            return true;
        }
        case AM_HSigmoid: *r = clip6(x + 3.0f) / 6.0f; return true;
        // In double precision e^100 is still finite, where single precision overflows near 88.7.
        // Once even the double overflows, the quotient is simply 0.
        case AM_Sigmoid: *r = static_cast<F32>(1.0 / (std::exp(-static_cast<F64>(x)) + 1.0)); return true;
        // Equals (e^2x - 1) / (e^2x + 1), but an infinite exponential gives 1 here instead of
        // infinity over infinity.
        case AM_TanH: *r = static_cast<F32>(1.0 - 2.0 / (std::exp(2.0 * static_cast<F64>(x)) + 1.0)); return true;
        case AM_Gelu: {
            // tanh form; 0.7978845834732056 is the single-precision value nearest to sqrt(2 / pi).
            F32 c = powf(x, 3.0f);
            F32 u = static_cast<F32>((static_cast<F64>(c) * 0.044715 + static_cast<F64>(x)) * 0.7978845834732056);
            F32 t = static_cast<F32>(1.0 - 2.0 / (std::exp(2.0 * static_cast<F64>(u)) + 1.0));
            F32 g = static_cast<F32>((static_cast<F64>(t) + 1.0) * 0.5);
            *r = g * x;
            return true;
        }
        case AM_Mish: {
            F32 sp;
            // log(1 + e^x) approaches e^x far below zero and x far above it. The upper shortcut
            // also avoids an overflowing expf.
            if (x < -20.0f) {
                sp = expf(x);
            } else if (x > 20.0f) {
                sp = x;
            } else {
                sp = static_cast<F32>(std::log(static_cast<F64>(expf(x)) + 1.0));
            }
            *r = tanhf(sp) * x;
            return true;
        }
        case AM_SoftPlus: *r = logf(expf(x) + 1.0f); return true;
        case AM_Exp: *r = expf(x); return true;
        case AM_Abs: *r = (x > 0.0f) ? x : -x; return true;
        case AM_Sign: *r = (x > 0.0f) ? 1.0f : ((x < 0.0f) ? -1.0f : 0.0f); return true;
        case AM_HSwishNoDiv: *r = clip6(x + 3.0f) * x; return true;
        case AM_Log: *r = logf(x); return true;
        // NaN fails the comparison and so gives 1, like zero and negative values.
        case AM_Not: *r = (x > 0.0f) ? 0.0f : 1.0f; return true;
        case AM_Neg: *r = -x; return true;
        case AM_Swish: {
            // With `a` = 1 and `b` = 0 this is x times its sigmoid.
            F32 s = a * x;
            s = s + b;
            *r = static_cast<F32>(static_cast<F64>(x) / (std::exp(-static_cast<F64>(s)) + 1.0));
            return true;
        }
        default:  // AM_Greater and every value above AM_Swish
            return false;
    }
}

}  // namespace qiv_activation

// These match the extern declarations in the header. Without one of them, users of that type would
// fail to link.
template Status activation_template<F16>(ActivationParamSpec, F32, F16 *);
template Status activation_template<I32>(ActivationParamSpec, F32, I32 *);
template Status activation_template<F32>(ActivationParamSpec, F32, F32 *);

Status activation_template_fp16(ActivationParamSpec activationDesc, F32 value, F16 *out)
{
    return activation_template<F16>(activationDesc, value, out);
}

Status activation_template_int32(ActivationParamSpec activationDesc, F32 value, I32 *out)
{
    return activation_template<I32>(activationDesc, value, out);
}

Status activation_template_fp32(ActivationParamSpec activationDesc, F32 value, F32 *out)
{
    return activation_template<F32>(activationDesc, value, out);
}
