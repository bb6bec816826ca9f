// NEON array helpers of the CPU operator layer (AArch64 builds only).
//
// The twins of the portable helpers in general_functions.h, reached through the selectors of cpu_functions.h for
// ARM_V7, ARM_V8, ARM_A55 and ARM_A76. Each runs whole vector blocks while a whole block remains, then finishes
// the remaining elements one by one with the portable formula. Block widths: 4 for F32 and the 32-bit integers;
// for F16, 8 for multiply, add, maximum, multiply-and-add, minimum/maximum value, sum, mean and normalise-scale
// (half-precision arithmetic), 4 for scale, power and variance (widened to F32, computed in F32, rounded back).
//
// The half-precision block arithmetic is carried out on the widened values with baseline instructions and rounded
// to half precision after every operation, which gives exactly the results of the ARMv8.2 half-precision
// instructions; so these helpers run on every ARMv8 core. Unsupported element types end the process through the
// status check, except for the minimum/maximum value and activation helpers, which return NOT_SUPPORTED.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_ARM_FUNCTIONS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_ARM_FUNCTIONS_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// output[i] = alpha * input[i] + beta; F32/F16 blocks fused (DT_U32, DT_I32, DT_F16, DT_F32).
void array_scale_arm(DataType dt, const void *input, void *output, I32 len, F32 alpha, F32 beta);

// output[i] = input[i] ^ power; blocks for the powers -1, -0.5, 0.5, 2 and 3, a plain copy for 1, powf elsewhere
// (DT_U32, DT_I32, DT_F16, DT_F32).
void array_power_arm(DataType dt, const void *input, void *output, I32 len, F32 power);

// c[i] = a[i] * b[i] (DT_F16, DT_F32).
void array_mul_arm(DataType dt, const void *a, const void *b, void *c, I32 len);

// mode 1: result[0] = minimum; 2: result[0] = maximum; 3: both (DT_I32, DT_F16, DT_F32). Another mode or type
// returns NOT_SUPPORTED and writes nothing; len 0 leaves result.
Status array_minmax_value_arm(DataType dt, const void *data, I32 len, I32 mode, F32 *result);

// c[i] = the lane-wise IEEE maximum of a[i] and b[i] on whole blocks, a[i] > b[i] ? a[i] : b[i] after them
// (DT_F16, DT_F32).
void array_max_arm(DataType dt, const void *a, const void *b, void *c, I32 len);

// Lane sums over whole blocks, then the remaining elements (DT_U32, DT_I32 wrapping; DT_F16 half-precision lanes;
// DT_F32).
F32 array_sum_arm(DataType dt, const void *data, I32 len);

// The sum of array_sum_arm divided by len; 0 for len <= 0 (DT_F16, DT_F32).
F32 array_mean_arm(DataType dt, const void *data, I32 len);

// Sum of (x - mean)^2 divided by len; 0 for len <= 0 (DT_F16, DT_F32).
F32 array_var_arm(DataType dt, const void *data, I32 len, F32 mean);

// c[i] = a[i] + b[i] (DT_F16, DT_F32).
void array_add_arm(DataType dt, const void *a, const void *b, void *c, I32 len);

// output[i] = a[i] * b[i] + c[i], never fused; F16 blocks round after the product and after the sum (DT_F16,
// DT_F32).
void array_mul_and_add_arm(DataType dt, const void *a, const void *b, const void *c, void *output, I32 len);

// output[i] = beta + ((input[i] - mean) / sqrt(var + 1e-6)) * gamma, the last step fused on whole blocks; gamma and
// beta point to one element of dt (DT_F16, DT_F32).
void array_norm_scale_arm(
    DataType dt, const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta);

// DT_F32: activation_fp32; DT_F16: activation_fp16 (NOT_SUPPORTED on a processor without half-precision
// arithmetic); DT_I8: AM_None and a ReLU with slope 0 only; other types: array_activation_general.
Status array_activation_arm(DataType dt, const void *input, U32 len, ActivationParamSpec p, void *output);

// True when the processor running the library has the ARMv8.2 half-precision arithmetic that the fp16 kernels
// need (the capability of the ARMv8.2 rows of the kernel table on this processor).
bool arm_processor_has_fp16();

// Requantises int32 values to int8 codes with the fixed-point multiplier K: 4 * count4 values, each code the high
// byte of the wrapping product x * K (floor(x * K / 2^24)), except for one group of 8 values per 112 that takes
// the float rule (float(x) * f clamped to [-127, 127], truncated) when count4 mod 28 leaves two groups of four.
Status quantize_int32_to_int8_arm(U32 count4, const I32 *input, I32 K, INT8 *output, F32 f);

// Codes of the first 16 * floor(len / 16) values: round(scale * value) (to nearest, ties away from zero), the low 8
// bits of the 32-bit result (saturated at the 32-bit limits, 0 for a NaN), as apply_scale_round gives them. Returns
// the number of values coded; the caller codes the rest. fp16 values are IEEE halves (bits), widened exactly.
U32 scale_round_f32_arm(const F32 *input, INT8 *output, U32 len, F32 scale);
U32 scale_round_f16_arm(const U16 *input, INT8 *output, U32 len, F32 scale);

// convert_f16_to_f32_arm (the processor's half-to-single conversion) is declared in half.h beside the others.

#endif
