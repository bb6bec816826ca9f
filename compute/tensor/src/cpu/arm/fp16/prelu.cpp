// fp16 PReLU: slope x where x <= 0 in the blocks of 8, where x < 0 in the remaining positions.
#include <arm_neon.h>

#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/prelu_shape.h"

namespace {

// Applies a leaky slope to the non-positive values of a tensor, in place of a branch per element.
// The helper computes both the product and the original and selects by the comparison mask, so a
// NaN, which compares false, passes through unchanged. The entry point validates arrays and shapes
// first, then walks the data in memory order with one running index.
inline float16x8_t prelu_vector(float16x8_t x, float16x8_t slope)
{
    return vbslq_f16(vcleq_f16(x, vdupq_n_f16(static_cast<float16_t>(0.0f))), vmulq_f16(x, slope), x);
}

}  // namespace

Status prelu_fp16(TensorDesc inputDesc, const void *inputData, const void *weightData, PReLUParamSpec p,
    TensorDesc outputDesc, void *outputData)
{
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 N, C, HW;
    Status status = prelu_shape(inputDesc, outputDesc, &N, &C, &HW);
    if (status != SUCCESS) {
        return status;
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    const float16_t *weight = static_cast<const float16_t *>(weightData);
    float16_t *output = static_cast<float16_t *>(outputData);
    bool shared = p.sharedSlope != 0;
    size_t index = 0;
    if (inputDesc.df == DF_NCHWC8) {
        for (U32 n = 0; n < N; n++) {
            for (U32 c = 0; c < C; c += 8) {
                // In this layout the eight lanes are eight different channels, so unshared slopes
                // are loaded as a vector; in the loop below a vector lies within one channel and
                // its slope is duplicated.
                float16x8_t s = shared ? vdupq_n_f16(weight[0]) : vld1q_f16(weight + c);
                for (U32 q = 0; q < HW; q++, index += 8) {
                    vst1q_f16(output + index, prelu_vector(vld1q_f16(input + index), s));
                }
            }
        }
        return SUCCESS;
    }
    for (U32 n = 0; n < N; n++) {
        for (U32 c = 0; c < C; c++) {
            float16_t slope = shared ? weight[0] : weight[c];
            float16x8_t s = vdupq_n_f16(slope);
            U32 q = 0;
            for (; q + 8 <= HW; q += 8, index += 8) {
                vst1q_f16(output + index, prelu_vector(vld1q_f16(input + index), s));
            }
            // With HW = 19 two vectors cover 16 positions and this loop the last 3.
            for (; q < HW; q++, index++) {
                float16_t x = input[index];
                output[index] = (static_cast<F32>(x) < 0.0f)
                    ? static_cast<float16_t>(static_cast<F32>(slope) * static_cast<F32>(x))
                    : x;
            }
        }
    }
    return SUCCESS;
}
