// NEON half-precision array activation and the eight-lane sigmoid and tanh (ARMv8.2 half-precision arithmetic).
//
// Built for armv8.2-a+fp16: call these only where the kernel table row of the processor kind has `fp16`
// (arm_features(arch).fp16), or, without a kind, where arm_processor_has_fp16() holds.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_ACTIVATION_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_ACTIVATION_FP16_H

#include <arm_neon.h>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// Applies p to len values: blocks of eight in half-precision arithmetic (the sigmoid, tanh and logarithm steps in
// single precision), then the len mod 8 remaining values in single precision, rounded to half once. AM_Log has no
// blocks. AM_None leaves an in-place array as it is and copies otherwise. A mode above AM_Swish returns
// NOT_SUPPORTED without writing.
Status activation_fp16(const F16 *input, U32 len, ActivationParamSpec p, F16 *output);

// tanh and sigmoid of eight lanes: widened to single precision, the single-precision blocks, rounded back.
float16x8_t vector_tanh_fp16(float16x8_t x);
float16x8_t vector_sigmoid_fp16(float16x8_t x);

#endif
