// Scalar models of half-precision arithmetic for the ARM kernel tests, independent of the kernels' vector code.
//
// A sum, difference, product or quotient of two halves computed in single precision and rounded once to half is
// the correctly rounded half-precision result (single precision carries more than 2 * 11 + 2 bits), which is what
// the F16 operators do. A fused multiply-add is modelled in double precision (the product of two halves is exact
// there), rounded to single precision by rounding to odd, then to half: the rounding to odd keeps the final
// rounding correct.
#ifndef QIV_TESTS_ARM_HALF_MODEL_H
#define QIV_TESTS_ARM_HALF_MODEL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scalar_model_util.h"
#include "data_type.h"

namespace halfmodel {

using scalar_model::f32_bits;
using scalar_model::f32_from_bits;
using scalar_model::random_f32;

// d rounded to single precision toward zero, with the last bit set when the rounding was inexact.
inline float round_to_odd(double d)
{
    float f = static_cast<float>(d);
    if (static_cast<double>(f) == d || std::isnan(d) || std::isinf(f)) {
        return f;
    }
    if (std::fabs(static_cast<double>(f)) > std::fabs(d)) {
        f = std::nextafter(f, 0.0f);
    }
    return f32_from_bits(f32_bits(f) | 1u);
}

inline F16 h(float v)
{
    return F16(v);
}

inline F16 hadd(F16 a, F16 b)
{
    return F16(float(a) + float(b));
}

inline F16 hsub(F16 a, F16 b)
{
    return F16(float(a) - float(b));
}

inline F16 hmul(F16 a, F16 b)
{
    return F16(float(a) * float(b));
}

inline F16 hdiv(F16 a, F16 b)
{
    return F16(float(a) / float(b));
}

// a * b + c with one rounding.
inline F16 hfma(F16 a, F16 b, F16 c)
{
    double exact = static_cast<double>(float(a)) * static_cast<double>(float(b)) + static_cast<double>(float(c));
    return F16(round_to_odd(exact));
}

// The IEEE maximum and minimum of the vector instructions: NaN in either operand gives NaN; +0 is above -0.
inline float ieee_max(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::nanf("");
    }
    if (a == b) {
        return std::signbit(a) ? b : a;
    }
    return a > b ? a : b;
}

inline float ieee_min(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::nanf("");
    }
    if (a == b) {
        return std::signbit(a) ? a : b;
    }
    return a < b ? a : b;
}

inline F16 hmax(F16 a, F16 b)
{
    return F16(ieee_max(float(a), float(b)));
}

inline F16 hmin(F16 a, F16 b)
{
    return F16(ieee_min(float(a), float(b)));
}

inline std::vector<F16> to_half(const std::vector<float> &v)
{
    return scalar_model::to_f16(v);
}

// The distance in units in the last place between two finite halves of one sign.
inline int half_ulps(F16 a, F16 b)
{
    auto key = [](F16 x) {
        int v = x.bits() & 0x7FFF;
        return (x.bits() & 0x8000) ? -v : v;
    };
    int d = key(a) - key(b);
    return d < 0 ? -d : d;
}

}  // namespace halfmodel

#endif
