// NEON single-precision array activation.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_ACTIVATION_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_ACTIVATION_FP32_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// Applies p to len values: blocks of four by the vector formulas (polynomial exponential, bit-level logarithm,
// reciprocal-estimate sigmoid), then the len mod 4 remaining values one by one. AM_Log has no blocks. AM_None
// leaves an in-place array as it is and copies otherwise. A mode above AM_Swish returns NOT_SUPPORTED without
// writing.
Status activation_fp32(const F32 *input, U32 len, ActivationParamSpec p, F32 *output);

// One remaining value of the NEON kernels, in single precision (the fp16 kernel rounds it to half once):
// the portable per-value formula, except a ReLU with slope 0 (0 for x <= 0), HSwish (x * c / 6), Mish
// (x * tanh(log(expf(x) + 1)) in double, without the +-20 limits) and AM_Greater (1 for x > 1, else 0).
F32 activation_remaining_value_fp32(const ActivationParamSpec &p, F32 x);

#endif
