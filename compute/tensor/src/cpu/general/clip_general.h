// Portable clip: every value clamped into [min, max].
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_CLIP_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_CLIP_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Over tensorNumElements(inputDesc) values in memory order: y = x > min ? x : min, then y < max ? y : max
// (a NaN becomes min). DT_F32 and DT_F16 (widened, compared in F32, rounded back); any other type returns
// NOT_SUPPORTED without writing. A null input or output ends the process. The output descriptor is not read.
Status clip_general(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, ClipParamSpec p);

// The same with the record before the output descriptor, the argument order of the CPU layer's clip entry.
inline Status clip_general(
    TensorDesc inputDesc, const void *input, ClipParamSpec p, TensorDesc outputDesc, void *output)
{
    return clip_general(inputDesc, input, outputDesc, output, p);
}

#endif
