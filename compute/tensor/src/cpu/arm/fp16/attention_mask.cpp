// fp16 attention mask: y = x (1 - m) - maskValue m, blocks of 8 in fp16 (the mask term fused), the rest in fp32
// (arm/attention_mask_pattern.h).
#include <arm_neon.h>

#include "arm/attention_mask_pattern.h"
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp16/neon_ops_fp16.h"

namespace {

struct AttentionMaskF16 : NeonOpsF16 {
    // The negated mask value, rounded to fp16.
    static V mask_value(F32 maskValue)
    {
        return vdupq_n_f16(static_cast<float16_t>(-static_cast<float16_t>(maskValue)));
    }
    // kept + m (-value), fused.
    static V masked(V kept, V m, V negValue)
    {
        return vfmaq_f16(kept, m, negValue);
    }
};

}  // namespace

Status attention_mask_fp16(
    TensorDesc inputDesc, const void *inputData, AttentionMaskParamSpec p, TensorDesc outputDesc, void *outputData)
{
    (void)outputDesc;
    return attention_mask_rows<AttentionMaskF16>(inputDesc, inputData, p, outputData);
}
