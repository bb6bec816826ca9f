// Helpers of the ARM operator tests: deterministic data, descriptors, the processor classes and comparisons.
#ifndef QIV_TESTS_ARM_ARM_OP_TEST_UTIL_H
#define QIV_TESTS_ARM_ARM_OP_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arm_test_rows.h"
#include "data_type.h"
#include "desc_util.h"
#include "tensor_desc.h"

namespace armop {

// The ARM classes every fp32 kernel serves, and the two that run the fp16 kernels.
const Arch kAllClasses[] = {ARM_V8, ARM_A55, ARM_A76};
const Arch kFp16Classes[] = {ARM_A55, ARM_A76};

// The lengths that cover every remainder of 4- and 8-lane blocks, and one real layer width.
const U32 kLengths[] = {1, 7, 8, 9, 12, 17, 33, 1500};

// The enumerator name of a class (usable in test names).
inline std::string class_name(Arch arch)
{
    switch (arch) {
        case ARM_V7: return "ARM_V7";
        case ARM_V8: return "ARM_V8";
        case ARM_A55: return "ARM_A55";
        case ARM_A76: return "ARM_A76";
        default: return "other";
    }
}

// Uniform values in [lo, hi), never 0 (so no comparison meets a signed zero).
inline std::vector<F32> random_f32(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> dist(lo, hi);
    std::vector<F32> v(n);
    for (auto &x : v) {
        do {
            x = dist(gen);
        } while (x == 0.0f);
    }
    return v;
}

inline std::vector<F16> random_f16(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    std::vector<F32> f = random_f32(n, seed, lo, hi);
    std::vector<F16> h(n);
    for (size_t i = 0; i < n; i++) {
        h[i] = F16(f[i]);
        if (static_cast<F32>(h[i]) == 0.0f) {
            h[i] = F16(lo < 0.0f ? -0.5f : 0.5f);
        }
    }
    return h;
}

inline U32 bits_of(F32 v)
{
    U32 b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

// One unit in the last place of a value of this magnitude: fp32 (24-bit significand) and fp16 (11-bit, subnormals
// from 2^-24).
inline double ulp32(double v)
{
    int e;
    std::frexp(std::fabs(v), &e);
    return std::ldexp(1.0, (e - 24 > -149) ? e - 24 : -149);
}
inline double ulp16(double v)
{
    int e;
    std::frexp(std::fabs(v), &e);
    return std::ldexp(1.0, (e - 11 > -24) ? e - 11 : -24);
}

// The value of half-precision bits correctly rounded from a double (the AArch64 conversion rounds once).
inline F16 f16_from_double(double v)
{
    __fp16 h = static_cast<__fp16>(v);
    U16 b;
    std::memcpy(&b, &h, sizeof(b));
    return F16::from_bits(b);
}

// Buffers with a guard element behind the data: a kernel that writes past its output changes the guard.
template <typename T>
struct Guarded {
    std::vector<T> data;
    T guard;
    Guarded(size_t n, T fill) : data(n + 1, fill), guard(fill) {}
    T *ptr()
    {
        return data.data();
    }
    bool intact() const
    {
        return std::memcmp(&data.back(), &guard, sizeof(T)) == 0;
    }
};

template <typename T>
void expect_bits_equal(const std::vector<T> &expected, const T *actual, size_t n, const std::string &what)
{
    for (size_t i = 0; i < n; i++) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(T)) != 0) {
            ADD_FAILURE() << what << ": element " << i << " differs (expected " << static_cast<double>(expected[i])
                          << ", got " << static_cast<double>(actual[i]) << ")";
            return;
        }
    }
}

}  // namespace armop

#endif
