// The fp32 kernels behind the ARM operator dispatchers: element-wise, clip, attention mask, layer normalisation,
// attention bias, scale and PReLU. Four lanes per vector operation throughout.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_OPERATOR_KERNELS_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_OPERATOR_KERNELS_FP32_H

#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Output element e combines element e mod inputSize[j] of every input j, the running value first: mode 0 sum,
// 1 maximum, 3 and 8 product, 4 difference, 5 quotient. With num >= 2 any other mode returns NOT_SUPPORTED before
// anything is written; with num = 1 input 0 is copied with its period.
Status eltwise_fp32(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);

// y = min(max(x, min), max): vector maximum then minimum (a NaN stays NaN), the remaining values by comparison (a NaN
// becomes min). A null input or output ends the process.
Status clip_fp32(const F32 *input, F32 *output, I32 len, F32 min, F32 max);

// Every qlen x klen matrix (dims[1] x dims[0]) of the input becomes y = x (1 - m) - maskValue m with the 0/1 mask m
// of p. A null input or output ends the process.
Status attention_mask_fp32(
    TensorDesc inputDesc, const F32 *input, AttentionMaskParamSpec p, TensorDesc outputDesc, F32 *output);

// Every row of dims[0] values: y = (x - mean) / sqrt(var + 1e-6) alpha + beta (fused in the vector blocks). A null
// input, alpha, beta or output ends the process.
Status layer_normalization_fp32(
    TensorDesc inputDesc, const F32 *input, const F32 *alpha, const F32 *beta, TensorDesc outputDesc, F32 *output);

// The attention bias [batch][numHeads][fromSequenceLength][toSequenceLength] from the 0/1 mask
// [batch][toSequenceLength]: rows below the valid length V_b of mask row b hold (1 - mask) -10000, the others -10000.
// A null input or output ends the process.
Status attention_fp32(
    I32 batch, I32 numHeads, I32 fromSequenceLength, I32 toSequenceLength, const F32 *input, F32 *output);

// y = alpha[k] x + beta[k] (fused), y = alpha[k] x, y = x + beta[k] or y = x by which of alpha and beta are given.
// axisArg < 2 or axisLen = 1: the general form; nDims - 1: the innermost axis (an input with one value per row,
// inputAxisLen = 1, is spread along it); nDims: DF_NCHWC8 channel blocks. Another axisArg, a DF_NCHWC8 channel count
// that is not a multiple of 8, or an input axis length that is neither axisLen nor 1 ends the process.
Status scale_fp32(const F32 *input, I32 axisArg, I32 nDims, const F32 *alpha, const F32 *beta, U32 outer, U32 axisLen,
    U32 inner, U32 inputAxisLen, F32 *output);

// y = x for x > 0, else slope x; ranks 2 to 4, DF_NCHWC8 in blocks of 8 channels. Input and output of different or
// unsupported rank return NOT_SUPPORTED; a null input or output, or different shapes, end the process.
Status prelu_fp32(
    TensorDesc inputDesc, const F32 *input, const F32 *weight, PReLUParamSpec p, TensorDesc outputDesc, F32 *output);

#endif
