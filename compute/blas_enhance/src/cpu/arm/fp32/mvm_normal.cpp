// The single-precision matrix-vector kernel over an untransposed matrix: four rows i, i + Q, i + 2Q, i + 3Q
// (Q = N div 4) stream together, each with four fused lane sums from zero; the N mod 4 last rows go through the row
// dot product, which is defined here and also serves the tail rows of the DF_NKN16 kernel (mvm.cpp).

#include <arm_neon.h>

#include "cpu/arm/fp32/blas_fp32.h"

void mvm_row_fp32(U32 K, const F32 *row, const F32 *vector, F32 *result)
{
    U32 K4 = K / 4 * 4;
    F32 s = 0.0f;
    if (K >= 4) {
        float32x4_t lanes = vdupq_n_f32(0.0f);
        for (U32 k = 0; k < K4; k += 4) {
            lanes = vfmaq_f32(lanes, vld1q_f32(row + k), vld1q_f32(vector + k));
        }
        float32x4_t pairs = vpaddq_f32(lanes, lanes);  // l0 + l1, l2 + l3
        s = vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1);
    }
    F32 value = s + *result;
    for (U32 k = K4; k < K; k++) {
        F32 p = vector[k] * row[k];
        value = value + p;
    }
    *result = value;
}

void mvm_normal_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result)
{
    U32 Q = N / 4, K4 = K / 4 * 4;
    for (U32 i = 0; i < Q; i++) {
        const U32 rows[4] = {i, i + Q, i + 2 * Q, i + 3 * Q};
        const F32 *r0 = matrix + (size_t)rows[0] * K, *r1 = matrix + (size_t)rows[1] * K;
        const F32 *r2 = matrix + (size_t)rows[2] * K, *r3 = matrix + (size_t)rows[3] * K;
        float32x4_t l0 = vdupq_n_f32(0.0f), l1 = l0, l2 = l0, l3 = l0;
        for (U32 k = 0; k < K4; k += 4) {
            float32x4_t x = vld1q_f32(vector + k);
            l0 = vfmaq_f32(l0, vld1q_f32(r0 + k), x);
            l1 = vfmaq_f32(l1, vld1q_f32(r1 + k), x);
            l2 = vfmaq_f32(l2, vld1q_f32(r2 + k), x);
            l3 = vfmaq_f32(l3, vld1q_f32(r3 + k), x);
        }
        // (l0 + l1) + (l2 + l3) of each row, in the order rows[0..3]; 0 when K < 4.
        float32x4_t s = vpaddq_f32(vpaddq_f32(l0, l1), vpaddq_f32(l2, l3));
        if (K4 != K) {
            F32 t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (U32 k = K4; k < K; k++) {
                t[0] = __builtin_fmaf(r0[k], vector[k], t[0]);
                t[1] = __builtin_fmaf(r1[k], vector[k], t[1]);
                t[2] = __builtin_fmaf(r2[k], vector[k], t[2]);
                t[3] = __builtin_fmaf(r3[k], vector[k], t[3]);
            }
            s = vaddq_f32(s, vld1q_f32(t));
        }
        F32 sums[4];
        vst1q_f32(sums, s);
        for (U32 j = 0; j < 4; j++) {
            result[rows[j]] = sums[j] + result[rows[j]];
        }
    }
    for (U32 n = 4 * Q; n < N; n++) {
        mvm_row_fp32(K, matrix + (size_t)n * K, vector, result + n);
    }
}
