// Dequantize front-end: integers to floating point with a scale and an optional bias.
#include "cpu_feature_probe.h"
#include "dequantize_general.h"
#include "tensor_computing.h"

#ifdef __aarch64__
#if __has_include("arm/tensor_computing_arm.h")
#include "arm/tensor_computing_arm.h"
#define QIV_HAVE_DEQUANTIZE_ARM 1
#endif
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
#ifdef QIV_HAVE_DEQUANTIZE_ARM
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
