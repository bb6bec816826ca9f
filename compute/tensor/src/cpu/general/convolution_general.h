// Portable direct convolution of the general CPU schedule.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_CONVOLUTION_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_CONVOLUTION_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Direct convolution over a 4-D (NCHW) or 5-D (NCTHW) input with groups, strides, dilations and per-side padding,
// then per output value the bias of its channel, the activation and the sum with the output's fill.
//
// The output (tensorNumBytes(outputDesc) bytes) is first filled with a copy of eltwiseInput, or with zeros when it
// is null; every activated value is then added to its output element, so output = eltwiseInput + act(conv + bias).
// The filter (DF_NCHW, [o][c][ft][fh][fw]) selects the kernel by its element type:
//   DT_F32   float input, accumulator, bias and output;
//   DT_F16   half-precision input, bias and output, a half-precision accumulator rounded after every tap;
//   DT_I8    a non-DT_I8 input is quantised into tmp first (scale[0] the input scale, measured when not above 0);
//            the half-precision result is requantised into a DT_I8 output with scale[1] (measured when not above
//            0), or written to a DT_F16 output; scale[2] is the filter scale; bias is half precision;
//   DT_BIN01, DT_BIN11   binary filters over a half-precision input: scale holds one half-precision factor per
//            output channel, bias one half-precision value per channel.
// Any other filter type returns NOT_SUPPORTED (the output keeps its fill), as does an input rank other than 4 or 5.
// Input and output may be DF_NCHW, DF_NCHWC8 or DF_NCHWC16 (any other layout is read as plain). scaleDesc,
// biasDesc and tmpBytes are not read.
Status convolution_general(TensorDesc inputDesc, const void *input, const void *eltwiseInput, TensorDesc filterDesc,
    const void *filter, ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, void *scale, TensorDesc biasDesc,
    const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc);

// The output's fill before a portable convolution kernel adds its results: eltwiseInput (moved, as it may overlap
// the output; nothing to move when it is the output) or zeros when it is null, tensorNumBytes(outputDesc) bytes.
void convolution_general_fill_output(const void *eltwiseInput, TensorDesc outputDesc, void *output);

#endif
