// CPU operator layer: the per-processor selectors of the array helpers and the layer's entry points.
//
// A selector returns the portable helper for CPU_GENERAL and the NEON helper for ARM_V7, ARM_V8, ARM_A55 and
// ARM_A76; any other processor kind ends the process with the failed check "func != nullptr". Nothing is cached:
// every call of an operation consults its selector again.
#ifndef QIV_COMPUTE_TENSOR_CPU_CPU_FUNCTIONS_H
#define QIV_COMPUTE_TENSOR_CPU_CPU_FUNCTIONS_H

#include <cmath>
#include <vector>

#include "activation_template.h"
#include "data_type.h"
#include "error.h"
#include "general_functions.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

#if defined(__aarch64__)
#include "arm/arm_functions.h"
#endif

typedef void (*ArrayScaleFunction)(DataType dt, const void *input, void *output, I32 len, F32 alpha, F32 beta);
typedef void (*ArrayPowerFunction)(DataType dt, const void *input, void *output, I32 len, F32 power);
typedef void (*ArrayMulFunction)(DataType dt, const void *a, const void *b, void *c, I32 len);
typedef Status (*ArrayMinMaxValueFunction)(DataType dt, const void *data, I32 len, I32 mode, F32 *result);
typedef void (*ArrayMaxFunction)(DataType dt, const void *a, const void *b, void *c, I32 len);
typedef F32 (*ArraySumFunction)(DataType dt, const void *data, I32 len);
typedef F32 (*ArrayMeanFunction)(DataType dt, const void *data, I32 len);
typedef F32 (*ArrayVarFunction)(DataType dt, const void *data, I32 len, F32 mean);
typedef void (*ArrayAddFunction)(DataType dt, const void *a, const void *b, void *c, I32 len);
typedef void (*ArrayMulAndAddFunction)(DataType dt, const void *a, const void *b, const void *c, void *output, I32 len);
typedef void (*ArrayNormScaleFunction)(
    DataType dt, const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta);
typedef Status (*ArrayActivationFunction)(DataType dt, const void *input, U32 len, ActivationParamSpec p, void *output);

// The per-helper table, indexed by Arch - 1: {portable, portable, ARM, ARM, ARM, ARM}. The entry of Arch 2 is never
// handed out. An ARM entry that this build does not carry is named in the fatal message.
template <typename F>
struct ArchFunctionTable {
    F entries[6];
    const char *armName;
};

template <typename F>
inline F select_arch_function(const ArchFunctionTable<F> &table, Arch arch)
{
    F func = nullptr;
    U32 index = static_cast<U32>(arch) - 1u;
    if (index < 6 && ((0x3Du >> index) & 1u)) {
        func = table.entries[index];
        if (func == nullptr && index >= 2) {
            UNI_ERROR_LOG("%s is not available in this build.\n", table.armName);
        }
    }
    CHECK_REQUIREMENT(func != nullptr);
    return func;
}

// The NEON helpers (cpu/arm/) are compiled on aarch64 builds only; elsewhere every ARM entry is empty, and
// selecting one ends the process naming the helper.
#if defined(__aarch64__)
#define QIV_ARCH_FUNCTION_TABLE(general, arm)                                                                          \
    {                                                                                                                  \
        {general, general, arm, arm, arm, arm}, #arm                                                                   \
    }
#else
#define QIV_ARCH_FUNCTION_TABLE(general, arm)                                                                          \
    {                                                                                                                  \
        {general, general, nullptr, nullptr, nullptr, nullptr}, #arm                                                   \
    }
#endif

#define QIV_DEFINE_ARCH_SELECTOR(selector, type, general, arm)                                                         \
    inline type selector(Arch arch)                                                                                    \
    {                                                                                                                  \
        static const ArchFunctionTable<type> table = QIV_ARCH_FUNCTION_TABLE(general, arm);                            \
        return select_arch_function(table, arch);                                                                      \
    }

QIV_DEFINE_ARCH_SELECTOR(get_array_scale_function, ArrayScaleFunction, array_scale_general, array_scale_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_power_function, ArrayPowerFunction, array_power_general, array_power_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_mul_function, ArrayMulFunction, array_mul_general, array_mul_arm)
QIV_DEFINE_ARCH_SELECTOR(
    get_array_minmax_value_function, ArrayMinMaxValueFunction, array_minmax_value_general, array_minmax_value_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_max_function, ArrayMaxFunction, array_max_general, array_max_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_sum_function, ArraySumFunction, array_sum_general, array_sum_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_mean_function, ArrayMeanFunction, array_mean_general, array_mean_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_var_function, ArrayVarFunction, array_var_general, array_var_arm)
