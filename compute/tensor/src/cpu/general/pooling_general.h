// Portable max and mean pooling over 2-D or 3-D windows of a DF_NCHWC8 tensor.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_POOLING_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_POOLING_GENERAL_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Input and output 4-D (N, C, H, W) or 5-D (N, C, T, H, W) in DF_NCHWC8 with equal N and C (a multiple of 8).
// Every output value is the maximum (p.mode 0) or the mean (p.mode 1; padding excluded from the count) of its window
// given by p's kernel, stride and leading paddings; the output extents are the output descriptor's. DT_F32 or
// DT_F16 (half-precision comparisons and running sums); another type, rank or mode returns NOT_SUPPORTED without
// writing. A window with no element inside the input is refused (fatal check).
Status pooling_general(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output);

#endif
