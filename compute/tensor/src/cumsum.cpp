// Cumulative sum front-end: the output descriptor, the scratch of a layout conversion and the computation by the
// portable kernel on every CPU kind.
#include "axis_view.h"
#include "cumsum_general.h"
#include "frontend_common.h"
#include "tensor_computing.h"

namespace {

// Prepares a cumulative sum and hands it to one portable kernel, whatever the CPU kind. Size
// inference picks the output layout, the scratch query compares the two layouts, and the run
// repeats the checks before it calls the kernel, so the output must be resized before scratch is
// asked for. Scratch is requested only when the layouts differ, as they do after a channel-axis
// sum over a blocked input.
void check_axis(TensorDesc inputDesc, CumSumParamSpec p)
{
    // The rank is tested first because the axis is judged against it and cumsum later walks dims
    // up to it.
    if (inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("CumSum: an input of %u dimensions.\n", inputDesc.nDims);
    }
    record_axis(p.axis, inputDesc.nDims, "CumSum");
}

}  // namespace

Status cumsum_infer_output_size(Tensor *inputTensor, CumSumParamSpec p, Tensor *outputTensor)
{
    check_output_size_tensors(inputTensor, outputTensor);
    TensorDesc inputDesc = inputTensor->get_desc();
    check_axis(inputDesc, p);
    TensorDesc outputDesc = inputDesc;
    // A running sum over axis 1 crosses the blocks of 8 or 16 channels, so its result is declared
    // in the plain layout: an NCHWC8 input of 1 x 16 x 4 x 4 gives an NCHW output of the same
    // dimensions.
    if ((inputDesc.df == DF_NCHWC8 || inputDesc.df == DF_NCHWC16) && p.axis == 1) {
        outputDesc.df = DF_NCHW;
    }
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status cumsum_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo)
{
    (void)archInfo;
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    *bytes = 0;
    if (inputTensor.get_desc().df != outputTensor.get_desc().df) {
        *bytes = inputTensor.bytes();
    }
    return SUCCESS;
}

Status cumsum(Tensor inputTensor, CumSumParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    void *tmp = get_ptr_from_tensor(tmpTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_cpu(arch)) {
        return NOT_SUPPORTED;
    }
    check_axis(inputDesc, p);
    // The output must have the input's type and shape, and a layout conversion needs room for the input.
    bool shapes = outputDesc.dt == inputDesc.dt && outputDesc.nDims == inputDesc.nDims;
    // The flag in the condition skips the loop when type or rank differ and ends it at the first
    // unequal extent.
    for (U32 i = 0; shapes && i < inputDesc.nDims; i++) {
        shapes = outputDesc.dims[i] == inputDesc.dims[i];
    }
    if (!shapes) {
        UNI_ERROR_LOG("CumSum: the output %s does not have the shape of the input %s.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str());
    }
    if (outputDesc.df != inputDesc.df && tmpTensor.bytes() < tensorNumBytes(inputDesc)) {
        UNI_ERROR_LOG("CumSum: %u scratch bytes cannot hold the converted input of %u bytes.\n", tmpTensor.bytes(),
            tensorNumBytes(inputDesc));
    }
    return cumsum_general(inputDesc, input, p, tmp, outputDesc, output);
}
