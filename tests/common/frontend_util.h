// Small helpers of the front-end tests: tensors over test data.
#ifndef QIV_TESTS_FRONTEND_UTIL_H
#define QIV_TESTS_FRONTEND_UTIL_H

#include <cstring>
#include <vector>

#include "desc_util.h"
#include "tensor_computing.h"

inline ArchInfo arch_info(Arch arch)
{
    ArchInfo info;
    info.arch = arch;
    info.archPara = nullptr;
    return info;
}

// A CPU tensor of the descriptor with its own buffer, filled with `data` when given.
template <typename T>
Tensor tensor_with(TensorDesc desc, const std::vector<T> &data)
{
    Tensor t = make_tensor_from_desc(desc);
    if (!data.empty()) {
        std::memcpy(get_ptr_from_tensor(t, CPU_GENERAL), data.data(), data.size() * sizeof(T));
    }
    return t;
}

// A CPU tensor of the descriptor, allocated; with no elements it has no buffer.
inline Tensor tensor_of(TensorDesc desc)
{
    return make_tensor_from_desc(desc);
}

// A CPU tensor of the descriptor with no buffer: for shape queries.
inline Tensor described(TensorDesc desc)
{
    Tensor t(CPUMem);
    t.resize(desc);
    return t;
}

// A scratch tensor of n bytes.
inline Tensor scratch(U32 bytes)
{
    return make_tensor_from_desc(tensor1d(DT_U8, bytes == 0 ? 1 : bytes));
}

template <typename T>
std::vector<T> values_of(Tensor t)
{
    U32 n = t.bytes() / sizeof(T);
    const T *p = static_cast<const T *>(get_ptr_from_tensor(t, CPU_GENERAL));
    return std::vector<T>(p, p + n);
}

inline std::vector<U32> dims_outermost_first(TensorDesc d)
{
    std::vector<U32> v;
    for (U32 i = d.nDims; i-- > 0;) {
        v.push_back(d.dims[i]);
    }
    return v;
}

#endif