QIV_DEFINE_ARCH_SELECTOR(get_array_add_function, ArrayAddFunction, array_add_general, array_add_arm)
QIV_DEFINE_ARCH_SELECTOR(
    get_array_mul_and_add_function, ArrayMulAndAddFunction, array_mul_and_add_general, array_mul_and_add_arm)
QIV_DEFINE_ARCH_SELECTOR(
    get_array_norm_scale_function, ArrayNormScaleFunction, array_norm_scale_general, array_norm_scale_arm)
QIV_DEFINE_ARCH_SELECTOR(
    get_array_activation_function, ArrayActivationFunction, array_activation_general, array_activation_arm)

#undef QIV_DEFINE_ARCH_SELECTOR
#undef QIV_ARCH_FUNCTION_TABLE

// ---- activation and clip (activation.cpp, clip.cpp) ----

// Applies p to every element through the activation helper of arch; returns the helper's status.
Status activation_cpu(
    TensorDesc inputDesc, void *input, ActivationParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// min(max(x, p.min), p.max) through the portable (CPU_GENERAL) or ARM clip; other kinds NOT_SUPPORTED.
Status clip_cpu(TensorDesc inputDesc, void *input, ClipParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// ---- quantisation (quantize.cpp) ----

// Quantises F32, F16 or I32 data to DT_I8 codes, code = round(value * scale). scale[0] is read and written (a
// value of 0 or less counts as not given); an I32 input also reads scale[1], the scale of its values. Data in
// DF_HWNCN8C4 goes to the Winograd quantiser, which writes 36 scales.
Status quantize_cpu(TensorDesc dDesc, const void *data, TensorDesc *qDesc, void *qData, F32 *scale, Arch arch);

// Quantiser of Winograd-transformed filters: one scale per tile point, 36 scales.
Status quantize_winograd_filter_cpu(
    TensorDesc dDesc, const void *data, TensorDesc *qDesc, void *qData, F32 *scale, Arch arch);

// code = scale * x rounded to nearest, ties away from zero, low 8 bits stored (DT_I32, DT_F16, DT_F32).
Status apply_scale_round(DataType dt, const void *input, INT8 *output, U32 len, F32 scale, bool clamp);

// ---- shape operations (transpose.cpp, reshape.cpp, concat.cpp) ----

// Permutes the axes: output axis i (outermost first) is input axis dim[i].
Status transpose_cpu(TensorDesc inputDesc, const void *input, const U32 *dim, TensorDesc outputDesc, void *output);

Status reshape_infer_output_size_cpu(TensorDesc inputDesc, ReshapeParamSpec p, TensorDesc *outputDesc);

Status reshape_cpu(TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output);

// Joins the inputs along axis (outermost first, negative counts from the end) into output.
Status concat_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, F32 *inputScale, I32 concatDim,
    void *tmp, TensorDesc outputDesc, void *output, F32 *outputScale);

// ---- table lookup (embedding.cpp) ----

// Output row j = the table entry named by index element j, converted to the output type where the pair asks.
Status embedding_cpu(TensorDesc inputDesc, void *input, void *weight, EmbedParamSpec p, TensorDesc weightDesc,
    TensorDesc outputDesc, void *output, void *table);

// Converts or copies len elements from type sdt to type ddt; table is the int8 lookup table.
Status convertDT(DataType sdt, DataType ddt, const void *src, void *dst, U32 len, const void *table);

// ---- element-wise, power and check (eltwise.cpp, power.cpp, check.cpp) ----

// The descriptor in which eltwise_cpu re-lays an input into the output's layout, and true, when it must: an input
// of at least 3 dims whose layout is not plain (DF_NCHW, DF_NORMAL, DF_MTK, DF_MKT) beside a plain output and not
// the output's layout at the output's element count. The target has the output's layout, and the input's type and
// dims when it has fewer elements than the output, else the output's; a 3-D DF_NHWC input counts as 4-D DF_NCHW.
bool eltwise_relayout_target(TensorDesc inputDesc, TensorDesc outputDesc, TensorDesc *targetDesc);

// Combines the inputs element by element by eltwiseDesc.mode into the output, whose dims are the broadcast of the
// inputs' (each input dim equal to the output's or 1), then applies the record's fused activation in place. Inputs
// that eltwise_relayout_target names are converted into tmp, which must hold them within tmpBytes. Fewer than 2
// inputs or an output without dims: NOT_MATCH; an output without elements: NOT_SUPPORTED; otherwise the kernels'
// status (CPU_GENERAL the portable kernels, the ARM kinds the ARM ones, other kinds NOT_SUPPORTED). Inputs that do
// not broadcast, or whose type is not the output's, end the process.
Status eltwise_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, EltwiseParamSpec eltwiseDesc,
    U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, Arch arch);

