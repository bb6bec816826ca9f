// Zero-padding of one image for the ARMv8 fp32 convolution kernels.
#include "cpu_feature_probe.h"

#include <cstring>

#include "arm/fp32/v8/convolution_v8.h"

namespace {

// Builds a zero-bordered copy of one image of a batch. Both entry points share one routine and
// differ only in the floats per pixel, 8 or 1. With no padding on any side nothing is copied and
// the result points into the input itself, so a caller must go on with the returned pointer and
// not with dst, which then stays unwritten.
bool unpadded(const ConvolutionParamSpec &p)
{
    return p.pad_before == 0 && p.pad_after == 0 && p.pad_top == 0 && p.pad_bottom == 0 && p.pad_left == 0 &&
        p.pad_right == 0;
}

// `planes` planes of `lanes`-float pixels (lanes 8 for blocked data, 1 for plain) padded plane by plane.
const F32 *pad_planes(U32 n, U32 planes, U32 lanes, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p,
    const F32 *input, F32 *dst)
{
    const size_t image = static_cast<size_t>(planes) * it * ih * iw * lanes;
    if (unpadded(p)) {
        return input + n * image;
    }
    const size_t iw_p = static_cast<size_t>(iw) + p.pad_left + p.pad_right;
    const size_t ih_p = static_cast<size_t>(ih) + p.pad_top + p.pad_bottom;
    const size_t row = iw_p * lanes;
    const size_t plane = ih_p * row;
    // A single cursor runs through dst from start to end, so each step must advance it by exactly
    // what it wrote. In total dst takes planes x (pad_before + it + pad_after) x plane floats;
    // with iw = 5, one column of padding on each side and 8 lanes, a row is 7 x 8 = 56 floats.
    F32 *out = dst;
    for (U32 b = 0; b < planes; b++) {
        // The source holds no padding, so src moves only with the copied rows.
        const F32 *src = input + n * image + static_cast<size_t>(b) * it * ih * iw * lanes;
        std::memset(out, 0, p.pad_before * plane * sizeof(F32));
        out += p.pad_before * plane;
        for (U32 t = 0; t < it; t++) {
            std::memset(out, 0, p.pad_top * row * sizeof(F32));
            out += p.pad_top * row;
            for (U32 y = 0; y < ih; y++) {
                std::memset(out, 0, p.pad_left * lanes * sizeof(F32));
                out += p.pad_left * lanes;
                std::memcpy(out, src, static_cast<size_t>(iw) * lanes * sizeof(F32));
                out += static_cast<size_t>(iw) * lanes;
                src += static_cast<size_t>(iw) * lanes;
                std::memset(out, 0, p.pad_right * lanes * sizeof(F32));
                out += p.pad_right * lanes;
            }
            std::memset(out, 0, p.pad_bottom * row * sizeof(F32));
            out += p.pad_bottom * row;
        }
        std::memset(out, 0, p.pad_after * plane * sizeof(F32));
        out += p.pad_after * plane;
    }
    return dst;
}

}  // namespace

const F32 *pad_input_nchwc8_fp32(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst)
{
    return pad_planes(n, ic8, 8, it, ih, iw, p, input, dst);
}

const F32 *pad_input_nchw_fp32(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst)
{
    return pad_planes(n, ic, 1, it, ih, iw, p, input, dst);
}
