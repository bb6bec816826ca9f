// fp32 convolution of the ARM backend: the filter re-layouts and the per-group dispatcher.

#include <cstring>

#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32.h"
#include "arm/transform_functions.h"
#include "arm/convolution_table.h"

// Only the order of the values changes, not the values. The shared relayout routine asks for them
// by output channel, input channel and tap through the lambda, and decides where each one goes.
Status filter_to_nhwcn8_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    if (filter == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 K, fc, fn;
    // The extents are checked before the descriptor or the target is touched, so a refused filter
    // leaves both as they were.
    if (!conv_filter_extents(filterDesc, &K, &fc, &fn)) {
        return NOT_SUPPORTED;
    }
    *ftmDesc = relaid_filter_desc(filterDesc, ftmDataFormat);
    // The source is dense, with taps innermost: for fc = 3 and K = 9, o = 1, c = 2, s = 4 reads
    // element (3 + 2) * 9 + 4 = 49. The cast makes the product 64-bit so that large filters do not
    // wrap.
    qiv_arm_transform::relayout_nhwcn8(
        fn, fc, K, [&](U32 o, U32 c, U32 s) { return filter[(static_cast<size_t>(o) * fc + c) * K + s]; },
        filterTransformed);
    return SUCCESS;
}

// Each 3x3 kernel of 9 taps becomes a 6x6 tile of 36 values, so the target needs four times the
// floats of the source.
Status winograd_filter_transform_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    if (filter == nullptr || ftmDesc == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    const U32 fc = f.fc;
    // The lambda below has 9 taps per kernel built into its index, so no other kernel size may
    // pass this point.
    if (f.fh != 3 || f.fw != 3) {
        return NOT_SUPPORTED;
    }
    *ftmDesc = tensor4df(DT_F32, ftmDataFormat, f.fn, fc, 6, 6);
    qiv_arm_transform::relayout_winograd_fp32(
        f.fn, fc, [&](U32 o, U32 c, U32 s) { return filter[(static_cast<size_t>(o) * fc + c) * 9 + s]; },
        filterTransformed);
    return SUCCESS;
}

