// Zero-padding of one image for the ARMv8.2 half-precision convolution kernels.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp16/convolution_fp16_blocks.h"

// Both functions hand the whole image to pad_image_planes and differ only in the bytes they give
// for one pixel of a plane: 16 for a block of eight channels, 2 for a single channel.
const __fp16 *pad_input_nchwc8_fp16(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst)
{
    return static_cast<const __fp16 *>(pad_image_planes(n, ic8, 8 * sizeof(__fp16), it, ih, iw, p, input, dst));
}

const __fp16 *pad_input_nchw_fp16(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const __fp16 *input, __fp16 *dst)
{
    return static_cast<const __fp16 *>(pad_image_planes(n, ic, 1 * sizeof(__fp16), it, ih, iw, p, input, dst));
}
