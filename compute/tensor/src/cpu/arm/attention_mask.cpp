// ARM attention-mask dispatcher.
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

// Picks the kernel from the input's element type and returns its status. An fp16 input also needs
// a class whose features report fp16; without that, or for other types, the answer is
// NOT_SUPPORTED.
Status attention_mask_arm(
    TensorDesc inputDesc, void *input, AttentionMaskParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    switch (inputDesc.dt) {
        case DT_F32:
            return attention_mask_fp32(
                inputDesc, static_cast<const F32 *>(input), p, outputDesc, static_cast<F32 *>(output));
        case DT_F16:
            if (!arm_features(arch).fp16) {
                return NOT_SUPPORTED;
            }
            return attention_mask_fp16(inputDesc, input, p, outputDesc, output);
        default: return NOT_SUPPORTED;
    }
}
