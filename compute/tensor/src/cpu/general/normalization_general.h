// Portable layer normalisation over the innermost dimension.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_NORMALIZATION_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_NORMALIZATION_GENERAL_H

#include "error.h"
#include "tensor_desc.h"

// Every row of C = dims[0] values: mean and population variance in F32 (index order), then
// y[k] = beta[k] + (alpha[k] * (x[k] - mean)) / sqrt(var + 1e-6); alpha and beta hold C values of the tensor's
// type. DT_F32 and DT_F16 (widened, rounded once when stored); any other type returns NOT_SUPPORTED. A null input
// or output, or input and output that differ in element type or layout, ends the process.
Status layer_normalization_general(
    TensorDesc inputDesc, const void *input, const void *alpha, const void *beta, TensorDesc outputDesc, void *output);

#endif
