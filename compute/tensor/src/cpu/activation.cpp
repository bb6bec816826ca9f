// Array activation entry of the CPU operator layer.
#include "cpu_feature_probe.h"
#include "cpu_functions.h"

Status activation_cpu(
    TensorDesc inputDesc, void *input, ActivationParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 len = tensorNumElements(inputDesc);
    CHECK_REQUIREMENT(len == tensorNumElements(outputDesc));
    ArrayActivationFunction activation_func = get_array_activation_function(arch);
    return activation_func(inputDesc.dt, input, len, p, output);
}
