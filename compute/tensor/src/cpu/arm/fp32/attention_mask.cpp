// fp32 attention mask: y = x (1 - m) - maskValue m over every query x key matrix, four values at a time
// (arm/attention_mask_pattern.h).
#include <arm_neon.h>

#include "arm/attention_mask_pattern.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/fp32/neon_ops_fp32.h"

namespace {

struct AttentionMaskF32 : NeonOpsF32 {
    static V mask_value(F32 maskValue)
    {
        return vdupq_n_f32(maskValue);
    }
    // kept - value m.
    static V masked(V kept, V m, V value)
    {
        return vsubq_f32(kept, vmulq_f32(value, m));
    }
};

}  // namespace

Status attention_mask_fp32(
    TensorDesc inputDesc, const F32 *input, AttentionMaskParamSpec p, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return attention_mask_rows<AttentionMaskF32>(inputDesc, input, p, output);
}
