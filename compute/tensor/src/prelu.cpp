// PReLU front-end: y = x for x > 0, else slope x, with one shared slope or one per channel.
#include "prelu_general.h"
#include "tensor_computing.h"

#ifdef __aarch64__
#include "arm/operators_arm.h"
#endif

// The slope acts on each element separately, so the output is sized from the input alone and the
// weight tensor is not asked for here.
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
#ifdef __aarch64__
        return prelu_arm(inputDesc, input, weight, preluDesc, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("prelu_arm is not available in this build.\n");
#endif
    }
    // The general kernel takes the same operands as the ARM one but no arch, as it has no
    // processor variants to choose from. Architectures that are neither ARM nor general end in
    // NOT_SUPPORTED.
    if (arch_is_general(arch)) {
        return prelu_general(inputDesc, input, weight, preluDesc, outputDesc, output);
    }
    return NOT_SUPPORTED;
}
