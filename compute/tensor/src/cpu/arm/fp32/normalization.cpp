// fp32 layer normalisation over the innermost dimension.
#include <arm_neon.h>

#include <cmath>

#include "cpu_feature_probe.h"
#include "arm/fp32/lane_sum_fp32.h"
#include "arm/fp32/operator_kernels_fp32.h"

namespace {

// 1e-6 in single precision.
constexpr F32 kLayerNormEpsilon = 1e-6f;

// Sum of (x - mean)^2: the squares of each block of 4 reduced pairwise and added to the running sum, then the
// remaining squares in order.
F32 squared_deviation_fp32(const F32 *x, U32 n, F32 mean)
{
    float32x4_t vmean = vdupq_n_f32(mean);
    F32 sum = 0.0f;
    U32 k = 0;
    for (; k + 4 <= n; k += 4) {
        float32x4_t d = vsubq_f32(vld1q_f32(x + k), vmean);
        float32x4_t sq = vmulq_f32(d, d);
        sum += (vgetq_lane_f32(sq, 0) + vgetq_lane_f32(sq, 1)) + (vgetq_lane_f32(sq, 2) + vgetq_lane_f32(sq, 3));
    }
    for (; k < n; k++) {
        F32 d = x[k] - mean;
        sum += d * d;
    }
    return sum;
}

}  // namespace

Status layer_normalization_fp32(
    TensorDesc inputDesc, const F32 *input, const F32 *alpha, const F32 *beta, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    if (nullptr == input || nullptr == alpha || nullptr == beta || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.nDims == 0 || inputDesc.dims[0] == 0) {
        return SUCCESS;
    }
    U32 width = inputDesc.dims[0];
    U32 rows = tensorNumElements(inputDesc) / width;
    F32 count = static_cast<F32>(width);
    for (U32 r = 0; r < rows; r++) {
        const F32 *x = input + static_cast<size_t>(r) * width;
        F32 *y = output + static_cast<size_t>(r) * width;
        F32 mean = lane_sum_fp32(x, width) / count;
        F32 var = squared_deviation_fp32(x, width, mean) / count;
        F32 stddev = std::sqrt(var + kLayerNormEpsilon);
        float32x4_t vmean = vdupq_n_f32(mean);
        float32x4_t vstd = vdupq_n_f32(stddev);
        U32 k = 0;
        for (; k + 4 <= width; k += 4) {
            float32x4_t t = vdivq_f32(vsubq_f32(vld1q_f32(x + k), vmean), vstd);
            vst1q_f32(y + k, vfmaq_f32(vld1q_f32(beta + k), t, vld1q_f32(alpha + k)));
        }
        for (; k < width; k++) {
            y[k] = alpha[k] * (x[k] - mean) / stddev + beta[k];
        }
    }
    return SUCCESS;
}
