// The half-precision DF_NKN64 matrix-vector kernel with the processor's half-precision instructions, and the fp16 row
// dot product of the tail rows (also used by mvm_fp16_A55 and mvm_fp16_A76). Compiled for ARMv8.2-A FP16; reached
// only through the kernel table on a core with FP16 (mvm_nkn64_V8.cpp computes the same bits on the others). It leaves
// out the load-time feature probe, so that none of its code runs on a core without FP16.
//
// Register blocking: a 64-row panel keeps its 64 outputs in eight vectors for the whole k loop and reads the packed
// matrix strictly sequentially, x by broadcast.
#include <arm_neon.h>

#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"
#include "kernel_table.h"

void mvm_row_fp16(U32 K, const F16 *row, const F16 *vector, F16 *result)
{
    const float16_t *m = as_half(row), *x = as_half(vector);
    float16_t *y = as_half(result);
    U32 K8 = K / 8 * 8;
    float s = 0.0f;
    if (K >= 8) {
        float16x8_t lanes = vdupq_n_f16(0);
        for (U32 k = 0; k < K8; k += 8) {
            lanes = vfmaq_f16(lanes, vld1q_f16(m + k), vld1q_f16(x + k));
        }
        // ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)) in single precision.
        float32x4_t v = vaddq_f32(vcvt_f32_f16(vget_low_f16(lanes)), vcvt_high_f32_f16(lanes));
        float32x4_t pairs = vpaddq_f32(v, v);
        s = vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1);
    }
    float16_t value = (float16_t)(s + (float)*y);
    for (U32 k = K8; k < K; k++) {
        float p = (float)x[k] * (float)m[k];
        value = (float16_t)(p + (float)value);
    }
    *y = value;
}

void mvm_nkn64_fp16(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result)
{
    const float16_t *x = as_half(vector);
    float16_t *y = as_half(result);
    U32 q = 0;
    for (; q + 64 <= N; q += 64) {
        const float16_t *panel = as_half(matrix) + (size_t)q * K;
        float16x8_t acc[8];
#pragma GCC unroll 8
        for (U32 v = 0; v < 8; v++) {
            acc[v] = vld1q_f16(y + q + 8 * v);
        }
        for (U32 k = 0; k < K; k++) {
            float16_t xk = x[k];
#pragma GCC unroll 8
            for (U32 v = 0; v < 8; v++) {
                acc[v] = vfmaq_n_f16(acc[v], vld1q_f16(panel + 8 * v), xk);
            }
            panel += 64;
        }
#pragma GCC unroll 8
        for (U32 v = 0; v < 8; v++) {
            vst1q_f16(y + q + 8 * v, acc[v]);
        }
    }
    for (U32 n = q; n < N; n++) {
        mvm_row_fp16(K, matrix + (size_t)n * K, vector, result + n);
    }
}
