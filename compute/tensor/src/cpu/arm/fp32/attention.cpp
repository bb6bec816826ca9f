// fp32 attention bias: the 0/1 mask of every batch element becomes its rows of (1 - mask) -10000, copied to every
// row below that element's valid length and to every head; the other rows are -10000.
#include <arm_neon.h>

#include <cstring>

#include "cpu_feature_probe.h"
#include "arm/fp32/lane_sum_fp32.h"
#include "arm/fp32/operator_kernels_fp32.h"

namespace {

constexpr F32 kMaskedBias = -10000.0f;

// The valid length: the sum truncated toward zero and limited to [0, limit] (NaN gives 0).
I32 valid_rows(F32 sum, I32 limit)
{
    if (!(sum > 0.0f)) {
        return 0;
    }
    return (sum >= static_cast<F32>(limit)) ? limit : static_cast<I32>(sum);
}

}  // namespace

Status attention_fp32(
    I32 batch, I32 numHeads, I32 fromSequenceLength, I32 toSequenceLength, const F32 *input, F32 *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (batch <= 0 || numHeads <= 0 || fromSequenceLength <= 0 || toSequenceLength <= 0) {
        return SUCCESS;
    }
    size_t columns = static_cast<size_t>(toSequenceLength);
    size_t headSize = static_cast<size_t>(fromSequenceLength) * columns;
    float32x4_t one = vdupq_n_f32(1.0f);
    float32x4_t bias = vdupq_n_f32(kMaskedBias);
    for (I32 b = 0; b < batch; b++) {
        const F32 *mask = input + static_cast<size_t>(b) * columns;
        // Every batch element has the valid length of its own mask row.
        I32 valid = valid_rows(lane_sum_fp32(mask, static_cast<U32>(toSequenceLength)), fromSequenceLength);
        F32 *head = output + static_cast<size_t>(b) * numHeads * headSize;
        if (valid > 0) {
            size_t c = 0;
            for (; c + 4 <= columns; c += 4) {
                vst1q_f32(head + c, vmulq_f32(vsubq_f32(one, vld1q_f32(mask + c)), bias));
            }
            for (; c < columns; c++) {
                head[c] = (1.0f - mask[c]) * kMaskedBias;
            }
            for (I32 r = 1; r < valid; r++) {
                memcpy(head + r * columns, head, columns * sizeof(F32));
            }
        }
        F32 *rest = head + static_cast<size_t>(valid) * columns;
        size_t restCount = static_cast<size_t>(fromSequenceLength - valid) * columns;
        size_t k = 0;
        for (; k + 4 <= restCount; k += 4) {
            vst1q_f32(rest + k, bias);
        }
        for (; k < restCount; k++) {
            rest[k] = kMaskedBias;
        }
        for (I32 h = 1; h < numHeads; h++) {
            memcpy(head + h * headSize, head, headSize * sizeof(F32));
        }
    }
    return SUCCESS;
}