// y = (scale x + shift) ^ power through the scale helper (input type) and the power helper (output type, in place).
Status power_cpu(
    TensorDesc inputDesc, void *input, TensorDesc outputDesc, void *output, Arch arch, F32 scale, F32 shift, F32 power);

// output[i] = 1 where A[i mod lenA] and B[i mod lenB] satisfy p.check_mode (B converted to A's type), else 0, for
// the output's elements; A and B of DT_U32, DT_I32, DT_F16 or DT_F32. Another type or mode: NOT_SUPPORTED. Input
// lengths that do not divide the output's end the process.
Status check_cpu(TensorDesc inputADesc, void *inputA, TensorDesc inputBDesc, void *inputB, CheckParamSpec p,
    TensorDesc outputDesc, void *output);

// Element i of an fp16 or fp32 bias times the scale of an int8 product, rounded to nearest with ties away from zero
// and saturated to int32 (NaN gives 0): the int32 bias the integer products start from.
inline I32 scaled_bias_i32(DataType dt, const void *bias, U64 i, F32 scale)
{
    F32 value =
        (dt == DT_F16) ? static_cast<F32>(static_cast<const F16 *>(bias)[i]) : static_cast<const F32 *>(bias)[i];
    return qiv_activation::saturate_to_i32(roundf(value * scale));
}

// ---- reduction, ordering and normalisation family (reduction.cpp, argmax.cpp, topk.cpp, l2normalization.cpp,
// instance_norm.cpp) ----

// Reduces the input over p.axes[0 .. p.num_axes - 1], one axis after the other, by p.reduction_mode, then scales the
// result by p.coeff when it is not 1. A mask (F32, may be null) selects and groups the elements of a strided axis.
// Passes alternate between the two halves of tmp (tmpBytes) when more than one runs. Returns NOT_SUPPORTED for an
// element type, mode or mask the passes do not handle; axes, counts and buffer sizes that do not fit the
// descriptors end the process.
Status reduction_cpu(TensorDesc inputDesc, const void *input, TensorDesc maskDesc, const void *mask,
    ReductionParamSpec p, I32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, Arch arch);

// The index of the first maximum along p.axis into the 32-bit output (DT_F16, DT_F32; other types
// NOT_SUPPORTED). The output must hold one index per position of the other axes.
Status argmax_cpu(TensorDesc inputDesc, const void *input, ArgMaxParamSpec p, TensorDesc outputDesc, void *output);

// The p.k largest (p.largest != 0) or smallest values along p.axis and their 32-bit indices, in value order
// (p.sorted != 0) or in their order along the axis; tmp holds one 32-bit index per element of the axis. DT_I32,
// DT_F16, DT_F32; other types NOT_SUPPORTED.
Status topk_cpu(TensorDesc inputDesc, const void *input, TopKParamSpec p, void *tmp, TensorDesc valuesDesc,
    void *values, TensorDesc indicesDesc, void *indices, Arch arch);

// Divides every run of a 2-, 3- or 4-dimensional tensor by its Euclidean norm (at least 1e-12): the innermost rows
// of a 2- or 3-dimensional tensor, the channel vector of each image of a 4-dimensional one whose height and width
// are 1. The output must have the input's shape.
Status l2normalization_cpu(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, Arch arch);

// Scratch bytes of instance_norm_cpu: the grouped form of a channel-blocked input keeps a plain copy and the group
// statistics; every other case needs none.
Status instance_norm_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, InstanceNormParamSpec p, U32 *bytes);

// (x - mean) * gamma / sqrt(var + 1e-5) + beta over each of the p.axis_dim groups (all of the axis when 0 or less)
// of every outer position; scale and bias hold one value per group in the input's type.
Status instance_norm_cpu(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output, Arch arch);

// The channel-blocked (DF_NCHWC8) kernels of instance_norm_cpu, for F32 and F16 elements.
Status instance_norm_fp32(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output);
Status instance_norm_fp16(TensorDesc inputDesc, const void *input, void *tmp, const void *scale, const void *bias,
    InstanceNormParamSpec p, void *output);
