// The operator kinds, one row each: the one place that lists them. The enumeration `OperatorType`
// (operator_type.h), its name table `OperatorTypeName` (name_tables.cpp), the stored size of each kind's parameter
// record (param_spec_bytes, model_spec.cpp) and the activation mode of the activation layer kinds
// (operator_activation_mode, operator_table.cpp) are all made from this list.
//
//   X(kind, value, record, activation)
//
// kind        the enumerator without its "OT_" prefix; the name table holds "OT_" followed by it
// value       the number that model files store for the kind. Rows stand in value order and a row's value is its
//             position (asserted in operator_type.h): a new kind is appended, no row ever moves
// record      the `ParameterSpec` member (parameter_spec.h) that holds the kind's parameter record as stored in a
//             model file; its sizeof is the number of record bytes in the file. `none`: the file stores no
//             record bytes for the kind
// activation  the `ActivationMode` that an activation layer kind runs; AM_None for every other kind
//
// Adding a kind: append a row (and, when it stores a record, a record type with its size assertion and a member
// of ParameterSpec in parameter_spec.h).
#ifndef QIV_COMMON_UNI_OPERATOR_TABLE_H
#define QIV_COMMON_UNI_OPERATOR_TABLE_H

// clang-format off
#define QIV_OPERATOR_TABLE(X)                                                      \
    X(None,                       0, none,                         AM_None)        \
    X(Input,                      1, none,                         AM_None)        \
    X(Conv,                       2, conv_spec,                    AM_None)        \
    X(Deconvolution,              3, conv_spec,                    AM_None)        \
    X(FC,                         4, fc_spec,                      AM_None)        \
    X(RNN,                        5, rnn_spec,                     AM_None)        \
    X(MatMul,                     6, matmul_spec,                  AM_None)        \
    X(Resize,                     7, resize_spec,                  AM_None)        \
    X(BilateralSliceApply,        8, bilateral_slice_apply_spec,   AM_None)        \
    X(Pooling,                    9, pooling_spec,                 AM_None)        \
    X(Scale,                     10, scale_spec,                   AM_None)        \
    X(PRelu,                     11, none,                         AM_None)        \
    X(BatchNorm,                 12, bn_spec,                      AM_None)        \
    X(LayerNorm,                 13, none,                         AM_None)        \
    X(L2Normalization,           14, none,                         AM_None)        \
    X(Reduction,                 15, reduction_spec,               AM_None)        \
    X(ArgMax,                    16, argmax_spec,                  AM_None)        \
    X(Softmax,                   17, softmax_spec,                 AM_None)        \
    X(SoftmaxWithLoss,           18, none,                         AM_None)        \
    X(LogSoftmax,                19, softmax_spec,                 AM_None)        \
    X(Clip,                      20, clip_spec,                    AM_None)        \
    X(Power,                     21, power_spec,                   AM_None)        \
    X(Sigmoid,                   22, none,                         AM_Sigmoid)     \
    X(Relu,                      23, relu_spec,                    AM_Relu)        \
    X(Relu6,                     24, none,                         AM_Relu6)       \
    X(HSwish,                    25, none,                         AM_HSwish)      \
    X(HSigmoid,                  26, none,                         AM_HSigmoid)    \
    X(Gelu,                      27, none,                         AM_Gelu)        \
    X(TanH,                      28, none,                         AM_TanH)        \
    X(Mish,                      29, none,                         AM_Mish)        \
    X(Erf,                       30, none,                         AM_None)        \
    X(Gather,                    31, gather_spec,                  AM_None)        \
    X(Embedding,                 32, embed_spec,                   AM_None)        \
    X(Pad,                       33, pad_spec,                     AM_None)        \
    X(Eltwise,                   34, eltwise_spec,                 AM_None)        \
    X(Concat,                    35, concat_spec,                  AM_None)        \
    X(Slice,                     36, slice_spec,                   AM_None)        \
    X(TfSlice,                   37, tfslice_spec,                 AM_None)        \
    X(Cast,                      38, cast_spec,                    AM_None)        \
    X(Shape,                     39, none,                         AM_None)        \
    X(ConstantOfShape,           40, none,                         AM_None)        \
    X(Transpose,                 41, transpose_spec,               AM_None)        \
    X(Reshape,                   42, reshape_spec,                 AM_None)        \
    X(Squeeze,                   43, squeeze_spec,                 AM_None)        \
    X(Unsqueeze,                 44, unsqueeze_spec,               AM_None)        \
    X(Space2Depth,               45, space2depth_spec,             AM_None)        \
    X(Depth2Space,               46, depth2space_spec,             AM_None)        \
    X(Constant,                  47, none,                         AM_None)        \
    X(ChannelResize,             48, channel_resize_spec,          AM_None)        \
    X(PreAllocatedMemory,        49, preallocated_memory_spec,     AM_None)        \
    X(SharedWeight,              50, shared_weight_spec,           AM_None)        \
    X(Copy,                      51, copy_spec,                    AM_None)        \
    X(Check,                     52, check_spec,                   AM_None)        \
    X(Repeat,                    53, repeat_spec,                  AM_None)        \
    X(Jump,                      54, none,                         AM_None)        \
    X(Attention,                 55, attention_spec,               AM_None)        \
    X(AttentionMask,             56, attention_mask_spec,          AM_None)        \
    X(RelativePositionEmbedding, 57, relative_position_embed_spec, AM_None)        \
    X(RelativeShift,             58, relative_shift_spec,          AM_None)        \
    X(PriorBox,                  59, prior_box_spec,               AM_None)        \
    X(DetectionOutput,           60, detection_output_spec,        AM_None)        \
    X(Yolov3DetectionOutput,     61, yolov3_detection_output_spec, AM_None)        \
    X(MultiHeadAttention,        62, multihead_attention_spec,     AM_None)        \
    X(SqDiff,                    63, none,                         AM_None)        \
    X(Tile,                      64, tile_spec,                    AM_None)        \
    X(Splice,                    65, splice_spec,                  AM_None)        \
    X(Neg,                       66, none,                         AM_Neg)         \
    X(Greater,                   67, none,                         AM_Greater)     \
    X(Where,                     68, where_spec,                   AM_None)        \
    X(SoftPlus,                  69, none,                         AM_SoftPlus)    \
    X(Exp,                       70, none,                         AM_Exp)         \
    X(Split,                     71, none,                         AM_None)        \
    X(Tdnn,                      72, tdnn_spec,                    AM_None)        \
    X(Dropout,                   73, none,                         AM_None)        \
    X(TopK,                      74, topk_spec,                    AM_None)        \
    X(SpaceToBatchNd,            75, none,                         AM_None)        \
    X(BatchToSpaceNd,            76, none,                         AM_None)        \
    X(Abs,                       77, none,                         AM_Abs)         \
    X(Equal,                     78, equal_spec,                   AM_None)        \
    X(Sign,                      79, none,                         AM_Sign)        \
    X(HSwishNoDiv,               80, none,                         AM_HSwishNoDiv) \
    X(InstanceNorm,              81, in_spec,                      AM_None)        \
    X(Expand,                    82, expand_spec,                  AM_None)        \
    X(Scatter,                   83, scatter_spec,                 AM_None)        \
    X(Select,                    84, none,                         AM_None)        \
    X(Not,                       85, none,                         AM_Not)         \
    X(Reciprocal,                86, none,                         AM_None)        \
    X(Log,                       87, none,                         AM_Log)         \
    X(GenerateProposals,         88, generate_proposals_spec,      AM_None)        \
    X(RoIAlign,                  89, roialign_spec,                AM_None)        \
    X(GAT,                       90, gat_spec,                     AM_None)        \
    X(ExtractPooling,            91, extract_pooling_spec,         AM_None)        \
    X(QuantizeLinear,            92, quantize_linear_spec,         AM_None)        \
    X(CumSum,                    93, cumsum_spec,                  AM_None)        \
    X(OneHot,                    94, onehot_spec,                  AM_None)        \
    X(Swish,                     95, swish_spec,                   AM_Swish)       \
    X(AdativeInstanceNorm,       96, none,                         AM_None)
// clang-format on

#endif
