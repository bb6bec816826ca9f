// int8 pooling windows: lane-wise maximum and the mean over the values inside the input, on 8 int8 lanes
// widened to 16 bits.
#include <arm_neon.h>

#include "arm/int8/int8_functions.h"
#include "arm/pooling_window_walk.h"

using qiv_arm_pooling::walk_window;

Status pooling_max_int8(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 * /*kernelVolume*/, const I32 * /*windowVolume*/, const void *input, const U32 * /*it*/,
    const U32 *ih, const U32 *iw, void *output, F32 *scale)
{
    int8x8_t m = vdup_n_s8(-128);
    walk_window(tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const INT8 *>(input), *ih, *iw,
        [&](const INT8 *p) { m = vmax_s8(m, vld1_s8(p)); });
    vst1_s8(static_cast<INT8 *>(output), m);
    scale[1] = scale[0];
    return SUCCESS;
}

Status pooling_mean_int8(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 * /*it*/,
    const U32 *ih, const U32 *iw, void *output, F32 *scale)
{
    const U32 N = *kernelVolume;
    if (N == 0 || N > 256) {
        return NOT_SUPPORTED;
    }
    const I32 Q = 256 / static_cast<I32>(N);
    // At most N values of magnitude 128 are summed: |sum| <= 128 N and |sum x Q| <= 32768 fit 32-bit lanes.
    int32x4_t lo = vdupq_n_s32(0), hi = lo;
    walk_window(
        tStart, tEnd, hStart, hEnd, wStart, wEnd, static_cast<const INT8 *>(input), *ih, *iw, [&](const INT8 *p) {
            const int16x8_t v = vmovl_s8(vld1_s8(p));
            lo = vaddw_s16(lo, vget_low_s16(v));
            hi = vaddw_s16(hi, vget_high_s16(v));
        });
    // Every window shares the output scale (scale[0] x Q x N / 256), which carries the kernel volume. A window
    // clipped by the padding divides by the count of its values inside the input instead: floor(sum x Q x N /
    // (count x 256)), which is floor(sum x Q / 256) for a whole window; |sum| <= 128 count keeps it within int8.
    const I32 count = *windowVolume;
    if (count > 0 && count != static_cast<I32>(N)) {
        I32 sums[8];
        vst1q_s32(sums, lo);
        vst1q_s32(sums + 4, hi);
        const I64 numerator = static_cast<I64>(Q) * N;
        const I64 denominator = static_cast<I64>(count) * 256;
        INT8 *out = static_cast<INT8 *>(output);
        for (int l = 0; l < 8; l++) {
            const I64 v = sums[l] * numerator;
            I64 q = v / denominator;
            if (v % denominator != 0 && v < 0) {
                q--;
            }
            out[l] = static_cast<INT8>(q);
        }
    } else {
        lo = vshrq_n_s32(vmulq_n_s32(lo, Q), 8);
        hi = vshrq_n_s32(vmulq_n_s32(hi, Q), 8);
        vst1_s8(static_cast<INT8 *>(output), vmovn_s16(vcombine_s16(vmovn_s32(lo), vmovn_s32(hi))));
    }
    scale[1] = ((scale[0] * static_cast<F32>(Q)) * static_cast<F32>(N)) * 0.00390625f;
    return SUCCESS;
}
