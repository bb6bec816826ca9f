// The half-precision matrix-vector kernel over an unpacked matrix, as a template over the operand loads
// (fp16_loads.h): mvm_A55.cpp and mvm_A76.cpp instantiate it once each, so the two variants compute the same
// operations in the same order. A transposed matrix goes to mvm_transpose_fp16.
//
// Untransposed: the rows i, i + Q, i + 2Q, i + 3Q (Q = N div 4) stream together, each with eight half-precision
// fused lane sums from zero over K rounded down to a multiple of 8; the four rows' lanes are reduced in half precision
// by three pairwise-add rounds, s = ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)); the K mod 8 last products
// are a second half-precision fused sum t from zero, s = s + t; y = s + y, in half precision. The N mod 4 last rows
// go through the fp16 row dot product (lanes reduced in single precision).
//
// Include this header only in units compiled for ARMv8.2-A FP16; everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_MVM_FP16_KERNEL_H
#define QIV_COMPUTE_BLAS_ARM_MVM_FP16_KERNEL_H

#include <arm_fp16.h>
#include <arm_neon.h>

#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"

namespace {

template <class L>
void mvm_fp16_kernel(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result)
{
    if (transposed) {
        mvm_transpose_fp16(N, K, matrix, vector, result);
        return;
    }
    const float16_t *m = as_half(matrix), *x = as_half(vector);
    float16_t *y = as_half(result);
    U32 Q = N / 4, K8 = K / 8 * 8;
    for (U32 i = 0; i < Q; i++) {
        const U32 rows[4] = {i, i + Q, i + 2 * Q, i + 3 * Q};
        const float16_t *r0 = m + (size_t)rows[0] * K, *r1 = m + (size_t)rows[1] * K;
        const float16_t *r2 = m + (size_t)rows[2] * K, *r3 = m + (size_t)rows[3] * K;
        float16x8_t l0 = vdupq_n_f16(0), l1 = l0, l2 = l0, l3 = l0;
        for (U32 k = 0; k < K8; k += 8) {
            float16x8_t xv = L::q(x + k);
            l0 = vfmaq_f16(l0, L::q(r0 + k), xv);
            l1 = vfmaq_f16(l1, L::q(r1 + k), xv);
            l2 = vfmaq_f16(l2, L::q(r2 + k), xv);
            l3 = vfmaq_f16(l3, L::q(r3 + k), xv);
        }
        // Three pairwise rounds: lanes 0 to 3 of the last one hold the four rows' sums.
        float16x8_t s = vpaddq_f16(vpaddq_f16(l0, l1), vpaddq_f16(l2, l3));
        s = vpaddq_f16(s, s);
        float16_t sums[8];
        vst1q_f16(sums, s);
        const float16_t *r[4] = {r0, r1, r2, r3};
        for (U32 j = 0; j < 4; j++) {
            float16_t sum = sums[j];
            if (K8 != K) {
                float16_t t = 0;
                for (U32 k = K8; k < K; k++) {
                    t = vfmah_f16(t, r[j][k], x[k]);
                }
                sum = vaddh_f16(sum, t);
            }
            y[rows[j]] = vaddh_f16(sum, y[rows[j]]);
        }
    }
    for (U32 n = 4 * Q; n < N; n++) {
        mvm_row_fp16(K, matrix + (size_t)n * K, vector, result + n);
    }
}

}  // namespace

#endif