// ---- recurrent layers (rnn.cpp) ----

// The byte count of every re-laid filter of the layer, one per filter in the operator's order (per direction the
// gate filter, then the projection filter when numProjection > 0): its bytes, twice that for the gate filters of
// a sequence layer (stepCount >= 0).
Status rnn_transform_filter_bytes_cpu(const TensorDesc *filterDesc, RNNParamSpec rnnParamSpec, U32 *bytes);

// Re-lays every DF_NK filter (DT_F32, DT_F16) for the kernels: DF_NKN32 panels for projection filters and for every
// filter of a cell step; DF_NKNx_NKN32 for the gate filters of a sequence layer (the input columns packed for the
// matrix library's B operand, the recurrent columns in panels behind them). Any row count is packed (the last panel
// of a block holds the rows that remain). ftmDesc[i] = {type, layout, [fk, fn]}.
Status rnn_transform_filter_cpu(const TensorDesc *filterDesc, const void **filterArray, RNNParamSpec rnnParamSpec,
    TensorDesc *ftmDesc, void **ftmArray, Arch arch);

// Scratch of one cell step: element size x (xDim + numOutput + gates x cell width); NOT_SUPPORTED for a mode
// outside 1 to 3 (the bytes written with no gates).
Status rnncell_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    RNNParamSpec rnnParamSpec, U32 *bytes, Arch arch);

// Scratch of a sequence (input dims innermost first: the features, steps, batch): the recurrent state of every
// direction from the first byte, an NCHW copy of a DF_NCHWC8 input, the product's and the cell's scratch and the
// gate inputs of every step.
Status rnn_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    RNNParamSpec rnnParamSpec, U32 *bytes, Arch arch);

// One step of a batch of cells sharing one gate bias: state holds per batch row c then h (LSTM) or h (GRU) and is
// updated in place; row b of x and of h lie at b x batchStrideX and b x batchStrideH elements. CPU_GENERAL runs the
// portable cell, the ARM kinds the ARM cell; other kinds, modes outside 1 to 3 and a GRU with a projection return
// NOT_SUPPORTED. Filters, biases or scratch that do not fit the record end the process.
Status rnncell_cpu(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, RNNParamSpec rnnParamSpec, U32 batchStrideX,
    U32 batchStrideH, U32 tmpBytes, void *tmp, TensorDesc hDesc, void *currentH, Arch arch);

// A whole sequence, forward and (bidirectional) backward. The state block at the start of tmp holds the initial
// state on entry and the final state on return; the output holds per batch item and step the forward then the
// backward output. Biases in the operator's order: per direction the gate bias, then the second bias (mode 3) or
// the projection's bias. outputDesc is not read.
Status rnn_cpu(TensorDesc inputDesc, const void *input, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, RNNParamSpec rnnParamSpec, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, Arch arch);

// ---- convolution family (depthwise_convolution.cpp, deconvolution.cpp) ----

// Bytes of the re-laid depthwise filter: its bytes + 32 for algorithm 0 (DW_ALG_DIRECT); NOT_SUPPORTED otherwise.
Status depthwise_convolution_transform_filter_bytes_cpu(TensorDesc filterDesc, I32 algorithm, U32 *bytes);

// A depthwise convolution and, with a pointwise filter, a 1x1 convolution: the portable kernels on CPU_GENERAL, the
// ARM kernels on ARM_V7 .. ARM_A76; NOT_SUPPORTED for any other kind.
Status depthwise_pointwise_convolution_cpu(TensorDesc inputDesc, void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec convParamSpec,
    I32 algorithm, TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc, const void *pwBias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec depthwiseActivationParamSpec,
    ActivationParamSpec pointwiseActivationParamSpec, Arch arch);

// Deconvolution on the ARM and x86 kinds: algorithm 2 (one matrix product per image, then the overlap-add into the
// output) or 9 (one kernel per channel: zero insertion, then a stride-1 depthwise convolution).
Status deconvolution_infer_forward_algorithm_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, I32 policy, I32 *algorithm, DataType targetDataType,
    ActivationParamSpec activationDesc, Arch arch);

Status deconvolution_transform_filter_bytes_cpu(
    TensorDesc filterDesc, ConvolutionParamSpec convParamSpec, I32 algorithm, U32 *bytes);

