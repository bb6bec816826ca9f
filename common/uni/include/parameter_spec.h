// Per-operator parameter records. Each record is read raw (little-endian, byte for byte) from the model file and
// passed by value. Which member of ParameterSpec an operator kind stores is listed in operator_table.h; the
// member's size is the number of record bytes in the file (param_spec_bytes in model_spec.h), so the record sizes
// are part of the file format and are asserted below.
//
// Where layers name one field differently, the alternative names are members of an anonymous union, so every
// name refers to the same bytes. Flags stored in one byte are U8 (a file may hold any byte value there).
#ifndef QIV_COMMON_UNI_PARAMETER_SPEC_H
#define QIV_COMMON_UNI_PARAMETER_SPEC_H

#include "data_type.h"
#include "operator_type.h"
#include "tensor_desc.h"

// Activation kinds, shared by the activation operator, every fused activation and the activation kernels.
typedef enum ActivationMode : U32 {
    AM_None = 0,
    AM_Relu = 1,
    AM_Relu6 = 2,
    AM_HSwish = 3,
    AM_HSigmoid = 4,
    AM_Sigmoid = 5,
    AM_TanH = 6,
    AM_Gelu = 7,
    AM_Mish = 8,
    AM_Greater = 9,
    AM_SoftPlus = 10,
    AM_Exp = 11,
    AM_Abs = 12,
    AM_Sign = 13,
    AM_HSwishNoDiv = 14,
    AM_Log = 15,
    AM_Not = 16,
    AM_Neg = 17,
    AM_Swish = 18,
} ActivationMode;

// mode, then four parameters: value[0] the ReLU slope and the Swish input scale, value[1] the Swish offset.
typedef struct ActivationParamSpec {
    ActivationMode mode;
    F32 value[4];
} ActivationParamSpec;

// OT_Conv, OT_Deconvolution: 24 words.
typedef struct ConvolutionParamSpec {
    union {
        U32 output_channels;
        U32 num_outputs;
    };
    U32 kernel_t;
    U32 kernel_h;
    U32 kernel_w;
    U32 stride_t;
    U32 stride_h;
    U32 stride_w;
    U32 pad_before;
    U32 pad_after;
    U32 pad_top;
    U32 pad_bottom;
    U32 pad_left;
    U32 pad_right;
    U32 group;
    U32 dilation_t;
    U32 dilation_h;
    U32 dilation_w;
    U32 word17;
    U32 convolution_type;
    ActivationMode dw_activation_mode;
    ActivationMode pw_activation_mode;
    // Words 21 and 22: the two activation words of the element-wise record of a trailing residual sum (its
    // activation_word1 and activation_word2), copied there unread.
    U32 residual_activation_word1;
    U32 residual_activation_word2;
    U32 output_size_rule;  // word 23: deconvolution output size rule (2: input extent times stride)
} ConvolutionParamSpec;

// OT_FC.
typedef struct FullyConnectedParamSpec {
    U32 num_outputs;
    U32 num_slices;
    U32 slice_point[32];
} FullyConnectedParamSpec;

// OT_RNN.
typedef struct RNNParamSpec {
    U32 mode;  // 1 LSTM, 2 GRU, 3 GRU with the reset gate after the recurrent product
    U32 numOutput;
    union {
        I32 steps;
        I32 stepCount;
    };
    union {
        I32 numCellUnits;
        I32 numProjection;
        I32 numCell;
    };
    union {
        F32 zoneoutCell;
        F32 cellZoneout;
    };
    union {
        F32 zoneoutOutput;
        F32 outputZoneout;
    };
    union {
        U8 biDirection;
        U8 bidirectional;
    };
    U8 pad_rnn[3];
    union {
        F32 forgetBias;
        F32 forgetGateBias;
    };
    union {
        ActivationMode activationMode;
        ActivationMode cellActivation;
    };
} RNNParamSpec;

// The filters of a recurrent layer: per direction the gate filter, and the projection filter when numProjection > 0.
inline U32 rnn_filter_count(const RNNParamSpec &p)
{
    return (p.biDirection ? 2u : 1u) * (p.numProjection > 0 ? 2u : 1u);
}

