// ARM dispatchers of the operations that are neither convolutions nor depthwise convolutions.
//
// Each dispatcher picks the kernel by the element type of one descriptor (or of its dt argument) and returns the
// kernel's status; a type, core or mode it does not handle returns NOT_SUPPORTED without a log line. The processor
// class `arch` (ARM_V7, ARM_V8, ARM_A55, ARM_A76) decides whether the half-precision kernels may run: a DT_F16
// tensor on a class whose kernel-table row lacks fp16 arithmetic returns NOT_SUPPORTED, so a plain ARMv8 core never
// meets an instruction it lacks. Kernels this library does not carry yet end the process with a message naming them.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_OPERATORS_ARM_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_OPERATORS_ARM_H

#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Element-wise combination of num inputs (DT_F32, DT_F16, DT_I32, DT_U8): output element e takes element
// e mod inputSize[j] of every input j. The lists must hold num entries and every period must be positive (else the
// fatal check).
Status eltwise_arm(DataType dt, std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output,
    I32 mode, Arch arch);

// The integer element-wise kernels of eltwise_arm, with the arguments and period rule of eltwise_fp32. eltwise_i32:
// four lanes, mode 0 sum, 1 signed maximum, 3 product, 4 difference, wrapping modulo 2^32. eltwise_u8: sixteen
// bytes, mode 8 bitwise AND, 9 OR, 10 XOR. With num >= 2 another mode returns NOT_SUPPORTED before anything is
// written.
Status eltwise_i32(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);
Status eltwise_u8(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode);

// y = min(max(x, p.min), p.max) over every element of the input (DT_F32, DT_F16).
Status clip_arm(TensorDesc inputDesc, void *input, ClipParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// Masks every query x key matrix of the scores (DT_F32, DT_F16).
Status attention_mask_arm(
    TensorDesc inputDesc, void *input, AttentionMaskParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// Layer normalisation over the innermost dimension with per-position alpha and beta (DT_F32, DT_F16).
Status layer_normalization_arm(
    TensorDesc inputDesc, void *input, void *alpha, void *beta, TensorDesc outputDesc, void *output, Arch arch);

// The 4-D additive attention bias from a 2-D 0/1 mask (DT_F32, DT_F16 by the output's type). The input must be 2-D
// and cover the output's columns and batch, the output 4-D (else the fatal check).
Status attention_arm(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, Arch arch);

// y = alpha[k] x + beta[k] along p.axis (DT_F32, DT_F16, DT_I32 by the output's type); alpha and beta may be null.
Status scale_arm(TensorDesc inputDesc, void *input, void *alpha, void *beta, ScaleParamSpec p, TensorDesc outputDesc,
    void *output, Arch arch);

// Parametric ReLU with one shared slope or one slope per channel (DT_F32, DT_F16).
Status prelu_arm(
    TensorDesc inputDesc, void *input, void *weight, PReLUParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// Softmax and log-softmax along p.axis (DT_F32, DT_F16).
Status softmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch);
Status logsoftmax_arm(
    TensorDesc inputDesc, const void *input, SoftmaxParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// Deconvolution filter re-layout (every algorithm but the GEMM one) and the overlap-add of the GEMM deconvolution
// (DT_F32, DT_F16).
Status deconvolution_transform_filter_arm(
    TensorDesc filterDesc, const void *filter, I32 algorithm, TensorDesc *ftmDesc, void *filterTransformed, Arch arch);
Status deconvolution_overlap_crop_arm(
    void *columns, void *output, TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec p, Arch arch);

// One step of a recurrent cell (DT_F32, DT_F16 by xDesc).
Status rnncell_arm(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

// The gradient of mean pooling: input holds the gradient at the pooled positions (ih x iw), output (oh x ow)
// receives the gradient of the pooled tensor and is added to; each pooled position adds its value divided by its
// window's number of positions to every position of its window. Input or output not 4-D ends the process; then,
// in this order: leading paddings not below the kernel NOT_SUPPORTED, layouts other than DF_NCHWC8 or n, c, dt that
// differ NOT_MATCH, null data NULL_POINTER, a type other than DT_F32 or a partial block of 8 channels
// NOT_SUPPORTED. Otherwise the status of the window step (NOT_SUPPORTED for a record that is not mean pooling, the
// additions made).
Status pooling_backward_arm(
    TensorDesc inputDesc, const void *input, PoolingParamSpec p, TensorDesc outputDesc, void *output);

#endif
