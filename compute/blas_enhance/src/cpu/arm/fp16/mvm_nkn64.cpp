// The half-precision DF_NKN64 matrix-vector kernel with the processor's half-precision instructions, and the fp16 row
// dot product of the tail rows (also used by mvm_fp16_A55 and mvm_fp16_A76). Compiled for ARMv8.2-A FP16; reached only
// through the kernel table on a core with FP16 (../mvm_nkn64_fp16_via_fp32.cpp computes the same bits on the others).
//
// Register blocking: a 64-row panel keeps its 64 outputs in eight vectors for the whole k loop and reads the packed
// matrix strictly sequentially, x by broadcast. The panel loop is written in assembly: each k step is two 64-byte
// loads of the panel and eight multiply-adds by element of x, eight k steps per round with x[k..k+7] in one load.
#include <arm_neon.h>

#include "cpu/arm/arm_tile_asm.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"
#include "cpu/arm/blas_arm_table.h"

namespace {

// One k step of a 64-row panel: the panel's 64 values of k into v24-v31, each multiplied by lane L of x (in v0) and
// added to the outputs in v16-v23, one half-precision fused step each.
#define QIV_NKN64_STEP(L)                                                                                              \
    "ld1 {v24.8h, v25.8h, v26.8h, v27.8h}, [%[p]], #64\n"                                                              \
    "ld1 {v28.8h, v29.8h, v30.8h, v31.8h}, [%[p]], #64\n"                                                              \
    "fmla v16.8h, v24.8h, v0.h[" L "]\n"                                                                               \
    "fmla v17.8h, v25.8h, v0.h[" L "]\n"                                                                               \
    "fmla v18.8h, v26.8h, v0.h[" L "]\n"                                                                               \
    "fmla v19.8h, v27.8h, v0.h[" L "]\n"                                                                               \
    "fmla v20.8h, v28.8h, v0.h[" L "]\n"                                                                               \
    "fmla v21.8h, v29.8h, v0.h[" L "]\n"                                                                               \
    "fmla v22.8h, v30.8h, v0.h[" L "]\n"                                                                               \
    "fmla v23.8h, v31.8h, v0.h[" L "]\n"

// The 64 outputs y[0..63] of one panel: loaded, then K half-precision fused steps in ascending k (rounds of eight
// with x[k..k+7] in v0, then the K mod 8 last steps one by one), then stored.
void nkn64_panel(U32 K, const float16_t *panel, const float16_t *x, float16_t *y)
{
    U64 rounds = K / 8, rest = K % 8;
    float16_t *y2;
    __asm__ volatile(
        "ld1 {v16.8h, v17.8h, v18.8h, v19.8h}, [%[y]]\n"
        "add %[y2], %[y], #64\n"
        "ld1 {v20.8h, v21.8h, v22.8h, v23.8h}, [%[y2]]\n" QIV_ARM_K_LOOP(
            "ld1 {v0.8h}, [%[x]], #16\n" QIV_NKN64_STEP("0") QIV_NKN64_STEP("1") QIV_NKN64_STEP("2") QIV_NKN64_STEP("3")
                QIV_NKN64_STEP("4") QIV_NKN64_STEP("5") QIV_NKN64_STEP("6") QIV_NKN64_STEP("7"),
            "ld1 {v0.h}[0], [%[x]], #2\n" QIV_NKN64_STEP("0")) "st1 {v16.8h, v17.8h, v18.8h, v19.8h}, [%[y]]\n"
                                                               "st1 {v20.8h, v21.8h, v22.8h, v23.8h}, [%[y2]]\n"
        : [p] "+r"(panel), [x] "+r"(x), [rounds] "+r"(rounds), [rest] "+r"(rest), [y2] "=&r"(y2)
        : [y] "r"(y)
        : "v0", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30",
        "v31", "memory", "cc");
}
#undef QIV_NKN64_STEP

}  // namespace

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
        nkn64_panel(K, as_half(matrix) + (size_t)q * K, x, y + q);
    }
    for (U32 n = q; n < N; n++) {
        mvm_row_fp16(K, matrix + (size_t)n * K, vector, result + n);
    }
}
