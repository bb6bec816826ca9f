// Tensor compute interface: one front-end per operation (output shape, scratch size, algorithm, filter transform,
// computation). Front-ends take Tensors, the operation's parameter record and the ArchInfo pointer last; they read
// descriptors and data pointers from the tensors and hand them, by processor kind, to the CPU layer, the portable
// kernels, the ARM dispatchers or the matrix library. Every front-end returns a Status; it ends the process only
// through a failed check.
#ifndef QIV_COMPUTE_TENSOR_TENSOR_COMPUTING_H
#define QIV_COMPUTE_TENSOR_TENSOR_COMPUTING_H

#include <memory>
#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor.hpp"
#include "tensor_desc.h"

// ---- shared helpers ----

// The raw buffer of the tensor's CPU memory; null for the GPU class.
inline void *get_ptr_from_tensor(Tensor tensor, Arch arch)
{
    if (arch_is_gpu(arch)) {
        return nullptr;
    }
    return static_cast<CpuMemory *>(tensor.get_memory().get())->get_ptr();
}

inline std::vector<TensorDesc> get_desc_from_tensors(const std::vector<Tensor> &tensors)
{
    std::vector<TensorDesc> descs;
    descs.reserve(tensors.size());
    for (const Tensor &t : tensors) {
        descs.push_back(t.get_desc());
    }
    return descs;
}

inline std::vector<void *> get_data_from_tensors(const std::vector<Tensor> &tensors, Arch arch)
{
    std::vector<void *> data;
    data.reserve(tensors.size());
    for (const Tensor &t : tensors) {
        data.push_back(get_ptr_from_tensor(t, arch));
    }
    return data;
}

inline std::vector<TensorDesc> get_desc_from_tensor_ptrs(const std::vector<Tensor *> &tensors)
{
    std::vector<TensorDesc> descs;
    descs.reserve(tensors.size());
    for (const Tensor *t : tensors) {
        descs.push_back(t->get_desc());
    }
    return descs;
}

// A CPU tensor of the descriptor laid over a region of the shared scratch buffer; destroying it never frees the
// region.
inline Tensor make_scratch_tensor(void *region, TensorDesc desc)
{
    Tensor tensor(CPUMem);
    tensor.resize(desc);
    std::shared_ptr<U8> view(static_cast<U8 *>(region), [](U8 *) {});
    static_cast<CpuMemory *>(tensor.get_memory().get())->adopt_buffer(view);
    return tensor;
}

// ---- copy ----

// Copies copyLength elements of tensor 0 from element srcIndex to tensor 1 at element dstIndex (raw bytes, by the
// element size of each tensor's type). A range that runs past either tensor ends the process.
Status copy(std::vector<Tensor> inputTensors, U32 srcIndex, U32 dstIndex, U32 srcStride, U32 dstStride, U32 copyLength,
    ArchInfo_t archInfo);

// ---- fully connected ----

Status fully_connected_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc *outputDesc);

