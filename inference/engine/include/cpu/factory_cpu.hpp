// The factory of the CPU operator classes.
#ifndef QIV_ENGINE_CPU_FACTORY_CPU_HPP
#define QIV_ENGINE_CPU_FACTORY_CPU_HPP

#include "factory.hpp"

#include "activation_cpu.hpp"
#include "batch_norm_cpu.hpp"
#include "concat_cpu.hpp"
#include "embedding_cpu.hpp"
#include "extract_pooling_cpu.hpp"
#include "fully_connected_cpu.hpp"
#include "reshape_cpu.hpp"
#include "splice_cpu.hpp"
#include "tdnn_fully_connected_cpu.hpp"
#include "transpose_cpu.hpp"

// Layer kinds whose operator class this build lacks end the process as unsupported layers.
class FactoryCPU : public Factory {
public:
    std::shared_ptr<Operator> create_convolution(DataType dt, ConvolutionParamSpec p,
        ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec) override
    {
        (void)dt;
        (void)p;
        (void)dwActivationParamSpec;
        (void)pwActivationParamSpec;
        unsupported_layer(OT_Conv);
    }

    std::shared_ptr<Operator> create_deconvolution(
        DataType dt, ConvolutionParamSpec p, ActivationParamSpec activationDesc) override
    {
        (void)dt;
        (void)p;
        (void)activationDesc;
        unsupported_layer(OT_Deconvolution);
    }

    std::shared_ptr<Operator> create_pooling(PoolingParamSpec p) override
    {
        (void)p;
        unsupported_layer(OT_Pooling);
    }

    std::shared_ptr<Operator> create_fully_connected(DataType dt, FullyConnectedParamSpec p, U32 numInput) override
    {
        return std::shared_ptr<Operator>(new FullyConnectedCPU(dt, p, numInput));
    }

