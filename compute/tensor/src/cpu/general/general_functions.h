// Portable array helpers of the CPU operator layer.
//
// Operations never call these directly: they take them from the per-processor selectors of cpu_functions.h.
// Every helper takes the element type first, then raw arrays and an element count; an element-wise helper may run
// in place (output equal to an input). Unsupported element types end the process through the status check, except
// for the minimum/maximum value and activation helpers, which return NOT_SUPPORTED.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_GENERAL_FUNCTIONS_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_GENERAL_FUNCTIONS_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// output[i] = alpha * input[i] + beta (DT_U32, DT_I32, DT_F16, DT_F32).
void array_scale_general(DataType dt, const void *input, void *output, I32 len, F32 alpha, F32 beta);

// output[i] = input[i] ^ power (DT_U32, DT_I32, DT_F16, DT_F32).
void array_power_general(DataType dt, const void *input, void *output, I32 len, F32 power);

// c[i] = a[i] * b[i] (DT_F16, DT_F32).
void array_mul_general(DataType dt, const void *a, const void *b, void *c, I32 len);

// mode 1: result[0] = minimum; 2: result[0] = maximum; 3: result[0] = minimum, result[1] = maximum
// (DT_I32, DT_F16, DT_F32). Another mode or type returns NOT_SUPPORTED and writes nothing; len 0 leaves result.
Status array_minmax_value_general(DataType dt, const void *data, I32 len, I32 mode, F32 *result);

// The min-max result of a range whose minimum is lo and maximum hi: mode 1 writes result[0] = lo, mode 2
// result[0] = hi, any other mode result[0] = lo and result[1] = hi.
void array_minmax_write_result(I32 mode, F32 lo, F32 hi, F32 *result);

// c[i] = a[i] > b[i] ? a[i] : b[i] (DT_F16, DT_F32).
void array_max_general(DataType dt, const void *a, const void *b, void *c, I32 len);

// Running F32 sum in index order (DT_I32, DT_F16, DT_F32).
F32 array_sum_general(DataType dt, const void *data, I32 len);

// Sum divided by len (DT_F16, DT_F32).
F32 array_mean_general(DataType dt, const void *data, I32 len);

// Sum of (x - mean)^2 divided by len (DT_F16, DT_F32).
F32 array_var_general(DataType dt, const void *data, I32 len, F32 mean);

// c[i] = a[i] + b[i] (DT_F16, DT_F32).
void array_add_general(DataType dt, const void *a, const void *b, void *c, I32 len);

// output[i] = a[i] * b[i] + c[i], never fused (DT_F16, DT_F32).
void array_mul_and_add_general(DataType dt, const void *a, const void *b, const void *c, void *output, I32 len);

// output[i] = (input[i] - mean) * gamma / sqrt(var + 1e-5) + beta; gamma and beta point to one element of dt
// (DT_F16, DT_F32).
void array_norm_scale_general(
    DataType dt, const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta);

// Applies the activation to len elements (DT_U8, DT_I8, DT_F16, DT_F32). A mode without a per-value definition
// (AM_Greater and values above AM_Swish) and any other type return NOT_SUPPORTED without writing.
Status array_activation_general(DataType dt, const void *input, U32 len, ActivationParamSpec p, void *output);

// The 8-bit instances of the per-value activation: the F32 result truncated toward zero to a saturated 32-bit
// integer, of which the low 8 bits are stored.
Status activation_template_int8(ActivationParamSpec p, F32 x, INT8 *out);
Status activation_template_uint8(ActivationParamSpec p, F32 x, UINT8 *out);

#endif
