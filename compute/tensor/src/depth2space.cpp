// Depth-to-space front-end: the output shape and the move through the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "space_depth.h"
#include "tensor_computing.h"

// Moves channels into spatial extent on the CPU. The size step takes the output descriptor from a
// shared helper, and the run passes both descriptors and buffers to one CPU routine. Each step
// answers NOT_SUPPORTED for a GPU kind.
Status depth2space_infer_output_size(
    Tensor *inputTensor, Depth2SpaceParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc outputDesc = inputTensor->get_desc();
    if (arch_is_gpu(archInfo->arch)) {
        // The refusal still changes the output tensor, which takes the input's own descriptor.
        outputTensor->resize(outputDesc);
        return NOT_SUPPORTED;
    }
    outputDesc = space_depth_output_desc(outputDesc, static_cast<I32>(p.blockSize), false);
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status depth2space_infer_forward_tmp_bytes(
    Tensor inputTensor, Depth2SpaceParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)p;
    (void)outputTensor;
    // The GPU kinds are refused before the null check.
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    return no_tmp_bytes(bytes, archInfo->arch);
}

Status depth2space(
    Tensor inputTensor, Depth2SpaceParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The output's descriptor is used as it stands, so the size step must have run with the same
    // block size.
    return depth2space_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), p, outputTensor.get_desc(),
        get_ptr_from_tensor(outputTensor, arch));
}
