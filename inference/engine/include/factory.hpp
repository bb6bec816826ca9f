// The operator factory: one creation operation per layer kind, and create_operator, which picks the operation
// for an operator record of the model file and hands it the data type and the parts of the record it takes.
#ifndef QIV_ENGINE_FACTORY_HPP
#define QIV_ENGINE_FACTORY_HPP

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model_spec.h"
#include "operator.hpp"

#include <cstring>

class Factory {
public:
    virtual ~Factory() = default;

    // The creation slots, one per layer class. Each one ends the process as an unsupported layer unless the
    // factory of a schedule overrides it with the operator class it builds.
    virtual std::shared_ptr<Operator> create_convolution(DataType /*dt*/, ConvolutionParamSpec /*p*/,
        ActivationParamSpec /*dwActivationParamSpec*/, ActivationParamSpec /*pwActivationParamSpec*/)
    {
        unsupported_layer(OT_Conv);
    }

    virtual std::shared_ptr<Operator> create_deconvolution(
        DataType /*dt*/, ConvolutionParamSpec /*p*/, ActivationParamSpec /*activationDesc*/)
    {
        unsupported_layer(OT_Deconvolution);
    }

    virtual std::shared_ptr<Operator> create_pooling(PoolingParamSpec /*p*/)
    {
        unsupported_layer(OT_Pooling);
    }

    virtual std::shared_ptr<Operator> create_fully_connected(
        DataType /*dt*/, FullyConnectedParamSpec /*p*/, U32 /*numInput*/)
    {
        unsupported_layer(OT_FC);
    }

    virtual std::shared_ptr<Operator> create_softmax(DataType /*dt*/, SoftmaxParamSpec /*p*/)
    {
        unsupported_layer(OT_Softmax);
    }

    virtual std::shared_ptr<Operator> create_logsoftmax(DataType /*dt*/, SoftmaxParamSpec /*p*/)
    {
        unsupported_layer(OT_LogSoftmax);
    }

    virtual std::shared_ptr<Operator> create_concat(ConcatParamSpec /*p*/)
    {
        unsupported_layer(OT_Concat);
    }

    virtual std::shared_ptr<Operator> create_activation(ActivationParamSpec activeDesc);

    virtual std::shared_ptr<Operator> create_eltwise(DataType /*dt*/, EltwiseParamSpec /*p*/)
    {
        unsupported_layer(OT_Eltwise);
    }

    virtual std::shared_ptr<Operator> create_scale(DataType /*dt*/, ScaleParamSpec /*p*/, int /*numChannels*/)
    {
        unsupported_layer(OT_Scale);
    }

    virtual std::shared_ptr<Operator> create_rnn(DataType /*dt*/, RNNParamSpec /*p*/)
    {
        unsupported_layer(OT_RNN);
    }

    virtual std::shared_ptr<Operator> create_rnncell(DataType /*dt*/, RNNParamSpec /*p*/)
    {
        unsupported_layer(OT_RNN);
    }

    virtual std::shared_ptr<Operator> create_embedding(DataType /*dt*/, EmbedParamSpec /*p*/)
    {
        unsupported_layer(OT_Embedding);
    }

    virtual std::shared_ptr<Operator> create_power(DataType /*dt*/, PowerParamSpec /*p*/)
    {
        unsupported_layer(OT_Power);
    }

    virtual std::shared_ptr<Operator> create_matmul(DataType /*dt*/, MatMulParamSpec /*p*/)
    {
        unsupported_layer(OT_MatMul);
    }

    virtual std::shared_ptr<Operator> create_layer_norm(DataType /*dt*/, U32 /*weightNum*/)
    {
        unsupported_layer(OT_LayerNorm);
    }

    virtual std::shared_ptr<Operator> create_reshape(DataType /*dt*/, ReshapeParamSpec /*p*/)
    {
        unsupported_layer(OT_Reshape);
    }

    virtual std::shared_ptr<Operator> create_resize(DataType /*paramDT*/, ResizeParamSpec /*p*/)
    {
        unsupported_layer(OT_Resize);
    }

    virtual std::shared_ptr<Operator> create_slice(DataType /*dt*/, SliceParamSpec /*p*/)
    {
        unsupported_layer(OT_Slice);
    }

    virtual std::shared_ptr<Operator> create_transpose(DataType /*dt*/, TransposeParamSpec /*p*/)
    {
        unsupported_layer(OT_Transpose);
    }

    virtual std::shared_ptr<Operator> create_attention(DataType /*dt*/, AttentionParamSpec /*p*/)
    {
        unsupported_layer(OT_Attention);
    }

    virtual std::shared_ptr<Operator> create_clip(DataType /*dt*/, ClipParamSpec /*p*/)
    {
        unsupported_layer(OT_Clip);
    }

    virtual std::shared_ptr<Operator> create_squeeze(DataType /*dt*/, SqueezeParamSpec /*p*/)
    {
        unsupported_layer(OT_Squeeze);
    }

