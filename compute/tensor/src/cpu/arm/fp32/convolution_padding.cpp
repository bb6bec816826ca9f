// Zero-padding of one image for the ARMv8 fp32 convolution kernels.

#include "arm/convolution_shapes_arm.h"
#include "arm/fp32/convolution_fp32_blocks.h"

// Both wrappers feed the same padder and differ only in plane count and element size: ic8 planes
// of 32-byte elements (eight F32 lanes) here, ic planes of 4-byte elements in the plain variant.
const F32 *pad_input_nchwc8_fp32(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst)
{
    return static_cast<const F32 *>(pad_image_planes(n, ic8, 8 * sizeof(F32), it, ih, iw, p, input, dst));
}

const F32 *pad_input_nchw_fp32(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst)
{
    return static_cast<const F32 *>(pad_image_planes(n, ic, 1 * sizeof(F32), it, ih, iw, p, input, dst));
}
