// Strided-slice front-end: the window's output shape and the copy through the CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "tensor_computing.h"

// Prepares and runs a strided slice, with the window arithmetic and the copy both done by the CPU
// layer. Sizing must come before the run, which passes the output's stored descriptor along with
// its buffer. The scratch query asks for nothing specific to slicing, and the run ignores its
// scratch tensor.
Status tfslice_infer_output_size(Tensor *inputTensor, TfSliceParamSpec param, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = outputTensor->get_desc();
    // Points at this function's own copy of the record, so a change made through the pointer
    // cannot reach the caller.
    TfSliceParamSpec *p = &param;
    CHECK_STATUS(tfslice_infer_output_size_cpu(inputDesc, p, &outputDesc));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status tfslice_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)outputTensor;
    // The GPU kinds are refused before the null check.
    if (arch_is_gpu(archInfo->arch)) {
        return NOT_SUPPORTED;
    }
    return no_tmp_bytes(bytes, archInfo->arch);
}

Status tfslice(Tensor inputTensor, TfSliceParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    Arch arch = archInfo->arch;
    // Stricter than the scratch query: each kind that is not a CPU is refused here.
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    return tfslice_cpu(inputTensor.get_desc(), get_ptr_from_tensor(inputTensor, arch), &p, outputTensor.get_desc(),
        get_ptr_from_tensor(outputTensor, arch));
}
