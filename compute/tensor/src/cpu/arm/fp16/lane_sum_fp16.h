// The sum of the fp16 attention and normalisation kernels. For n >= 8, eight fp16 accumulators add the values block
// by block; the lanes, widened to fp32, are combined as ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)) and the
// values after the last whole block added one by one in fp32. For n < 8 every value is added in fp32 from 0.
// Only units built for ARMv8.2-A FP16 include this header; its function has internal linkage.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_LANE_SUM_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_LANE_SUM_FP16_H

#include <arm_neon.h>

#include "data_type.h"

static inline F32 lane_sum_fp16(const float16_t *x, U32 n)
{
    F32 sum = 0.0f;
    U32 j = 0;
    if (n >= 8) {
        float16x8_t acc = vdupq_n_f16(static_cast<float16_t>(0.0f));
        for (; j + 8 <= n; j += 8) {
            acc = vaddq_f16(acc, vld1q_f16(x + j));
        }
        float32x4_t lo = vcvt_f32_f16(vget_low_f16(acc));
        float32x4_t hi = vcvt_f32_f16(vget_high_f16(acc));
        float32x4_t pairs = vaddq_f32(lo, hi);  // l0 + l4, l1 + l5, l2 + l6, l3 + l7
        sum = (vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1)) +
            (vgetq_lane_f32(pairs, 2) + vgetq_lane_f32(pairs, 3));
    }
    for (; j < n; j++) {
        sum += static_cast<F32>(x[j]);
    }
    return sum;
}

#endif
