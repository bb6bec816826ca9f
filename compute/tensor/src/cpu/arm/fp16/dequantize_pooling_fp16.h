// NEON half-precision dequantisation and pooling windows (ARMv8.2 half-precision arithmetic).
//
// Built for armv8.2-a+fp16: call these only where the kernel table row of the processor kind has `fp16`, or,
// without a kind, where arm_processor_has_fp16() holds.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_DEQUANTIZE_POOLING_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_DEQUANTIZE_POOLING_FP16_H

#include "arm/arm_pooling_dequantize.h"

// DT_I8 (no bias) or DT_I32 (optional F16 bias repeating along the data) values to F16 with s = 1 / scale[0]:
// int8 blocks multiply by s rounded to half in half precision; int32 values are scaled in F32 and rounded to half;
// a bias is added in half precision, except to the last (bias length mod 4) values of every run of a bias whose
// length is not a multiple of 4, which take it in F32. Another input type returns NOT_SUPPORTED.
Status dequantize_fp16(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output);

// The lane-wise half-precision maximum of the window, starting from -65504 (an empty window gives it).
Status pooling_max_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);

// The window's sum in F32 lanes divided by kernelVolume, rounded to half (an empty window gives 0).
Status pooling_mean_fp16(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);

#endif
