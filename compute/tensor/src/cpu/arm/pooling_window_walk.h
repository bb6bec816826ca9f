// The window bounds of the pooling loops and the walk over one pooling window of one DF_NCHWC8 channel block, shared
// by the window kernels of every element type. Internal linkage on purpose: each instruction-set level compiles its own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_POOLING_WINDOW_WALK_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_POOLING_WINDOW_WALK_H

#include <cstddef>

#include "data_type.h"

namespace qiv_arm_pooling {

// The window along one axis for position o: start = o * stride - pad, end = min(start + kernel, extent) compared as
// unsigned, then start = max(start, 0).
static inline void window_bounds(U32 o, U32 stride, U32 pad, U32 kernel, U32 extent, I32 *start, I32 *end)
{
    const U32 s = o * stride - pad;
    const U32 e = s + kernel;
    *end = static_cast<I32>((e < extent) ? e : extent);
    *start = (static_cast<I32>(s) > 0) ? static_cast<I32>(s) : 0;
}

// Calls visit(p) with the first of the 8 values at every position of the box [tStart, tEnd) x [hStart, hEnd) x
// [wStart, wEnd), t outermost, w innermost; element (t, h, w) lies at ((t * ih + h) * iw + w) * 8.
template <typename T, typename Visit>
static inline void walk_window(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd,
    const I32 *wStart, const I32 *wEnd, const T *input, U32 ih, U32 iw, Visit visit)
{
    for (I32 t = *tStart; t < *tEnd; t++) {
        for (I32 h = *hStart; h < *hEnd; h++) {
            const T *row = input + (static_cast<size_t>(t) * ih + static_cast<size_t>(h)) * iw * 8;
            for (I32 w = *wStart; w < *wEnd; w++) {
                visit(row + static_cast<size_t>(w) * 8);
            }
        }
    }
}

}  // namespace qiv_arm_pooling

#endif
