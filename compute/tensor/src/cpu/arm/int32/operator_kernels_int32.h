// The int32 scale kernel behind scale_arm: y = alpha x + beta along one axis, wrapping modulo 2^32.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT32_OPERATOR_KERNELS_INT32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT32_OPERATOR_KERNELS_INT32_H

#include "data_type.h"
#include "error.h"

// The arguments and forms of scale_fp32 without the DF_NCHWC8 blocks: axisArg < 2 or axisLen = 1 the general form,
// nDims - 1 the innermost axis (inputAxisLen 1 spread along it, any other mismatch ends the process); another axis
// ends the process. A null input or output ends the process.
Status scale_int32(const I32 *input, I32 axisArg, I32 nDims, const I32 *alpha, const I32 *beta, U32 outer, U32 axisLen,
    U32 inner, U32 inputAxisLen, I32 *output);

#endif
