// The max and mean windows of one DF_NCHWC8 channel block (the window contract of arm_pooling_dequantize.h), shared by
// the fp32 and fp16 window kernels.
//
// Ops supplies T, V, W (8 / W vectors hold the block's 8 values), load, store, max, lowest() (the vector the maximum
// starts from, and the result of an empty window), add8(p, acc) (the 8 values at p widened to single precision and
// added to acc[0] and acc[1], lanes 0..3 and 4..7) and store8(out, lo, hi) (8 single-precision values stored as T).
// The maximum runs in the element type; the mean sums and divides in single precision. Internal linkage: the
// half-precision unit (built for ARMv8.2-A FP16) and the baseline units each keep their own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_POOLING_WINDOW_BLOCKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_POOLING_WINDOW_BLOCKS_H

#include <arm_neon.h>

#include "arm/pooling_window_walk.h"
#include "data_type.h"
#include "error.h"

namespace {

template <typename Ops>
Status pooling_window_max(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const void *input, const U32 *ih, const U32 *iw, void *output)
{
    typedef typename Ops::T T;
    constexpr U32 kParts = 8 / Ops::W;
    typename Ops::V m[kParts];
    for (U32 l = 0; l < kParts; l++) {
        m[l] = Ops::lowest();
    }
    qiv_arm_pooling::walk_window(
        tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const T *>(input), *ih, *iw, [&](const T *p) {
            for (U32 l = 0; l < kParts; l++) {
                m[l] = Ops::max(m[l], Ops::load(p + l * Ops::W));
            }
        });
    T *out = static_cast<T *>(output);
    for (U32 l = 0; l < kParts; l++) {
        Ops::store(out + l * Ops::W, m[l]);
    }
    return SUCCESS;
}

// The mean of the values inside the input: padding positions are not counted (an empty window gives 0).
template <typename Ops>
Status pooling_window_mean(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const I32 *windowVolume, const void *input, const U32 *ih, const U32 *iw, void *output)
{
    typedef typename Ops::T T;
    float32x4_t acc[2] = {vdupq_n_f32(0.0f), vdupq_n_f32(0.0f)};
    qiv_arm_pooling::walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const T *>(input), *ih, *iw,
        [&](const T *p) { Ops::add8(p, acc); });
    const float32x4_t volume = vdupq_n_f32(static_cast<F32>(*windowVolume > 0 ? *windowVolume : 1));
    Ops::store8(static_cast<T *>(output), vdivq_f32(acc[0], volume), vdivq_f32(acc[1], volume));
    return SUCCESS;
}

}  // namespace

#endif
