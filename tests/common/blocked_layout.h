// The channel-blocked DF_NCHWC8 layout for the tests of every layer: the storage position of a logical element, and
// whole NCHW arrays (channels a multiple of 8) moved into that order and back.
#ifndef QIV_TESTS_BLOCKED_LAYOUT_H
#define QIV_TESTS_BLOCKED_LAYOUT_H

#include <cstddef>
#include <vector>

#include "tensor_desc.h"

// Element index of logical (n, c, y, x) in storage: DF_NCHWC8 blocked, every other layout plain.
inline size_t storage_index(DataFormat df, size_t n, size_t c, size_t y, size_t x, size_t C, size_t H, size_t W)
{
    if (df == DF_NCHWC8) {
        return (((n * (C / 8) + c / 8) * H + y) * W + x) * 8 + c % 8;
    }
    return ((n * C + c) * H + y) * W + x;
}

// n images of c channels of `spatial` values each, NCHW order to DF_NCHWC8 order and back.
template <typename T>
std::vector<T> to_nchwc8(const std::vector<T> &nchw, size_t n, size_t c, size_t spatial)
{
    std::vector<T> b(nchw.size());
    for (size_t i = 0; i < n; i++) {
        for (size_t ch = 0; ch < c; ch++) {
            for (size_t s = 0; s < spatial; s++) {
                b[((i * (c / 8) + ch / 8) * spatial + s) * 8 + ch % 8] = nchw[(i * c + ch) * spatial + s];
            }
        }
    }
    return b;
}
template <typename T>
std::vector<T> from_nchwc8(const std::vector<T> &blocked, size_t n, size_t c, size_t spatial)
{
    std::vector<T> p(blocked.size());
    for (size_t i = 0; i < n; i++) {
        for (size_t ch = 0; ch < c; ch++) {
            for (size_t s = 0; s < spatial; s++) {
                p[(i * c + ch) * spatial + s] = blocked[((i * (c / 8) + ch / 8) * spatial + s) * 8 + ch % 8];
            }
        }
    }
    return p;
}

#endif