// The packing's status is the result.
Status deconvolution_transform_filter_cpu(TensorDesc filterDesc, const void *filter, ConvolutionParamSpec convParamSpec,
    I32 algorithm, TensorDesc *ftmDesc, void *ftm, Arch arch);

Status deconvolution_infer_forward_tmp_bytes_cpu(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    ConvolutionParamSpec convParamSpec, I32 algorithm, U32 *bytes, Arch arch);

Status deconvolution_cpu(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, I32 algorithm, TensorDesc scaleDesc, void *scale, TensorDesc biasDesc,
    const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc,
    Arch arch);

Status deconvolution_gemm_cpu(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias, U32 tmpBytes, void *tmp,
    TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc, Arch arch);

// ---- shape, layout and indexing (tfslice.cpp, slice.cpp) ----

// ---- shape, layout and indexing (tfslice.cpp, slice.cpp, padding.cpp, space2depth.cpp, depth2space.cpp) ----

// ---- shape, layout and indexing (tfslice.cpp, slice.cpp, padding.cpp, space2depth.cpp, depth2space.cpp,
//      gather.cpp, scatter.cpp, relative_position_embedding.cpp, onehot.cpp) ----

// Normalises the begin and end of every axis of *p against the input (written back into *p) and gives the
// window's descriptor.
Status tfslice_infer_output_size_cpu(TensorDesc inputDesc, TfSliceParamSpec *p, TensorDesc *outputDesc);

// Copies the window of *p (normalised again) from the input into the output.
Status tfslice_cpu(TensorDesc inputDesc, void *input, TfSliceParamSpec *p, TensorDesc outputDesc, void *output);

// Deals the input out along p->axis into the outputs, one part after the other.
Status slice_cpu(TensorDesc inputDesc, void *input, SliceParamSpec *p, std::vector<TensorDesc> outputDesc,
    std::vector<void *> *output);

// The descriptor of the input with the pads of *p (3-D: channels and rows; 4-D: also columns); other ranks
// NOT_SUPPORTED.
Status padding_infer_output_size_cpu(TensorDesc inputDesc, PadParamSpec *p, TensorDesc *outputDesc);

// Writes the padded input (DT_F16, DT_F32; DF_NCHW or DF_NCHWC8) in the mode of p.
Status padding_cpu(TensorDesc inputDesc, const void *input, PadParamSpec p, TensorDesc outputDesc, void *output);

// Moves every blockSize x blockSize square of the plane into channels; reads plain, DF_NCHWC8 or DF_NCHWC16 input
// and writes NCHW order.
Status space2depth_cpu(TensorDesc inputDesc, const void *input, U32 blockSize, TensorDesc outputDesc, void *output);

// Moves every group of blockSize^2 channels back into a square; reads plain, DF_NCHWC8 or DF_NCHWC16 input and
// writes NCHW order.
Status depth2space_cpu(
    TensorDesc inputDesc, const void *input, Depth2SpaceParamSpec p, TensorDesc outputDesc, void *output);

// Gathers from the data by the index in the form of p (tuples, elements or along an axis; the last through
// embedding_cpu when the axis is the outermost dim); tmp holds the NCHW form of DF_NCHWC8 data.
Status gather_cpu(TensorDesc dataDesc, const void *data, TensorDesc indexDesc, const void *index, GatherParamSpec p,
    void *tmp, TensorDesc outputDesc, void *output, void *table = nullptr);

// The data with the elements (axis form) or slices (tuple form, p.axis 2147483647) named by the index replaced by
// the update; tmp holds the NCHW forms of DF_NCHWC8 data and update.
Status scatter_cpu(TensorDesc dataDesc, const void *data, TensorDesc indexDesc, const void *index,
    TensorDesc updateDesc, const void *update, ScatterParamSpec p, void *tmp, TensorDesc outputDesc, void *output);

// Outer slice k takes num_output positions of its run along p.axis, from dataLength - num_output - (k mod
// (dataLength - num_output + 1)); a null data pointer returns NULL_POINTER.
Status relative_position_embedding_cpu(
    TensorDesc inputDesc, const void *input, RelativePositionEmbedParamSpec p, TensorDesc outputDesc, void *output);

// DT_I32 class indices into a DT_F32 or DT_F16 one-hot tensor; other types NOT_SUPPORTED.
Status onehot_cpu(TensorDesc inputDesc, const void *input, OneHotParamSpec p, TensorDesc outputDesc, void *output);