Status convolution_transform_filter_kernel_fp32(
    TensorDesc tmpFilterDesc, const F32 *filter, TensorDesc *ftmDesc, F32 *filterTransformed, DataFormat ftmDataFormat)
{
    // Read only when filter_relayout_settled returns true, meaning that the call has already been
    // decided and no re-layout is to follow.
    Status settled;
    if (filter_relayout_settled(tmpFilterDesc, filter, ftmDesc, filterTransformed, ftmDataFormat, &settled)) {
        return settled;
    }
    switch (ftmDataFormat) {
        case DF_HWNCN8:
            return winograd_filter_transform_fp32(tmpFilterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_NHWCN8: return filter_to_nhwcn8_fp32(tmpFilterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        default: return NOT_SUPPORTED;
    }
}

// Splits the filter along its output channels and re-lays each group on its own, so that every
// group starts at a fixed offset in the target and can be convolved separately.
Status convolution_transform_filter_fp32(TensorDesc filterDesc, const F32 *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    DataFormat ftmDataFormat;
    switch (algorithm) {
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW: ftmDataFormat = DF_NHWCN8; break;
        case CONV_ALG_WINOGRAD: ftmDataFormat = DF_HWNCN8; break;
        default: return NOT_MATCH;
    }
    if (filterDesc.nDims < 2 || ftmDesc == nullptr) {
        return NOT_SUPPORTED;
    }
    const U32 group = convParamSpec.group;
    const U32 outer = filterDesc.nDims - 1;
    const U32 fn = filterDesc.dims[outer];
    // The zero test comes first because the remainders divide by group. Each group must fill whole
    // blocks of 8 output channels: fn = 32 with 4 groups gives 8 and passes, with 8 groups it
    // gives 4 and is refused.
    if (group == 0 || fn % group != 0 || (fn / group) % 8 != 0) {
        return NOT_SUPPORTED;
    }
    const U32 q = fn / group;
    TensorDesc tmpFilterDesc = filterDesc;
    tmpFilterDesc.dims[outer] = q;
    const size_t groupSource = tensorNumElements64(tmpFilterDesc);
    // Step between groups in the target, in floats. With fn = 16, group = 2, fc = 4 and a 3x3
    // kernel, q is 8 and the source step is 8 * 4 * 9 = 288, while the Winograd step is 8 * 4 * 36
    // = 1152. For DF_NHWCN8 the steps are equal, as q needs no rounding up.
    const size_t groupTarget =
        (ftmDataFormat == DF_HWNCN8) ? static_cast<size_t>(q) * filterDesc.dims[outer - 1] * 36 : groupSource;
    for (U32 g = 0; g < group; g++) {
        CHECK_STATUS(convolution_transform_filter_kernel_fp32(
            tmpFilterDesc, filter + g * groupSource, ftmDesc, filterTransformed + g * groupTarget, ftmDataFormat));
    }
    // The loop describes a single group of q output channels, so the full count is put back after
    // it. Doing this earlier would let the next group's descriptor overwrite it.
    ftmDesc->dims[ftmDesc->nDims - 1] = fn;
    return SUCCESS;
}

// Checks the arguments, then chooses a kernel from the table row for arch by algorithm and input
// layout. The kernel does all the computing, and its status is returned unchanged. The bias and
// the scratch buffer are required for every algorithm.
Status convolution_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc filterDesc, const F32 *filter,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, TensorDesc biasDesc, const F32 *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, F32 *output, ActivationParamSpec activationDesc, Arch arch)
{
    if (tmp == nullptr || bias == nullptr || input == nullptr || filter == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!(inputDesc.dt == DT_F32 && filterDesc.dt == DT_F32 && outputDesc.dt == DT_F32)) {
        UNI_ERROR_LOG("Expected DT_F32 data type for input, weight and output, but got %s, %s and %s . \n",
            DataTypeName[inputDesc.dt], DataTypeName[filterDesc.dt], DataTypeName[outputDesc.dt]);
    }
    if (outputDesc.df != DF_NCHWC8 || inputDesc.nDims < 2 || filterDesc.nDims < 2 || outputDesc.nDims < 2) {
        CHECK_STATUS(NOT_MATCH);
    }
    const U32 ic = inputDesc.dims[inputDesc.nDims - 2];
    const U32 fc = filterDesc.dims[filterDesc.nDims - 2];
    const U32 fn = filterDesc.dims[filterDesc.nDims - 1];
    const U32 oc = outputDesc.dims[outputDesc.nDims - 2];
    // The input and output descriptors must cover the same channels as the filter, so a grouped
    // convolution has to arrive here one group at a time.
    if (ic != fc || fn != oc) {
        CHECK_STATUS(NOT_MATCH);
    }
    // Only whole blocks of 8 output channels are computed: other counts would leave channels unwritten.
    if (oc % 8 != 0) {
        return NOT_SUPPORTED;
    }
    // True only for DF_NCHWC8 input whose channels fill whole blocks: 16 channels qualify, 12 do
    // not.
    const bool blocked = inputDesc.df == DF_NCHWC8 && ic % 8 == 0;
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    ConvolutionFp32Kernel kernel = nullptr;
    switch (algorithm) {
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW:
            if (inputDesc.df == DF_NCHWC8 && !blocked) {
                return NOT_SUPPORTED;  // a partial input block: the dispatch regroups such inputs to DF_NCHW
            }
            // The input layout decides here, not which of the two GEMM algorithms was named:
            // either one takes the blocked kernel for blocked input and the other kernel
            // otherwise.
            kernel = blocked ? row.conv_gemm_fp32 : row.conv_gemm_icnchw_fp32;
            break;
        case CONV_ALG_WINOGRAD: kernel = blocked ? row.conv_winograd_fp32 : nullptr; break;
        default: break;
    }
    // Catches Winograd on input that is not blocked, an algorithm without a case above, and a
    // table row whose entry for the chosen kernel is null.
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    return kernel(inputDesc, input, filterDesc, filter, convParamSpec, biasDesc, bias, tmpBytes, tmp, outputDesc,
        output, activationDesc);
}
