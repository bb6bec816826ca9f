// The checking dispatcher of the half-precision depthwise(-pointwise) convolution: operand checks, the shapes and
// activations the kernels compute (others refused before anything is written), and the kernel by algorithm from the
// class's kernel table row.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/depthwise_pointwise_fp16.h"
#include "arm/convolution_table.h"

namespace {

// The output extent of one axis, or 0 when the window does not fit or the step is 0.
U32 extent(U32 i, U32 k, U32 stride, U32 before, U32 after, U32 dilation)
{
    if (stride == 0 || dilation == 0 || k == 0) {
        return 0;
    }
    const U64 padded = static_cast<U64>(i) + before + after, span = static_cast<U64>(dilation) * (k - 1) + 1;
    return padded < span ? 0 : static_cast<U32>((padded - span) / stride + 1);
}

}  // namespace

Status depthwise_pointwise_convolution_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc dwFilterDesc,
    const F16 *dwFilter, TensorDesc pwFilterDesc, const F16 *pwFilter, ConvolutionParamSpec convParamSpec, U32 dwAlg,
    TensorDesc dwBiasDesc, const F16 *dwBias, TensorDesc pwBiasDesc, const F16 *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, F16 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch)
{
    const ArmConvShape shape =
        dwpw_checked_shape(inputDesc, input, dwFilterDesc, dwFilter, dwBias, tmp, outputDesc, output, DT_F16, DT_F16);
    const U32 in = shape.in, ic = shape.ic, ih = shape.ih, iw = shape.iw, fh = shape.fh, fw = shape.fw;
    const U32 on = shape.on, oc = shape.oc, oh = shape.oh, ow = shape.ow;
    if (!IS_ARM(arch) || dwAlg > 3) {
        return NOT_SUPPORTED;
    }
    const ArmConvolutionKernels &kernels = arm_convolution_kernels(arch);
    if (!kernels.caps.fp16) {
        return NOT_SUPPORTED;
    }
    // Refused before anything is written: channel counts other than whole 8-channel blocks (at least one), an
    // output size other than the one the strides, paddings and dilations give (the kernels read no bottom or right
    // padding), a pointwise part without its bias, and activations the engine does not know.
    const ConvolutionParamSpec &p = convParamSpec;
    const bool pointwise = pwFilter != nullptr;
    if (ic == 0 || ic % 8 != 0 || (pointwise ? (oc == 0 || oc % 8 != 0 || pwBias == nullptr) : oc != ic) || on != in ||
        oh != extent(ih, fh, p.stride_h, p.pad_top, p.pad_bottom, p.dilation_h) ||
        ow != extent(iw, fw, p.stride_w, p.pad_left, p.pad_right, p.dilation_w) ||
        !qiv_fp16::activation_known_fp16(dwActivationParamSpec) ||
        (pointwise && !qiv_fp16::activation_known_fp16(pwActivationParamSpec))) {
        return NOT_SUPPORTED;
    }
    if (pointwise && pwFilterDesc.nDims == 4 && (pwFilterDesc.dims[3] != oc || pwFilterDesc.dims[2] != ic)) {
        CHECK_STATUS(NOT_MATCH);
    }
    DepthwisePointwiseFp16Kernel kernel = kernels.dwpw_direct_fp16;
    if (dwAlg == 2) {
        kernel = kernels.dwpw_no_padding_fp16;
    } else if (dwAlg == 3) {
        // The 3x3 kernel computes stride 1, padding 1 and dilation 1 only (any height and width); its scratch holds
        // the no-padding kernel's, which computes every other shape.
        const bool s1p1 = fh == 3 && fw == 3 && p.stride_h == 1 && p.stride_w == 1 && p.pad_top == 1 &&
            p.pad_bottom == 1 && p.pad_left == 1 && p.pad_right == 1 && p.dilation_h == 1 && p.dilation_w == 1;
        kernel = s1p1 ? kernels.dwpw_3x3s1p1_fp16 : kernels.dwpw_no_padding_fp16;
    }
    return kernel(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter, convParamSpec, dwBiasDesc, dwBias,
        pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output, dwActivationParamSpec, pwActivationParamSpec);
}