// The biases of a recurrent layer: per direction the gate bias, and the candidate's second bias (mode 3) or the
// projection's bias (numProjection > 0).
inline U32 rnn_bias_count(const RNNParamSpec &p)
{
    return (p.biDirection ? 2u : 1u) * ((p.mode == 3 || p.numProjection > 0) ? 2u : 1u);
}

// OT_Relu: the slope for negative inputs (the activation's value 0).
typedef struct ReLUParamSpec {
    F32 neg_slope;
} ReLUParamSpec;

// OT_Swish: the activation's values 0 and 1 (input scale, offset).
typedef struct SwishParamSpec {
    F32 values[2];
} SwishParamSpec;

// OT_MatMul.
typedef struct MatMulParamSpec {
    U8 transpose_a;
    U8 transpose_b;
} MatMulParamSpec;

// OT_Resize.
typedef struct ResizeParamSpec {
    U32 sizes[2];
    F32 scales[4];
    U32 num_sizes;
    U32 num_scales;
    U32 mode;        // ResizeMode: 0 bilinear, 1 nearest
    U32 trans_mode;  // CoordinateTransMode
    U32 round_mode;  // RoundMode
} ResizeParamSpec;

// OT_Pooling.
typedef struct PoolingParamSpec {
    U32 kernel_t;
    U32 kernel_h;
    U32 kernel_w;
    U32 stride_t;
    U32 stride_h;
    U32 stride_w;
    U32 pad_before;
    U32 pad_after;
    U32 pad_top;
    U32 pad_bottom;
    U32 pad_left;
    U32 pad_right;
    U32 round_mode;
    U32 mode;  // 0 max, 1 mean
} PoolingParamSpec;

// OT_Scale.
typedef struct ScaleParamSpec {
    I32 axis;
    I32 num_concat;  // not read by the compute layers
} ScaleParamSpec;

// OT_BatchNorm.
typedef struct BatchNormParamSpec {
    I32 axis;
    F32 eps;
    F32 gama;
    F32 momentum;
} BatchNormParamSpec;

// The reduction_mode of a reduction record.
typedef enum ReductionMode : I32 {
    REDUCTION_SUM = 0,
    REDUCTION_MEAN = 1,
    REDUCTION_STD_DEVIATION = 2,
    REDUCTION_SQUARE = 3,
    REDUCTION_MAX = 4,
    REDUCTION_L2 = 6,
} ReductionMode;

// OT_Reduction.
typedef struct ReductionParamSpec {
    I32 axes[8];
    union {
        I32 num_axes;
        I32 axes_num;
    };
    I32 reduction_mode;
    F32 coeff;
    U8 keep_dim;
    U8 pad_reduction[3];
} ReductionParamSpec;

// OT_ArgMax.
typedef struct ArgMaxParamSpec {
    I32 axis;
} ArgMaxParamSpec;

// OT_Softmax, OT_LogSoftmax.
typedef struct SoftmaxParamSpec {
    I32 axis;
} SoftmaxParamSpec;

// OT_Clip.
typedef struct ClipParamSpec {
    F32 min;
    F32 max;
} ClipParamSpec;

// OT_PRelu has no model record; set from the weight record.
typedef struct PReLUParamSpec {
    union {
        U8 shared_slope;
        U8 sharedSlope;
        U8 propagate_down;
    };
} PReLUParamSpec;

// OT_Power.
typedef struct PowerParamSpec {
    F32 scale;
    F32 shift;
    F32 power;
} PowerParamSpec;

// OT_Copy.
typedef struct CopyParamSpec {
    union {
        I32 src_batch_step;
        I32 src_batch_stride;
    };
    union {
        I32 src_block_step;
        I32 src_index_stride;
    };
    I32 src_offset;
    union {
        I32 dst_batch_step;
        I32 dst_batch_stride;
    };
    union {
        I32 dst_block_step;
        I32 dst_index_stride;
    };
    I32 dst_offset;
    I32 length;
} CopyParamSpec;

// OT_Repeat.
typedef struct RepeatParamSpec {
    I32 loops;
    I32 axis;
} RepeatParamSpec;

