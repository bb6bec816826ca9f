// A 4 x 4 block of fp32 values transposed in registers, for the portable products' packing and row streaming.
#ifndef QIV_COMPUTE_BLAS_TRANSPOSE4_H
#define QIV_COMPUTE_BLAS_TRANSPOSE4_H

#include <cstddef>
#include <cstring>

#include "data_type.h"

namespace {

typedef F32 BlasV4 __attribute__((vector_size(16)));
typedef I32 BlasM4 __attribute__((vector_size(16)));

// Lanes i0 .. i3 of the eight lanes of a then b (GCC and clang spell the shuffle differently).
#if defined(__clang__)
#define QIV_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define QIV_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, (BlasM4){i0, i1, i2, i3})
#endif

// out[c] = (src[0·stride + c], src[1·stride + c], src[2·stride + c], src[3·stride + c]) for c in 0 .. 3.
inline __attribute__((always_inline)) void blas_transpose_4x4(const F32 *src, size_t stride, BlasV4 out[4])
{
    BlasV4 r0, r1, r2, r3;
    memcpy(&r0, src, sizeof(BlasV4));
    memcpy(&r1, src + stride, sizeof(BlasV4));
    memcpy(&r2, src + 2 * stride, sizeof(BlasV4));
    memcpy(&r3, src + 3 * stride, sizeof(BlasV4));
    BlasV4 t0 = QIV_SHUFFLE4(r0, r1, 0, 4, 1, 5), t1 = QIV_SHUFFLE4(r0, r1, 2, 6, 3, 7);
    BlasV4 t2 = QIV_SHUFFLE4(r2, r3, 0, 4, 1, 5), t3 = QIV_SHUFFLE4(r2, r3, 2, 6, 3, 7);
    out[0] = QIV_SHUFFLE4(t0, t2, 0, 1, 4, 5);
    out[1] = QIV_SHUFFLE4(t0, t2, 2, 3, 6, 7);
    out[2] = QIV_SHUFFLE4(t1, t3, 0, 1, 4, 5);
    out[3] = QIV_SHUFFLE4(t1, t3, 2, 3, 6, 7);
}

}  // namespace

#endif
