// Dequantize front-end: integers to floating point with a scale and an optional bias.
#include "dequantize_general.h"
#include "tensor_computing.h"

#ifdef __aarch64__
#include "arm/arm_pooling_dequantize.h"
#include "arm_cpu_info.h"
#endif

Status dequantize(Tensor inputTensor, F32 *scale, Tensor biasTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc biasDesc = biasTensor.get_desc();
    void *bias = get_ptr_from_tensor(biasTensor, arch);
    if (nullptr == bias) {
        biasDesc = tensor0d();  // no bias
    }
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_arm(arch)) {
#ifdef __aarch64__
        // The half-precision kernel needs the ARMv8.2 half-precision arithmetic of the processor kind.
        if (outputDesc.dt == DT_F16 && !arm_features(arch).fp16) {
            return NOT_SUPPORTED;
        }
        return dequantize_arm(inputDesc, input, scale, biasDesc, bias, outputDesc, output);
#else
        UNI_ERROR_LOG("dequantize_arm is not available in this build.\n");
#endif
    }
    if (arch_is_general(arch)) {
        return dequantize_general(inputDesc, input, scale, biasDesc, bias, outputDesc, output);
    }
    return NOT_SUPPORTED;
}
