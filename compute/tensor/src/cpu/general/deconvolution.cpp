// Portable transposed convolution: scatter, then bias and activation (none, rectifier or ReLU6).
#include "deconvolution_general.h"

#include <cstring>

#include "activation_template.h"

namespace {

// Blocked tensors keep 8 channels together per pixel, so the block c / 8 takes the place of the
// channel and c % 8 selects the value. With C = 16, H = 2, W = 3, the element n = 0, c = 10, y =
// 1, x = 2 is at ((1 * 2 + 1) * 3 + 2) * 8 + 2 = 90 when blocked and at (10 * 2 + 1) * 3 + 2 = 65
// when plain.
inline size_t pixel_offset(bool blocked, U64 n, U64 c, U64 y, U64 x, U64 C, U64 H, U64 W)
{
    if (blocked) {
        return (size_t)((((n * (C / 8) + c / 8) * H + y) * W + x) * 8 + c % 8);
    }
    return (size_t)(((n * C + c) * H + y) * W + x);
}

inline F32 multiply_add(F32 acc, F32 a, F32 b)
{
    return acc + a * b;
}
inline F16 multiply_add(F16 acc, F16 a, F16 b)
{
    // The product and the sum are formed in float, and the result is rounded to half on each call,
    // so the order in which taps are accumulated affects the result.
    return F16(float(acc) + float(a) * float(b));
}

template <typename T>
Status deconvolution_kernel(TensorDesc inputDesc, const T *input, TensorDesc filterDesc, const T *filter,
    const ConvolutionParamSpec &convParamSpec, const T *bias, TensorDesc outputDesc, T *output,
    ActivationParamSpec activationDesc)
{
    DataType idt = DT_F32, fdt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NCHW, fdf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, ih = 0, iw = 0, fn = 0, fc = 0, fh = 0, fw = 0, on = 0, oc = 0, oh = 0, ow = 0;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));

    // Shapes come from model files: refuse the ones that would address outside the tensors.
    const bool inputBlocked = (idf == DF_NCHWC8);
    const bool outputBlocked = (odf == DF_NCHWC8);
    const U32 group = convParamSpec.group;
    CHECK_REQUIREMENT(group > 0);
    const U32 ocPerGroup = oc / group;
    CHECK_REQUIREMENT(oc == 0 || ocPerGroup > 0);
    // Counts the groups that the loop below reaches, which follows from the last output channel
    // and not from `group` itself. With oc = 8 and group = 2, ocPerGroup is 4 and (7 / 4 + 1) * fn
    // = 2 * fn input channels are read. The oc == 0 case is kept apart because ocPerGroup is then
    // 0 and cannot divide.
    const U64 channelsRead = (oc == 0) ? 0 : (U64)((oc - 1) / ocPerGroup + 1) * fn;
    CHECK_REQUIREMENT(channelsRead <= ic);
    CHECK_REQUIREMENT(oc <= fc);
    CHECK_REQUIREMENT(in <= on);
    CHECK_REQUIREMENT(!inputBlocked || ic % 8 == 0);
    CHECK_REQUIREMENT(!outputBlocked || oc % 8 == 0);

    // The scatter only adds to the output, so it has to start from zero. The whole tensor is
    // cleared, including images from `in` up to `on`, which receive no scatter and end up as the
    // activated bias.
    std::memset(output, 0, tensorNumBytes(outputDesc));

    for (U64 n = 0; n < in; n++) {
        for (U64 o = 0; o < oc; o++) {
            const U64 g = o / ocPerGroup;
            // fn is the number of input channels per group, and filter rows restart at 0 in each
            // group while the column stays the absolute output channel. With oc = 4, group = 2, fn
            // = 3 and o = 2, g is 1, so input channels 3 to 5 use filter rows 0 to 2 at column 2.
            for (U64 c = g * fn; c < (g + 1) * fn; c++) {
                const T *f = filter + ((c - g * fn) * fc + o) * fh * fw;
                for (U64 y = 0; y < ih; y++) {
                    for (U64 x = 0; x < iw; x++) {
                        const T value = input[pixel_offset(inputBlocked, n, c, y, x, ic, ih, iw)];
                        for (U64 kh = 0; kh < fh; kh++) {
                            // The sum is unsigned and wraps when the padding is larger; the cast
                            // turns it back into a negative row. With stride 2 and padding 1, y =
                            // 0 and kh = 0 give -1, which is dropped, while y = 1 and kh = 2 give
                            // 3. The sign test must come first, before the value is widened to
                            // U64.
                            const I32 oy =
                                static_cast<I32>(convParamSpec.stride_h * (U32)y + (U32)kh - convParamSpec.pad_top);
                            if (oy < 0 || (U64)oy >= oh) {
                                continue;
                            }
                            for (U64 kw = 0; kw < fw; kw++) {
                                const I32 ox = static_cast<I32>(
                                    convParamSpec.stride_w * (U32)x + (U32)kw - convParamSpec.pad_left);
                                if (ox < 0 || (U64)ox >= ow) {
                                    continue;
                                }
                                T &dst = output[pixel_offset(outputBlocked, n, o, oy, ox, oc, oh, ow)];
                                dst = multiply_add(dst, value, f[kh * fw + kw]);
                            }
                        }
                    }
                }
            }
        }
    }

    const ActivationMode mode = activationDesc.mode;
    if (!deconvolution_general_applies(mode)) {
        return NOT_SUPPORTED;
    }
    const U64 plane = (U64)oh * ow;
    const U64 count = tensorNumElements(outputDesc);
    for (U64 i = 0; i < count; i++) {
        // Recovers the channel from the flat index. With oc = 16 and a 2 x 2 plane, i = 37 is
        // channel (37 / 32 % 2) * 8 + 37 % 8 = 13 when blocked and 37 / 4 % 16 = 9 when plain.
        const U64 channel = outputBlocked ? ((i / (8 * plane)) % (oc / 8)) * 8 + i % 8 : (i / plane) % oc;
        // Bias and activation have to wait until every tap has been scattered, since a later tap
        // could still change the element. The biased sum is rounded to T before the activation
        // sees it.
        T v = T(float(output[i]) + float(bias[channel]));
        if (mode != AM_None) {
            F32 activated = 0;
            qiv_activation::activate(activationDesc, float(v), &activated);
            v = T(activated);
        }
        output[i] = v;
    }
    return SUCCESS;
}

}  // namespace

Status deconvolution_general(TensorDesc inputDesc, const void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const void *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc)
{
    (void)scaleDesc;
    (void)scale;
    (void)biasDesc;
    // The type is tested before the pointers, so an unsupported type returns its status even when
    // a buffer is null.
    switch (inputDesc.dt) {
        case DT_F32:
        case DT_F16: break;
        default: return NOT_SUPPORTED;
    }
    if (input == nullptr || filter == nullptr || bias == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Filter, bias and output are read and written in the input's element type.
    CHECK_REQUIREMENT(filterDesc.dt == inputDesc.dt && outputDesc.dt == inputDesc.dt);
    if (inputDesc.dt == DT_F32) {
        return deconvolution_kernel<F32>(inputDesc, static_cast<const F32 *>(input), filterDesc,
            static_cast<const F32 *>(filter), convParamSpec, static_cast<const F32 *>(bias), outputDesc,
            static_cast<F32 *>(output), activationDesc);
    }
    return deconvolution_kernel<F16>(inputDesc, static_cast<const F16 *>(input), filterDesc,
        static_cast<const F16 *>(filter), convParamSpec, static_cast<const F16 *>(bias), outputDesc,
        static_cast<F16 *>(output), activationDesc);
}