    virtual std::shared_ptr<Operator> create_unsqueeze(DataType /*dt*/, UnsqueezeParamSpec /*p*/)
    {
        unsupported_layer(OT_Unsqueeze);
    }

    virtual std::shared_ptr<Operator> create_reduction(DataType /*dt*/, ReductionParamSpec /*p*/)
    {
        unsupported_layer(OT_Reduction);
    }

    virtual std::shared_ptr<Operator> create_argmax(DataType /*dt*/, ArgMaxParamSpec /*p*/)
    {
        unsupported_layer(OT_ArgMax);
    }

    virtual std::shared_ptr<Operator> create_copy(DataType /*dt*/, CopyParamSpec /*p*/)
    {
        unsupported_layer(OT_Copy);
    }

    virtual std::shared_ptr<Operator> create_check(DataType /*dt*/, CheckParamSpec /*p*/)
    {
        unsupported_layer(OT_Check);
    }

    virtual std::shared_ptr<Operator> create_repeat(
        DataType /*dt*/, RepeatParamSpec /*p*/, I32 /*jumpIndex*/, I32 /*currentIndex*/)
    {
        unsupported_layer(OT_Repeat);
    }

    virtual std::shared_ptr<Operator> create_bilateral_slice_apply(DataType /*dt*/, const ParameterSpec & /*p*/)
    {
        unsupported_layer(OT_BilateralSliceApply);
    }

    virtual std::shared_ptr<Operator> create_preallocated_memory(DataType /*dt*/, TensorDesc /*desc*/)
    {
        unsupported_layer(OT_PreAllocatedMemory);
    }

    virtual std::shared_ptr<Operator> create_shared_weight(DataType /*dt*/, TensorDesc /*desc*/,
        std::string /*outputTensorName*/, std::map<std::string, std::shared_ptr<Tensor>> * /*tensorMapPtr*/)
    {
        unsupported_layer(OT_SharedWeight);
    }

    virtual std::shared_ptr<Operator> create_jump(DataType /*dt*/, I32 /*jumpIndex*/, I32 /*currentIndex*/)
    {
        unsupported_layer(OT_Jump);
    }

    virtual std::shared_ptr<Operator> create_space2depth(DataType /*dt*/, Space2DepthParamSpec /*p*/)
    {
        unsupported_layer(OT_Space2Depth);
    }

    virtual std::shared_ptr<Operator> create_depth2space(DataType /*dt*/, Depth2SpaceParamSpec /*p*/)
    {
        unsupported_layer(OT_Depth2Space);
    }

    virtual std::shared_ptr<Operator> create_attention_mask(DataType /*dt*/, AttentionMaskParamSpec /*p*/)
    {
        unsupported_layer(OT_AttentionMask);
    }

    virtual std::shared_ptr<Operator> create_relative_position_embedding(
        DataType /*dt*/, RelativePositionEmbedParamSpec /*p*/)
    {
        unsupported_layer(OT_RelativePositionEmbedding);
    }

    virtual std::shared_ptr<Operator> create_relative_shift(DataType /*dt*/, RelativeShiftParamSpec /*p*/)
    {
        unsupported_layer(OT_RelativeShift);
    }

    virtual std::shared_ptr<Operator> create_padding(DataType /*dt*/, PadParamSpec /*p*/)
    {
        unsupported_layer(OT_Pad);
    }

    virtual std::shared_ptr<Operator> create_prelu(DataType /*dt*/)
    {
        unsupported_layer(OT_PRelu);
    }

    virtual std::shared_ptr<Operator> create_priorbox(DataType /*dt*/, PriorBoxParamSpec /*p*/)
    {
        unsupported_layer(OT_PriorBox);
    }

    virtual std::shared_ptr<Operator> create_detectionoutput(DataType /*dt*/, DetectionOutputParamSpec /*p*/)
    {
        unsupported_layer(OT_DetectionOutput);
    }

    virtual std::shared_ptr<Operator> create_yolov3detectionoutput(
        DataType /*dt*/, Yolov3DetectionOutputParamSpec /*p*/)
    {
        unsupported_layer(OT_Yolov3DetectionOutput);
    }

    virtual std::shared_ptr<Operator> create_channel_resize(DataType /*dt*/, ChannelResizeParamSpec /*p*/)
    {
        unsupported_layer(OT_ChannelResize);
    }

    virtual std::shared_ptr<Operator> create_l2normalization(DataType /*dt*/)
    {
        unsupported_layer(OT_L2Normalization);
    }

    virtual std::shared_ptr<Operator> create_tile(DataType /*dt*/, TileParamSpec /*p*/)
    {
        unsupported_layer(OT_Tile);
    }

    virtual std::shared_ptr<Operator> create_tfslice(DataType /*dt*/, TfSliceParamSpec /*p*/)
    {
        unsupported_layer(OT_TfSlice);
    }

