// Helpers of the element-wise family's tests: descriptors written outermost first, tensors over test data, and the
// broadcast index of a scalar model.
#ifndef QIV_TESTS_OPS_MATH_ELTWISE_OPS_TEST_UTIL_H
#define QIV_TESTS_OPS_MATH_ELTWISE_OPS_TEST_UTIL_H

#include <cstring>
#include <random>
#include <vector>

#include "fatal_check.h"
#include "tensor_computing.h"

namespace eltwise_test {

inline ArchInfo arch_info(Arch arch)
{
    ArchInfo info;
    info.arch = arch;
    info.archPara = nullptr;
    return info;
}

// dims outermost first, as a model record lists them.
inline TensorDesc desc_of(DataType dt, DataFormat df, std::vector<U32> dims)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = df;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        d.dims[dims.size() - 1 - i] = dims[i];
    }
    return d;
}

inline std::vector<U32> dims_of(TensorDesc d)
{
    std::vector<U32> v;
    for (U32 i = d.nDims; i-- > 0;) {
        v.push_back(d.dims[i]);
    }
    return v;
}

inline void *ptr_of(const Tensor &t)
{
    return static_cast<CpuMemory *>(t.get_memory().get())->get_ptr();
}

template <typename T>
Tensor tensor_with(TensorDesc desc, const std::vector<T> &data)
{
    Tensor t = make_tensor_from_desc(desc);
    if (!data.empty()) {
        std::memcpy(ptr_of(t), data.data(), data.size() * sizeof(T));
    }
    return t;
}

template <typename T>
std::vector<T> values_of(const Tensor &t)
{
    std::vector<T> v(t.bytes() / sizeof(T));
    if (!v.empty()) {
        std::memcpy(v.data(), ptr_of(t), v.size() * sizeof(T));
    }
    return v;
}

inline std::vector<F32> random_values(size_t n, unsigned seed, F32 lo = -2.0f, F32 hi = 2.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<F32> dist(lo, hi);
    std::vector<F32> v(n);
    for (auto &x : v) {
        x = dist(gen);
    }
    return v;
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