// OT_Attention.
typedef struct AttentionParamSpec {
    U32 num_heads;
    U32 from_sequence_length;
    U32 to_sequence_length;
} AttentionParamSpec;

// OT_AttentionMask.
typedef struct AttentionMaskParamSpec {
    union {
        I32 attentionLength;
        I32 attention_length;
    };
    union {
        F32 mask;
        F32 maskValue;
    };
    union {
        U8 sameLength;
        U8 same_length;
    };
    U8 pad_attention_mask[3];
} AttentionMaskParamSpec;

// OT_OneHot.
typedef struct OneHotParamSpec {
    I32 axis;
    I32 depth;
    union {
        F32 values[2];  // [0] off value, [1] on value
        struct {
            F32 offValue;
            F32 onValue;
        };
    };
} OneHotParamSpec;

// OT_Gather.
typedef struct GatherParamSpec {
    TensorDesc data_desc;
    TensorDesc index_desc;
    I32 axis;
    U8 index_scalar;
    U8 element_level;
    U8 pad_gather[2];
    I32 batch_dims;
} GatherParamSpec;

// OT_Embedding (also built by the TDNN, splice and gather layers).
typedef struct EmbedParamSpec {
    U32 input_dim;
    U32 num_output;
    U8 bias_term;
    U8 transpose;
    U8 pad_embed[2];
    I32 axis;
} EmbedParamSpec;

// OT_Pad.
typedef struct PadParamSpec {
    U32 before;
    U32 after;
    U32 front;
    U32 back;
    U32 top;
    U32 bottom;
    U32 left;
    U32 right;
    F32 constant_value;
    U32 pad_mode;  // 0 constant, 1 reflect, 2 edge, 3 symmetric
} PadParamSpec;

// The fill of the padding record's `pad_mode`: the constant value, a mirror without the border element, the border
// element repeated, a mirror with the border element.
typedef enum PadMode : U32 { PAD_CONSTANT = 0, PAD_REFLECT = 1, PAD_EDGE = 2, PAD_SYMMETRIC = 3 } PadMode;

// OT_Eltwise.
typedef struct EltwiseParamSpec {
    U32 mode;  // EltwiseMode
    U32 sum_coeff_size;
    F32 sum_coeff_values[8];
    union {
        ActivationMode fused_activation;
        ActivationMode fusedActivation;
        ActivationMode activation_type;
    };
    U32 activation_word1;  // bytes 44 to 51: not read
    U32 activation_word2;
} EltwiseParamSpec;

// OT_Concat.
typedef struct ConcatParamSpec {
    I32 axis;
    I32 word1;
} ConcatParamSpec;

// OT_Slice.
typedef struct SliceParamSpec {
    I32 slice_points[8];
    U32 slice_size;
    I32 axis;
} SliceParamSpec;

// OT_TfSlice.
typedef struct TfSliceParamSpec {
    I32 begin[8];
    I32 end[8];
    I32 strides[8];
    I32 axes[8];
    U8 begin_mask[8];
    U8 end_mask[8];
    U8 ellipsis_mask[8];
    U8 new_axis_mask[8];
    U8 shrink_axis_mask[8];
    U32 num_dims;
} TfSliceParamSpec;

// A begin_mask or end_mask entry of the strided slice whose value an extra input gives at run time.
constexpr U8 ATTRIBUTE_DYNAMIC = 2;

// OT_Cast.
typedef struct CastParamSpec {
    union {
        DataType targetDt;
        DataType target_type;
    };
} CastParamSpec;

// OT_Transpose.
typedef struct TransposeParamSpec {
    union {
        U32 trans[8];
        U32 trans_dims[8];
    };
    union {
        U32 num_trans;
        U32 trans_size;
    };
} TransposeParamSpec;

// OT_Reshape.
typedef struct ReshapeParamSpec {
    union {
        I32 shape[8];
        I32 shape_dims[8];
    };
    union {
        I32 num_shape;
        I32 shape_size;
    };
    I32 axis;
    I32 num_axes;
} ReshapeParamSpec;

// OT_Squeeze.
typedef struct SqueezeParamSpec {
    I32 axes[8];
    I32 num_axes;
} SqueezeParamSpec;

