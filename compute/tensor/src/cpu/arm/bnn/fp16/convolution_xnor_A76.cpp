// XNOR binary convolution (-1/+1 bits, XOR counts), the 16 filter bytes of a step loaded at once.

#include "arm/bnn/fp16/convolution_bnn_kernel.h"
#include "arm/convolution_table.h"

Status convolution_xnor_A76(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*scaleDesc*/, const F16 *scale, TensorDesc /*biasDesc*/,
    const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec /*activationDesc*/)
{
    return bnn::convolution_bnn_body<bnn::XNOR, bnn::LOAD_WHOLE>(
        inputDesc, input, filterDesc, filter, convParamSpec, scale, bias, tmpBytes, tmp, outputDesc, output);
}
