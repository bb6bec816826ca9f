// fp32 PReLU: y = x for x > 0, else slope x; four lanes at a time.
#include <arm_neon.h>

#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/prelu_shape.h"

namespace {

// Computes the product with the slope for every lane and then selects x where x > 0, which avoids
// a branch per value. prelu_fp32 takes N, C and HW from prelu_shape and returns its status before
// touching any data if that fails. One running index then serves input and output, so both are
// walked densely in the same order.
inline float32x4_t prelu_vector(float32x4_t x, float32x4_t slope)
{
    // Zero and NaN fail the comparison and take the product, so a NaN stays NaN; x = -2 with slope
    // 0.25 gives -0.5.
    return vbslq_f32(vcgtq_f32(x, vdupq_n_f32(0.0f)), x, vmulq_f32(x, slope));
}

}  // namespace

Status prelu_fp32(
    TensorDesc inputDesc, const F32 *input, const F32 *weight, PReLUParamSpec p, TensorDesc outputDesc, F32 *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 N, C, HW;
    Status status = prelu_shape(inputDesc, outputDesc, &N, &C, &HW);
    if (status != SUCCESS) {
        return status;
    }
    bool shared = p.sharedSlope != 0;
    size_t index = 0;
    if (inputDesc.df == DF_NCHWC8) {
        for (U32 n = 0; n < N; n++) {
            for (U32 c = 0; c < C; c += 8) {
                // s0 serves channels c to c + 3 and s1 channels c + 4 to c + 7; a shared slope
                // fills both.
                float32x4_t s0 = shared ? vdupq_n_f32(weight[0]) : vld1q_f32(weight + c);
                float32x4_t s1 = shared ? s0 : vld1q_f32(weight + c + 4);
                for (U32 q = 0; q < HW; q++, index += 8) {
                    vst1q_f32(output + index, prelu_vector(vld1q_f32(input + index), s0));
                    vst1q_f32(output + index + 4, prelu_vector(vld1q_f32(input + index + 4), s1));
                }
            }
        }
        return SUCCESS;
    }
    for (U32 n = 0; n < N; n++) {
        for (U32 c = 0; c < C; c++) {
            F32 slope = shared ? weight[0] : weight[c];
            float32x4_t s = vdupq_n_f32(slope);
            U32 q = 0;
            // Blocks stop at the end of the channel because the next one may have another slope.
            // HW = 6 makes one block and two single values.
            for (; q + 4 <= HW; q += 4, index += 4) {
                vst1q_f32(output + index, prelu_vector(vld1q_f32(input + index), s));
            }
            for (; q < HW; q++, index++) {
                F32 x = input[index];
                output[index] = (x > 0.0f) ? x : x * slope;
            }
        }
    }
    return SUCCESS;
}
