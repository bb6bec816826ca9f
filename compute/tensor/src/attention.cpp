// Attention front-end: the 4-D additive attention bias from a 2-D sequence mask.
#include "frontend_common.h"
#include "tensor_computing.h"
#include "tensor_computing_general.h"

#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

// Turns a batch x length mask descriptor into a batch x heads x from x to bias descriptor, then
// fills the bias with the general or the ARM kernel. The head count and both lengths are used only
// while sizing; the kernels learn them from the output descriptor, so the output must be resized
// before the computation runs.
Status attention_infer_output_size(Tensor *inputTensor, AttentionParamSpec p, Tensor *outputTensor)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    DataType dt = DT_F32;
    DataFormat df = DF_NORMAL;
    U32 batch = 0, sequenceLength = 0;
    CHECK_STATUS(tensor2dGet(inputDesc, &dt, &df, &batch, &sequenceLength));
    TensorDesc outputDesc = tensor4df(dt, DF_NCHW, batch, p.num_heads, p.from_sequence_length, p.to_sequence_length);
    // The record's lengths come from the model file: the bias they describe must fit a tensor's byte count.
    if (tensorNumBytes64(outputDesc) > 0xFFFFFFFFull) {
        // For example, 1 batch row, 16 heads and 16384 x 16384 positions in F32 need 17179869184
        // bytes, above the limit of 4294967295.
        UNI_ERROR_LOG("Attention: a bias of %u heads x %u x %u for %u batch rows exceeds the 32-bit byte count.\n",
            p.num_heads, p.from_sequence_length, p.to_sequence_length, batch);
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status attention(Tensor inputTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    TensorDesc outputDesc = outputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (arch_is_general(arch)) {
        return attention_general(inputDesc, input, outputDesc, output);
    }
    if (arch_is_arm(arch)) {
#if defined(__aarch64__)
        // Compiled for 64-bit ARM only; other builds take the error branch.
        return attention_arm(inputDesc, input, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("attention_arm is not available in this build.\n");
#endif
    }
    return NOT_SUPPORTED;
}
