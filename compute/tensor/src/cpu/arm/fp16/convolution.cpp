// Half-precision convolution of the ARM backend: the filter re-layouts and the per-group dispatcher.
//
// Filter layouts (per group of fn_g output channels, K taps, fc input channels):
//   DF_NCHWN16 (direct): whole blocks of 16 output channels, rows c K + s, 16 channels innermost.
//   DF_NHWCN16 (GEMM): blocks of 16 output channels, rows s fc + c, then one 8-channel block of the last 8 channels
//   when fn_g is not a multiple of 16.
//   DF_HWNCN16 (Winograd): the DF_NHWCN16 order with the 36 points of the tile U = G g G^T in place of the taps.
// fn_g must be a multiple of 8 (of 16 for the direct layout) and the Winograd filter 3 x 3: other filters are refused
// (NOT_SUPPORTED) before anything is written, since the panels would read past the group's weights or drop channels.

#include <cstring>

#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/convolution_fp16_blocks.h"
#include "convolution_types.h"
#include "arm/convolution_table.h"

namespace {

// The direct layout (DF_NCHWN16: rows c K + s of the source order, whole 16-channel blocks only) or the GEMM layout
// (DF_NHWCN16: rows s fc + c, the 8-channel tail block included).
Status filter_to_panels_fp16(TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc,
    __fp16 *ftm, bool direct)
{
    if (filter == nullptr || ftm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 K, fc, fn;
    if (!conv_filter_extents(filterDesc, &K, &fc, &fn) || fn % (direct ? 16 : 8) != 0) {
        return NOT_SUPPORTED;
    }
    *ftmDesc = relaid_filter_desc(filterDesc, ftmDataFormat);
    const U32 rows = fc * K;
    qiv_conv_fp16::relayout_panels(
        fn, rows, direct,
        [&](U32 o, U32 r) {
            return direct ? filter[static_cast<size_t>(o) * rows + r]
                          : filter[(static_cast<size_t>(o) * fc + r % fc) * K + r / fc];
        },
        ftm);
    return SUCCESS;
}

Status filter_to_nchwn16_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    return filter_to_panels_fp16(filterDesc, filter, ftmDataFormat, ftmDesc, ftm, true);
}

Status filter_to_nhwcn16_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    return filter_to_panels_fp16(filterDesc, filter, ftmDataFormat, ftmDesc, ftm, false);
}

