// Zero-padding of one image for the ARMv8.2 half-precision convolution kernels.
#include "cpu_feature_probe.h"

#include <cstring>

#include "arm/fp16/convolution_fp16_blocks.h"

namespace {

bool unpadded(const ConvolutionParamSpec &p)
{
    return p.pad_before == 0 && p.pad_after == 0 && p.pad_top == 0 && p.pad_bottom == 0 && p.pad_left == 0 &&
        p.pad_right == 0;
}

// `planes` planes of `lanes`-half pixels (8 for blocked data, 1 for plain) padded plane by plane; every value of
// the padded planes is written.
const __fp16 *pad_planes(U32 n, U32 planes, U32 lanes, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p,
    const __fp16 *input, __fp16 *dst)
{
    const size_t image = static_cast<size_t>(planes) * it * ih * iw * lanes;
    if (unpadded(p)) {
        return input + n * image;
    }
    const size_t E = sizeof(__fp16);
    const size_t row = (static_cast<size_t>(iw) + p.pad_left + p.pad_right) * lanes;
    const size_t plane = (static_cast<size_t>(ih) + p.pad_top + p.pad_bottom) * row;
    const size_t line = static_cast<size_t>(iw) * lanes;
    __fp16 *out = dst;
    const __fp16 *src = input + n * image;
    for (U32 b = 0; b < planes; b++) {
        std::memset(out, 0, p.pad_before * plane * E);
        out += p.pad_before * plane;
        for (U32 t = 0; t < it; t++) {
            std::memset(out, 0, p.pad_top * row * E);
            out += p.pad_top * row;
            for (U32 y = 0; y < ih; y++, src += line) {
                std::memset(out, 0, p.pad_left * lanes * E);
                out += p.pad_left * lanes;
                std::memcpy(out, src, line * E);
                out += line;
                std::memset(out, 0, p.pad_right * lanes * E);
                out += p.pad_right * lanes;
            }
            std::memset(out, 0, p.pad_bottom * row * E);
            out += p.pad_bottom * row;
        }
        std::memset(out, 0, p.pad_after * plane * E);
        out += p.pad_after * plane;
    }
    return dst;
}

}  // namespace

const __fp16 *pad_input_nchwc8_fp16(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst)
{
    return pad_planes(n, ic8, 8, it, ih, iw, p, input, dst);
}

const __fp16 *pad_input_nchw_fp16(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst)
{
    return pad_planes(n, ic, 1, it, ih, iw, p, input, dst);
}
