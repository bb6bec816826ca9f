// Portable parametric ReLU with one shared slope or one slope per channel.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_PRELU_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_PRELU_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// y = x for x > 0, else x * slope; slope = weight[0] when preluDesc.shared_slope, else weight[channel]. Input and
// output have the same 2-, 3- or 4-D shape read as (N, C, H, W) (else NOT_SUPPORTED, or the fatal shape check for
// equal ranks with different dims); DF_NCHWC8 is walked in blocks of 8 channels (C a multiple of 8). DT_F32, and
// DT_F16 in half-precision arithmetic; any other type returns NOT_SUPPORTED. A null input or output is fatal.
Status prelu_general(TensorDesc inputDesc, const void *input, const void *weight, PReLUParamSpec preluDesc,
    TensorDesc outputDesc, void *output);

#endif
