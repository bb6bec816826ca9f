// Portable statistics pooling (the x-vector's pooling over windows of frames).
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_EXTRACT_POOLING_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_EXTRACT_POOLING_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Input dims[0] = F features, dims[1] = T frames, further dims batches (B sequences). For every sequence b and
// window j below outputDesc.dims[1] (at most 8), output row b * n + j of outputDesc.dims[0] values holds
// num_log_count copies of logf(counts[j]), the F means over frames forward_indexes[2j] to forward_indexes[2j+1] - 1
// (sums in frame order divided by counts[j]) and, with include_variance, the F standard deviations
// sqrt(max(variance, variance_floor)). DT_F32 or DT_F16 (computed in single precision, rounded once when stored);
// any other type returns NOT_SUPPORTED. Null data and records that would address outside the tensors are fatal.
Status extract_pooling_general(
    TensorDesc inputDesc, const void *input, ExtractPoolingParamSpec p, TensorDesc outputDesc, void *output);

#endif
