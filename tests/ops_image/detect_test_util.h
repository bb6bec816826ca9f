// Helpers of the resize, detection, RoIAlign and graph attention tests: the element-wise family's descriptors,
// tensors and data helpers, and typed views of outputs.
#ifndef QIV_TESTS_OPS_IMAGE_DETECT_TEST_UTIL_H
#define QIV_TESTS_OPS_IMAGE_DETECT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "blocked_layout.h"
#include "detect_models.h"
#include "eltwise_ops_test_util.h"

namespace detect_test {

using ::scratch;
using ::tensor_of;
using eltwise_test::arch_info;
using eltwise_test::desc_of;
using eltwise_test::dims_of;
using eltwise_test::ptr_of;
using eltwise_test::random_values;
using eltwise_test::tensor_with;
using eltwise_test::values_of;
using scalar_model::to_f32;

// Values in the element type T (F32 or F16), and back as floats.
template <typename T>
std::vector<T> typed_values(const std::vector<F32> &v)
{
    std::vector<T> t;
    for (F32 x : v) {
        t.push_back(T(x));
    }
    return t;
}

template <typename T>
std::vector<F32> floats_of(Tensor t)
{
    std::vector<F32> f;
    for (T v : values_of<T>(t)) {
        f.push_back((F32)v);
    }
    return f;
}

template <typename T>
DataType type_of()
{
    return std::is_same<T, F32>::value ? DT_F32 : DT_F16;
}

// A detection table: row 0 the count and five zeros, then label, score and corners of every expected box, each
// within tol (relative above 1).
inline void expect_detection_table(
    const std::vector<F32> &got, const std::vector<detect_model::Box> &expected, double tol, const std::string &what)
{
    ASSERT_GE(got.size(), 6 * (expected.size() + 1)) << what;
    EXPECT_EQ(got[0], (F32)expected.size()) << what;
    for (int k = 1; k < 6; k++) {
        EXPECT_EQ(got[k], 0.0f) << what;
    }
    for (size_t k = 0; k < expected.size(); k++) {
        const detect_model::Box &b = expected[k];
        const double want[6] = {b.label, b.score, b.xmin, b.ymin, b.xmax, b.ymax};
        for (int v = 0; v < 6; v++) {
            EXPECT_NEAR(got[6 * (k + 1) + v], want[v], tol * std::max(1.0, std::fabs(want[v])))
                << what << " box " << k << " value " << v;
        }
    }
}

}  // namespace detect_test

#endif