    virtual std::shared_ptr<Operator> create_splice(DataType /*dt*/, SpliceParamSpec /*p*/)
    {
        unsupported_layer(OT_Splice);
    }

    virtual std::shared_ptr<Operator> create_shape()
    {
        unsupported_layer(OT_Shape);
    }

    virtual std::shared_ptr<Operator> create_where(DataType /*dt*/)
    {
        unsupported_layer(OT_Where);
    }

    virtual std::shared_ptr<Operator> create_tdnn(DataType /*dt*/, TdnnParamSpec /*p*/)
    {
        unsupported_layer(OT_Tdnn);
    }

    virtual std::shared_ptr<Operator> create_batch_norm(DataType /*dt*/, BatchNormParamSpec /*p*/)
    {
        unsupported_layer(OT_BatchNorm);
    }

    virtual std::shared_ptr<Operator> create_topk(DataType /*dt*/, TopKParamSpec /*p*/)
    {
        unsupported_layer(OT_TopK);
    }

    virtual std::shared_ptr<Operator> create_cast(DataType /*dt*/, CastParamSpec /*p*/)
    {
        unsupported_layer(OT_Cast);
    }

    virtual std::shared_ptr<Operator> create_equal(DataType /*dt*/, EqualParamSpec /*p*/)
    {
        unsupported_layer(OT_Equal);
    }

    virtual std::shared_ptr<Operator> create_expand(DataType /*dt*/, ExpandParamSpec /*p*/)
    {
        unsupported_layer(OT_Expand);
    }

    virtual std::shared_ptr<Operator> create_scatter(DataType /*dt*/, ScatterParamSpec /*p*/)
    {
        unsupported_layer(OT_Scatter);
    }

    virtual std::shared_ptr<Operator> create_gather(DataType /*dt*/, GatherParamSpec /*p*/)
    {
        unsupported_layer(OT_Gather);
    }

    virtual std::shared_ptr<Operator> create_select(DataType /*dt*/)
    {
        unsupported_layer(OT_Select);
    }

    virtual std::shared_ptr<Operator> create_instance_norm(DataType /*dt*/, InstanceNormParamSpec /*p*/)
    {
        unsupported_layer(OT_InstanceNorm);
    }

    virtual std::shared_ptr<Operator> create_roialign(RoIAlignParamSpec /*p*/)
    {
        unsupported_layer(OT_RoIAlign);
    }

    virtual std::shared_ptr<Operator> create_generate_proposals(DataType /*dt*/, const ParameterSpec & /*p*/)
    {
        unsupported_layer(OT_GenerateProposals);
    }

    virtual std::shared_ptr<Operator> create_gat(DataType /*dt*/, GATParamSpec /*p*/)
    {
        unsupported_layer(OT_GAT);
    }

    virtual std::shared_ptr<Operator> create_extract_pooling(DataType /*dt*/, ExtractPoolingParamSpec /*p*/)
    {
        unsupported_layer(OT_ExtractPooling);
    }

    virtual std::shared_ptr<Operator> create_quantize_linear(DataType /*dt*/, const ParameterSpec & /*p*/)
    {
        unsupported_layer(OT_QuantizeLinear);
    }

    virtual std::shared_ptr<Operator> create_cumsum(DataType /*dt*/, CumSumParamSpec /*p*/)
    {
        unsupported_layer(OT_CumSum);
    }

    virtual std::shared_ptr<Operator> create_onehot(DataType /*dt*/, OneHotParamSpec /*p*/)
    {
        unsupported_layer(OT_OneHot);
    }

    // The ActivationMode of an activation layer type, or -1 for any other type (the table's activation column).
    static int activation_mode_of(OperatorType type)
    {
        ActivationMode mode = operator_activation_mode(type);
        return mode == AM_None ? -1 : static_cast<int>(mode);
    }

    std::shared_ptr<Operator> create_operator(const OperatorSpec &curOps, DataType dt,
        const std::map<std::string, int> &operatorIndexMap,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMapPtr, const std::vector<std::string> &inputTensorsName,
        const std::vector<std::string> &outputTensorsName, std::set<std::string> *weightOpOutputNames);

    // Ends the process for a layer kind that has no operator class.
    [[noreturn]] static void unsupported_layer(OperatorType type)
    {
        UNI_ERROR_LOG("unsupported layer %s\n", OperatorTypeName[type]);
    }

private:
    static ActivationParamSpec activation_from_mode(ActivationMode mode);

    static I32 index_of(const std::map<std::string, int> &indexMap, const std::string &name)
    {
        auto it = indexMap.find(name);
        return it == indexMap.end() ? 0 : it->second;
    }

    // A repeat or jump sends the run to the operator named like its first input. A name that no operator of the
    // graph bears would send it to an operator the model does not name; it is refused.
    static void check_jump_target(
        const std::map<std::string, int> &indexMap, const std::vector<std::string> &inputs, const std::string &opName);
};

#endif
