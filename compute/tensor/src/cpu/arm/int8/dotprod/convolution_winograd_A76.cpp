// int8 Winograd F(4x4, 3x3) convolution with dot products, big-core variant: 128-bit loads.

#include "arm/int8/dotprod/convolution_winograd_int8.h"
#include "arm/convolution_table.h"

// Instantiates the shared Winograd template with Halves false, which loads filter codes, pixel
// cells and fp16 tiles into full registers rather than joining 64-bit halves; only the loads
// differ, so the results do not depend on it.
Status convolution_winograd_A76_int8(TensorDesc inputDesc, const void *input, F32 *inputScale, TensorDesc filterDesc,
    const void *filter, F32 *filterScale, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale, ActivationParamSpec activationDesc)
{
    return convolution_winograd_int8<false>(inputDesc, input, inputScale, filterDesc, filter, filterScale,
        convParamSpec, biasDesc, bias, tmpBytes, tmp, outputDesc, output, outputScale, activationDesc);
}
