// A 4 x 4 block of fp32 values transposed in registers, for the portable products' packing and row streaming.
#ifndef QIV_COMPUTE_BLAS_TRANSPOSE4_H
#define QIV_COMPUTE_BLAS_TRANSPOSE4_H

#include <cstddef>
#include <cstring>

#include "data_type.h"

namespace {

typedef F32 BlasV4 __attribute__((vector_size(16)));

// out[c] = (src[0·stride + c], src[1·stride + c], src[2·stride + c], src[3·stride + c]) for c in 0 .. 3.
inline __attribute__((always_inline)) void blas_transpose_4x4(const F32 *src, size_t stride, BlasV4 out[4])
{
    typedef I32 M4 __attribute__((vector_size(16)));
    BlasV4 r0, r1, r2, r3;
    memcpy(&r0, src, sizeof(BlasV4));
    memcpy(&r1, src + stride, sizeof(BlasV4));
    memcpy(&r2, src + 2 * stride, sizeof(BlasV4));
    memcpy(&r3, src + 3 * stride, sizeof(BlasV4));
    const M4 lo = {0, 4, 1, 5}, hi = {2, 6, 3, 7}, first = {0, 1, 4, 5}, second = {2, 3, 6, 7};
    BlasV4 t0 = __builtin_shuffle(r0, r1, lo), t1 = __builtin_shuffle(r0, r1, hi);
    BlasV4 t2 = __builtin_shuffle(r2, r3, lo), t3 = __builtin_shuffle(r2, r3, hi);
    out[0] = __builtin_shuffle(t0, t2, first);
    out[1] = __builtin_shuffle(t0, t2, second);
    out[2] = __builtin_shuffle(t1, t3, first);
    out[3] = __builtin_shuffle(t1, t3, second);
}

}  // namespace

#endif
