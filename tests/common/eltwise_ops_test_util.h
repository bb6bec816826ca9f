// Helpers of the element-wise family's tests: descriptors written outermost first, tensors over test data, and the
// broadcast index of a scalar model.
#ifndef QIV_TESTS_ELTWISE_OPS_TEST_UTIL_H
#define QIV_TESTS_ELTWISE_OPS_TEST_UTIL_H

#include <cstring>
#include <vector>

#include "frontend_util.h"
#include "scalar_model_util.h"
#include "fatal_check.h"
#include "tensor_computing.h"

namespace eltwise_test {

using ::arch_info;
using ::tensor_with;
using ::values_of;

// dims outermost first, as a model record lists them.
inline TensorDesc desc_of(DataType dt, DataFormat df, std::vector<U32> dims)
{
    return desc_outermost_first(dt, df, std::move(dims));
}

inline std::vector<U32> dims_of(TensorDesc d)
{
    return dims_outermost_first(d);
}

inline void *ptr_of(const Tensor &t)
{
    return get_ptr_from_tensor(t, CPU_GENERAL);
}

inline std::vector<F32> random_values(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    return scalar_model::random_f32(n, seed, lo, hi);
}

inline U64 product(const std::vector<U32> &dims)
{
    U64 p = 1;
    for (U32 d : dims) {
        p *= d;
    }
    return p;
}

// The flat index in `in` (dims outermost first, aligned at the innermost end with `out`) of output element e:
// each coordinate taken modulo the input's size there.
inline size_t broadcast_index(size_t e, const std::vector<U32> &out, const std::vector<U32> &in)
{
    size_t index = 0, stride = 1, rest = e;
    for (size_t k = 0; k < out.size(); k++) {
        U32 o = out[out.size() - 1 - k];
        size_t c = rest % o;
        rest /= o;
        if (k < in.size()) {
            U32 s = in[in.size() - 1 - k];
            index += (c % s) * stride;
            stride *= s;
        }
    }
    return index;
}

}  // namespace eltwise_test

#endif
