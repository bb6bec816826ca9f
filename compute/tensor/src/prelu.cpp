// PReLU front-end: y = x for x > 0, else slope x, with one shared slope or one per channel.
#include "cpu_feature_probe.h"
#include "prelu_general.h"
#include "tensor_computing.h"

#if defined(__aarch64__) && __has_include("arm/operators_arm.h")
#include "arm/operators_arm.h"
#define QIV_HAVE_PRELU_ARM 1
#endif

Status prelu_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    return same_desc_infer_output_size(inputTensor, outputTensor);
}

Status prelu(
    Tensor inputTensor, Tensor weightTensor, PReLUParamSpec preluDesc, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *weight = get_ptr_from_tensor(weightTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_arm(arch)) {
#ifdef QIV_HAVE_PRELU_ARM
        return prelu_arm(inputDesc, input, weight, preluDesc, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("prelu_arm is not built into this library yet.\n");
#endif
    }
    if (arch_is_general(arch)) {
        return prelu_general(inputDesc, input, weight, preluDesc, outputDesc, output);
    }
    return NOT_SUPPORTED;
}
