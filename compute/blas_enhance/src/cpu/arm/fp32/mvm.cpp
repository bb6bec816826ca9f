// The single-precision matrix-vector kernels' switch, the DF_NKN16 kernel with the row dot product of the tail rows,
// and the DF_NKN16 packer.
//
// Register blocking: a 16-row panel keeps its 16 outputs in four vectors for the whole k loop and reads the packed
// matrix strictly sequentially, x by broadcast.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/fp32/blas_fp32.h"

Status mvm_fp32(U32 N, U32 K, DataFormat df, const F32 *matrix, const F32 *vector, F32 *result)
{
    switch (df) {
        case DF_TRANSPOSE: mvm_transpose_fp32(N, K, matrix, vector, result); break;
        case DF_NORMAL: mvm_normal_fp32(N, K, matrix, vector, result); break;
        case DF_NKN16: mvm_nkn16_fp32(N, K, matrix, vector, result); break;
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}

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

void mvm_nkn16_fp32(U32 N, U32 K, const F32 *matrix, const F32 *vector, F32 *result)
{
    U32 q = 0;
    for (; q + 16 <= N; q += 16) {
        const F32 *panel = matrix + (size_t)q * K;
        float32x4_t acc0 = vld1q_f32(result + q), acc1 = vld1q_f32(result + q + 4);
        float32x4_t acc2 = vld1q_f32(result + q + 8), acc3 = vld1q_f32(result + q + 12);
        for (U32 k = 0; k < K; k++) {
            F32 x = vector[k];
            acc0 = vfmaq_n_f32(acc0, vld1q_f32(panel), x);
            acc1 = vfmaq_n_f32(acc1, vld1q_f32(panel + 4), x);
            acc2 = vfmaq_n_f32(acc2, vld1q_f32(panel + 8), x);
            acc3 = vfmaq_n_f32(acc3, vld1q_f32(panel + 12), x);
            panel += 16;
        }
        vst1q_f32(result + q, acc0);
        vst1q_f32(result + q + 4, acc1);
        vst1q_f32(result + q + 8, acc2);
        vst1q_f32(result + q + 12, acc3);
    }
    for (U32 n = q; n < N; n++) {
        mvm_row_fp32(K, matrix + (size_t)n * K, vector, result + n);
    }
}

Status mvm_transform_weight_fp32(TensorDesc desc, const F32 *src, F32 *dst)
{
    return arm_transform_vector_panels(desc, src, dst, 16);
}
