// Space-to-depth front-end: the output shape and the move through the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "space_depth.h"
#include "tensor_computing.h"

// Sizes the output of a space-to-depth move and hands the move itself to the CPU layer. The run
// passes on the output's descriptor as it stands, so sizing comes first.
Status space2depth_infer_output_size(
    Tensor *inputTensor, Space2DepthParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc outputDesc = inputTensor->get_desc();
    // The GPU kinds keep the input's descriptor here, and the run refuses them.
    if (!arch_is_gpu(archInfo->arch)) {
        outputDesc = space_depth_output_desc(outputDesc, p.blockSize, true);
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status space2depth(Tensor inputTensor, Space2DepthParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    return space2depth_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), p.blockSize,
        outputTensor.get_desc(), get_ptr_from_tensor(outputTensor, arch));
}
