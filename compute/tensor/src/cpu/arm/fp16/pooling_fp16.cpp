// NEON half-precision pooling windows (built for armv8.2-a+fp16): one 8-channel block per call
// (arm/pooling_window_blocks.h).
#include <arm_neon.h>

#include "arm/fp16/dequantize_pooling_fp16.h"
#include "arm/fp16/neon_ops_fp16.h"
#include "arm/pooling_window_blocks.h"

namespace {

// Supplies half-precision pooling over 8-channel blocks, with the window walk left to
// pooling_window_max and pooling_window_mean. The maximum stays in fp16 and can start from
// lowest(), given by its bit pattern. The mean goes through add8, which widens eight halves into
// two accumulators of four floats, and store8, which narrows them back.
struct PoolingF16 : NeonOpsF16 {
    // -65504, the lowest finite half.
    static V lowest()
    {
        return vreinterpretq_f16_u16(vdupq_n_u16(0xFBFFu));
    }
    // Summing in single precision keeps a window from overflowing: two values of 40000 make 80000,
    // beyond the largest half, 65504.
    static void add8(const T *p, float32x4_t *acc)
    {
        float16x8_t x = vld1q_f16(p);
        acc[0] = vaddq_f32(acc[0], vcvt_f32_f16(vget_low_f16(x)));
        acc[1] = vaddq_f32(acc[1], vcvt_high_f32_f16(x));
    }
    static void store8(T *p, float32x4_t lo, float32x4_t hi)
    {
        vst1q_f16(p, vcvt_high_f16_f32(vcvt_f16_f32(lo), hi));
    }
};

}  // namespace

Status pooling_max_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)windowVolume, (void)it, (void)scale;
    return pooling_window_max<PoolingF16>(tStart, tEnd, hStart, hEnd, wStart, wEnd, input, ih, iw, output);
}

Status pooling_mean_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale)
{
    (void)kernelVolume, (void)it, (void)scale;
    // The mean receives windowVolume; kernelVolume is ignored here.
    return pooling_window_mean<PoolingF16>(
        tStart, tEnd, hStart, hEnd, wStart, wEnd, windowVolume, input, ih, iw, output);
}
