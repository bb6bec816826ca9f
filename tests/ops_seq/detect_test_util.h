// Helpers of the resize, detection, RoIAlign and graph attention tests: the element-wise family's descriptors,
// tensors and data helpers, and typed views of outputs.
#ifndef QIV_TESTS_OPS_SEQ_DETECT_TEST_UTIL_H
#define QIV_TESTS_OPS_SEQ_DETECT_TEST_UTIL_H

#include <vector>

#include "../ops_math/eltwise_ops_test_util.h"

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

inline std::vector<F32> halves_to_floats(const std::vector<F16> &h)
{
    std::vector<F32> f(h.size());
    for (size_t i = 0; i < h.size(); i++) {
        f[i] = (F32)h[i];
    }
    return f;
}

}  // namespace detect_test

#endif
