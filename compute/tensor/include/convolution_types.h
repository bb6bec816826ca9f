// The algorithm numbers, convolution types and selection policies of the convolution family (convolution,
// depthwise, depthwise-pointwise, deconvolution).
#ifndef QIV_COMPUTE_TENSOR_CONVOLUTION_TYPES_H
#define QIV_COMPUTE_TENSOR_CONVOLUTION_TYPES_H

#include "data_type.h"

// Record word 18 of ConvolutionParamSpec: which front-end a convolution layer runs.
typedef enum ConvolutionType : U32 {
    CONV_TYPE_POINTWISE = 0,           // ordinary convolution, with the 8-bit integer mode
    CONV_TYPE_POINTWISE_FLOAT = 1,     // ordinary convolution in the operator's data type only
    CONV_TYPE_DEPTHWISE = 2,           // one kernel per input channel
    CONV_TYPE_DEPTHWISE_POINTWISE = 3  // depthwise, then a 1x1 convolution
} ConvolutionType;

typedef enum ConvolutionAlgorithm : I32 {
    CONV_ALG_DIRECT = 1,
    CONV_ALG_DECONV_GEMM = 2,  // deconvolution: one matrix product per image, then overlap-add
    CONV_ALG_GEMM = 3,
    CONV_ALG_GEMM_ICNCHW = 4,
    CONV_ALG_WINOGRAD = 5,
    CONV_ALG_BNN = 6,
    CONV_ALG_DECONV_CHANNELWISE = 9,  // deconvolution of one kernel per channel: zero insertion, then depthwise
    CONV_ALG_UNSET = 10
} ConvolutionAlgorithm;

typedef enum DepthwiseConvolutionAlgorithm : I32 { DW_ALG_DIRECT = 0 } DepthwiseConvolutionAlgorithm;

typedef enum DepthwisePointwiseAlgorithm : I32 {
    DWPW_ALG_DIRECT = 1,
    DWPW_ALG_DIRECT_NO_PADDING = 2,
    DWPW_ALG_3X3S1P1 = 3,
    DWPW_ALG_UNSET = 5  // not chosen yet
} DepthwisePointwiseAlgorithm;

// The scale cells of an 8-bit integer convolution, held in one F32 array: the input's scale, the output's, then the
// filter's (one scale, or the 36 point scales of the Winograd form). A cell that is not positive is measured by the
// call and written back (QUANT_SCALE_MEASURED).
struct ConvolutionInt8Scales {
    F32 *input;
    F32 *output;
    F32 *filter;
};
constexpr U32 CONV_INT8_SCALE_CELLS = 3;
constexpr U32 CONV_INT8_WINOGRAD_SCALE_CELLS = 2 + 36;
// The cells of an array laid out as above.
inline ConvolutionInt8Scales convolution_int8_scales(F32 *cells)
{
    return {cells, cells + 1, cells + 2};
}

// How an algorithm choice decides: by rule (the only policy the operators pass) or by measuring; a choice refuses any
// other value.
typedef enum AlgorithmPolicy : I32 { ALG_POLICY_HEURISTIC = 1, ALG_POLICY_MEASURE = 2 } AlgorithmPolicy;

#endif
