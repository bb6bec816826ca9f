// Padding front-end: the padded shape and the padding through the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

Status padding_infer_output_size(Tensor *inputTensor, PadParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    // p is this function's own copy, so passing its address cannot alter the caller's record. The
    // descriptor starts as the output tensor's current one and is handed over for the helper to
    // fill in.
    Status status = padding_infer_output_size_cpu(inputDesc, &p, &outputDesc);
    outputTensor->resize(outputDesc);
    return status;
}

Status padding(Tensor inputTensor, PadParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    // Only GPUs are turned away here; padding_cpu receives no architecture, so all others share
    // one call.
    if (arch_is_gpu(arch)) {
        return NOT_SUPPORTED;
    }
    return padding_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), p, outputTensor.get_desc(),
        get_ptr_from_tensor(outputTensor, arch));
}