// OT_Unsqueeze (the same layout as squeeze).
typedef struct UnsqueezeParamSpec {
    I32 axes[8];
    I32 num_axes;
} UnsqueezeParamSpec;

// OT_Space2Depth.
typedef struct Space2DepthParamSpec {
    U32 blockSize;
} Space2DepthParamSpec;

// OT_Depth2Space.
typedef struct Depth2SpaceParamSpec {
    U32 blockSize;
    U32 mode_word;  // bytes 4 to 11: not read
    U32 word2;
} Depth2SpaceParamSpec;

// OT_ChannelResize.
typedef struct ChannelResizeParamSpec {
    U8 reserved[128];
    I32 group;
    I32 channel_before;
    I32 channel_after;
} ChannelResizeParamSpec;

// OT_Check.
typedef struct CheckParamSpec {
    union {
        I32 mode;
        I32 check_mode;
    };
} CheckParamSpec;

// OT_RelativePositionEmbedding.
typedef struct RelativePositionEmbedParamSpec {
    U32 input_dim;
    U32 num_output;
    U8 transpose;
    U8 pad_rpe[3];
    I32 axis;
} RelativePositionEmbedParamSpec;

// OT_RelativeShift.
typedef struct RelativeShiftParamSpec {
    I32 axis;
    U32 shift_length;
} RelativeShiftParamSpec;

// OT_PriorBox.
typedef struct PriorBoxParamSpec {
    F32 min_sizes[2];
    F32 max_sizes[2];
    F32 aspect_ratios[2];
    U32 flip;
    union {
        U32 clip;
        U32 clip_box;
        U32 clip_boxes;
    };
    F32 variances[4];
    U32 image_h;
    U32 image_w;
    F32 step_h;
    F32 step_w;
    F32 offset;
} PriorBoxParamSpec;

// OT_DetectionOutput.
typedef struct DetectionOutputParamSpec {
    U32 num_class;
    F32 nms_threshold;
    U32 nms_top_k;
    U32 keep_top_k;
    F32 confidence_threshold;
} DetectionOutputParamSpec;

// OT_Yolov3DetectionOutput.
typedef struct Yolov3DetectionOutputParamSpec {
    U32 num_class;
    U32 num_box;
    F32 confidence_threshold;
    F32 nms_threshold;
    F32 anchors[18];
    U32 strides[3];
    I32 mask_group_num;
    U32 mask[9];
} Yolov3DetectionOutputParamSpec;

// OT_Tile.
typedef struct TileParamSpec {
    I32 repeats[8];
    I32 dimsSize;
    I32 axis;
} TileParamSpec;

// OT_Splice.
typedef struct SpliceParamSpec {
    I32 context[8];
    I32 num_context;
    I32 first_frame;
    I32 last_frame;
} SpliceParamSpec;

// OT_Tdnn.
typedef struct TdnnParamSpec {
    I32 context[8];
    U32 num_context;
    U32 num_outputs;
    ActivationMode activation_type;
    U32 word11;  // bytes 44 to 51: not read
    U32 word12;
} TdnnParamSpec;

// OT_TopK.
typedef struct TopKParamSpec {
    I32 axis;
    I32 largest;
    I32 sorted;
    I32 k;
} TopKParamSpec;

// OT_Expand.
typedef struct ExpandParamSpec {
    I32 shape_dims[8];
    I32 shape_size;
} ExpandParamSpec;

// OT_InstanceNorm.
typedef struct InstanceNormParamSpec {
    I32 word0;  // not read
    I32 axis;
    I32 axis_dim;
} InstanceNormParamSpec;

// OT_Scatter.
typedef struct ScatterParamSpec {
    TensorDesc data_desc;
    TensorDesc index_desc;
    TensorDesc update_desc;
    I32 axis;
} ScatterParamSpec;

// OT_Equal.
typedef struct EqualParamSpec {
    union {
        U8 invert;
        U8 negate;
    };
} EqualParamSpec;

// OT_RoIAlign.
typedef struct RoIAlignParamSpec {
    U32 mode;
    U32 trans_mode;
    U32 output_h;
    U32 output_w;
    U32 sampling_ratio;
    F32 spatial_scale;
} RoIAlignParamSpec;

