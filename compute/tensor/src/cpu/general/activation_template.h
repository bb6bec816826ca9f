// The per-value activation: the one scalar definition of every ActivationMode.
//
// activation_template<T>(p, x, &out) maps one 32-bit float to one activated value of type T and reports whether the
// mode is supported. Modes AM_Greater (9) and every value above AM_Swish (18) store 0 and return NOT_SUPPORTED;
// every other mode returns SUCCESS for every input, NaN and infinities included.
//
// The result is computed in single precision (double precision where a mode's formula says so) and then converted:
// F32 stores it, F16 rounds it to the nearest binary16 (ties to even), integer types truncate it toward zero with
// saturation to the 32-bit range (NaN gives 0); types narrower than 32 bits keep the low bits of that integer.
//
// The F16, I32 and F32 instances are compiled once, in activation_template.cpp; other translation units link to
// them (see the extern declarations at the end) instead of emitting copies of their own.
#ifndef QIV_COMPUTE_GENERAL_ACTIVATION_TEMPLATE_H
#define QIV_COMPUTE_GENERAL_ACTIVATION_TEMPLATE_H

#include <limits>
#include <type_traits>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

namespace qiv_activation {

// The activated value r of one input, in single precision (double precision inside the modes whose formula says
// so). Returns false for a mode without a definition. Compiled once, in activation_template.cpp.
bool activate(const ActivationParamSpec &p, F32 x, F32 *r);

// r truncated toward zero, saturated to the signed 32-bit range; NaN gives 0.
inline I32 saturate_to_i32(F32 r)
{
    if (r != r) {
        return 0;
    }
    if (r >= 2147483648.0f) {
        return std::numeric_limits<I32>::max();
    }
    if (r <= -2147483648.0f) {
        return std::numeric_limits<I32>::min();
    }
    return static_cast<I32>(r);
}

template <typename T>
inline T convert(F32 r)
{
    if constexpr (std::is_same<T, F32>::value) {
        return r;
    } else if constexpr (std::is_same<T, F16>::value) {
        return F16(r);
    } else {
        static_assert(std::is_integral<T>::value, "activation output must be a float or an integer type");
        // Narrower integer types keep the low bits of the 32-bit value.
        return static_cast<T>(static_cast<U32>(saturate_to_i32(r)));
    }
}

}  // namespace qiv_activation

template <typename T>
Status activation_template(ActivationParamSpec activationDesc, F32 value, T *out)
{
    F32 r;
    if (!qiv_activation::activate(activationDesc, value, &r)) {
        *out = qiv_activation::convert<T>(0.0f);
        return NOT_SUPPORTED;
    }
    *out = qiv_activation::convert<T>(r);
    return SUCCESS;
}

extern template Status activation_template<F16>(ActivationParamSpec, F32, F16 *);
extern template Status activation_template<I32>(ActivationParamSpec, F32, I32 *);
extern template Status activation_template<F32>(ActivationParamSpec, F32, F32 *);

// The three instances of this layer under their own names.
Status activation_template_fp16(ActivationParamSpec activationDesc, F32 value, F16 *out);
Status activation_template_int32(ActivationParamSpec activationDesc, F32 value, I32 *out);
Status activation_template_fp32(ActivationParamSpec activationDesc, F32 value, F32 *out);

#endif
