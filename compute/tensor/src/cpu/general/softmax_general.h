// Portable softmax and log-softmax along one axis.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_SOFTMAX_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_SOFTMAX_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// The axis counts outermost first (negative from the end, normalised as (nDims + axis) mod nDims in unsigned
// arithmetic). A DF_NCHWC8 input is computed in its blocked layout (the output stays blocked), except along the
// channel axis of a tensor with a spatial extent above 1, which is converted to NCHW first and written in NCHW
// order. DT_F32 or DT_F16 (computed in single precision); any other type returns NOT_SUPPORTED. The output may be
// the input buffer. outputDesc is not read.
Status softmax_general(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);

// x - (max + logf(sum of expf(x - max))) along the axis, under the rules of softmax_general.
Status logsoftmax_general(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);

#endif
