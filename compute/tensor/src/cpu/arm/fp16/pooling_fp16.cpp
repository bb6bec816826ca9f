// NEON half-precision pooling windows (built for armv8.2-a+fp16): one 8-channel block per call.
#include <arm_neon.h>

#include "arm/fp16/dequantize_pooling_fp16.h"
#include "arm/pooling_window_walk.h"
#include "cpu_feature_probe.h"

using qiv_arm_pooling::walk_window;

Status pooling_max_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)windowVolume, (void)it, (void)scale;
    float16x8_t m = vreinterpretq_f16_u16(vdupq_n_u16(0xFBFFu));  // -65504
    walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const uint16_t *>(input), *ih, *iw,
        [&](const uint16_t *p) { m = vmaxq_f16(m, vreinterpretq_f16_u16(vld1q_u16(p))); });
    vst1q_u16(static_cast<uint16_t *>(output), vreinterpretq_u16_f16(m));
    return SUCCESS;
}

Status pooling_mean_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)it, (void)scale;
    float32x4_t lo = vdupq_n_f32(0.0f), hi = lo;
    walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const uint16_t *>(input), *ih, *iw,
        [&](const uint16_t *p) {
            float16x8_t x = vreinterpretq_f16_u16(vld1q_u16(p));
            lo = vaddq_f32(lo, vcvt_f32_f16(vget_low_f16(x)));
            hi = vaddq_f32(hi, vcvt_high_f32_f16(x));
        });
    // The mean of the values inside the input: padding positions are not counted (an empty window gives 0).
    const float32x4_t volume = vdupq_n_f32(static_cast<F32>(*windowVolume > 0 ? *windowVolume : 1));
    float16x8_t mean = vcvt_high_f16_f32(vcvt_f16_f32(vdivq_f32(lo, volume)), vdivq_f32(hi, volume));
    vst1q_u16(static_cast<uint16_t *>(output), vreinterpretq_u16_f16(mean));
    return SUCCESS;
}
