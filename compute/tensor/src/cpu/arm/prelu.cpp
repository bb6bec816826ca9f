// ARM PReLU dispatcher.
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

// Routes a PReLU call by the input's element type alone, leaving shapes and the output type
// unchecked here. Half precision goes ahead only when the features of arch include fp16;
// otherwise, as for other types, NOT_SUPPORTED returns with output untouched.
Status prelu_arm(
    TensorDesc inputDesc, void *input, void *weight, PReLUParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    switch (inputDesc.dt) {
        case DT_F32:
            return prelu_fp32(inputDesc, static_cast<const F32 *>(input), static_cast<const F32 *>(weight), p,
                outputDesc, static_cast<F32 *>(output));
        case DT_F16:
            if (!arm_features(arch).fp16) {
                return NOT_SUPPORTED;
            }
            return prelu_fp16(inputDesc, input, weight, p, outputDesc, output);
        default: return NOT_SUPPORTED;
    }
}
