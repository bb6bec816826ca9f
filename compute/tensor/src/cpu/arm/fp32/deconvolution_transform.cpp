// fp32 deconvolution filter re-layout: every kernel rotated by 180 degrees and the filter's two channel dimensions
// swapped, so that the result reads as a convolution filter with fc outputs and fn inputs.
#include "cpu_feature_probe.h"

#include <cstring>

#include "arm/fp32/convolution_fp32.h"
#include "arm/transform_functions.h"

namespace {

struct DeconvFilter {
    U32 fn, fc, fh, fw;
};

DeconvFilter deconv_filter(TensorDesc inputDesc)
{
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(inputDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    return {fn, fc, fh, fw};
}

// Filter n, channel c, rotated tap s.
inline F32 rotated(const F32 *filter, const DeconvFilter &f, U32 n, U32 c, U32 s)
{
    const size_t hw = static_cast<size_t>(f.fh) * f.fw;
    return filter[(static_cast<size_t>(n) * f.fc + c) * hw + (hw - 1 - s)];
}

Status transform_deconv_nhwcn8_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    if (filter == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const DeconvFilter f = deconv_filter(filterDesc);
    *ftmDesc = tensor4df(filterDesc.dt, ftmDataFormat, f.fc, f.fn, f.fh, f.fw);
    qiv_arm_transform::relayout_nhwcn8(f.fc, f.fn, f.fh * f.fw,
        [&](U32 o, U32 n, U32 s) { return rotated(filter, f, n, o, s); }, filterTransformed);
    return SUCCESS;
}

Status transform_deconv_winograd_fp32(
    TensorDesc filterDesc, const F32 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    if (filter == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const DeconvFilter f = deconv_filter(filterDesc);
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
    if (filter == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const DeconvFilter f = deconv_filter(filterDesc);
    CHECK_REQUIREMENT(1 == f.fn);
    *ftmDesc = tensor4df(filterDesc.dt, ftmDataFormat, 1, f.fc, f.fh, f.fw);
    const U32 hw = f.fh * f.fw;
    F32 *dst = filterTransformed;
    for (U32 b = 0; b < f.fc / 8; b++) {
        for (U32 s = 0; s < hw; s++) {
            for (U32 l = 0; l < 8; l++) {
                *dst++ = rotated(filter, f, 0, 8 * b + l, s);
            }
        }
    }
    return SUCCESS;
}

Status deconvolution_transform_filter_kernel_fp32(TensorDesc filterDesc, const F32 *filter, TensorDesc *ftmDesc,
    F32 *filterTransformed, DataFormat ftmDataFormat)
{
    if (filter == nullptr || ftmDesc == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (filterDesc.df == ftmDataFormat) {
        *ftmDesc = filterDesc;
        std::memcpy(filterTransformed, filter, tensorNumBytes(filterDesc));
        return SUCCESS;
    }
    if (filterDesc.df != DF_NCHW) {
        return NOT_SUPPORTED;
    }
    switch (ftmDataFormat) {
        case DF_NCHWC8: return transform_deconv_nchwc8_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_HWNCN8:
            return transform_deconv_winograd_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_NHWCN8: return transform_deconv_nhwcn8_fp32(filterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status deconvolution_transform_filter_fp32(
    TensorDesc filterDesc, const F32 *filter, I32 algorithm, TensorDesc *ftmDesc, F32 *filterTransformed)
{
    DataFormat ftmDataFormat;
    switch (algorithm) {
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW: ftmDataFormat = DF_NHWCN8; break;
        case CONV_ALG_WINOGRAD: ftmDataFormat = DF_HWNCN8; break;
        case CONV_ALG_DECONV_CHANNELWISE: ftmDataFormat = DF_NCHWC8; break;
        default: return NOT_MATCH;
    }
    Status ret = deconvolution_transform_filter_kernel_fp32(filterDesc, filter, ftmDesc, filterTransformed, ftmDataFormat);
    CHECK_STATUS(ret);
    return ret;
}
