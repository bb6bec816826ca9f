// The single-precision element traits of the ARM kernel loops that fp16 and fp32 share (arm/softmax_kernels.h and
// the like): T, V (four lanes), W, the vector operations, widen and narrow (identities), load4/store4 for the loops
// that run in single precision, lane_sum and row_sum. A kernel's own traits derive from this and add what only that
// kernel computes.
//
// Internal linkage, like the loops it serves.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_NEON_OPS_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_NEON_OPS_FP32_H

#include <arm_neon.h>

#include "arm/lane_sum_blocks.h"
#include "data_type.h"

namespace {

struct NeonOpsF32 {
    typedef F32 T;
    typedef float32x4_t V;
    static constexpr U32 W = 4;
    static V load(const T *p)
    {
        return vld1q_f32(p);
    }
    static void store(T *p, V v)
    {
        vst1q_f32(p, v);
    }
    static V dup(T v)
    {
        return vdupq_n_f32(v);
    }
    static V max(V a, V b)
    {
        return vmaxq_f32(a, b);
    }
    static V add(V a, V b)
    {
        return vaddq_f32(a, b);
    }
    static V sub(V a, V b)
    {
        return vsubq_f32(a, b);
    }
    static V mul(V a, V b)
    {
        return vmulq_f32(a, b);
    }
    static V div(V a, V b)
    {
        return vdivq_f32(a, b);
    }
    // a + b c, fused.
    static V fma(V a, V b, V c)
    {
        return vfmaq_f32(a, b, c);
    }
    static F32 widen(T v)
    {
        return v;
    }
    static T narrow(F32 v)
    {
        return v;
    }
    static float32x4_t load4(const T *p)
    {
        return vld1q_f32(p);
    }
    static void store4(T *p, float32x4_t v)
    {
        vst1q_f32(p, v);
    }
    // (l0 + l1) + (l2 + l3).
    static F32 lane_sum(V v)
    {
        return (vgetq_lane_f32(v, 0) + vgetq_lane_f32(v, 1)) + (vgetq_lane_f32(v, 2) + vgetq_lane_f32(v, 3));
    }
    // The sum of n values in single precision (arm/lane_sum_blocks.h).
    static F32 row_sum(const T *x, U32 n)
    {
        return lane_sum_blocks<NeonOpsF32>(x, n);
    }
};

}  // namespace

#endif
