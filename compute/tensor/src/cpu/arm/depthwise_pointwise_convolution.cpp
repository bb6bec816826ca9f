// ARM dispatch of the depthwise and depthwise-pointwise convolutions.

#include <cstring>
#include <vector>

#include "arm/convolution_arm.h"
#include "arm/fp32/convolution_fp32.h"
#include "arm/int8/convolution_int8.h"
#include "arm/convolution_table.h"
#include "tensor_transpose.h"

namespace {

// ic x ih_p x iw_p: the zero-padded input of a 4-D shape.
U64 padded_elements(U32 ic, U32 ih, U32 iw, const ConvolutionParamSpec &p)
{
    return static_cast<U64>(ic) * (static_cast<U64>(ih) + p.pad_top + p.pad_bottom) *
        (static_cast<U64>(iw) + p.pad_left + p.pad_right);
}

// The (oc, ic, 1, 1) pointwise filter of the half-precision kernels in DF_NHWCN16: blocks of 16 output channels,
// weight (o, k) at (o / 16)·16·ic + k·16 + o mod 16, then, when oc mod 16 = 8, the last 8 at F·ic + k·8 + o - F.
// Pure data movement (16-bit values); other output counts are refused.
Status pointwise_filter_nhwcn16(TensorDesc desc, const U16 *src, TensorDesc *ftmDesc, U16 *dst)
{
    if (ftmDesc == nullptr || src == nullptr || dst == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType dt;
    DataFormat df;
    U32 oc, ic, fh, fw;
    CHECK_STATUS(tensor4dGet(desc, &dt, &df, &oc, &ic, &fh, &fw));
    if (df != DF_NCHW || fh != 1 || fw != 1 || oc % 8 != 0) {
        return NOT_SUPPORTED;
    }
    const U32 full = oc / 16 * 16;
    for (U32 o = 0; o < oc; o++) {
        for (U32 k = 0; k < ic; k++) {
            const size_t at = o < full ? (static_cast<size_t>(o / 16) * ic + k) * 16 + o % 16
                                       : static_cast<size_t>(full) * ic + static_cast<size_t>(k) * 8 + (o - full);
            dst[at] = src[static_cast<size_t>(o) * ic + k];
        }
    }
    *ftmDesc = desc;
    ftmDesc->df = DF_NHWCN16;
    return SUCCESS;
}

// The channel count the kernels compute on: whole blocks of 8, the channels beyond the layer's zero.
U32 blocked_channels(U32 c)
{
    return (c + 7) / 8 * 8;
}

// The descriptor with its channel dimension (the second outermost) rounded up to whole blocks of 8.
TensorDesc with_blocked_channels(TensorDesc desc)
{
    if (desc.nDims >= 2) {
        desc.dims[desc.nDims - 2] = blocked_channels(desc.dims[desc.nDims - 2]);
    }
    return desc;
}

// Whether the depthwise-pointwise kernels compute a layer of `ic` input channels that are not whole blocks of 8:
// a pointwise part and a floating-point depthwise filter on a plain input, which is blocked with zero channels
// (the re-laid filters have zero weights there, the copied bias zero values).
bool pads_input_channels(U32 ic, DataFormat idf, DataType fdt, bool pointwise)
{
    return ic % 8 != 0 && pointwise && idf != DF_NCHWC8 && (fdt == DT_F32 || fdt == DT_F16);
}

}  // namespace

Status depthwise_convolution_transform_filter_arm(TensorDesc filterDesc, const void *filter,
    DepthwiseConvolutionAlgorithm dwAlg, TensorDesc *ftmDesc, void *filterTransformed)
{
    if (dwAlg != DW_ALG_DIRECT) {
        return NOT_MATCH;
    }
    if (ftmDesc == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    *ftmDesc = filterDesc;
    ftmDesc->df = DF_NCHWC8;
    switch (filterDesc.df) {
        case DF_NCHW:
            // Channels beyond the last whole block get zero weights.
            *ftmDesc = with_blocked_channels(*ftmDesc);
            return transformNCHWToNCHWC8(filterDesc, filter, *ftmDesc, filterTransformed);
        case DF_NCHWC8: std::memcpy(filterTransformed, filter, tensorNumBytes(filterDesc)); return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}

Status depthwise_convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc filterDesc,
    TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm dwAlg, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    const U64 E = dataTypeBytes(idt);
    U64 size = 0;
    Status status = SUCCESS;
    if (dwAlg == DW_ALG_DIRECT) {
        size = padded_elements(ic, ih, iw, convParamSpec) * E;
    } else {
        status = NOT_MATCH;
    }
    if (fdt == DT_I8) {
        size += 4ull * oh * ow * ic;
    }
    if (idf != DF_NCHWC8) {
        size += tensorNumBytes64(inputDesc);
    }
    *bytes = arm_checked_bytes(size + 32, "depthwise convolution scratch");
    return status;
}

Status depthwise_convolution_arm(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm dwAlg, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc, Arch arch)
{
    ActivationParamSpec none;
    std::memset(&none, 0, sizeof(none));
    TensorDesc empty = tensor0d();
    return depthwise_pointwise_convolution_arm(inputDesc, input, filterDesc, filter, empty, nullptr, convParamSpec,
        dwAlg, empty, bias, biasDesc, nullptr, tmpBytes, tmp, outputDesc, output, activationDesc, none, arch);
}

Status depthwise_pointwise_convolution_infer_forward_algorithm_arm(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc /*pwFilterDesc*/, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, AlgorithmPolicy /*policy*/,
    DepthwisePointwiseAlgorithm *dwAlg, DataType targetType)
{
    if (dwAlg == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    const ConvolutionParamSpec &p = convParamSpec;
    const bool s1p1 = targetType == DT_F16 && p.dilation_h == 1 && p.dilation_w == 1 && fh == 3 && fw == 3 &&
        p.stride_h == 1 && p.stride_w == 1 && p.pad_top == 1 && p.pad_bottom == 1 && p.pad_left == 1 &&
        p.pad_right == 1 && ow >= 12 && ow % 4 == 0;
    *dwAlg = s1p1 ? DWPW_ALG_3X3S1P1 : DWPW_ALG_DIRECT;
    return SUCCESS;
}

Status depthwise_pointwise_convolution_transform_filter_arm(TensorDesc dwFilterDesc, const void *dwFilter,
    TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm /*dwAlg*/, TensorDesc *dwFtmDesc, void *dwFilterTransformed, TensorDesc *pwFtmDesc,
    void *pwFilterTransformed)
{
    Status status = depthwise_convolution_transform_filter_arm(
        dwFilterDesc, dwFilter, DW_ALG_DIRECT, dwFtmDesc, dwFilterTransformed);
    if (status != SUCCESS) {
        return status;
    }
    // A pointwise filter for input channels that are not whole blocks of 8 is re-laid from a copy with zero
    // weights for the added channels (once, when the network is prepared).
    std::vector<U8> padded;
    if (pwFilterDesc.nDims == 4 && pwFilterDesc.df == DF_NCHW && pwFilter != nullptr && pwFilterDesc.dims[2] % 8 != 0) {
        const TensorDesc paddedDesc = with_blocked_channels(pwFilterDesc);
        const size_t row = static_cast<size_t>(pwFilterDesc.dims[2]) * dataTypeBytes(pwFilterDesc.dt);
        const size_t paddedRow = static_cast<size_t>(paddedDesc.dims[2]) * dataTypeBytes(pwFilterDesc.dt);
        const U32 oc = pwFilterDesc.dims[3];
        if (pwFilterDesc.dims[0] != 1 || pwFilterDesc.dims[1] != 1) {
            return NOT_SUPPORTED;
        }
        padded.assign(paddedRow * oc, 0);
        for (U32 o = 0; o < oc; o++) {
            std::memcpy(padded.data() + o * paddedRow, static_cast<const U8 *>(pwFilter) + o * row, row);
        }
        pwFilterDesc = paddedDesc;
        pwFilter = padded.data();
    }
    if (pwFilterDesc.dt == DT_F16) {
        return pointwise_filter_nhwcn16(
            pwFilterDesc, static_cast<const U16 *>(pwFilter), pwFtmDesc, static_cast<U16 *>(pwFilterTransformed));
    }
    convParamSpec.group = 1;
    return convolution_transform_filter_arm(
        pwFilterDesc, pwFilter, convParamSpec, CONV_ALG_GEMM, pwFtmDesc, pwFilterTransformed);
}

Status depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc /*pwFilterDesc*/, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm dwAlg, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, odt;
    DataFormat idf, odf;
    U32 in, ic, ih, iw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    // Input channels padded to whole blocks: the blocked input and a copy of the depthwise bias of as many values.
    U64 biasCopy = 0;
    if (pads_input_channels(ic, idf, dwFilterDesc.dt, true)) {
        ic = blocked_channels(ic);
        inputDesc = with_blocked_channels(inputDesc);
        biasCopy = static_cast<U64>(ic) * dataTypeBytes(dwFilterDesc.dt);
    }
    const U64 E = dataTypeBytes(idt), HW = static_cast<U64>(oh) * ow;
    U64 size = 0;
    Status status = SUCCESS;
    switch (dwAlg) {
        case DWPW_ALG_DIRECT: size = (ic * HW + padded_elements(ic, ih, iw, convParamSpec)) * E; break;
        case DWPW_ALG_DIRECT_NO_PADDING: size = HW * ic * E; break;
        case DWPW_ALG_3X3S1P1: size = (HW + 8) * ic * E; break;
        default: status = NOT_MATCH; break;
    }
    if (dwFilterDesc.dt == DT_I8) {
        size += 4 * HW * ic;
    }
    if (idf != DF_NCHWC8) {
        size += tensorNumBytes64(inputDesc);
    }
    *bytes = arm_checked_bytes(size + biasCopy + 32, "depthwise-pointwise convolution scratch");
    return status;
}

Status depthwise_pointwise_convolution_arm(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec, I32 dwAlg,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch)
{
    // The kernels compute whole blocks of 8 channels: a plain input of other counts is blocked with zero channels
    // (and the depthwise bias copied with zero values); any other is refused before anything is written.
    if (inputDesc.nDims != 4) {
        return NOT_SUPPORTED;
    }
    const U32 ic = inputDesc.dims[2];
    const bool padded = pads_input_channels(ic, inputDesc.df, dwFilterDesc.dt, pwFilter != nullptr);
    if (ic % 8 != 0 && !padded) {
        return NOT_SUPPORTED;
    }
    if (padded) {
        TensorDesc blockedDesc = with_blocked_channels(inputDesc);
        blockedDesc.df = DF_NCHWC8;
        const U32 inputBytes = tensorNumBytes(blockedDesc);
        const U32 biasBytes = blocked_channels(ic) * dataTypeBytes(dwFilterDesc.dt);
        if (tmp == nullptr || dwBias == nullptr || static_cast<U64>(inputBytes) + biasBytes > tmpBytes) {
            CHECK_STATUS(NOT_MATCH);
        }
        U8 *scratch = static_cast<U8 *>(tmp);
        CHECK_STATUS(transformNCHWToNCHWC8(inputDesc, input, blockedDesc, scratch));
        U8 *biasCopy = scratch + inputBytes;
        const U32 biasValues = ic * dataTypeBytes(dwFilterDesc.dt);
        std::memcpy(biasCopy, dwBias, biasValues);
        std::memset(biasCopy + biasValues, 0, biasBytes - biasValues);
        inputDesc = blockedDesc;
        input = scratch;
        dwBias = biasCopy;
        tmp = biasCopy + biasBytes;
        tmpBytes -= inputBytes + biasBytes;
    } else if (inputDesc.df != DF_NCHWC8) {
        arm_input_to_scratch(DF_NCHWC8, &inputDesc, &input, &tmpBytes, &tmp);
    }
    switch (dwFilterDesc.dt) {
        case DT_F32:
            return depthwise_pointwise_convolution_fp32(inputDesc, static_cast<const F32 *>(input), dwFilterDesc,
                static_cast<const F32 *>(dwFilter), pwFilterDesc, static_cast<const F32 *>(pwFilter), convParamSpec,
                static_cast<DepthwisePointwiseAlgorithm>(dwAlg), dwBiasDesc, static_cast<const F32 *>(dwBias),
                pwBiasDesc, static_cast<const F32 *>(pwBias), tmpBytes, tmp, outputDesc, static_cast<F32 *>(output),
                dwActivationParamSpec, pwActivationParamSpec, arch);
        case DT_F16: {
            const DepthwisePointwiseFp16Dispatch fp16 = arm_convolution_kernels(arch).dwpw_fp16;
            if (fp16 == nullptr) {
                return NOT_SUPPORTED;
            }
            return fp16(inputDesc, static_cast<const F16 *>(input), dwFilterDesc, static_cast<const F16 *>(dwFilter),
                pwFilterDesc, static_cast<const F16 *>(pwFilter), convParamSpec, static_cast<U32>(dwAlg), dwBiasDesc,
                static_cast<const F16 *>(dwBias), pwBiasDesc, static_cast<const F16 *>(pwBias), tmpBytes, tmp,
                outputDesc, static_cast<F16 *>(output), dwActivationParamSpec, pwActivationParamSpec, arch);
        }
        case DT_I8:
            return depthwise_pointwise_convolution_int8(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc,
                pwFilter, convParamSpec, dwAlg, dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc,
                output, dwActivationParamSpec, pwActivationParamSpec, arch);
        default: return NOT_SUPPORTED;
    }
}
