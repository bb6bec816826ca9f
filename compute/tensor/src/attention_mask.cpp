// Attention mask front-end: attention scores masked by a causal or windowed query x key pattern.
#include "frontend_common.h"
#include "tensor_computing.h"
#include "tensor_computing_general.h"

#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

// Gives the output the same descriptor as the scores, then passes both buffers and the mask
// parameters to the general or the ARM kernel. Inputs of fewer than two dimensions are refused
// with NOT_MATCH while sizing, since the pattern spans a query and a key dimension.
Status attention_mask_infer_output_size(Tensor *inputTensor, Tensor *outputTensor)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    if (inputDesc.nDims < 2) {
        return NOT_MATCH;
    }
    outputTensor->resize(inputDesc);
    return SUCCESS;
}

Status attention_mask(Tensor inputTensor, AttentionMaskParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    // Scores in half precision are masked with at most 10000.
    if ((inputDesc.dt == DT_F16 || inputDesc.dt == DT_F16_8Q) && p.mask > 10000.0f) {
        // A mask of 1e9 would become infinite in half precision, whose largest finite value is
        // 65504. p is a by-value copy, so the caller's record keeps its own mask.
        p.mask = 10000.0f;
    }
    if (arch_is_general(arch)) {
        return attention_mask_general(inputDesc, input, p, outputDesc, output);
    }
    if (arch_is_arm(arch)) {
#if defined(__aarch64__)
        return attention_mask_arm(inputDesc, input, p, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("attention_mask_arm is not available in this build.\n");
#endif
    }
    return NOT_SUPPORTED;
}
