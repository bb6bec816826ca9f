// int8 concatenation and the int8 pooling windows of the ARM backend.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_INT8_INT8_FUNCTIONS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_INT8_INT8_FUNCTIONS_H

#include <vector>

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Concatenates DT_I8 tensors along axis 0 (images) or 1 (channels; DF_NCHW, or DF_NCHWC8 of whole blocks) at one
// common scale, the smallest input scale (ties: the first), which is written to outputScale. An input at a larger
// scale is requantised while it is copied, code q to (q x m) >> 7, m = trunc(128 x common / own scale), unless the
// ratio is at least 0.9921 (and with 15 bits where m would be below 2, so no input keeps its old scale); the inputs themselves are never written, so other readers keep their values.
// One input is copied as it is and its scale written. Fatal: no input, an axis of 2 or more, an output that is not
// DT_I8, inputs that do not fit the output, and on axis 1 an input of another rank or layout than the output's;
// NOT_MATCH (nothing written) for an output that is neither 4-D nor 5-D.
Status concat_int8(std::vector<TensorDesc> inputDesc, std::vector<void *> input, const F32 *inputScale, U32 axis,
    TensorDesc outputDesc, void *output, F32 *outputScale);

// Pooling windows of one DF_NCHWC8 block of int8 codes (the PoolingWindowFunction contract; scale[0] the input
// scale, read, scale[1] the output scale, written). Max: the lane-wise maximum, -128 for an empty box, output scale
// = input scale. Mean: the sum of the box over the kernel's volume N (padding counts as zeros, as in the float
// windows): code = (sum x Q) >> 8 with Q = 256 / N, output scale = input scale x Q x N / 256, the same for every
// window of the layer; an empty box gives 0; N above 256 returns NOT_SUPPORTED and writes nothing.
Status pooling_max_int8(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);
Status pooling_mean_int8(const I32 *tStart, const I32 *tEnd, const I32 *hStart, const I32 *hEnd, const I32 *wStart,
    const I32 *wEnd, const U32 *kernelVolume, const I32 *windowVolume, const void *input, const U32 *it, const U32 *ih,
    const U32 *iw, void *output, F32 *scale);

#endif
