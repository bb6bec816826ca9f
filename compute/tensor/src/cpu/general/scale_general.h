// Portable scale: y = alpha[c] * x + beta[c], c the position along one axis.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_SCALE_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_SCALE_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// p.axis counts from the outermost dimension (negative from the end). Every shape is the output descriptor's, and
// its element type (DT_I32, DT_F16, DT_F32) applies to input, output, alpha and beta; any other type returns
// NOT_SUPPORTED. A null alpha skips the product, a null beta the sum. Axis 1 (or any axis of length 1) is the
// channel case (DF_NCHWC8 walked in blocks of 8), the innermost axis the row case (an input whose axis has length 1
// is broadcast along the row), axis 0 scales each outermost slice; other axes return NOT_SUPPORTED.
Status scale_general(TensorDesc inputDesc, const void *input, const void *alpha, const void *beta, ScaleParamSpec p,
    TensorDesc outputDesc, void *output);

#endif