// OT_GAT.
typedef struct GATParamSpec {
    U32 num_heads;
    union {
        ActivationParamSpec activationDesc;
        ActivationParamSpec edge_activation;
    };
} GATParamSpec;

// OT_ExtractPooling.
typedef struct ExtractPoolingParamSpec {
    union {
        I32 include_variance;
        I32 output_stddev;
    };
    union {
        I32 num_log_count;
        I32 log_count_dim;
    };
    F32 variance_floor;
    I32 num_windows;
    F32 counts[8];
    I32 forward_indexes[16];
} ExtractPoolingParamSpec;

// OT_CumSum.
typedef struct CumSumParamSpec {
    I32 axis;
    I32 reverse;
    I32 exclusive;
} CumSumParamSpec;

// Records that are stored in model files but whose fields no operator reads: 32-bit words.
// OT_BilateralSliceApply.
typedef struct BilateralSliceApplyParamSpec {
    U32 words[3];
} BilateralSliceApplyParamSpec;

// OT_Where.
typedef struct WhereParamSpec {
    U32 words[18];
} WhereParamSpec;

// OT_GenerateProposals.
typedef struct GenerateProposalsParamSpec {
    U32 words[10];
} GenerateProposalsParamSpec;

// OT_QuantizeLinear (kept by the operator, not read).
typedef struct QuantizeLinearParamSpec {
    U32 words[2];
} QuantizeLinearParamSpec;

// OT_MultiHeadAttention.
typedef struct MultiHeadAttentionParamSpec {
    U32 words[279];
} MultiHeadAttentionParamSpec;

// The `none` member of ParameterSpec: the kinds whose model record has no bytes (its size counts as 0).
typedef struct NoParamSpec {
    U8 unused;
} NoParamSpec;

// Largest parameter record of the file format.
#define QIV_MAX_PARAM_SPEC_BYTES sizeof(MultiHeadAttentionParamSpec)

// The union of all records: an operator's `param`.
typedef union ParameterSpec {
    ConvolutionParamSpec conv_spec;
    FullyConnectedParamSpec fc_spec;
    RNNParamSpec rnn_spec;
    MatMulParamSpec matmul_spec;
    ResizeParamSpec resize_spec;
    PoolingParamSpec pooling_spec;
    ScaleParamSpec scale_spec;
    BatchNormParamSpec bn_spec;
    ReductionParamSpec reduction_spec;
    ArgMaxParamSpec argmax_spec;
    SoftmaxParamSpec softmax_spec;
    ClipParamSpec clip_spec;
    PReLUParamSpec prelu_spec;
    PowerParamSpec power_spec;
    CopyParamSpec copy_spec;
    RepeatParamSpec repeat_spec;
    AttentionParamSpec attention_spec;
    AttentionMaskParamSpec attention_mask_spec;
    OneHotParamSpec onehot_spec;
    GatherParamSpec gather_spec;
    EmbedParamSpec embed_spec;
    PadParamSpec pad_spec;
    EltwiseParamSpec eltwise_spec;
    ConcatParamSpec concat_spec;
    SliceParamSpec slice_spec;
    TfSliceParamSpec tfslice_spec;
    CastParamSpec cast_spec;
    TransposeParamSpec transpose_spec;
    ReshapeParamSpec reshape_spec;
    SqueezeParamSpec squeeze_spec;
    UnsqueezeParamSpec unsqueeze_spec;
    Space2DepthParamSpec space2depth_spec;
    Depth2SpaceParamSpec depth2space_spec;
    ChannelResizeParamSpec channel_resize_spec;
    TensorDesc preallocated_memory_spec;  // OT_PreAllocatedMemory: a TensorDesc in its file form
    TensorDesc shared_weight_spec;        // OT_SharedWeight: likewise
    CheckParamSpec check_spec;
    RelativePositionEmbedParamSpec relative_position_embed_spec;
    RelativeShiftParamSpec relative_shift_spec;
    PriorBoxParamSpec prior_box_spec;
    DetectionOutputParamSpec detection_output_spec;
    Yolov3DetectionOutputParamSpec yolov3_detection_output_spec;
    TileParamSpec tile_spec;
    SpliceParamSpec splice_spec;
    TdnnParamSpec tdnn_spec;
    TopKParamSpec topk_spec;
    ExpandParamSpec expand_spec;
    InstanceNormParamSpec in_spec;
    ScatterParamSpec scatter_spec;
    EqualParamSpec equal_spec;
    RoIAlignParamSpec roialign_spec;
    GATParamSpec gat_spec;
    ExtractPoolingParamSpec extract_pooling_spec;
    CumSumParamSpec cumsum_spec;
    ReLUParamSpec relu_spec;
    SwishParamSpec swish_spec;
    BilateralSliceApplyParamSpec bilateral_slice_apply_spec;
    WhereParamSpec where_spec;
    GenerateProposalsParamSpec generate_proposals_spec;
    QuantizeLinearParamSpec quantize_linear_spec;
    MultiHeadAttentionParamSpec multihead_attention_spec;
    NoParamSpec none;
    U32 words[QIV_MAX_PARAM_SPEC_BYTES / 4];  // record word k is the 32-bit value at byte offset 4k
    U8 bytes[QIV_MAX_PARAM_SPEC_BYTES];
} ParameterSpec;

