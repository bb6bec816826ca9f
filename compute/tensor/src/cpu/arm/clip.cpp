// ARM clip dispatcher.
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

// Clips over the input's element count with the kernel of the input's type. The output descriptor
// is ignored, so output must hold that many values of the same type; fp16 needs a class with that
// feature.
Status clip_arm(TensorDesc inputDesc, void *input, ClipParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    (void)outputDesc;
    I32 len = static_cast<I32>(tensorNumElements(inputDesc));
    switch (inputDesc.dt) {
        case DT_F32: return clip_fp32(static_cast<const F32 *>(input), static_cast<F32 *>(output), len, p.min, p.max);
        case DT_F16:
            if (!arm_features(arch).fp16) {
                return NOT_SUPPORTED;
            }
            return clip_fp16(input, output, len, p);
        default: return NOT_SUPPORTED;
    }
}