// Writes count values of src as dataType (integers rounded toward zero, DT_I8 after multiplying by scale).
void convert_from_float(DataType dataType, const F32 *src, void *dst, I32 count, F32 scale);

// ---- detection, RoIAlign and graph attention (yolov3detectionoutput.cpp, detectionoutput.cpp, priorbox.cpp,
// roialign.cpp, gat.cpp) ----

// One candidate box: corners as fractions of the network input's width and height, and the 0-based class.
struct DetectionBox {
    F32 xmin;
    F32 ymin;
    F32 xmax;
    F32 ymax;
    U32 label;
};

// Sorts positions lo .. hi of both lists together by descending score (a quicksort whose partition fixes the order
// of equal scores). NOT_SUPPORTED, and nothing moved, when either list is empty.
Status sort_boxes_by_score(std::vector<DetectionBox> &boxes, std::vector<F32> &scores, I32 lo, I32 hi);

// Appends to keep, in list order, every box whose intersection over union with each box kept before it is at most
// threshold; classes are not looked at.
Status nms_boxes(const std::vector<DetectionBox> &boxes, std::vector<I64> &keep, F32 threshold);

// Decodes the anchors of every YOLOv3 head (DT_F32 or DT_F16, DF_NCHW or DF_NCHWC8), keeps the candidates whose
// score reaches the confidence threshold, suppresses overlaps across classes and writes the table of at most 200
// boxes: row 0 the count and five zeros, then class + 1, score and corners in descending score order. Heads,
// anchors, strides and masks that do not fit each other end the process; another type: NOT_SUPPORTED.
Status yolov3detectionoutput_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input,
    Yolov3DetectionOutputParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// Decodes one box per prior from the locations (input 0), keeps per class 1 .. C - 1 the candidates whose
// confidence (input 1) exceeds the threshold, suppresses overlaps within each class and writes the best keep_top_k
// as the detection table. Inputs that are smaller than the priors (input 2) name end the process.
Status detectionoutput_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, DetectionOutputParamSpec p,
    TensorDesc outputDesc, void *output, Arch arch);

// A list of the prior box record (min sizes, max sizes, aspect ratios): its first value unless it is 0, then its
// second unless that is 0 too.
std::vector<F32> priorbox_list(const F32 values[2]);

// The priors of one cell: (aspect ratios, doubled by flip, + 1) x min sizes + max sizes.
U64 priorbox_priors_per_cell(const PriorBoxParamSpec &p);

// The prior boxes of every cell of the feature map (input 0) for the image (input 1): 4P corners, clipped to
// [0, 1] when asked, then the four variances of every prior. Returns the clipping's status when clipping.
Status priorbox_cpu(
    std::vector<TensorDesc> inputDesc, PriorBoxParamSpec p, TensorDesc outputDesc, void *output, Arch arch);

// The most samples one RoIAlign bin takes (a grid of 4096 x 4096): a larger sampling ratio is refused when the
// network is prepared, a larger adaptive grid when the regions are read.
const U64 kRoIAlignMaxSamplesPerBin = 1ull << 24;

// Pools output_h x output_w bins of bilinear samples out of the feature map (input 0) for every region (input 1,
// four corners a row), from the image each region's batch index (input 2, when given) names, else image 0.
Status roialign_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, RoIAlignParamSpec p,
    TensorDesc outputDesc, void *output);

// {num_heads, n, n} (outermost first) of the node features' type, n = dims[1] of the node features.
Status gat_infer_output_size_cpu(TensorDesc inputDesc, GATParamSpec p, TensorDesc *outputDesc);

// 4 x the edge tensor's bytes + n x num_heads elements of its type; a count that does not fit 32 bits ends the
// process.
Status gat_infer_forward_tmp_bytes_cpu(TensorDesc nodeFeatureDesc, TensorDesc edgeDesc, GATParamSpec p, U32 *bytes);

// Graph attention: for every edge e and head h the activated score of node_features0[nodes0[e]] +
// node_features1[nodes1[e]] + edge_feature[e], normalised by a softmax over the edges that end in the same node and
// written at (h, nodes1[e], nodes0[e]) of the dense output; every other element 0. Node numbers outside the graph
// end the process.
Status gat_cpu(TensorDesc nodeFeatureDesc, TensorDesc nodeDesc, TensorDesc edgeDesc, void *nodeFeatures0, void *nodes0,
    void *nodeFeatures1, void *nodes1, void *edgeFeature, GATParamSpec p, void *tmp, TensorDesc outputDesc,
    void *output, Arch arch);

#endif
