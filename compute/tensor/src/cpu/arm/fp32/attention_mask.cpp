// fp32 attention mask: y = x (1 - m) - maskValue m over every query x key matrix, four values at a time.
#include <arm_neon.h>

#include "arm/attention_mask_pattern.h"
#include "cpu_feature_probe.h"
#include "arm/fp32/operator_kernels_fp32.h"

Status attention_mask_fp32(
    TensorDesc inputDesc, const F32 *input, AttentionMaskParamSpec p, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    AttentionMaskGeometry g = attention_mask_geometry(inputDesc);
    U32 size = g.size;
    if (size == 0) {
        return SUCCESS;
    }
    std::vector<F32> mask = attention_mask_pattern<F32>(g.Q, g.K, p.attentionLength, p.sameLength != 0);
    const F32 *m = mask.data();
    F32 maskValue = p.maskValue;
    float32x4_t one = vdupq_n_f32(1.0f);
    float32x4_t value = vdupq_n_f32(maskValue);
    for (U32 c = 0; c < g.count; c++) {
        const F32 *x = input + static_cast<size_t>(c) * size;
        F32 *y = output + static_cast<size_t>(c) * size;
        U32 e = 0;
        for (; e + 4 <= size; e += 4) {
            float32x4_t vm = vld1q_f32(m + e);
            float32x4_t kept = vmulq_f32(vld1q_f32(x + e), vsubq_f32(one, vm));
            vst1q_f32(y + e, vsubq_f32(kept, vmulq_f32(value, vm)));
        }
        for (; e < size; e++) {
            y[e] = x[e] * (1.0f - m[e]) - maskValue * m[e];
        }
    }
    return SUCCESS;
}
