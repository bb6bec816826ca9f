// Softmax and log-softmax front-ends: the output descriptor, the (empty) scratch and the computation by the ARM
// dispatchers or the portable kernels.
#include "axis_view.h"
#include "frontend_common.h"
#include "softmax_general.h"
#include "tensor_computing.h"

#if defined(__aarch64__)
#include "arm/operators_arm.h"
#endif

namespace {

// The layout of the result: a DF_NCHWC8 input along its channel axis gives DF_NCHW.
DataFormat result_format(TensorDesc inputDesc, U32 axis)
{
    return (inputDesc.df == DF_NCHWC8 && axis == 1) ? DF_NCHW : inputDesc.df;
}

// Checks the rank before resolving the record's axis. The result counts from the outermost axis,
// which is why result_format can compare it with 1 for the channels.
U32 checked_axis(TensorDesc inputDesc, SoftmaxParamSpec p)
{
    if (inputDesc.nDims > DIM_LEN) {
        UNI_ERROR_LOG("Softmax: an input of %u dimensions.\n", inputDesc.nDims);
    }
    return record_axis(p.axis, inputDesc.nDims, "Softmax");
}

// Shared body of softmax and logsoftmax; LOG picks the kernel at compile time. It accepts the ARM
// and the general kinds and rebuilds the descriptor that sizing would have produced, so both steps
// must agree on result_format.
template <bool LOG>
Status softmax_dispatch(Tensor inputTensor, SoftmaxParamSpec p, Tensor outputTensor, ArchInfo_t archInfo)
{
    Arch arch = archInfo->arch;
    TensorDesc inputDesc = inputTensor.get_desc();
    void *input = get_ptr_from_tensor(inputTensor, arch);
    TensorDesc outputDesc = outputTensor.get_desc();
    void *output = get_ptr_from_tensor(outputTensor, arch);
    if (!arch_is_arm(arch) && !arch_is_general(arch)) {
        return NOT_SUPPORTED;
    }
    U32 axis = checked_axis(inputDesc, p);
    // The output may differ from the input in layout alone. For a DF_NCHWC8 input with axis 1 the
    // expected layout is DF_NCHW; with axis 2 it stays DF_NCHWC8.
    TensorDesc expected = inputDesc;
    expected.df = result_format(inputDesc, axis);
    if (outputDesc != expected) {
        UNI_ERROR_LOG("Softmax: the output %s does not match the input %s.\n", tensorDescToString(outputDesc).c_str(),
            tensorDescToString(inputDesc).c_str());
    }
    // The ARM kernels are declared only for aarch64 builds, so the calls must stay inside the
    // preprocessor branch to let other builds compile.
    if (arch_is_arm(arch)) {
#if defined(__aarch64__)
        if (LOG) {
            return logsoftmax_arm(inputDesc, input, p, outputDesc, output, arch);
        }
        return softmax_arm(inputDesc, input, p, outputDesc, output, arch);
#else
        UNI_ERROR_LOG("%s is not available in this build.\n", LOG ? "logsoftmax_arm" : "softmax_arm");
#endif
    }
    // The portable kernels get the axis as the record gives it, possibly negative; the resolved
    // one above serves for the checks.
    if (LOG) {
        return logsoftmax_general(inputDesc, input, p.axis, outputDesc, output);
    }
    return softmax_general(inputDesc, input, p.axis, outputDesc, output);
}

}  // namespace

Status softmax_infer_output_size(Tensor *inputTensor, SoftmaxParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo)
{
    check_output_size_tensors(inputTensor, outputTensor);
    // For the GPU kinds the output descriptor is left as it was, and success is still returned.
    if (arch_is_gpu(archInfo->arch)) {
        return SUCCESS;
    }
    TensorDesc inputDesc = inputTensor->get_desc();
    TensorDesc outputDesc = inputDesc;
    // The layout has to be settled here, because softmax_dispatch compares the output's descriptor
    // with the same rule before it computes.
    outputDesc.df = result_format(inputDesc, checked_axis(inputDesc, p));
    outputTensor->resize(outputDesc);
    return SUCCESS;
}

Status softmax_infer_forward_tmp_bytes(Tensor inputTensor, SoftmaxParamSpec p, U32 *bytes, ArchInfo_t archInfo)
{
    (void)inputTensor;
    (void)p;
    return no_tmp_bytes(bytes, archInfo->arch);
}

Status softmax(Tensor inputTensor, SoftmaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    return softmax_dispatch<false>(inputTensor, p, outputTensor, archInfo);
}

Status logsoftmax(Tensor inputTensor, SoftmaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo)
{
    (void)tmpTensor;
    return softmax_dispatch<true>(inputTensor, p, outputTensor, archInfo);
}
