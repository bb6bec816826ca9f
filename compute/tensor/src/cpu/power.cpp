// Power entry of the CPU operator layer: y = (scale x + shift) ^ power through the scale and power helpers.
#include "cpu_functions.h"

Status power_cpu(
    TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, Arch arch, F32 scale, F32 shift, F32 power)
{
    ArrayScaleFunction scale_func = get_array_scale_function(arch);
    ArrayPowerFunction power_func = get_array_power_function(arch);
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The scaled values are stored in the element type (rounded or truncated) before the power is taken.
    scale_func(inputDesc.dt, input, output, tensorNumElements(inputDesc), scale, shift);
    power_func(outputDesc.dt, output, output, tensorNumElements(outputDesc), power);
    return SUCCESS;
}
