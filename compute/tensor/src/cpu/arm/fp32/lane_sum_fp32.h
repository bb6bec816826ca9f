// The fp32 sum of the normalisation and attention kernels: blocks of 4 accumulated in four lanes, the lanes reduced
// as (lane 0 + lane 1) + (lane 2 + lane 3), then the remaining values added in order.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_LANE_SUM_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_LANE_SUM_FP32_H

#include <arm_neon.h>

#include "data_type.h"

inline F32 lane_sum_fp32(const F32 *x, U32 n)
{
    float32x4_t acc = vdupq_n_f32(0.0f);
    U32 k = 0;
    for (; k + 4 <= n; k += 4) {
        acc = vaddq_f32(acc, vld1q_f32(x + k));
    }
    F32 sum = (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
    for (; k < n; k++) {
        sum += x[k];
    }
    return sum;
}

#endif
