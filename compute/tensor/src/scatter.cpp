// Scatter front-end: the output shape, the scratch for blocked data and update tensors and the scatter through the
// CPU layer.
#include "cpu_functions.h"
#include "frontend_common.h"
#include "shape_index.h"
#include "tensor_computing.h"

Status scatter_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo)
{
    (void)archInfo;
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc desc = inputTensor->get_desc();
    // An input in blocks of eight channels gets a plain output of the same extents; other formats
    // are kept.
    if (desc.df == DF_NCHWC8) {
        desc.df = DF_NCHW;
    }
    outputTensor->resize(desc);
    return SUCCESS;
}

Status scatter_infer_output_size(Tensor *inputTensor, ScatterParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    // This one value of the axis bypasses the check; any other must suit the input's dimension
    // count. The shape itself does not depend on the axis and comes from the overload above.
    if (p.axis != 2147483647) {
        check_record_axis("scatter", p.axis, inputTensor->get_desc().nDims);
    }
    return scatter_infer_output_size(inputTensor, outputTensor, archInfo);
}

Status scatter_infer_forward_tmp_bytes(Tensor inputTensor, Tensor updateTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc dataDesc = inputTensor.get_desc();
    TensorDesc updateDesc = updateTensor.get_desc();
    // Each blocked tensor adds its own full size: 4096 bytes of data and 1024 of updates, both
    // blocked, ask for 5120, and two plain tensors for 0.
    U64 total = 0;
    if (dataDesc.df == DF_NCHWC8) {
        total += tensorNumBytes64(dataDesc);
    }
    if (updateDesc.df == DF_NCHWC8) {
        total += tensorNumBytes64(updateDesc);
    }
    // The sum is kept in 64 bits, so two large tensors are refused here and not narrowed to a
    // scratch that is too small.
    CHECK_REQUIREMENT(total <= 0xFFFFFFFFull);
    *bytes = static_cast<U32>(total);
    return SUCCESS;
}

Status scatter(Tensor dataTensor, Tensor indexTensor, Tensor updateTensor, ScatterParamSpec p, Tensor tmpTensor,
    Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    // The scratch goes down as a pointer without its size, so the caller must have sized it with
    // scatter_infer_forward_tmp_bytes() for these same data and update tensors.
    return scatter_cpu(dataTensor.get_desc(), get_ptr_from_tensor(dataTensor, arch), indexTensor.get_desc(),
        get_ptr_from_tensor(indexTensor, arch), updateTensor.get_desc(), get_ptr_from_tensor(updateTensor, arch), p,
        get_ptr_from_tensor(tmpTensor, arch), outputTensor.get_desc(), get_ptr_from_tensor(outputTensor, arch));
}
