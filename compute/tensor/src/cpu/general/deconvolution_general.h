// Portable transposed convolution of the general CPU schedule.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_DECONVOLUTION_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_DECONVOLUTION_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Transposed convolution by scattering: the output is zeroed, every input value times every filter tap
// ([c][o][fh][fw] within the input channel's group) is added to the output position the tap reaches (taps outside
// the output are dropped), then every output element gets its channel's bias and the activation, which may only be
// one of deconvolution_general_applies (any other mode returns NOT_SUPPORTED with the output not valid). DT_F32 and DT_F16 (the scatter
// rounds every step to half precision); any other input type returns NOT_SUPPORTED without touching the output.
// Input and output are DF_NCHWC8 or plain. Reads stride_h, stride_w, pad_top, pad_left and group of the record;
// scaleDesc, scale and biasDesc are not read.
// The activations the portable deconvolution applies: none, the rectifier (with the slope value[0]) and ReLU6.
inline bool deconvolution_general_applies(ActivationMode mode)
{
    return mode == AM_None || mode == AM_Relu || mode == AM_Relu6;
}

Status deconvolution_general(TensorDesc inputDesc, const void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, const void *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc);

#endif
