// DoReFa binary convolution (0/1 bits, AND counts), the 16 filter bytes of a step loaded at once.

#include "arm/bnn/fp16/convolution_bnn_kernel.h"
#include "arm/convolution_table.h"

Status convolution_dorefa_A76(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc /*scaleDesc*/, const F16 *scale, TensorDesc /*biasDesc*/,
    const F16 *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec /*activationDesc*/)
{
    return bnn::convolution_bnn_body<bnn::DOREFA, bnn::LOAD_WHOLE>(
        inputDesc, input, filterDesc, filter, convParamSpec, scale, bias, tmpBytes, tmp, outputDesc, output);
}
