// Portable depthwise convolution, optionally followed by a pointwise (1x1) convolution, of the general CPU schedule.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_DEPTHWISE_POINTWISE_CONVOLUTION_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_DEPTHWISE_POINTWISE_CONVOLUTION_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Scratch for the depthwise result between the two halves: ic * oh * ow values of 4 bytes for a DT_I8 depthwise
// filter (32-bit accumulators), of dataTypeBytes(dwFilterDesc.dt) otherwise. Input, depthwise filter and output
// must be 4-D (fatal status checks).
Status depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, U32 dwAlg, U32 *bytes);

// Depthwise convolution (one fh x fw plane per input channel, [c][fh][fw]) with its bias and activation, then, when
// pwFilter is not null, a pointwise convolution ([o][c]) with its bias and activation. The output
// (tensorNumBytes(outputDesc) bytes) is first filled with eltwiseInput, or zeros when it is null; the pointwise
// results are added to that fill, while a depthwise-only result replaces it. Element types by the input:
// DT_F32 (fp32 throughout), DT_F16 (half-precision accumulators rounded after every tap), DT_I8 (int8 input and
// filters, 32-bit integer accumulators, biases and output); any other returns NOT_SUPPORTED. Input and output are
// DF_NCHWC8 or plain. dwBiasDesc, pwBiasDesc are not read; with a pointwise half tmp must hold
// ic * oh * ow accumulator values.
Status depthwise_pointwise_convolution_general(TensorDesc inputDesc, const void *input, const void *eltwiseInput,
    TensorDesc dwFilterDesc, const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter,
    ConvolutionParamSpec convParamSpec, TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc,
    const void *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec depthwiseActivationParamSpec, ActivationParamSpec pointwiseActivationParamSpec);

// The depthwise half alone: depthwise_pointwise_convolution_general without second input and pointwise filter.
Status depthwise_convolution_general(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec depthwiseActivationParamSpec);

#endif
