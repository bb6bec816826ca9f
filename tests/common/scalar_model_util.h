// Helpers shared by the portable kernel tests: deterministic data, half-precision bit views and comparisons.
#ifndef QIV_TESTS_SCALAR_MODEL_UTIL_H
#define QIV_TESTS_SCALAR_MODEL_UTIL_H

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "data_type.h"

#include "desc_util.h"
#include "fatal_check.h"

namespace scalar_model {

inline U32 f32_bits(F32 v)
{
    U32 b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

inline F32 f32_from_bits(U32 b)
{
    F32 v;
    std::memcpy(&v, &b, sizeof(v));
    return v;
}

// Uniform values in [lo, hi) from a fixed seed.
inline std::vector<F32> random_f32(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> dist(lo, hi);
    std::vector<F32> v(n);
    for (auto &x : v) {
        x = dist(gen);
    }
    return v;
}

inline std::vector<F16> to_f16(const std::vector<F32> &v)
{
    std::vector<F16> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        r[i] = F16(v[i]);
    }
    return r;
}

inline std::vector<F32> to_f32(const std::vector<F16> &v)
{
    std::vector<F32> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        r[i] = static_cast<F32>(v[i]);
    }
    return r;
}

// An element as F32, and an F32 rounded to an element type.
inline F32 widen(F32 v)
{
    return v;
}
inline F32 widen(F16 v)
{
    return static_cast<F32>(v);
}
template <typename T>
T narrow(F32 v);
template <>
inline F32 narrow<F32>(F32 v)
{
    return v;
}
template <>
inline F16 narrow<F16>(F32 v)
{
    return F16(v);
}

// The stored bits of one element, for bit-exact comparison (a NaN equals itself, -0 differs from +0).
inline U32 bits(F32 v)
{
    return f32_bits(v);
}
inline U32 bits(F16 v)
{
    return v.bits();
}
inline U32 bits(I32 v)
{
    return static_cast<U32>(v);
}
inline U32 bits(U8 v)
{
    return v;
}

inline std::vector<U32> bits_of(const std::vector<F32> &v)
{
    std::vector<U32> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        r[i] = f32_bits(v[i]);
    }
    return r;
}

inline std::vector<U16> bits_of(const std::vector<F16> &v)
{
    std::vector<U16> r(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        r[i] = v[i].bits();
    }
    return r;
}

}  // namespace scalar_model

#endif
