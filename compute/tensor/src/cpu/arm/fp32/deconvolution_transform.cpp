// fp32 deconvolution filter re-layout: every kernel rotated by 180 degrees and the filter's two channel dimensions
// swapped, so that the result reads as a convolution filter with fc outputs and fn inputs.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32.h"
#include "arm/transform_functions.h"

namespace {

// Filter n, channel c, rotated tap s.
inline F32 rotated(const F32 *filter, const ArmFilterExtents &f, U32 n, U32 c, U32 s)
{
    // n and c index the filter as it was before the swap. The lambdas below receive the new output
    // channel o first and therefore pass (n, o), which is where the two channel dimensions trade
    // places.
    return filter[deconv_rotated_offset(f, n, c, s)];
}

Status transform_deconv_nhwcn8_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    *ftmDesc = tensor4df(filterDesc.dt, ftmDataFormat, f.fc, f.fn, f.fh, f.fw);
    // The taps are flattened to one index s below fh * fw, so a 3x2 kernel gives s = 0 to 5.
    qiv_arm_transform::relayout_nhwcn8(
        f.fc, f.fn, f.fh * f.fw, [&](U32 o, U32 n, U32 s) { return rotated(filter, f, n, o, s); }, filterTransformed);
    return SUCCESS;
}

Status transform_deconv_winograd_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    // Only 3x3 kernels fit this transform, whose result is described as 6x6: 9 taps become 36
    // values per channel pair. The refusal comes before ftmDesc is written.
    if (f.fh != 3 || f.fw != 3) {
        return NOT_SUPPORTED;
    }
    *ftmDesc = tensor4df(filterDesc.dt, ftmDataFormat, f.fc, f.fn, 6, 6);
    qiv_arm_transform::relayout_winograd_fp32(
        f.fc, f.fn, [&](U32 o, U32 n, U32 s) { return rotated(filter, f, n, o, s); }, filterTransformed);
    return SUCCESS;
}

Status transform_deconv_nchwc8_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    // With a single filter there is nothing to sum over, so the result keeps one value per channel
    // and tap; the descriptor lists the 1 first and fc second.
    CHECK_REQUIREMENT(1 == f.fn);
    *ftmDesc = tensor4df(filterDesc.dt, ftmDataFormat, 1, f.fc, f.fh, f.fw);
    deconv_relayout_nchwc8(f, filter, filterTransformed);
    return SUCCESS;
}

Status deconvolution_transform_filter_kernel_fp32(
    TensorDesc filterDesc, const F32 *filter, TensorDesc *ftmDesc, F32 *filterTransformed, DataFormat ftmDataFormat)
{
    Status settled;
    // A true result means the request is already decided and settled holds the status to return.
    // On false, settled is not read and the layout switch does the work.
    if (filter_relayout_settled(filterDesc, filter, ftmDesc, filterTransformed, ftmDataFormat, &settled)) {
        return settled;
    }
    switch (ftmDataFormat) {
        case DF_NCHWC8:
            return transform_deconv_nchwc8_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_HWNCN8:
            return transform_deconv_winograd_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_NHWCN8:
            return transform_deconv_nhwcn8_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status deconvolution_transform_filter_fp32(
    TensorDesc filterDesc, const F32 *filter, I32 algorithm, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    DataFormat ftmDataFormat;
    // Both GEMM variants share one filter layout because they differ only in how the input is
    // stored. An algorithm without a layout ends here with NOT_MATCH, before any output argument
    // is touched.
    switch (algorithm) {
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW: ftmDataFormat = DF_NHWCN8; break;
        case CONV_ALG_WINOGRAD: ftmDataFormat = DF_HWNCN8; break;
        case CONV_ALG_DECONV_CHANNELWISE: ftmDataFormat = DF_NCHWC8; break;
        default: return NOT_MATCH;
    }
    Status ret =
        deconvolution_transform_filter_kernel_fp32(filterDesc, filter, ftmDesc, filterTransformed, ftmDataFormat);
    CHECK_STATUS(ret);
    return ret;
}
