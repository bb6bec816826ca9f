// Half-precision deconvolution filter re-layout: every kernel rotated by 180 degrees and, for the GEMM and Winograd
// layouts, the filter's two channel dimensions swapped, so that the result reads as a convolution filter with fc
// outputs and fn inputs. GEMM (3, 4): DF_NHWCN16; Winograd (5): DF_HWNCN16 tiles of the rotated 3 x 3 kernels;
// channel-wise (9): DF_NCHWC8. The output channels (fc) must be whole blocks of 8 and the Winograd kernel 3 x 3:
// other filters are refused, which ends the process, since the blocks would read past the filter.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/convolution_fp16_blocks.h"
#include "convolution_types.h"
#include "arm/convolution_table.h"

namespace {

// Filter n, channel c, rotated tap s.
inline __fp16 rotated(const __fp16 *filter, const ArmFilterExtents &f, U32 n, U32 c, U32 s)
{
    return filter[deconv_rotated_offset(f, n, c, s)];
}

Status deconv_filter_to_nhwcn16_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    if (f.fc % 8 != 0) {
        return NOT_SUPPORTED;
    }
    const U32 hw = f.fh * f.fw;
    qiv_conv_fp16::relayout_panels(
        f.fc, hw * f.fn, false, [&](U32 o, U32 r) { return rotated(filter, f, r % f.fn, o, r / f.fn); }, ftm);
    *ftmDesc = tensor4df(f.dt, ftmDataFormat, f.fc, f.fn, f.fh, f.fw);
    return SUCCESS;
}

Status deconv_winograd_filter_transform_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    if (f.fh != 3 || f.fw != 3 || f.fc % 8 != 0) {
        return NOT_SUPPORTED;
    }
    qiv_conv_fp16::relayout_winograd_panels(
        f.fc, f.fn, [&](U32 o, U32 n, U32 s) { return rotated(filter, f, n, o, s); }, ftm);
    *ftmDesc = tensor4df(f.dt, ftmDataFormat, f.fc, f.fn, 6, 6);
    return SUCCESS;
}

Status deconv_filter_to_nchwc8_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    const U32 fn = f.fn;
    CHECK_REQUIREMENT(1 == fn);
    if (f.fc % 8 != 0) {
        return NOT_SUPPORTED;
    }
    deconv_relayout_nchwc8(f, reinterpret_cast<const U16 *>(filter), reinterpret_cast<U16 *>(ftm));
    *ftmDesc = tensor4df(f.dt, ftmDataFormat, 1, f.fc, f.fh, f.fw);
    return SUCCESS;
}

Status deconvolution_transform_filter_kernel_fp16(
    TensorDesc filterDesc, const __fp16 *filter, TensorDesc *ftmDesc, __fp16 *ftm, DataFormat ftmDataFormat)
{
    Status settled;
    if (filter_relayout_settled(filterDesc, filter, ftmDesc, ftm, ftmDataFormat, &settled)) {
        return settled;
    }
    switch (ftmDataFormat) {
        case DF_NCHWC8: return deconv_filter_to_nchwc8_fp16(filterDesc, filter, ftmDataFormat, ftmDesc, ftm);
        case DF_HWNCN16: return deconv_winograd_filter_transform_fp16(filterDesc, filter, ftmDataFormat, ftmDesc, ftm);
        case DF_NHWCN16: return deconv_filter_to_nhwcn16_fp16(filterDesc, filter, ftmDataFormat, ftmDesc, ftm);
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status deconvolution_transform_filter_fp16(
    TensorDesc filterDesc, const F16 *filter, I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed)
{
    DataFormat ftmDataFormat;
    switch (algorithm) {
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW: ftmDataFormat = DF_NHWCN16; break;
        case CONV_ALG_WINOGRAD: ftmDataFormat = DF_HWNCN16; break;
        case CONV_ALG_DECONV_CHANNELWISE: ftmDataFormat = DF_NCHWC8; break;
        default: return NOT_MATCH;
    }
    Status ret = deconvolution_transform_filter_kernel_fp16(filterDesc, reinterpret_cast<const __fp16 *>(filter),
        ftmDesc, reinterpret_cast<__fp16 *>(filterTransformed), ftmDataFormat);
    CHECK_STATUS(ret);
    return ret;
}
