// Portable dequantisation: int8 codes or int32 accumulators back to floating point.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_DEQUANTIZE_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_DEQUANTIZE_GENERAL_H

#include "error.h"
#include "tensor_desc.h"

// output[j] = input[j] * (1 / scale[0]) (+ bias[j mod biasLen] for DT_I32 input with a bias), computed in F32 and
// stored as DT_F32 or DT_F16 (outputDesc.dt). The bias has the output's element type; a bias descriptor of 0
// elements means no bias. Input DT_I8 or DT_I32; other input or output types return NOT_SUPPORTED. A null
// pointer, a bias with DT_I8 input, or an element count that is not a multiple of the bias length ends the process.
Status dequantize_general(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc,
    const void *bias, TensorDesc outputDesc, void *output);

#endif
