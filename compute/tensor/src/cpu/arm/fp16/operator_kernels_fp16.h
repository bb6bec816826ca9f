// The half-precision kernels behind the ARM operator dispatchers: element-wise, clip, attention bias, attention mask,
// layer normalisation, scale and PReLU. They are built for ARMv8.2-A FP16 and run eight fp16 lanes per vector
// operation: call them only when the class's capability answer has fp16 arithmetic (arm_features(arch).fp16).
// Declarations only: no code of these units may be inlined into code built for plain ARMv8.
// Data pointers address IEEE binary16 values.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_OPERATOR_KERNELS_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_OPERATOR_KERNELS_FP16_H

#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Output element e combines element e mod inputSize[j] of every input j: blocks of 8 in fp16 vector arithmetic, the
// remaining elements in fp32, rounded to fp16 once. Modes 0 sum, 1 maximum, 3 and 8 product, 4 difference,
// 5 quotient; with num >= 2 another mode returns NOT_SUPPORTED before anything is written.
Status eltwise_fp16(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);

// y = min(max(x, min), max) with the limits rounded to fp16 in the blocks of 8 and compared as fp32 in the rest.
// A null input or output ends the process.
Status clip_fp16(const void *input, void *output, I32 len, ClipParamSpec p);

// The fp16 attention bias, mask and layer normalisation; null arrays end the process.
Status attention_fp16(I32 batch, I32 heads, I32 fromSeq, I32 toSeq, const void *input, void *output);
Status attention_mask_fp16(
    TensorDesc inputDesc, const void *input, AttentionMaskParamSpec p, TensorDesc outputDesc, void *output);
Status layer_normalization_fp16(
    TensorDesc inputDesc, const void *input, const void *alpha, const void *beta, TensorDesc outputDesc, void *output);

// y = alpha x + beta along one axis (axis < 2 or ic = 1: per channel; nDims - 1: innermost; nDims: DF_NCHWC8
// blocks); another axis returns NOT_SUPPORTED. A null input or output, a DF_NCHWC8 channel count that is not a
// multiple of 8 or an input axis length that is neither ic nor 1 ends the process.
Status scale_fp16(const void *input, I32 axis, I32 nDims, const void *alpha, const void *beta, I32 on, I32 ic,
    I32 elementsPerChannel, I32 inputAxisLen, void *output);

// Parametric ReLU; ranks 2 to 4 (else NOT_SUPPORTED); null arrays and different shapes end the process.
Status prelu_fp16(
    TensorDesc inputDesc, const void *input, const void *weight, PReLUParamSpec p, TensorDesc outputDesc, void *output);

#endif
