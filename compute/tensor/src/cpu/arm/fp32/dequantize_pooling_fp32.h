// NEON single-precision dequantisation and pooling windows.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_DEQUANTIZE_POOLING_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_DEQUANTIZE_POOLING_FP32_H

#include "arm/arm_pooling_dequantize.h"

// DT_I8 (no bias) or DT_I32 (optional F32 bias repeating along the data) values to F32: (fp32)x * (1 / scale[0])
// (+ bias[i mod bias length]), eight int8 or four int32 values per step. Another input type returns NOT_SUPPORTED.
Status dequantize_fp32(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output);

// The lane-wise maximum of the window, starting from the lowest finite F32 (an empty window gives it).
Status pooling_max_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);

// The lane-wise sum of the window divided by kernelVolume (an empty window gives 0).
Status pooling_mean_fp32(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);

// The window step of the mean-pooling gradient: when the window [hStart, hEnd) x [wStart, wEnd) is not empty, adds
// input[l] / (its number of positions) to lane l of every position of the window in one DF_NCHWC8 channel block of
// the gradient (row length ow). Returns SUCCESS for a mean-pooling record (p->mode 1), else NOT_SUPPORTED, the
// additions made in either case.
Status pooling_mean_backward_fp32(
    const F32 *input, I32 hStart, I32 hEnd, I32 wStart, I32 wEnd, F32 *output, U32 ow, const PoolingParamSpec *p);

#endif
