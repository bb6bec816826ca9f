// The single-precision matrix-vector kernel over a transposed matrix (stored K rows by N columns; stored row k holds
// the column M(·, k)): the stored rows i, i + Q, i + 2Q, i + 3Q (Q = K div 4) are applied together, four fused steps
// on each group of four outputs and four multiply-then-add steps on each of the N mod 4 last outputs; then the K mod 4
// last stored rows one by one. Every output takes the k in the order 0, Q, 2Q, 3Q, 1, Q + 1, ..., then 4Q to K - 1.

#include <arm_neon.h>

#include "cpu/arm/fp32/blas_fp32.h"

void mvm_transpose_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result)
{
    U32 Q = K / 4, N4 = N / 4 * 4;
    for (U32 i = 0; i < Q; i++) {
        const U32 ks[4] = {i, i + Q, i + 2 * Q, i + 3 * Q};
        const F32 *r0 = matrix + (size_t)ks[0] * N, *r1 = matrix + (size_t)ks[1] * N;
        const F32 *r2 = matrix + (size_t)ks[2] * N, *r3 = matrix + (size_t)ks[3] * N;
        F32 x0 = vector[ks[0]], x1 = vector[ks[1]], x2 = vector[ks[2]], x3 = vector[ks[3]];
        for (U32 j = 0; j < N4; j += 4) {
            float32x4_t y = vld1q_f32(result + j);
            y = vfmaq_n_f32(y, vld1q_f32(r0 + j), x0);
            y = vfmaq_n_f32(y, vld1q_f32(r1 + j), x1);
            y = vfmaq_n_f32(y, vld1q_f32(r2 + j), x2);
            y = vfmaq_n_f32(y, vld1q_f32(r3 + j), x3);
            vst1q_f32(result + j, y);
        }
        for (U32 j = N4; j < N; j++) {
            F32 y = result[j];
            F32 p = x0 * r0[j];
            y = y + p;
            p = x1 * r1[j];
            y = y + p;
            p = x2 * r2[j];
            y = y + p;
            p = x3 * r3[j];
            y = y + p;
            result[j] = y;
        }
    }
    for (U32 k = 4 * Q; k < K; k++) {
        const F32 *row = matrix + (size_t)k * N;
        F32 x = vector[k];
        for (U32 j = 0; j < N4; j += 4) {
            vst1q_f32(result + j, vfmaq_n_f32(vld1q_f32(result + j), vld1q_f32(row + j), x));
        }
        for (U32 j = N4; j < N; j++) {
            F32 p = x * row[j];
            result[j] = result[j] + p;
        }
    }
}
