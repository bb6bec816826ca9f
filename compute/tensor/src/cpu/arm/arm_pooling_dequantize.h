// ARM dispatchers of pooling and dequantisation, and the pooling window contract (AArch64 builds only).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_ARM_POOLING_DEQUANTIZE_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_ARM_POOLING_DEQUANTIZE_H

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// One pooling window of one DF_NCHWC8 channel block: the box [tStart, tEnd) x [hStart, hEnd) x [wStart, wEnd),
// already clipped to the block's extents it, ih, iw; input points to the block's first element (element (t, h, w)
// at ((t * ih + h) * iw + w) * 8), output to the 8 values of one output position. kernelVolume is the unclipped
// kernel's volume, windowVolume the clipped box's (negative or 0 for an empty box); scale is the (input, output)
// scale pair of the int8 windows. Every count is passed by pointer.
typedef Status (*PoolingWindowFunction)(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd,
    const I32 *wStart, const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input,
    const U32 *it, const U32 *ih, const U32 *iw, void *output, F32 *scale);

// Max (p.mode 0) or mean (p.mode 1) pooling of a 4-D or 5-D DF_NCHWC8 tensor, one window call per output position
// and channel block. The mean divides by the full kernel volume, so padding counts as zeros. Returns NULL_POINTER
// for a null input or output, NOT_SUPPORTED for another rank, mode or type, for a leading padding not smaller than
// its kernel extent, for a channel count that is not a multiple of 8, and for DT_F16 data on a processor without
// half-precision arithmetic; NOT_MATCH when input and output differ in layout, n, c or type. An output of another
// rank than the input ends the process.
Status pooling_arm(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, F32 *scale, TensorDesc outputDesc, void *output);

// output[i] = input[i] * (1 / scale[0]) (+ bias[i mod bias length] for DT_I32 input), by the output type: DT_F32
// (F32 bias) or DT_F16 (F16 bias; NOT_SUPPORTED on a processor without half-precision arithmetic); another output
// type returns NOT_SUPPORTED. Null pointers, a bias with DT_I8 input and an element count that is not a multiple
// of the bias length end the process.
Status dequantize_arm(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output);

#endif
