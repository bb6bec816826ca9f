// The half-precision matrix-vector kernel over a transposed matrix (stored K rows by N columns; stored row k holds the
// column M(·, k)), shared by mvm_fp16_A55 and mvm_fp16_A76. Compiled for ARMv8.2-A FP16.
//
// The stored rows i, i + Q, i + 2Q, i + 3Q (Q = K div 4) are applied together: four half-precision fused steps on each
// group of eight outputs and, one element at a time, on each of the N mod 8 last outputs. Then the K mod 4 last
// stored rows one by one: a fused step on each group of eight outputs, y = half(single(x)·single(m) + single(y)) on the
// N mod 8 last ones.
#include <arm_fp16.h>
#include <arm_neon.h>

#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"

void mvm_transpose_fp16(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result)
{
    const float16_t *m = as_half(matrix), *x = as_half(vector);
    float16_t *y = as_half(result);
    U32 Q = K / 4, N8 = N / 8 * 8;
    for (U32 i = 0; i < Q; i++) {
        const U32 ks[4] = {i, i + Q, i + 2 * Q, i + 3 * Q};
        const float16_t *r0 = m + (size_t)ks[0] * N, *r1 = m + (size_t)ks[1] * N;
        const float16_t *r2 = m + (size_t)ks[2] * N, *r3 = m + (size_t)ks[3] * N;
        float16_t x0 = x[ks[0]], x1 = x[ks[1]], x2 = x[ks[2]], x3 = x[ks[3]];
        for (U32 j = 0; j < N8; j += 8) {
            float16x8_t v = vld1q_f16(y + j);
            v = vfmaq_n_f16(v, vld1q_f16(r0 + j), x0);
            v = vfmaq_n_f16(v, vld1q_f16(r1 + j), x1);
            v = vfmaq_n_f16(v, vld1q_f16(r2 + j), x2);
            v = vfmaq_n_f16(v, vld1q_f16(r3 + j), x3);
            vst1q_f16(y + j, v);
        }
        for (U32 j = N8; j < N; j++) {
            float16_t v = y[j];
            v = vfmah_f16(v, r0[j], x0);
            v = vfmah_f16(v, r1[j], x1);
            v = vfmah_f16(v, r2[j], x2);
            v = vfmah_f16(v, r3[j], x3);
            y[j] = v;
        }
    }
    for (U32 k = 4 * Q; k < K; k++) {
        const float16_t *row = m + (size_t)k * N;
        float16_t xk = x[k];
        for (U32 j = 0; j < N8; j += 8) {
            vst1q_f16(y + j, vfmaq_n_f16(vld1q_f16(y + j), vld1q_f16(row + j), xk));
        }
        for (U32 j = N8; j < N; j++) {
            float p = (float)xk * (float)row[j];
            y[j] = (float16_t)(p + (float)y[j]);
        }
    }
}
