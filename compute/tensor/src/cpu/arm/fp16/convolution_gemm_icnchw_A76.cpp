// Half-precision GEMM convolution on DF_NCHW input, big core: 128-bit operands loaded at once.

#include "arm/fp16/convolution_gemm_fp16.h"
#include "arm/convolution_table.h"

Status convolution_gemm_icnchw_A76_fp16(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc,
    const F16 *filter, ConvolutionParamSpec convParamSpec, TensorDesc /*biasDesc*/, const F16 *bias, U32 /*tmpBytes*/,
    void *tmp, TensorDesc outputDesc, F16 *output, ActivationParamSpec activationDesc)
{
    return qiv_conv_fp16::convolution_gemm_fp16<qiv_conv_fp16::Load128>(
        false, inputDesc, input, filterDesc, filter, convParamSpec, bias, tmp, outputDesc, output, activationDesc);
}
