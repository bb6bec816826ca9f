// Array activation entry of the CPU operator layer.
#include "cpu_functions.h"
#ifdef __aarch64__
#include "arm_cpu_info.h"
#endif

Status activation_cpu(
    TensorDesc inputDesc, void *input, ActivationParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 len = tensorNumElements(inputDesc);
    CHECK_REQUIREMENT(len == tensorNumElements(outputDesc));
    ArrayActivationFunction activation_func = get_array_activation_function(arch);
#ifdef __aarch64__
    // The ARM half-precision kernel needs the ARMv8.2 half-precision arithmetic of the processor kind.
    if (inputDesc.dt == DT_F16 && IS_ARM(arch) && !arm_features(arch).fp16) {
        return NOT_SUPPORTED;
    }
#endif
    return activation_func(inputDesc.dt, input, len, p, output);
}