Status fully_connected_infer_output_size(
    Tensor *inputTensor, Tensor filterTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status fully_connected_infer_forward_tmp_bytes(
    Tensor inputTensor, Tensor filterTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status fully_connected_transform_filter_bytes(Tensor filterTensor, U32 *bytes, ArchInfo_t archInfo);

Status fully_connected_transform_filter_kernel_fp32(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm);

Status fully_connected_transform_filter_kernel_fp16(
    TensorDesc inputDesc, TensorDesc filterDesc, const void *filter, TensorDesc *ftmDesc, void *ftm);

Status fully_connected_transform_filter(
    Tensor inputTensor, Tensor filterTensor, Tensor *ftmTensor, ArchInfo_t archInfo);

Status fully_connected(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor, std::vector<Tensor> tmpTensors,
    Tensor outputTensor, ArchInfo_t archInfo);

// fully_connected, then `activationDesc` on the output in place (none for AM_None). A ReLU of slope 0 is applied by
// the product as it stores its outputs where the weight is packed for the portable tile: the same bits.
Status fully_connected_activation(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, ActivationParamSpec activationDesc, ArchInfo_t archInfo);

struct MmmRowsOfA;  // blas_enhance.h

// fully_connected with, where the weight is packed for the portable tile and the product is computed in the output's
// type, each output x then taking (with `relu`) the ReLU of slope 0 and then (with `scale`, N factors, and `shift`,
// N terms) scale[n]·x + shift[n] as the product stores it: the bits of those steps one after the other. *applied
// says whether they were applied; when not, the output is that of fully_connected alone.
//
// With `rowsOfA` the product's rows are read from the input as it describes (rows of a TDNN's input at its context
// offsets), as many as the output has rows; only that product can read them: elsewhere NOT_SUPPORTED, writing nothing.
// Every row it reads must lie in the input (else the fatal check).
Status fully_connected_epilogue(Tensor inputTensor, Tensor filterTensor, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, bool relu, const F32 *scale, const F32 *shift, bool *applied,
    ArchInfo_t archInfo, const MmmRowsOfA *rowsOfA = nullptr);

// ---- quantize and dequantize ----

Status quantize(Tensor inputTensor, Tensor *outputTensor, F32 *scale, ArchInfo_t archInfo);

Status dequantize(Tensor inputTensor, F32 *scale, Tensor biasTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- embedding ----

Status embedding_infer_output_size(
    Tensor *inputTensor, EmbedParamSpec p, DataType outputDt, Tensor *outputTensor, ArchInfo_t archInfo);

// table: the 255-value int8 lookup table of a DT_I8 weight, or null.
Status embedding(Tensor inputTensor, Tensor weightTensor, EmbedParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo, void *table = nullptr);

// ---- transpose, unsqueeze, reshape ----

Status transpose_infer_output_size(
    Tensor *inputTensor, TransposeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status transpose_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status transpose(Tensor inputTensor, TransposeParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

Status unsqueeze_infer_output_size_cpu(TensorDesc inputDesc, const I32 *axes, I32 num, TensorDesc *outputDesc);

Status unsqueeze_infer_output_size(
    Tensor *inputTensor, UnsqueezeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status unsqueeze_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes);

Status unsqueeze(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

Status reshape_infer_output_size(Tensor *inputTensor, ReshapeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status reshape_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status reshape(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- concat ----

Status concat_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, I32 axis, TensorDesc *outputDesc);

Status concat_infer_output_size(
    std::vector<Tensor *> inputTensors, ConcatParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status concat_infer_forward_tmp_bytes(std::vector<Tensor> inputTensors, U32 *bytes, ArchInfo_t archInfo);

Status concat(
    std::vector<Tensor> inputTensors, ConcatParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- activation ----

Status activation_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status activation(Tensor inputTensor, ActivationParamSpec activationDesc, Tensor outputTensor, ArchInfo_t archInfo);

// ---- scale and batch normalisation ----

Status scale_infer_output_size(
    Tensor *inputTensor, ScaleParamSpec p, U32 axisLen, Tensor *outputTensor, ArchInfo_t archInfo);

Status scale(Tensor inputTensor, void *alpha, void *beta, ScaleParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The first tensor holds the layer's variances, the second its means.
Status batch_norm_transform_filter_bytes(
    Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, U32 *bytes, ArchInfo_t archInfo);

Status batch_norm_transform_filter(Tensor varianceTensor, Tensor meanTensor, BatchNormParamSpec p, Tensor alphaTensor,
    Tensor betaTensor, ArchInfo_t archInfo);

Status batch_norm(Tensor inputTensor, Tensor alphaTensor, Tensor betaTensor, BatchNormParamSpec p, Tensor outputTensor,
    ArchInfo_t archInfo);

Status batch_norm_infer_output_size(
    Tensor *inputTensor, BatchNormParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// ---- statistics pooling ----

Status extract_pooling_infer_output_size(
    Tensor *inputTensor, Tensor *outputTensor, ExtractPoolingParamSpec p, ArchInfo_t archInfo);

Status extract_pooling(Tensor inputTensor, ExtractPoolingParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// ---- element-wise, clip, PReLU, check, select, pre-allocated memory, power, cast, equal, where ----

// The output-size rule of the operations whose output has the input's descriptor; null tensors end the process.
inline Status same_desc_infer_output_size(Tensor *inputTensor, Tensor *outputTensor)
{
    if (nullptr == inputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (nullptr == outputTensor) {
        CHECK_STATUS(NULL_POINTER);
    }
    outputTensor->resize(inputTensor->get_desc());
    return SUCCESS;
}

// The broadcast of the inputs' descriptors (aligned at the innermost dim, a size of 1 stretching to the other; two
// different sizes neither of which is 1 end the process), from the first input with the most dims; the layout
// becomes DF_NCHWC8 / DF_NCHWC16 when only some inputs are blocked, DF_NCHW when blocked inputs differ in dims.
// No input: NOT_MATCH; one input: its descriptor.
Status eltwise_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, TensorDesc *outputDesc);

Status eltwise_infer_output_size(std::vector<Tensor *> inputTensors, Tensor *outputTensor, ArchInfo_t archInfo);

// The scratch of eltwise: the dequantised copies of int8 inputs and the inputs re-laid into the output's layout.
Status eltwise_infer_forward_tmp_bytes(
    std::vector<Tensor> inputTensors, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

// Dequantises int8 inputs into the scratch, then combines the inputs through the CPU layer (eltwise_cpu).
Status eltwise(std::vector<Tensor> inputTensors, EltwiseParamSpec eltwiseDesc, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo);

Status clip_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status clip(Tensor inputTensor, ClipParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

Status prelu_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

// ARM kinds: the ARM PReLU; CPU_GENERAL: the portable one; other kinds NOT_SUPPORTED.
Status prelu(
    Tensor inputTensor, Tensor weightTensor, PReLUParamSpec preluDesc, Tensor outputTensor, ArchInfo_t archInfo);

// The descriptor of input 0, or of input 1 when input 0 has fewer elements; type DT_U8 (DT_I32 on the GPU kinds).
Status check_infer_output_size(std::vector<Tensor *> inputTensors, Tensor *outputTensor, ArchInfo_t archInfo);

Status check(Tensor inputATensor, Tensor inputBTensor, CheckParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

Status select_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

// output[i] = choice[i] ? a[i] : b[i] for DT_F16 and DT_F32 outputs; the choice must be DT_U8.
Status select(Tensor choiceTensor, Tensor valueATensor, Tensor valueBTensor, Tensor outputTensor, ArchInfo_t archInfo);

// Clears every byte of the tensor's data.
Status preallocated_memory(Tensor outputTensor, ArchInfo_t archInfo);

Status power_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status power(Tensor inputTensor, PowerParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The input's descriptor with type p.target_type (dt for DT_RELAX; DT_F16 for a DT_F32 target in a DT_F16
// operator unless the input is DT_F16).
Status cast_infer_output_size(
    Tensor *inputTensor, Tensor *outputTensor, CastParamSpec p, ArchInfo_t archInfo, DataType dt);

// Converts every element between DT_U8, DT_I8, DT_U32, DT_I32, DT_F16 and DT_F32; other types NOT_SUPPORTED.
Status cast(Tensor inputTensor, Tensor outputTensor, CastParamSpec p, ArchInfo_t archInfo);

Status equal_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

// One byte per input element: 1 where it equals the weight's element (or its single element), inverted by
// p.invert. Inputs DT_F32, DT_F16, DT_I32; weights DT_F32 or DT_F16; other types or weight counts NOT_SUPPORTED.
Status equal(Tensor inputTensor, Tensor weightTensor, EqualParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The descriptor of the input with more dims (y's on a tie), each dim the larger of the two.
Status where_infer_output_size(Tensor *xTensor, Tensor *yTensor, Tensor *outputTensor, ArchInfo_t archInfo);

// output = condition ? x : y (DT_F32, DT_F16); shapes it does not serve: NOT_SUPPORTED.
Status where(Tensor conditionTensor, Tensor xTensor, Tensor yTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- reduction, ordering, softmax, matrix multiply and normalisation family ----

// Reduction over a list of axes (reduction.cpp). The mask tensor may have no elements (no mask).
Status reduction_infer_output_size(
    Tensor *inputTensor, Tensor maskTensor, ReductionParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status reduction_infer_forward_tmp_bytes(
    Tensor inputTensor, ReductionParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status reduction(Tensor inputTensor, Tensor maskTensor, ReductionParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo);

// Index of the maximum along an axis (argmax.cpp).
Status argmax_infer_output_size(Tensor *inputTensor, ArgMaxParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status argmax_infer_forward_tmp_bytes(
    Tensor inputTensor, ArgMaxParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status argmax(Tensor inputTensor, ArgMaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The k largest or smallest values along an axis and their indices (topk.cpp).
Status topk_infer_output_size(
    Tensor *inputTensor, TopKParamSpec p, Tensor *valuesTensor, Tensor *indicesTensor, ArchInfo_t archInfo);

Status topk_infer_forward_tmp_bytes(
    Tensor inputTensor, TopKParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status topk(Tensor inputTensor, TopKParamSpec p, Tensor tmpTensor, Tensor valuesTensor, Tensor indicesTensor,
    ArchInfo_t archInfo);

// Running sums along an axis (cumsum.cpp).
Status cumsum_infer_output_size(Tensor *inputTensor, CumSumParamSpec p, Tensor *outputTensor);

Status cumsum_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status cumsum(Tensor inputTensor, CumSumParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// Softmax and log-softmax along an axis (softmax.cpp).
Status softmax_infer_output_size(Tensor *inputTensor, SoftmaxParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status softmax_infer_forward_tmp_bytes(Tensor inputTensor, SoftmaxParamSpec p, U32 *bytes, ArchInfo_t archInfo);

Status softmax(Tensor inputTensor, SoftmaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

Status logsoftmax(Tensor inputTensor, SoftmaxParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// Batches of matrix products C = op(A) x op(B) (+ bias) (matmul.cpp).
Status matmul_infer_output_size_cpu(
    TensorDesc matrixADesc, bool transposeA, TensorDesc matrixBDesc, bool transposeB, TensorDesc *matrixCDesc);

Status matmul_infer_output_size(Tensor *matrixATensor, bool transposeA, Tensor *matrixBTensor, bool transposeB,
    Tensor *matrixCTensor, ArchInfo_t archInfo);

Status matmul_infer_forward_tmp_bytes(Tensor matrixATensor, bool transposeA, Tensor matrixBTensor, bool transposeB,
    Tensor matrixCTensor, U32 *bytes, ArchInfo_t archInfo);

Status matmul(Tensor matrixATensor, bool transposeA, Tensor matrixBTensor, bool transposeB, Tensor biasTensor,
    std::vector<Tensor> tmpTensors, Tensor matrixCTensor, ArchInfo_t archInfo);

// Layer normalisation over the innermost dimension (normalization.cpp).
Status normalization_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status normalization_infer_forward_tmp_bytes(U32 *bytes, ArchInfo_t archInfo);

Status layer_normalization(Tensor inputTensor, Tensor weightTensor, Tensor biasTensor, Tensor tmpTensor,
    Tensor outputTensor, ArchInfo_t archInfo);

// Rows divided by their Euclidean norm (l2normalization.cpp).
Status l2normalization_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);

Status l2normalization(Tensor inputTensor, Tensor outputTensor, ArchInfo_t archInfo);

// Instance and group normalisation (instance_norm.cpp).
Status instance_norm_infer_forward_tmp_bytes(
    Tensor inputTensor, InstanceNormParamSpec p, U32 *bytes, ArchInfo_t archInfo);

Status instance_norm(Tensor inputTensor, Tensor tmpTensor, Tensor weightTensor, Tensor biasTensor,
    InstanceNormParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// ---- recurrent layers, attention, attention mask (rnn.cpp, attention.cpp, attention_mask.cpp) ----

// Sequence output {dt, DF_MTK, [D x numOutput, steps, batch]} from input 0 (dims innermost first: features, steps,
// batch); with three outputs also the last h [D x numOutput, batch] and c [D x cell width, batch], with two the last
// state [D x (numOutput + cell width), batch] (LSTM) or [D x numOutput, batch] (GRU). An empty list ends the process.
Status rnn_infer_output_size(std::vector<Tensor *> inputTensors, RNNParamSpec rnnParamSpec,
    std::vector<Tensor *> outputTensors, ArchInfo_t archInfo);

// One cell step: inputs x (2-D) and the state; output h {x's type and layout, [numOutput, batch]} and, with two
// outputs, the new state {DF_NORMAL, [numOutput (+ cell width for the LSTM), batch]}.
Status rnncell_infer_output_size(std::vector<Tensor *> inputTensors, RNNParamSpec rnnParamSpec,
    std::vector<Tensor *> outputTensors, ArchInfo_t archInfo);

Status rnn_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo);

Status rnncell_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo);

// One byte count per filter, in filter order.
Status rnn_transform_filter_bytes(
    std::vector<Tensor> filterTensors, RNNParamSpec rnnParamSpec, U32 *bytes, ArchInfo_t archInfo);

// Re-lays filter i into target i; every target takes the descriptor written for it (all zero when none was).
Status rnn_transform_filter(std::vector<Tensor> filterTensors, RNNParamSpec rnnParamSpec, Tensor tmpTensor,
    std::vector<Tensor *> ftmTensors, ArchInfo_t archInfo);

// A whole sequence of input 0 into output 0; the recurrent state travels in the scratch (the first of tmpTensors),
// from its first byte.
Status rnn(std::vector<Tensor> inputTensors, std::vector<Tensor> filterTensors, std::vector<Tensor> biasTensors,
    RNNParamSpec rnnParamSpec, std::vector<Tensor> tmpTensors, std::vector<Tensor> outputTensors, ArchInfo_t archInfo);

// One cell step; the kernel's scratch starts tmpOffset bytes into tmpTensor and holds the bytes behind that point.
Status rnncell(Tensor xTensor, std::vector<Tensor> filterTensors, std::vector<Tensor> biasTensors, Tensor stateTensor,
    RNNParamSpec rnnParamSpec, U32 batchStrideX, U32 batchStrideH, U32 tmpOffset, Tensor tmpTensor, Tensor hTensor,
    ArchInfo_t archInfo);

// The bias {mask's type, DF_NCHW, [to_sequence_length, from_sequence_length, num_heads, batch]} of a 2-D mask
// [sequence length, batch]; a mask of another rank ends the process.
Status attention_infer_output_size(Tensor *inputTensor, AttentionParamSpec p, Tensor *outputTensor);

Status attention(Tensor inputTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The output takes the input's descriptor; an input of fewer than 2 dims returns NOT_MATCH and leaves the output.
Status attention_mask_infer_output_size(Tensor *inputTensor, Tensor *outputTensor);

Status attention_mask(Tensor inputTensor, AttentionMaskParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// ---- convolution family and pooling ----

#include "convolution_types.h"

// The convolution family and pooling see a 3-D tensor [d0, d1, d2] (innermost first) as the 4-D [1, d0, d1, d2].
inline TensorDesc tensor_3d_as_4d(TensorDesc desc)
{
    if (desc.nDims == 3) {
        desc.nDims = 4;
        desc.dims[3] = desc.dims[2];
        desc.dims[2] = desc.dims[1];
        desc.dims[1] = desc.dims[0];
        desc.dims[0] = 1;
    }
    return desc;
}

Status convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType);

Status convolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo);

Status convolution_infer_forward_algorithm(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm,
    DataType targetDataType, ActivationParamSpec activationDesc, ArchInfo_t archInfo);

Status convolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status convolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, Tensor tmpTensor, Tensor *ftmTensor, ArchInfo_t archInfo);

Status convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

// A second input is a residual: output = activation(convolution + bias) + residual on the portable schedule when it
// has the output's shape, else activation(convolution + bias + residual) through the element-wise front-end.
Status convolution(std::vector<Tensor> inputTensors, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, void *scale, Tensor biasTensor, std::vector<Tensor> tmpTensors, Tensor outputTensor,
    ActivationParamSpec activationDesc, ArchInfo_t archInfo);

Status depthwise_convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType);

Status depthwise_convolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor,
    ConvolutionParamSpec convParamSpec, Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo);

Status depthwise_convolution_infer_forward_algorithm(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, DepthwiseConvolutionAlgorithm *algorithm,
    DataType targetDataType, ActivationParamSpec depthwiseActivationParamSpec, ArchInfo_t archInfo);

Status depthwise_convolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    DepthwiseConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status depthwise_convolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    DepthwiseConvolutionAlgorithm algorithm, Tensor *ftmTensor, ArchInfo_t archInfo);

Status depthwise_convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, DepthwiseConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status depthwise_convolution(Tensor inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    DepthwiseConvolutionAlgorithm algorithm, Tensor biasTensor, Tensor tmpTensor, Tensor outputTensor,
    ActivationParamSpec depthwiseActivationParamSpec, ArchInfo_t archInfo);

Status depthwise_pointwise_convolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType);

Status depthwise_pointwise_convolution_infer_output_size(Tensor *inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, ConvolutionParamSpec convParamSpec, Tensor *outputTensor, DataType targetDataType,
    ArchInfo_t archInfo);

Status depthwise_pointwise_convolution_infer_forward_algorithm(Tensor inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, Tensor outputTensor, ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy,
    DepthwisePointwiseAlgorithm *algorithm, DataType targetDataType, ActivationParamSpec depthwiseActivationParamSpec,
    ActivationParamSpec pointwiseActivationParamSpec, ArchInfo_t archInfo);

Status depthwise_pointwise_convolution_transform_filter_bytes(Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec convParamSpec, DepthwisePointwiseAlgorithm algorithm, U32 *bytes, U32 *bytesExtra,
    ArchInfo_t archInfo);

Status depthwise_pointwise_convolution_transform_filter(Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec convParamSpec, DepthwisePointwiseAlgorithm algorithm, Tensor *dwFtmTensor, Tensor *pwFtmTensor,
    ArchInfo_t archInfo);

Status depthwise_pointwise_convolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor dwFilterTensor,
    Tensor pwFilterTensor, Tensor outputTensor, ConvolutionParamSpec convParamSpec,
    DepthwisePointwiseAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status depthwise_pointwise_convolution(std::vector<Tensor> inputTensors, Tensor dwFilterTensor, Tensor pwFilterTensor,
    ConvolutionParamSpec convParamSpec, DepthwisePointwiseAlgorithm algorithm, Tensor dwBiasTensor, Tensor pwBiasTensor,
    std::vector<Tensor> tmpTensors, Tensor outputTensor, ActivationParamSpec depthwiseActivationParamSpec,
    ActivationParamSpec pointwiseActivationParamSpec, ArchInfo_t archInfo);

Status deconvolution_infer_output_size_cpu(TensorDesc inputDesc, TensorDesc filterDesc,
    ConvolutionParamSpec convParamSpec, TensorDesc *outputDesc, DataType targetDataType);

Status deconvolution_infer_output_size(Tensor *inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    Tensor *outputTensor, DataType targetDataType, ArchInfo_t archInfo);

Status deconvolution_infer_forward_algorithm(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, AlgorithmPolicy policy, ConvolutionAlgorithm *algorithm,
    DataType targetDataType, ActivationParamSpec activationDesc, ArchInfo_t archInfo);

Status deconvolution_transform_filter_bytes(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status deconvolution_transform_filter(Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, Tensor tmpTensor, Tensor *ftmTensor, ArchInfo_t archInfo);

Status deconvolution_infer_forward_tmp_bytes(Tensor inputTensor, Tensor filterTensor, Tensor outputTensor,
    ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm, U32 *bytes, ArchInfo_t archInfo);

Status deconvolution(Tensor inputTensor, Tensor filterTensor, ConvolutionParamSpec convParamSpec,
    ConvolutionAlgorithm algorithm, void *scale, Tensor biasTensor, Tensor tmpTensor, Tensor outputTensor,
    ActivationParamSpec activationDesc, ArchInfo_t archInfo);

Status pooling_infer_output_size_cpu(TensorDesc inputDesc, PoolingParamSpec poolingParamSpec, TensorDesc *outputDesc);

Status pooling_infer_output_size(
    Tensor *inputTensor, PoolingParamSpec poolingParamSpec, Tensor *outputTensor, ArchInfo_t archInfo);

// A pooling window that begins past the end of its axis: rounding the output extent up (round mode 0) can place the
// last window of an axis wholly in the trailing padding, where it holds no value of the input to pool.
struct PoolingWindowPastInput {
    const char *axis;  // "depth", "height" or "width"
    I64 start;         // where the last window of the axis begins
    U32 extent;        // the input's extent along the axis
};

// True when the last window of some axis of `outputDesc` (an output shape of pooling_infer_output_size_cpu for
// `inputDesc` and the record) begins at or past the end of the input; `found` (when set) then names that axis.
bool pooling_window_past_input(
    TensorDesc inputDesc, PoolingParamSpec poolingParamSpec, TensorDesc outputDesc, PoolingWindowPastInput *found);

Status pooling_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status pooling(
    Tensor inputTensor, PoolingParamSpec poolingParamSpec, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- shape, layout and indexing ----

Status tfslice_infer_output_size(Tensor *inputTensor, TfSliceParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status tfslice_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status tfslice(Tensor inputTensor, TfSliceParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The parts of the input along p.axis, one per output descriptor: an even split, or the split points of p.
Status slice_infer_output_size_cpu(
    TensorDesc inputDesc, SliceParamSpec p, std::vector<TensorDesc> *outputDesc, Arch arch);

Status slice_infer_output_size(
    Tensor *inputTensor, SliceParamSpec p, std::vector<Tensor *> outputTensors, ArchInfo_t archInfo);

Status slice_infer_forward_tmp_bytes(
    Tensor inputTensor, SliceParamSpec p, std::vector<Tensor> outputTensors, U32 *bytes, ArchInfo_t archInfo);

Status slice(
    Tensor inputTensor, SliceParamSpec p, Tensor tmpTensor, std::vector<Tensor> outputTensors, ArchInfo_t archInfo);

// Adds the channel, row and column pads of p to a 3-D or 4-D input; other ranks: NOT_SUPPORTED (the output is
// resized in every case).
Status padding_infer_output_size(Tensor *inputTensor, PadParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status padding(Tensor inputTensor, PadParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// Every block x block square of the plane into block^2 channels (plain NCHW output).
Status space2depth_infer_output_size(
    Tensor *inputTensor, Space2DepthParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status space2depth(Tensor inputTensor, Space2DepthParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// Every group of block^2 channels back into a block x block square (plain NCHW output).
Status depth2space_infer_output_size(
    Tensor *inputTensor, Depth2SpaceParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status depth2space_infer_forward_tmp_bytes(
    Tensor inputTensor, Depth2SpaceParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status depth2space(
    Tensor inputTensor, Depth2SpaceParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The output shape of the gather forms (p.axis 2147483647: index tuples with p.batch_dims leading batch dims;
// p.element_level: element by element; otherwise along p.axis).
Status gather_infer_output_size(
    Tensor *dataTensor, Tensor *indexTensor, GatherParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// The bytes for the NCHW form of a DF_NCHWC8 data tensor.
Status gather_infer_forward_tmp_bytes(
    Tensor dataTensor, Tensor indexTensor, GatherParamSpec p, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

// table: the 255-value int8 lookup table of DT_I8 data read into a float output, or null.
Status gather(Tensor dataTensor, Tensor indexTensor, GatherParamSpec p, Tensor tmpTensor, Tensor outputTensor,
    ArchInfo_t archInfo, void *table = nullptr);

// The data's descriptor (DF_NCHWC8 as DF_NCHW).
Status scatter_infer_output_size(Tensor *inputTensor, Tensor *outputTensor, ArchInfo_t archInfo);
// The same, after the record's axis (unless it selects the tuple form) is checked against the data's rank.
Status scatter_infer_output_size(Tensor *inputTensor, ScatterParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// The bytes for the NCHW forms of DF_NCHWC8 data and update tensors.
Status scatter_infer_forward_tmp_bytes(Tensor inputTensor, Tensor updateTensor, U32 *bytes, ArchInfo_t archInfo);

Status scatter(Tensor dataTensor, Tensor indexTensor, Tensor updateTensor, ScatterParamSpec p, Tensor tmpTensor,
    Tensor outputTensor, ArchInfo_t archInfo);

// The input with its length along p.axis replaced by p.num_output; a null tensor returns NULL_POINTER.
Status relative_position_embedding_infer_output_size(
    Tensor *inputTensor, RelativePositionEmbedParamSpec p, Tensor *outputTensor);

Status relative_position_embedding(
    Tensor inputTensor, RelativePositionEmbedParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The input with a dimension of p.depth inserted after the input dimension (p.axis + nDims) mod nDims (outermost
// first), of type dt.
Status onehot_infer_output_size(Tensor *inputTensor, OneHotParamSpec p, DataType dt, Tensor *outputTensor);

Status onehot(Tensor inputTensor, OneHotParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// The input without the dimensions of size 1 that p names.
Status squeeze_infer_output_size(Tensor *inputTensor, SqueezeParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status squeeze_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status squeeze(Tensor inputTensor, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The input broadcast to p's target shape (entries outermost first; an entry up to the input's extent keeps it).
Status expand_infer_output_size(Tensor *inputTensor, ExpandParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// The bytes for the NCHW form of a DF_NCHWC8 input.
Status expand_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

// The broadcast copy that the output's descriptor describes (p is not read).
Status expand(Tensor inputTensor, ExpandParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// The input with its dims multiplied by p's repeats (or repeats[0] on p.axis when the list does not cover the rank).
Status tile_infer_output_size(Tensor *inputTensor, TileParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

Status tile(Tensor inputTensor, TileParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// ---- detection, RoIAlign and graph attention ----

// The YOLOv3 detection table: 2-D DF_NCHW (201, 6) of input 0's type, whatever the record and the heads hold.
Status yolov3detectionoutput_infer_output_size(
    std::vector<Tensor *> inputTensor, Yolov3DetectionOutputParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// The CPU layer's YOLOv3 decoding on the CPU kinds; other kinds NOT_SUPPORTED.
Status yolov3detectionoutput(
    std::vector<Tensor> inputTensor, Yolov3DetectionOutputParamSpec p, Tensor outputTensor, ArchInfo_t archInfo);

// 3-D DF_NCHW (1, 2, H x W x priors x 4) of the feature map's type (DT_F16 for DT_I8); the feature map (input 0)
// must be 4-D, the min-size and aspect-ratio lists not empty, and max sizes, when given, as many as min sizes.
Status priorbox_infer_output_size_cpu(
    std::vector<TensorDesc> inputDesc, PriorBoxParamSpec priorBoxParamSpec, TensorDesc *outputDesc);

Status priorbox_infer_output_size(
    std::vector<Tensor *> inputTensors, PriorBoxParamSpec priorBoxParamSpec, Tensor *outputTensor, ArchInfo_t archInfo);

Status priorbox(
    std::vector<Tensor> inputTensors, PriorBoxParamSpec priorBoxParamSpec, Tensor outputTensor, ArchInfo_t archInfo);

// 2-D (keep_top_k + 1, 6) of the locations' type and the priors' layout, from the locations (2-D), the class
// scores and the priors (3-D, as long as the locations); a table that does not fit 32 bits ends the process.
Status detectionoutput_infer_output_size_cpu(
    std::vector<TensorDesc> inputDesc, DetectionOutputParamSpec detectionOutputParamSpec, TensorDesc *outputDesc);

Status detectionoutput_infer_output_size(std::vector<Tensor *> inputTensors,
    DetectionOutputParamSpec detectionOutputParamSpec, Tensor *outputTensor, ArchInfo_t archInfo);

Status detectionoutput(std::vector<Tensor> inputTensors, DetectionOutputParamSpec detectionOutputParamSpec,
    Tensor outputTensor, ArchInfo_t archInfo);

// 4-D DF_NCHW (regions, channels, output_h, output_w) of the feature map's type, from the feature map (4-D), the
// regions (2-D, four corners a row) and, when given, one batch index a region (1-D).
Status roialign_infer_output_size_cpu(std::vector<TensorDesc> inputDesc, RoIAlignParamSpec p, TensorDesc *outputDesc);

Status roialign_infer_output_size(
    std::vector<Tensor *> inputTensors, RoIAlignParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// No scratch: SUCCESS, nothing written.
Status roialign_infer_forward_tmp_bytes(Tensor inputTensor, Tensor outputTensor, U32 *bytes, ArchInfo_t archInfo);

Status roialign(
    std::vector<Tensor> inputTensors, RoIAlignParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

// 3-D DF_NCHW (num_heads, n, n), n the node count (dims[1]) of input 0, on the CPU kinds; other kinds set the
// zero descriptor and answer NOT_SUPPORTED.
Status gat_infer_output_size(Tensor *inputTensor, GATParamSpec p, Tensor *outputTensor, ArchInfo_t archInfo);

// 4 x the edge tensor's bytes + n x num_heads elements of its type.
Status gat_infer_forward_tmp_bytes(
    Tensor inputTensor0, Tensor inputTensor4, GATParamSpec p, U32 *bytes, ArchInfo_t archInfo);

// Inputs by position: node terms of the edges' sources, the source node numbers, node terms of the targets, the
// target node numbers, the edge terms. The scratch must hold what gat_infer_forward_tmp_bytes answers.
Status gat(Tensor inputTensor0, Tensor inputTensor1, Tensor inputTensor2, Tensor inputTensor3, Tensor inputTensor4,
    GATParamSpec p, Tensor tmpTensor, Tensor outputTensor, ArchInfo_t archInfo);

#endif
