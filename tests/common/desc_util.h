// Tensor descriptors for the tests of every layer, built from dims given outermost first or innermost first.
#ifndef QIV_TESTS_DESC_UTIL_H
#define QIV_TESTS_DESC_UTIL_H

#include <vector>

#include "tensor_desc.h"

inline TensorDesc desc_outermost_first(DataType dt, DataFormat df, const std::vector<U32> &dims)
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

// The same from dims given innermost first, as the descriptor stores them.
inline TensorDesc desc_innermost_first(DataType dt, DataFormat df, const std::vector<U32> &dims)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = df;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        d.dims[i] = dims[i];
    }
    return d;
}

#endif