Status winograd_filter_transform_fp16(
    TensorDesc filterDesc, const __fp16 *filter, DataFormat ftmDataFormat, TensorDesc *ftmDesc, __fp16 *ftm)
{
    if (filter == nullptr || ftm == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const ArmFilterExtents f = arm_filter_extents(filterDesc);
    const U32 fc = f.fc;
    if (f.fh != 3 || f.fw != 3 || f.fn % 8 != 0) {
        return NOT_SUPPORTED;
    }
    qiv_conv_fp16::relayout_winograd_panels(
        f.fn, fc, [&](U32 o, U32 c, U32 s) { return filter[(static_cast<size_t>(o) * fc + c) * 9 + s]; }, ftm);
    *ftmDesc = tensor4df(f.dt, ftmDataFormat, f.fn, fc, 6, 6);
    return SUCCESS;
}

Status convolution_transform_filter_kernel_fp16(TensorDesc tmpFilterDesc, const __fp16 *filter, TensorDesc *ftmDesc,
    __fp16 *filterTransformed, DataFormat ftmDataFormat)
{
    Status settled;
    if (filter_relayout_settled(tmpFilterDesc, filter, ftmDesc, filterTransformed, ftmDataFormat, &settled)) {
        return settled;
    }
    switch (ftmDataFormat) {
        case DF_NCHWN16:
            return filter_to_nchwn16_fp16(tmpFilterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_NHWCN16:
            return filter_to_nhwcn16_fp16(tmpFilterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        case DF_HWNCN16:
            return winograd_filter_transform_fp16(tmpFilterDesc, filter, ftmDataFormat, ftmDesc, filterTransformed);
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status convolution_transform_filter_fp16(TensorDesc filterDesc, const F16 *filter16, ConvolutionParamSpec convParamSpec,
    I32 algorithm, TensorDesc *ftmDesc, F16 *filterTransformed16)
{
    DataFormat ftmDataFormat;
    switch (algorithm) {
        case CONV_ALG_DIRECT: ftmDataFormat = DF_NCHWN16; break;
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW: ftmDataFormat = DF_NHWCN16; break;
        case CONV_ALG_WINOGRAD: ftmDataFormat = DF_HWNCN16; break;
        default: return NOT_MATCH;
    }
    U32 K, fc, fn;
    if (!conv_filter_extents(filterDesc, &K, &fc, &fn) || ftmDesc == nullptr) {
        return NOT_SUPPORTED;
    }
    const U32 group = convParamSpec.group;
    const U32 unit = ftmDataFormat == DF_NCHWN16 ? 16 : 8;
    if (group == 0 || fn % group != 0 || (fn / group) % unit != 0) {
        return NOT_SUPPORTED;
    }
    const __fp16 *filter = reinterpret_cast<const __fp16 *>(filter16);
    __fp16 *filterTransformed = reinterpret_cast<__fp16 *>(filterTransformed16);
    const U32 fn_g = fn / group;
    TensorDesc tmpFilterDesc = filterDesc;
    tmpFilterDesc.dims[filterDesc.nDims - 1] = fn_g;
    const size_t groupSource = tensorNumElements64(tmpFilterDesc);
    const size_t groupTarget = ftmDataFormat == DF_HWNCN16 ? static_cast<size_t>(fn_g) * fc * 36 : groupSource;
    for (U32 g = 0; g < group; g++) {
        CHECK_STATUS(convolution_transform_filter_kernel_fp16(
            tmpFilterDesc, filter + g * groupSource, ftmDesc, filterTransformed + g * groupTarget, ftmDataFormat));
    }
    ftmDesc->dims[ftmDesc->nDims - 1] = fn;
    return SUCCESS;
}

Status convolution_winograd_transform_filter_fp16(
    TensorDesc filterDesc, const F16 *filter, TensorDesc *ftmDesc, F16 *ftm)
{
    if (ftmDesc == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (filterDesc.dt != DT_F16 || filterDesc.df != DF_NCHW) {
        return NOT_SUPPORTED;
    }
    return winograd_filter_transform_fp16(
        filterDesc, reinterpret_cast<const __fp16 *>(filter), DF_HWNCN16, ftmDesc, reinterpret_cast<__fp16 *>(ftm));
}

Status convolution_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const F16 *filter,
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc biasDesc, const F16 *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc, Arch arch)
{
    if (tmp == nullptr || bias == nullptr || input == nullptr || filter == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt != DT_F16 || filterDesc.dt != DT_F16 || outputDesc.dt != DT_F16) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (outputDesc.df != DF_NCHWC8 || inputDesc.nDims < 2 || filterDesc.nDims < 2 || outputDesc.nDims < 2) {
        CHECK_STATUS(NOT_MATCH);
    }
    const U32 ic = inputDesc.dims[inputDesc.nDims - 2], fc = filterDesc.dims[filterDesc.nDims - 2];
    const U32 oc = outputDesc.dims[outputDesc.nDims - 2], fn = filterDesc.dims[filterDesc.nDims - 1];
    if (ic != fc || oc != fn) {
        CHECK_STATUS(NOT_MATCH);
    }
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    ConvolutionFp16Kernel kernel = nullptr;
    switch (algorithm) {
        case CONV_ALG_DIRECT: kernel = row.conv_direct_fp16; break;
        case CONV_ALG_GEMM:
        case CONV_ALG_GEMM_ICNCHW:
            // Both GEMM algorithms share the filter layout: the input's layout picks the kernel that reads it.
            kernel = inputDesc.df == DF_NCHWC8 ? row.conv_gemm_fp16 : row.conv_gemm_icnchw_fp16;
            break;
        case CONV_ALG_WINOGRAD: kernel = row.conv_winograd_fp16; break;
        default: break;
    }
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    return kernel(inputDesc, input, filterDesc, filter, convParamSpec, biasDesc, bias, tmpBytes, tmp, outputDesc,
        output, activationDesc);
}
