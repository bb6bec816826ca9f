// fp16 attention bias: rows of (1 - mask) -10000 below the valid length of each batch element's own mask row,
// -10000 elsewhere; blocks of 8 in fp16, the remaining columns in fp32 rounded once.
#include <arm_neon.h>

#include <cstring>

#include "cpu_feature_probe.h"
#include "arm/fp16/lane_sum_fp16.h"
#include "arm/fp16/operator_kernels_fp16.h"

Status attention_fp16(I32 batch, I32 heads, I32 fromSeq, I32 toSeq, const void *inputData, void *outputData)
{
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (batch <= 0 || heads <= 0 || fromSeq <= 0 || toSeq <= 0) {
        return SUCCESS;
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    float16_t *output = static_cast<float16_t *>(outputData);
    const F32 bias = -10000.0f;
    size_t columns = static_cast<size_t>(toSeq);
    size_t headSize = static_cast<size_t>(fromSeq) * columns;
    float16x8_t one = vdupq_n_f16(static_cast<float16_t>(1.0f));
    float16x8_t vbias = vdupq_n_f16(static_cast<float16_t>(bias));
    float16_t hbias = static_cast<float16_t>(bias);
    for (I32 b = 0; b < batch; b++) {
        const float16_t *mask = input + static_cast<size_t>(b) * columns;
        // The valid length of this batch row's mask, truncated toward zero (NaN gives 0).
        F32 sum = lane_sum_fp16(mask, static_cast<U32>(toSeq));
        I32 count = 0;
        if (sum > 0.0f) {
            count = (sum >= static_cast<F32>(fromSeq)) ? fromSeq : static_cast<I32>(sum);
        }
        float16_t *head = output + static_cast<size_t>(b) * heads * headSize;
        if (count > 0) {
            size_t j = 0;
            for (; j + 8 <= columns; j += 8) {
                vst1q_f16(head + j, vmulq_f16(vsubq_f16(one, vld1q_f16(mask + j)), vbias));
            }
            for (; j < columns; j++) {
                head[j] = static_cast<float16_t>((1.0f - static_cast<F32>(mask[j])) * bias);
            }
            for (I32 r = 1; r < count; r++) {
                memcpy(head + r * columns, head, columns * sizeof(float16_t));
            }
        }
        float16_t *rest = head + static_cast<size_t>(count) * columns;
        size_t restCount = static_cast<size_t>(fromSeq - count) * columns;
        size_t k = 0;
        for (; k + 8 <= restCount; k += 8) {
            vst1q_f16(rest + k, vbias);
        }
        for (; k < restCount; k++) {
            rest[k] = hbias;
        }
        for (I32 h = 1; h < heads; h++) {
            memcpy(head + h * headSize, head, headSize * sizeof(float16_t));
        }
    }
    return SUCCESS;
}
