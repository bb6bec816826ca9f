// fp16 layer normalisation over the innermost dimension: statistics in fp32; blocks of 8 normalised in fp16 with a
// fused scale and shift, the remaining positions in fp32 rounded once.
#include <arm_neon.h>

#include <cmath>

#include "cpu_feature_probe.h"
#include "arm/fp16/lane_sum_fp16.h"
#include "arm/fp16/operator_kernels_fp16.h"

namespace {

constexpr F32 kLayerNormEpsilon = 1e-6f;

// Sum of (x - mean)^2 in fp32: blocks of 4 add ((d0^2 + d1^2) + (d2^2 + d3^2)), the rest one square at a time.
F32 squared_deviation_fp16(const float16_t *x, U32 n, F32 mean)
{
    float32x4_t vmean = vdupq_n_f32(mean);
    F32 sum = 0.0f;
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        float32x4_t d = vsubq_f32(vcvt_f32_f16(vld1_f16(x + j)), vmean);
        float32x4_t sq = vmulq_f32(d, d);
        sum += (vgetq_lane_f32(sq, 0) + vgetq_lane_f32(sq, 1)) + (vgetq_lane_f32(sq, 2) + vgetq_lane_f32(sq, 3));
    }
    for (; j < n; j++) {
        F32 d = static_cast<F32>(x[j]) - mean;
        sum += d * d;
    }
    return sum;
}

}  // namespace

Status layer_normalization_fp16(TensorDesc inputDesc, const void *inputData, const void *alphaData,
    const void *betaData, TensorDesc outputDesc, void *outputData)
{
    (void)outputDesc;
    if (nullptr == inputData || nullptr == alphaData || nullptr == betaData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.nDims == 0 || inputDesc.dims[0] == 0) {
        return SUCCESS;
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    const float16_t *alpha = static_cast<const float16_t *>(alphaData);
    const float16_t *beta = static_cast<const float16_t *>(betaData);
    float16_t *output = static_cast<float16_t *>(outputData);
    U32 len = inputDesc.dims[0];
    U32 rows = tensorNumElements(inputDesc) / len;
    F32 count = static_cast<F32>(len);
    for (U32 r = 0; r < rows; r++) {
        const float16_t *x = input + static_cast<size_t>(r) * len;
        float16_t *y = output + static_cast<size_t>(r) * len;
        F32 mean = lane_sum_fp16(x, len) / count;
        F32 var = squared_deviation_fp16(x, len, mean) / count;
        F32 stddev = std::sqrt(var + kLayerNormEpsilon);
        float16x8_t vmean = vdupq_n_f16(static_cast<float16_t>(mean));
        float16x8_t vstd = vdupq_n_f16(static_cast<float16_t>(stddev));
        U32 j = 0;
        for (; j + 8 <= len; j += 8) {
            float16x8_t t = vdivq_f16(vsubq_f16(vld1q_f16(x + j), vmean), vstd);
            vst1q_f16(y + j, vfmaq_f16(vld1q_f16(beta + j), t, vld1q_f16(alpha + j)));
        }
        for (; j < len; j++) {
            F32 d = static_cast<F32>(x[j]) - mean;
            y[j] = static_cast<float16_t>((d * static_cast<F32>(alpha[j])) / stddev + static_cast<F32>(beta[j]));
        }
    }
    return SUCCESS;
}
