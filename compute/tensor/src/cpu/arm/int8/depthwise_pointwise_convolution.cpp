// int8 depthwise(-pointwise) convolution dispatch of the ARM backend: checks, then the dot-product kernel of the
// class's kernel table.

#include "arm/convolution_shapes_arm.h"
#include "arm/int8/convolution_int8.h"
#include "arm/convolution_table.h"

// Checks an int8 depthwise convolution, with or without a pointwise step after it, and hands the
// arguments unchanged to the kernel in the table row for the given core. A null pwFilter selects
// the depthwise-only form, which widens the accepted algorithms and shrinks the scratch
// requirement. No convolution arithmetic happens here: unsupported algorithms, cores or empty
// table entries end in NOT_SUPPORTED.
Status depthwise_pointwise_convolution_int8(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec, I32 dwAlg,
    TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec, Arch arch)
{
    // A pointwise filter needs its bias; the depthwise-only form may leave both null.
    if (pwFilter != nullptr && pwBias == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    const ArmConvShape shape =
        dwpw_checked_shape(inputDesc, input, dwFilterDesc, dwFilter, dwBias, tmp, outputDesc, output, DT_I8, DT_I32);
    const U32 ic = shape.ic, ih = shape.ih, iw = shape.iw, oh = shape.oh, ow = shape.ow;
    // Algorithm 1 (direct), or the depthwise part alone (the depthwise convolution's algorithm 0, no pointwise).
    if (dwAlg != DWPW_ALG_DIRECT && !(dwAlg == DW_ALG_DIRECT && pwFilter == nullptr)) {
        return NOT_SUPPORTED;
    }
    if (!IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    if (row.dwpw_direct_int8 == nullptr) {
        return NOT_SUPPORTED;
    }
    const U64 pixels = static_cast<U64>(oh) * ow;
    // One byte per padded input value, then with a pointwise filter one byte and four more per
    // depthwise output value: ic = 8 with 10 x 10 outputs adds 800 bytes, aligned, plus 3200.
    const U64 need = int8_scratch_align(static_cast<U64>(ic) * (ih + convParamSpec.pad_top + convParamSpec.pad_bottom) *
                         (iw + convParamSpec.pad_left + convParamSpec.pad_right)) +
        (pwFilter != nullptr ? int8_scratch_align(ic * pixels) + 4 * ic * pixels : 0);
    if (need > tmpBytes) {
        CHECK_STATUS(NOT_MATCH);
    }
    return row.dwpw_direct_int8(inputDesc, input, dwFilterDesc, dwFilter, pwFilterDesc, pwFilter, convParamSpec,
        dwBiasDesc, dwBias, pwBiasDesc, pwBias, tmpBytes, tmp, outputDesc, output, dwActivationParamSpec,
        pwActivationParamSpec);
}
