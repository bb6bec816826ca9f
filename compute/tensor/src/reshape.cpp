// Reshape front-end: gives the data a new shape through the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status reshape_infer_output_size(Tensor *inputTensor, ReshapeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    // The CPU layer works out the shape for every architecture, as this step touches descriptors
    // only. Its status is checked before the resize, so that a refused shape is not applied to the
    // output.
    CHECK_STATUS(reshape_infer_output_size_cpu(inputDesc, p, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status reshape_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    // The scratch is as large as the larger of the two tensors: 96 input bytes and 64 output bytes
    // ask for 96.
    U32 inputBytes = inputTensor.bytes();
    U32 outputBytes = outputTensor.bytes();
    *bytes = (inputBytes > outputBytes) ? inputBytes : outputBytes;
    return SUCCESS;
}

Status reshape(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    // The GPU kinds are refused before the operands are unpacked, so only host buffers reach the
    // CPU layer.
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    auto [inputDesc, input, outputDesc, output] = unary_operands(inputTensor, outputTensor, arch);
    return reshape_cpu(inputDesc, input, outputDesc, output);
}
