// NEON single-precision pooling windows: one 8-channel block per call, two 4-lane registers.
#include <arm_neon.h>

#include "arm/fp32/dequantize_pooling_fp32.h"
#include "arm/pooling_window_walk.h"
#include "cpu_feature_probe.h"

using qiv_arm_pooling::walk_window;

Status pooling_max_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)windowVolume, (void)it, (void)scale;
    float32x4_t lo = vdupq_n_f32(-3.4028234663852886e38f), hi = lo;
    walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const F32 *>(input), *ih, *iw, [&](const F32 *p) {
        lo = vmaxq_f32(lo, vld1q_f32(p));
        hi = vmaxq_f32(hi, vld1q_f32(p + 4));
    });
    F32 *out = static_cast<F32 *>(output);
    vst1q_f32(out, lo);
    vst1q_f32(out + 4, hi);
    return SUCCESS;
}

Status pooling_mean_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)it, (void)scale;
    float32x4_t lo = vdupq_n_f32(0.0f), hi = lo;
    walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const F32 *>(input), *ih, *iw, [&](const F32 *p) {
        lo = vaddq_f32(lo, vld1q_f32(p));
        hi = vaddq_f32(hi, vld1q_f32(p + 4));
    });
    // The mean of the values inside the input: padding positions are not counted (an empty window gives 0).
    const float32x4_t volume = vdupq_n_f32(static_cast<F32>(*windowVolume > 0 ? *windowVolume : 1));
    F32 *out = static_cast<F32 *>(output);
    vst1q_f32(out, vdivq_f32(lo, volume));
    vst1q_f32(out + 4, vdivq_f32(hi, volume));
    return SUCCESS;
}

Status pooling_mean_backward_fp32(
    const F32 *input, I32 hStart, I32 hEnd, I32 wStart, I32 wEnd, F32 *output, U32 ow, const PoolingParamSpec *p)
{
    if (hEnd > hStart && wEnd > wStart) {
        const float32x4_t count = vdupq_n_f32(static_cast<F32>((wEnd - wStart) * (hEnd - hStart)));
        const float32x4_t lo = vdivq_f32(vld1q_f32(input), count);
        const float32x4_t hi = vdivq_f32(vld1q_f32(input + 4), count);
        for (I32 h = hStart; h < hEnd; h++) {
            for (I32 w = wStart; w < wEnd; w++) {
                F32 *o = output + (static_cast<size_t>(h) * ow + static_cast<size_t>(w)) * 8;
                vst1q_f32(o, vaddq_f32(vld1q_f32(o), lo));
                vst1q_f32(o + 4, vaddq_f32(vld1q_f32(o + 4), hi));
            }
        }
    }
    return (p->mode == 1) ? SUCCESS : NOT_SUPPORTED;
}
