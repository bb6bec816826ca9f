// Portable cumulative sum along one axis.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_CUMSUM_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_CUMSUM_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Running sums along p.axis (outermost first, negative from the end), from the last element towards the first when
// p.reverse is non-zero, exclusive of the element itself when p.exclusive is non-zero. DT_I32 (wrapping), DT_F32
// and DT_F16 (every partial sum rounded to half); any other type returns NOT_SUPPORTED. A DF_NCHWC8 or
// DF_NCHWC16 input whose output has another layout is first converted into tmp (sized to the input's bytes).
// Inclusive sums may run in place; exclusive sums need distinct buffers. A null input or output ends the process.
Status cumsum_general(
    TensorDesc inputDesc, const void *input, CumSumParamSpec p, void *tmp, TensorDesc outputDesc, void *output);

#endif
