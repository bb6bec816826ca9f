// int8 convolution filter re-layout: DF_NCHW to DF_NCHWN8C4 for the dot-product GEMM kernels, and to the
// half-precision Winograd tiles in DF_HWNCN8C4 (through the half-precision unit of the kernel table).

#include <cstring>

#include "arm/int8/convolution_int8.h"
#include "arm/convolution_table.h"

namespace {

U32 round_up8(U32 x)
{
    return (x + 7) / 8 * 8;
}

}  // namespace

U64 convolution_int8_filter_group_bytes(U32 ocPerGroup, U32 fc, U32 taps)
{
    return static_cast<U64>(round_up8(ocPerGroup)) * round_up8(fc) * taps;
}

Status convolution_transform_filter_kernel_int8(
    TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *filterTransformed, DataFormat ftmDataFormat)
{
    if (filter == nullptr || ftmDesc == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    const bool half = fdt == DT_F16 || fdt == DT_F16_8Q;
    if (fdf == ftmDataFormat) {
        *ftmDesc = filterDesc;
        memcpy(filterTransformed, filter, convolution_int8_filter_group_bytes(fn, fc, fh * fw) * (half ? 2 : 1));
        return SUCCESS;
    }
    if (fdf != DF_NCHW) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (ftmDataFormat == DF_HWNCN8C4) {
        // Half-precision tiles of 3 x 3 kernels over whole input-channel blocks only: the kernel reads 9 taps each.
        WinogradFilterFp16 tiles = arm_convolution_kernels_of_processor().conv_winograd_transform_filter_int8;
        if (!half || tiles == nullptr || fh != 3 || fw != 3 || fc % 8 != 0) {
            return NOT_SUPPORTED;
        }
        memset(filterTransformed, 0, convolution_int8_filter_group_bytes(fn, fc, 36) * 2);
        return tiles(filterDesc, static_cast<const F16 *>(filter), ftmDesc, static_cast<F16 *>(filterTransformed));
    }
    if (ftmDataFormat != DF_NCHWN8C4) {
        return NOT_MATCH;
    }
    // Element (o, c, h, w) at ((((o / 8) x (c8 / 4) + c / 4) x fh + h) x fw + w) x 32 + (o mod 8) x 4 + c mod 4;
    // the channel slots beyond fn and fc are zero.
    const U32 taps = fh * fw;
    const U32 c4 = round_up8(fc) / 4;
    const INT8 *src = static_cast<const INT8 *>(filter);
    INT8 *dst = static_cast<INT8 *>(filterTransformed);
    memset(dst, 0, convolution_int8_filter_group_bytes(fn, fc, taps));
    for (U32 o = 0; o < fn; o++) {
        for (U32 c = 0; c < fc; c++) {
            for (U32 t = 0; t < taps; t++) {
                const size_t cell = (static_cast<size_t>(o / 8) * c4 + c / 4) * taps + t;
                dst[cell * 32 + (o % 8) * 4 + c % 4] = src[(static_cast<size_t>(o) * fc + c) * taps + t];
            }
        }
    }
    *ftmDesc = tensor4df(fdt, ftmDataFormat, fn, fc, fh, fw);
    return SUCCESS;
}

Status convolution_transform_filter_int8(TensorDesc filterDesc, const void *filter, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, TensorDesc *ftmDesc, void *filterTransformed)
{
    if (algorithm != CONV_ALG_GEMM && algorithm != CONV_ALG_GEMM_ICNCHW && algorithm != CONV_ALG_WINOGRAD) {
        return NOT_MATCH;
    }
    if (filter == nullptr || ftmDesc == nullptr || filterTransformed == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType fdt;
    DataFormat fdf;
    U32 fn, fc, fh, fw;
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    const U32 group = convParamSpec.group;
    if (group == 0 || fn % group != 0) {
        return NOT_MATCH;
    }
    TensorDesc groupDesc = filterDesc;
    groupDesc.dims[3] = fn / group;
    const bool winograd = algorithm == CONV_ALG_WINOGRAD;
    // One byte per int8 value, whatever the layer type; two per half-precision value of a Winograd source.
    const size_t srcStep = tensorNumElements(groupDesc) * (winograd ? 2 : 1);
    const size_t dstStep = winograd ? convolution_int8_filter_group_bytes(fn / group, fc, 36) * 2
                                    : convolution_int8_filter_group_bytes(fn / group, fc, fh * fw);
    const DataFormat target = winograd ? DF_HWNCN8C4 : DF_NCHWN8C4;
    const U8 *src = static_cast<const U8 *>(filter);
    U8 *dst = static_cast<U8 *>(filterTransformed);
    for (U32 g = 0; g < group; g++) {
        const Status status = convolution_transform_filter_kernel_int8(groupDesc, src, ftmDesc, dst, target);
        if (winograd && status == NOT_SUPPORTED) {
            return status;
        }
        CHECK_STATUS(status);
        src += srcStep;
        dst += dstStep;
    }
    ftmDesc->dims[3] = fn;
    return SUCCESS;
}
