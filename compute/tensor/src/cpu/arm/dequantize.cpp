// ARM dispatcher of dequantisation: the kernel of the output type.
#include "arm/arm_functions.h"
#include "arm/arm_pooling_dequantize.h"
#include "arm/fp16/dequantize_pooling_fp16.h"
#include "arm/fp32/dequantize_pooling_fp32.h"

// Chooses the kernel by the output type alone, after refusing a null input, scale or output; bias
// is passed on unchecked, and the kernel's status is returned unchanged.
Status dequantize_arm(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == scale || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (outputDesc.dt) {
        case DT_F32: return dequantize_fp32(inputDesc, input, scale, biasDesc, bias, outputDesc, output);
        case DT_F16:
            // The half-precision kernel uses instructions that a baseline processor cannot
            // execute, so support is tested before the call.
            if (!arm_processor_has_fp16()) {
                return NOT_SUPPORTED;
            }
            return dequantize_fp16(inputDesc, input, scale, biasDesc, bias, outputDesc, output);
        default: return NOT_SUPPORTED;
    }
}
