// NEON single-precision pooling windows: one 8-channel block per call, two 4-lane registers
// (arm/pooling_window_blocks.h).
#include <arm_neon.h>

#include "arm/fp32/dequantize_pooling_fp32.h"
#include "arm/fp32/neon_ops_fp32.h"
#include "arm/pooling_window_blocks.h"

namespace {

// Gives the shared window loops their single-precision operations on a block of 8 channels, held
// as two registers of four lanes, and computes the mean-pooling gradient directly. PoolingF32
// extends NeonOpsF32 with the starting value of a maximum and with the 8-value add and store. The
// forward functions only pass their arguments on to the templates, while the backward one adds to
// a gradient that its caller must have initialised.
struct PoolingF32 : NeonOpsF32 {
    // The lowest finite F32.
    static V lowest()
    {
        // Starting from 0 instead would be wrong for a window of negative values: -3 and -1 would
        // give 0, not -1.
        return vdupq_n_f32(-3.4028234663852886e38f);
    }
    static void add8(const T *p, float32x4_t *acc)
    {
        // acc must point to two registers that already hold a value, since this adds to both.
        acc[0] = vaddq_f32(acc[0], vld1q_f32(p));
        acc[1] = vaddq_f32(acc[1], vld1q_f32(p + 4));
    }
    static void store8(T *p, float32x4_t lo, float32x4_t hi)
    {
        vst1q_f32(p, lo);
        vst1q_f32(p + 4, hi);
    }
};

}  // namespace

Status pooling_max_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)windowVolume, (void)it, (void)scale;
    return pooling_window_max<PoolingF32>(tStart, tEnd, hStart, hEnd, wStart, wEnd, input, ih, iw, output);
}

Status pooling_mean_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)it, (void)scale;
    return pooling_window_mean<PoolingF32>(
        tStart, tEnd, hStart, hEnd, wStart, wEnd, windowVolume, input, ih, iw, output);
}

Status pooling_mean_backward_fp32(
    const F32 *input, I32 hStart, I32 hEnd, I32 wStart, I32 wEnd, F32 *output, U32 ow, const PoolingParamSpec *p)
{
    if (hEnd > hStart && wEnd > wStart) {
        // Every position gets an equal share: a window of 2 rows by 3 columns has count 6, so an
        // input of 12 adds 2 to each.
        const float32x4_t count = vdupq_n_f32(static_cast<F32>((wEnd - wStart) * (hEnd - hStart)));
        const float32x4_t lo = vdivq_f32(vld1q_f32(input), count);
        const float32x4_t hi = vdivq_f32(vld1q_f32(input + 4), count);
        for (I32 h = hStart; h < hEnd; h++) {
            for (I32 w = wStart; w < wEnd; w++) {
                // The offset counts F32 values, 8 per position: h = 1, ow = 5 and w = 2 give (5 +
                // 2) * 8 = 56.
                F32 *o = output + (static_cast<size_t>(h) * ow + static_cast<size_t>(w)) * 8;
                // The share is added and not assigned, so that positions covered by several
                // windows collect all their parts.
                vst1q_f32(o, vaddq_f32(vld1q_f32(o), lo));
                vst1q_f32(o + 4, vaddq_f32(vld1q_f32(o + 4), hi));
            }
        }
    }
    return (p->mode == 1) ? SUCCESS : NOT_SUPPORTED;
}
