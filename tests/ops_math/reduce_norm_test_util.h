// Helpers of the reduction, ordering, softmax, matrix multiply and normalisation tests: the front-end and kernel
// test helpers, and plain loops over outermost-first shapes.
#ifndef QIV_TESTS_OPS_MATH_REDUCE_NORM_TEST_UTIL_H
#define QIV_TESTS_OPS_MATH_REDUCE_NORM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "frontend_util.h"
#include "scalar_model_util.h"
#include "blocked_layout.h"
#include "fatal_check.h"
#include "tensor_computing.h"

namespace rn {

using ::arch_info;
using ::scratch;
using ::tensor_with;
using ::values_of;
using scalar_model::to_f16;
using scalar_model::to_f32;

// A descriptor from dims written outermost first, and back.
inline TensorDesc desc_of(DataType dt, DataFormat df, std::vector<U32> dims)
{
    return desc_outermost_first(dt, df, dims);
}
inline std::vector<U32> dims_of(TensorDesc d)
{
    return dims_outermost_first(d);
}

using ::described;

inline std::vector<F32> random_values(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    return scalar_model::random_f32(n, seed, lo, hi);
}

inline U64 product(const std::vector<U32> &shape, size_t from, size_t to)
{
    U64 p = 1;
    for (size_t i = from; i < to; i++) {
        p *= shape[i];
    }
    return p;
}

// The outer / length / inner split of an outermost-first shape at axis a.
struct Split {
    U64 outer, len, inner;
};
inline Split split_at(const std::vector<U32> &shape, size_t a)
{
    return Split{product(shape, 0, a), shape[a], product(shape, a + 1, shape.size())};
}

// Element (o, r, i) of a split lies at (o * len + r) * inner + i.
inline U64 at(const Split &s, U64 o, U64 r, U64 i)
{
    return (o * s.len + r) * s.inner + i;
}

using ::from_nchwc8;
using ::to_nchwc8;

inline void expect_near_all(const std::vector<F32> &got, const std::vector<F32> &want, F32 tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i], want[i], tolerance * (1.0f + std::fabs(want[i]))) << "at " << i;
    }
}

inline void expect_bits_equal(const std::vector<F32> &got, const std::vector<F32> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(scalar_model::bits(got[i]), scalar_model::bits(want[i]))
            << "at " << i << ": " << got[i] << " against " << want[i];
    }
}

}  // namespace rn

#endif
