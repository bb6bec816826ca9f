// fp16 attention mask: y = x (1 - m) - maskValue m, blocks of 8 in fp16 (the mask term fused), the rest in fp32.
#include <arm_neon.h>

#include "arm/attention_mask_pattern.h"
#include "cpu_feature_probe.h"
#include "arm/fp16/operator_kernels_fp16.h"

Status attention_mask_fp16(
    TensorDesc inputDesc, const void *inputData, AttentionMaskParamSpec p, TensorDesc outputDesc, void *outputData)
{
    (void)outputDesc;
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    float16_t *output = static_cast<float16_t *>(outputData);
    AttentionMaskGeometry g = attention_mask_geometry(inputDesc);
    U32 size = g.size;
    if (size == 0) {
        return SUCCESS;
    }
    std::vector<float16_t> mask = attention_mask_pattern<float16_t>(g.Q, g.K, p.attentionLength, p.sameLength != 0);
    const float16_t *m = mask.data();
    F32 maskValue = p.maskValue;
    float16x8_t one = vdupq_n_f16(static_cast<float16_t>(1.0f));
    float16x8_t negValue = vdupq_n_f16(static_cast<float16_t>(-static_cast<float16_t>(maskValue)));
    for (U32 c = 0; c < g.count; c++) {
        const float16_t *x = input + static_cast<size_t>(c) * size;
        float16_t *y = output + static_cast<size_t>(c) * size;
        U32 e = 0;
        for (; e + 8 <= size; e += 8) {
            float16x8_t vm = vld1q_f16(m + e);
            float16x8_t kept = vmulq_f16(vld1q_f16(x + e), vsubq_f16(one, vm));
            vst1q_f16(y + e, vfmaq_f16(kept, vm, negValue));
        }
        for (; e < size; e++) {
            F32 mf = static_cast<F32>(m[e]);
            y[e] = static_cast<float16_t>((1.0f - mf) * static_cast<F32>(x[e]) - maskValue * mf);
        }
    }
    return SUCCESS;
}