// Record sizes as stored in the model file.
static_assert(sizeof(ActivationParamSpec) == 20, "ActivationParamSpec");
static_assert(sizeof(ConvolutionParamSpec) == 96, "OT_Conv / OT_Deconvolution");
static_assert(offsetof(ConvolutionParamSpec, residual_activation_word1) == 84 &&
        offsetof(ConvolutionParamSpec, residual_activation_word2) == 88,
    "OT_Conv: the residual sum's activation words are words 21 and 22");
static_assert(sizeof(FullyConnectedParamSpec) == 136, "OT_FC");
static_assert(sizeof(RNNParamSpec) == 36, "OT_RNN");
static_assert(sizeof(MatMulParamSpec) == 2, "OT_MatMul");
static_assert(sizeof(ResizeParamSpec) == 44, "OT_Resize");
static_assert(sizeof(PoolingParamSpec) == 56, "OT_Pooling");
static_assert(sizeof(ScaleParamSpec) == 8, "OT_Scale");
static_assert(sizeof(BatchNormParamSpec) == 16, "OT_BatchNorm");
static_assert(sizeof(ReductionParamSpec) == 48, "OT_Reduction");
static_assert(sizeof(ArgMaxParamSpec) == 4, "OT_ArgMax");
static_assert(sizeof(SoftmaxParamSpec) == 4, "OT_Softmax / OT_LogSoftmax");
static_assert(sizeof(ClipParamSpec) == 8, "OT_Clip");
static_assert(sizeof(PowerParamSpec) == 12, "OT_Power");
static_assert(sizeof(CopyParamSpec) == 28, "OT_Copy");
static_assert(sizeof(RepeatParamSpec) == 8, "OT_Repeat");
static_assert(sizeof(AttentionParamSpec) == 12, "OT_Attention");
static_assert(sizeof(AttentionMaskParamSpec) == 12, "OT_AttentionMask");
static_assert(sizeof(OneHotParamSpec) == 16, "OT_OneHot");
static_assert(sizeof(GatherParamSpec) == 84, "OT_Gather");
static_assert(sizeof(EmbedParamSpec) == 16, "OT_Embedding");
static_assert(sizeof(PadParamSpec) == 40, "OT_Pad");
static_assert(sizeof(EltwiseParamSpec) == 52, "OT_Eltwise");
static_assert(sizeof(ConcatParamSpec) == 8, "OT_Concat");
static_assert(sizeof(SliceParamSpec) == 40, "OT_Slice");
static_assert(sizeof(TfSliceParamSpec) == 172, "OT_TfSlice");
static_assert(sizeof(CastParamSpec) == 4, "OT_Cast");
static_assert(sizeof(TransposeParamSpec) == 36, "OT_Transpose");
static_assert(sizeof(ReshapeParamSpec) == 44, "OT_Reshape");
static_assert(sizeof(SqueezeParamSpec) == 36, "OT_Squeeze");
static_assert(sizeof(UnsqueezeParamSpec) == 36, "OT_Unsqueeze");
static_assert(sizeof(Space2DepthParamSpec) == 4, "OT_Space2Depth");
static_assert(sizeof(Depth2SpaceParamSpec) == 12, "OT_Depth2Space");
static_assert(sizeof(ChannelResizeParamSpec) == 140, "OT_ChannelResize");
static_assert(sizeof(CheckParamSpec) == 4, "OT_Check");
static_assert(sizeof(RelativePositionEmbedParamSpec) == 16, "OT_RelativePositionEmbedding");
static_assert(sizeof(RelativeShiftParamSpec) == 8, "OT_RelativeShift");
static_assert(sizeof(PriorBoxParamSpec) == 68, "OT_PriorBox");
static_assert(sizeof(DetectionOutputParamSpec) == 20, "OT_DetectionOutput");
static_assert(sizeof(Yolov3DetectionOutputParamSpec) == 140, "OT_Yolov3DetectionOutput");
static_assert(sizeof(TileParamSpec) == 40, "OT_Tile");
static_assert(sizeof(SpliceParamSpec) == 44, "OT_Splice");
static_assert(sizeof(TdnnParamSpec) == 52, "OT_Tdnn");
static_assert(sizeof(TopKParamSpec) == 16, "OT_TopK");
static_assert(sizeof(ExpandParamSpec) == 36, "OT_Expand");
static_assert(sizeof(InstanceNormParamSpec) == 12, "OT_InstanceNorm");
static_assert(sizeof(ScatterParamSpec) == 112, "OT_Scatter");
static_assert(sizeof(EqualParamSpec) == 1, "OT_Equal");
static_assert(sizeof(RoIAlignParamSpec) == 24, "OT_RoIAlign");
static_assert(sizeof(GATParamSpec) == 24, "OT_GAT");
static_assert(sizeof(ExtractPoolingParamSpec) == 112, "OT_ExtractPooling");
static_assert(sizeof(CumSumParamSpec) == 12, "OT_CumSum");
static_assert(sizeof(ReLUParamSpec) == 4, "OT_Relu");
static_assert(sizeof(SwishParamSpec) == 8, "OT_Swish");
static_assert(sizeof(BilateralSliceApplyParamSpec) == 12, "OT_BilateralSliceApply");
static_assert(sizeof(WhereParamSpec) == 72, "OT_Where");
static_assert(sizeof(GenerateProposalsParamSpec) == 40, "OT_GenerateProposals");
static_assert(sizeof(QuantizeLinearParamSpec) == 8, "OT_QuantizeLinear");
static_assert(sizeof(MultiHeadAttentionParamSpec) == 1116, "OT_MultiHeadAttention");
static_assert(sizeof(ParameterSpec) == QIV_MAX_PARAM_SPEC_BYTES, "ParameterSpec holds the largest record");

// The ActivationMode of an activation layer kind (operator_table.h); AM_None for every other kind.
ActivationMode operator_activation_mode(OperatorType type);

// The activation layer kind that runs `mode`; false (and *type untouched) for AM_None and for a mode that no kind
// runs.
bool activation_operator_type(ActivationMode mode, OperatorType *type);

// ---- element-wise and comparison modes (word 0 of EltwiseParamSpec, of CheckParamSpec) ----

typedef enum EltwiseMode : U32 {
    ELTWISE_SUM = 0,
    ELTWISE_MAX = 1,
    ELTWISE_MIN = 2,
    ELTWISE_PROD = 3,
    ELTWISE_SUB = 4,
    ELTWISE_DIV = 5,
    ELTWISE_AND = 8,
    ELTWISE_OR = 9,
    ELTWISE_XOR = 10,
} EltwiseMode;

typedef enum CheckMode : I32 {
    CHECK_EQUAL = 0,
    CHECK_GREATER_EQUAL = 1,
    CHECK_GREATER = 2,
    CHECK_LESS = 3,
    CHECK_LESS_EQUAL = 4,
    CHECK_NOT_EQUAL = 5,
} CheckMode;

#endif
