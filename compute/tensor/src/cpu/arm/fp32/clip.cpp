// fp32 clip: four values at a time by the vector maximum and minimum, then one at a time by comparison.
#include <arm_neon.h>

#include "arm/fp32/operator_kernels_fp32.h"

Status clip_fp32(const F32 *input, F32 *output, I32 len, F32 min, F32 max)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    float32x4_t vmin = vdupq_n_f32(min);
    float32x4_t vmax = vdupq_n_f32(max);
    I32 i = 0;
    for (; i < len - 3; i += 4) {
        vst1q_f32(output + i, vminq_f32(vmaxq_f32(vld1q_f32(input + i), vmin), vmax));
    }
    for (; i < len; i++) {
        F32 x = input[i];
        x = (x > min) ? x : min;
        output[i] = (x < max) ? x : max;
    }
    return SUCCESS;
}
