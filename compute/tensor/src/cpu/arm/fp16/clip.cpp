// fp16 clip: blocks of 8 against the limits rounded to fp16, the rest compared with the fp32 limits.
#include <arm_neon.h>

#include "arm/fp16/operator_kernels_fp16.h"

// Limits each value by a maximum with the lower limit and then a minimum with the upper, so the
// upper limit wins if the two cross; each load precedes the store to the same index, so output may
// be input itself.
Status clip_fp16(const void *inputData, void *outputData, I32 len, ClipParamSpec p)
{
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    float16_t *output = static_cast<float16_t *>(outputData);
    float16_t lo = static_cast<float16_t>(p.min);
    float16_t hi = static_cast<float16_t>(p.max);
    float16x8_t vlo = vdupq_n_f16(lo);
    float16x8_t vhi = vdupq_n_f16(hi);
    I32 i = 0;
    // len is signed, so below 8 values the bound is zero or negative and no block runs; 19 values
    // give two blocks and leave three.
    for (; i < len - 7; i += 8) {
        vst1q_f16(output + i, vminq_f16(vhi, vmaxq_f16(vlo, vld1q_f16(input + i))));
    }
    for (; i < len; i++) {
        float16_t x = input[i];
        // A NaN fails this comparison and becomes lo.
        x = (static_cast<F32>(x) > p.min) ? x : lo;
        output[i] = (static_cast<F32>(x) < p.max) ? x : hi;
    }
    return SUCCESS;
}
