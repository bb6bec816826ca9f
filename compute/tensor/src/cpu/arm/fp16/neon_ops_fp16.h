// The half-precision element traits of the ARM kernel loops that fp16 and fp32 share (arm/softmax_kernels.h and the
// like): T, V (eight lanes), W, the vector operations in fp16 arithmetic, widen and narrow to and from single
// precision, load4/store4 (four values widened, four narrowed) for the loops that run in single precision,
// lane_sum and row_sum. A kernel's own traits derive from this and add what only that kernel computes.
//
// Only the half-precision units (built for ARMv8.2-A FP16) include this; internal linkage, like the loops it serves.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_NEON_OPS_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_NEON_OPS_FP16_H

#include <arm_neon.h>

#include "arm/lane_sum_blocks.h"
#include "data_type.h"

namespace {

struct NeonOpsF16 {
    typedef float16_t T;
    typedef float16x8_t V;
    static constexpr U32 W = 8;
    static V load(const T *p)
    {
        return vld1q_f16(p);
    }
    static void store(T *p, V v)
    {
        vst1q_f16(p, v);
    }
    static V dup(T v)
    {
        return vdupq_n_f16(v);
    }
    static V max(V a, V b)
    {
        return vmaxq_f16(a, b);
    }
    static V add(V a, V b)
    {
        return vaddq_f16(a, b);
    }
    static V sub(V a, V b)
    {
        return vsubq_f16(a, b);
    }
    static V mul(V a, V b)
    {
        return vmulq_f16(a, b);
    }
    static V div(V a, V b)
    {
        return vdivq_f16(a, b);
    }
    // a + b c, fused.
    static V fma(V a, V b, V c)
    {
        return vfmaq_f16(a, b, c);
    }
    static F32 widen(T v)
    {
        return static_cast<F32>(v);
    }
    static T narrow(F32 v)
    {
        return static_cast<float16_t>(v);
    }
    static float32x4_t load4(const T *p)
    {
        return vcvt_f32_f16(vld1_f16(p));
    }
    static void store4(T *p, float32x4_t v)
    {
        vst1_f16(p, vcvt_f16_f32(v));
    }
    // The lanes widened and added (l0..l3 + l4..l7), then pairwise: ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)).
    static F32 lane_sum(V v)
    {
        float32x4_t pairs = vaddq_f32(vcvt_f32_f16(vget_low_f16(v)), vcvt_high_f32_f16(v));
        return (vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1)) +
            (vgetq_lane_f32(pairs, 2) + vgetq_lane_f32(pairs, 3));
    }
    // The sum of n values in single precision (arm/lane_sum_blocks.h).
    static F32 row_sum(const T *x, U32 n)
    {
        return lane_sum_blocks<NeonOpsF16>(x, n);
    }
};

}  // namespace

#endif