    std::shared_ptr<Operator> create_softmax(DataType dt, SoftmaxParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Softmax);
    }

    std::shared_ptr<Operator> create_logsoftmax(DataType dt, SoftmaxParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_LogSoftmax);
    }

    std::shared_ptr<Operator> create_concat(ConcatParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ConcatCPU(p));
    }

    std::shared_ptr<Operator> create_activation(ActivationParamSpec activeDesc) override
    {
        return std::shared_ptr<Operator>(new ActivationCPU(activeDesc));
    }

    std::shared_ptr<Operator> create_eltwise(DataType dt, EltwiseParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Eltwise);
    }

    std::shared_ptr<Operator> create_scale(DataType dt, ScaleParamSpec p, int numChannels) override
    {
        (void)dt;
        (void)p;
        (void)numChannels;
        unsupported_layer(OT_Scale);
    }

    std::shared_ptr<Operator> create_rnn(DataType dt, RNNParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_RNN);
    }

    std::shared_ptr<Operator> create_rnncell(DataType dt, RNNParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_RNN);
    }

    std::shared_ptr<Operator> create_embedding(DataType dt, EmbedParamSpec p) override
    {
        return std::shared_ptr<Operator>(new EmbeddingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_power(DataType dt, PowerParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Power);
    }

    std::shared_ptr<Operator> create_matmul(DataType dt, MatMulParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_MatMul);
    }

    std::shared_ptr<Operator> create_layer_norm(DataType dt, U32 weightNum) override
    {
        (void)dt;
        (void)weightNum;
        unsupported_layer(OT_LayerNorm);
    }

    std::shared_ptr<Operator> create_reshape(DataType dt, ReshapeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ReshapeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_resize(DataType paramDT, ResizeParamSpec p) override
    {
        (void)paramDT;
        (void)p;
        unsupported_layer(OT_Resize);
    }

    std::shared_ptr<Operator> create_slice(DataType dt, SliceParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Slice);
    }

    std::shared_ptr<Operator> create_transpose(DataType dt, TransposeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TransposeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_attention(DataType dt, AttentionParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Attention);
    }

    std::shared_ptr<Operator> create_clip(DataType dt, ClipParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Clip);
    }

    std::shared_ptr<Operator> create_squeeze(DataType dt, SqueezeParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Squeeze);
    }

    std::shared_ptr<Operator> create_unsqueeze(DataType dt, UnsqueezeParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Unsqueeze);
    }

    std::shared_ptr<Operator> create_reduction(DataType dt, ReductionParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Reduction);
    }

    std::shared_ptr<Operator> create_argmax(DataType dt, ArgMaxParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_ArgMax);
    }

    std::shared_ptr<Operator> create_copy(DataType dt, CopyParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Copy);
    }

    std::shared_ptr<Operator> create_check(DataType dt, CheckParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Check);
    }

    std::shared_ptr<Operator> create_repeat(DataType dt, RepeatParamSpec p, I32 jumpIndex, I32 currentIndex) override
    {
        (void)dt;
        (void)p;
        (void)jumpIndex;
        (void)currentIndex;
        unsupported_layer(OT_Repeat);
    }

    std::shared_ptr<Operator> create_bilateral_slice_apply(DataType dt, const ParameterSpec &p) override
    {
        (void)dt;
        (void)p;
        CHECK_STATUS(NOT_SUPPORTED);
        return nullptr;
    }

    std::shared_ptr<Operator> create_preallocated_memory(DataType dt, TensorDesc desc) override
    {
        (void)dt;
        (void)desc;
        unsupported_layer(OT_PreAllocatedMemory);
    }

    std::shared_ptr<Operator> create_shared_weight(DataType dt, TensorDesc desc, std::string outputTensorName,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMapPtr) override
    {
        (void)dt;
        (void)desc;
        (void)outputTensorName;
        (void)tensorMapPtr;
        unsupported_layer(OT_SharedWeight);
    }

    std::shared_ptr<Operator> create_jump(DataType dt, I32 jumpIndex, I32 currentIndex) override
    {
        (void)dt;
        (void)jumpIndex;
        (void)currentIndex;
        unsupported_layer(OT_Jump);
    }

    std::shared_ptr<Operator> create_space2depth(DataType dt, Space2DepthParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Space2Depth);
    }

    std::shared_ptr<Operator> create_depth2space(DataType dt, Depth2SpaceParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Depth2Space);
    }

    std::shared_ptr<Operator> create_attention_mask(DataType dt, AttentionMaskParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_AttentionMask);
    }

    std::shared_ptr<Operator> create_relative_position_embedding(DataType dt, RelativePositionEmbedParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_RelativePositionEmbedding);
    }

    std::shared_ptr<Operator> create_relative_shift(DataType dt, RelativeShiftParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_RelativeShift);
    }

    std::shared_ptr<Operator> create_padding(DataType dt, PadParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Pad);
    }

    std::shared_ptr<Operator> create_prelu(DataType dt) override
    {
        (void)dt;
        unsupported_layer(OT_PRelu);
    }

    std::shared_ptr<Operator> create_priorbox(DataType dt, PriorBoxParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_PriorBox);
    }

    std::shared_ptr<Operator> create_detectionoutput(DataType dt, DetectionOutputParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_DetectionOutput);
    }

    std::shared_ptr<Operator> create_yolov3detectionoutput(DataType dt, Yolov3DetectionOutputParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Yolov3DetectionOutput);
    }

    std::shared_ptr<Operator> create_channel_resize(DataType dt, ChannelResizeParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_ChannelResize);
    }

    std::shared_ptr<Operator> create_l2normalization(DataType dt) override
    {
        (void)dt;
        unsupported_layer(OT_L2Normalization);
    }

    std::shared_ptr<Operator> create_tile(DataType dt, TileParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Tile);
    }

    std::shared_ptr<Operator> create_tfslice(DataType dt, TfSliceParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_TfSlice);
    }

    std::shared_ptr<Operator> create_splice(DataType dt, SpliceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SpliceCPU(dt, p));
    }

    std::shared_ptr<Operator> create_shape() override
    {
        unsupported_layer(OT_Shape);
    }

    std::shared_ptr<Operator> create_where(DataType dt) override
    {
        (void)dt;
        unsupported_layer(OT_Where);
    }

    std::shared_ptr<Operator> create_tdnn(DataType dt, TdnnParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TdnnFullyConnectedCPU(dt, p));
    }

    std::shared_ptr<Operator> create_batch_norm(DataType dt, BatchNormParamSpec p) override
    {
        return std::shared_ptr<Operator>(new BatchNormCPU(dt, p));
    }

    std::shared_ptr<Operator> create_topk(DataType dt, TopKParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_TopK);
    }

    std::shared_ptr<Operator> create_cast(DataType dt, CastParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Cast);
    }

    std::shared_ptr<Operator> create_equal(DataType dt, EqualParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Equal);
    }

    std::shared_ptr<Operator> create_expand(DataType dt, ExpandParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Expand);
    }

    std::shared_ptr<Operator> create_scatter(DataType dt, ScatterParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Scatter);
    }

    std::shared_ptr<Operator> create_gather(DataType dt, GatherParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_Gather);
    }

    std::shared_ptr<Operator> create_select(DataType dt) override
    {
        (void)dt;
        unsupported_layer(OT_Select);
    }

    std::shared_ptr<Operator> create_instance_norm(DataType dt, InstanceNormParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_InstanceNorm);
    }

    std::shared_ptr<Operator> create_roialign(RoIAlignParamSpec p) override
    {
        (void)p;
        unsupported_layer(OT_RoIAlign);
    }

    std::shared_ptr<Operator> create_generate_proposals(DataType dt, const ParameterSpec &p) override
    {
        (void)dt;
        (void)p;
        CHECK_STATUS(NOT_SUPPORTED);
        return nullptr;
    }

    std::shared_ptr<Operator> create_gat(DataType dt, GATParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_GAT);
    }

    std::shared_ptr<Operator> create_extract_pooling(DataType dt, ExtractPoolingParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ExtractPoolingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_quantize_linear(DataType dt, const ParameterSpec &p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_QuantizeLinear);
    }

    std::shared_ptr<Operator> create_cumsum(DataType dt, CumSumParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_CumSum);
    }

    std::shared_ptr<Operator> create_onehot(DataType dt, OneHotParamSpec p) override
    {
        (void)dt;
        (void)p;
        unsupported_layer(OT_OneHot);
    }
};

#endif
