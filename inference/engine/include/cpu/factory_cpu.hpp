// The factory of the CPU operator classes.
#ifndef QIV_ENGINE_CPU_FACTORY_CPU_HPP
#define QIV_ENGINE_CPU_FACTORY_CPU_HPP

#include "factory.hpp"

#include "activation_cpu.hpp"
#include "batch_norm_cpu.hpp"
#include "concat_cpu.hpp"
#include "convolution_cpu.hpp"
#include "deconvolution_cpu.hpp"
#include "embedding_cpu.hpp"
#include "extract_pooling_cpu.hpp"
#include "fully_connected_cpu.hpp"
#include "pooling_cpu.hpp"
#include "reshape_cpu.hpp"
#include "splice_cpu.hpp"
#include "tdnn_fully_connected_cpu.hpp"
#include "transpose_cpu.hpp"

#include "cast_cpu.hpp"
#include "check_cpu.hpp"
#include "clip_cpu.hpp"
#include "copy_cpu.hpp"
#include "eltwise_cpu.hpp"
#include "equal_cpu.hpp"
#include "jump.hpp"
#include "power_cpu.hpp"
#include "preallocated_memory_cpu.hpp"
#include "prelu_cpu.hpp"
#include "repeat_cpu.hpp"
#include "scale_cpu.hpp"
#include "select_cpu.hpp"
#include "shape_cpu.hpp"
#include "where_cpu.hpp"

// reduction, ordering, softmax and normalisation family
#include "argmax_cpu.hpp"
#include "cumsum_cpu.hpp"
#include "instance_norm_cpu.hpp"
#include "l2normalization_cpu.hpp"
#include "layer_norm_cpu.hpp"
#include "logsoftmax_cpu.hpp"
#include "reduction_cpu.hpp"
#include "softmax_cpu.hpp"
#include "topk_cpu.hpp"

#include "attention.hpp"
#include "attention_mask.hpp"
#include "matmul_cpu.hpp"
#include "relative_position_embedding_cpu.hpp"
#include "relative_shift.hpp"
#include "rnn_cpu.hpp"
#include "rnncell_cpu.hpp"

// shape, layout and indexing
#include "channel_resize_cpu.hpp"
#include "depth2space_cpu.hpp"
#include "expand_cpu.hpp"
#include "gather_cpu.hpp"
#include "onehot_cpu.hpp"
#include "padding_cpu.hpp"
#include "quantizelinear_cpu.hpp"
#include "resize_cpu.hpp"
#include "scatter_cpu.hpp"
#include "shared_weight_cpu.hpp"
#include "slice_cpu.hpp"
#include "space2depth_cpu.hpp"
#include "squeeze_cpu.hpp"
#include "tfslice_cpu.hpp"
#include "tile_cpu.hpp"
#include "unsqueeze_cpu.hpp"

#include "detection_output.hpp"
#include "gat_cpu.hpp"
#include "prior_box.hpp"
#include "roialign_cpu.hpp"
#include "yolov3_detection_output.hpp"

// Overrides the creation slots of the layer classes it builds; every other slot keeps the factory's default, which
// ends the process as an unsupported layer.
class FactoryCPU : public Factory {
public:
    // numInput becomes the constructor's inputCount. It matters because the weight of a run may be
    // the stored one or input 1, and the bias is looked up after the data and weight inputs.
    std::shared_ptr<Operator> create_fully_connected(DataType dt, FullyConnectedParamSpec p, U32 numInput) override
    {
        // The shared_ptr is built straight from the concrete pointer, so it remembers the concrete
        // type and deletes the object as that type. The caller receives the owning handle; the
        // factory keeps none.
        return std::shared_ptr<Operator>(new FullyConnectedCPU(dt, p, numInput));
    }

    // Takes no data type: the operator is built from its parameter record alone, as are
    // activation, pooling and RoIAlign.
    std::shared_ptr<Operator> create_concat(ConcatParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ConcatCPU(p));
    }

    // A layer built here with type OT_Relu and slope 0 is one that the store-epilogue fusion can
    // recognise (is_plain_relu) and hand over to a preceding fully connected or TDNN layer.
    std::shared_ptr<Operator> create_activation(ActivationParamSpec activeDesc) override
    {
        return std::shared_ptr<Operator>(new ActivationCPU(activeDesc));
    }

    // Nothing is loaded at creation. The table arrives later through init_weight_bias_from_model,
    // which copies it, or is read from input 1 when none is stored.
    std::shared_ptr<Operator> create_embedding(DataType dt, EmbedParamSpec p) override
    {
        return std::shared_ptr<Operator>(new EmbeddingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_reshape(DataType dt, ReshapeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ReshapeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_transpose(DataType dt, TransposeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TransposeCPU(dt, p));
    }

    // No CPU class: ends the process with the NOT_SUPPORTED status.
    std::shared_ptr<Operator> create_bilateral_slice_apply(DataType /*dt*/, const ParameterSpec & /*p*/) override
    {
        CHECK_STATUS(NOT_SUPPORTED);
        // Not reached, because the check above ends the process; it only gives the function a
        // return value for the compiler.
        return nullptr;
    }

    std::shared_ptr<Operator> create_splice(DataType dt, SpliceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SpliceCPU(dt, p));
    }

    // TdnnFullyConnectedCPU derives from FullyConnectedCPU, so a change to the packing or folding
    // of that class also reaches the layers built here.
    std::shared_ptr<Operator> create_tdnn(DataType dt, TdnnParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TdnnFullyConnectedCPU(dt, p));
    }

    // The object may gain a second owner: the fusion can pass it to a fully connected or TDNN
    // layer, which holds it in foldedNorm. It then lives as long as that layer, even if the
    // creator drops its own handle.
    std::shared_ptr<Operator> create_batch_norm(DataType dt, BatchNormParamSpec p) override
    {
        return std::shared_ptr<Operator>(new BatchNormCPU(dt, p));
    }

    // No CPU class: ends the process with the NOT_SUPPORTED status.
    std::shared_ptr<Operator> create_generate_proposals(DataType /*dt*/, const ParameterSpec & /*p*/) override
    {
        CHECK_STATUS(NOT_SUPPORTED);
        // Not reached, as in create_bilateral_slice_apply.
        return nullptr;
    }

    // This slot does not check the windows in p. They must fit the input's frames, so
    // check_windows needs an input descriptor, which does not exist yet at creation.
    std::shared_ptr<Operator> create_extract_pooling(DataType dt, ExtractPoolingParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ExtractPoolingCPU(dt, p));
    }

    // ---- element-wise, control flow and bookkeeping operators ----

    std::shared_ptr<Operator> create_repeat(DataType dt, RepeatParamSpec p, I32 jumpIndex, I32 currentIndex) override
    {
        // jumpIndex and currentIndex are both I32, so the compiler would not notice a swap; keep
        // the order the same here, in create_jump and at the call sites.
        return std::shared_ptr<Operator>(new RepeatCPU(dt, p, jumpIndex, currentIndex));
    }

    std::shared_ptr<Operator> create_jump(DataType dt, I32 jumpIndex, I32 currentIndex) override
    {
        // Jump comes from the general header jump.hpp and has no CPU subclass; it takes the same
        // index order as RepeatCPU, without a parameter record.
        return std::shared_ptr<Operator>(new Jump(dt, jumpIndex, currentIndex));
    }

    // The parameter record does not tell whether block indices are used: that depends on whether
    // the operator is later given inputs 2 and 3.
    std::shared_ptr<Operator> create_copy(DataType dt, CopyParamSpec p) override
    {
        return std::shared_ptr<Operator>(new CopyCPU(dt, p));
    }

    std::shared_ptr<Operator> create_check(DataType dt, CheckParamSpec p) override
    {
        return std::shared_ptr<Operator>(new CheckCPU(dt, p));
    }

    // Takes a tensor descriptor in place of a parameter record, so the caller must already know
    // the shape and type of the memory.
    std::shared_ptr<Operator> create_preallocated_memory(DataType dt, TensorDesc desc) override
    {
        return std::shared_ptr<Operator>(new PreAllocatedMemoryCPU(dt, desc));
    }

    // The one slot here without arguments: neither a type nor a parameter record is passed on.
    std::shared_ptr<Operator> create_shape() override
    {
        return std::shared_ptr<Operator>(new ShapeCPU());
    }

    // One class serves both the per-channel scale and the general element-wise road. The choice is
    // made from the input shapes in find_channel_vector, so it cannot be made here, where no shape
    // is known.
    std::shared_ptr<Operator> create_eltwise(DataType dt, EltwiseParamSpec p) override
    {
        return std::shared_ptr<Operator>(new EltwiseCPU(dt, p));
    }

    std::shared_ptr<Operator> create_clip(DataType dt, ClipParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ClipCPU(dt, p));
    }

    // Has no parameter record: only the data type is passed. The where, select and L2
    // normalisation slots work the same way.
    std::shared_ptr<Operator> create_prelu(DataType dt) override
    {
        return std::shared_ptr<Operator>(new PReLUCPU(dt));
    }

    std::shared_ptr<Operator> create_cast(DataType dt, CastParamSpec p) override
    {
        return std::shared_ptr<Operator>(new CastCPU(dt, p));
    }

    // The result cannot run straight away: run() reads weightTensors[0], which build_weight_descs
    // fills from the weight record, so that call has to come first.
    std::shared_ptr<Operator> create_equal(DataType dt, EqualParamSpec p) override
    {
        return std::shared_ptr<Operator>(new EqualCPU(dt, p));
    }

    std::shared_ptr<Operator> create_where(DataType dt) override
    {
        return std::shared_ptr<Operator>(new WhereCPU(dt));
    }

    std::shared_ptr<Operator> create_select(DataType dt) override
    {
        return std::shared_ptr<Operator>(new SelectCPU(dt));
    }

    std::shared_ptr<Operator> create_scale(DataType dt, ScaleParamSpec p, int numChannels) override
    {
        // The slot's signature has a signed channel count while ScaleCPU takes a U32. The cast
        // keeps 0 and positive counts unchanged, but a negative one would wrap (-1 becomes
        // 4294967295), so callers must pass a count of 0 or more.
        return std::shared_ptr<Operator>(new ScaleCPU(dt, p, static_cast<U32>(numChannels)));
    }

    std::shared_ptr<Operator> create_power(DataType dt, PowerParamSpec p) override
    {
        return std::shared_ptr<Operator>(new PowerCPU(dt, p));
    }

    // ---- reduction, ordering, softmax and normalisation family ----

    std::shared_ptr<Operator> create_reduction(DataType dt, ReductionParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ReductionCPU(dt, p));
    }

    std::shared_ptr<Operator> create_argmax(DataType dt, ArgMaxParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ArgMaxCPU(dt, p));
    }

    std::shared_ptr<Operator> create_topk(DataType dt, TopKParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TopKCPU(dt, p));
    }

    // CumSumCPU inherits its constructors, so these arguments go directly to CumSum; a changed
    // CumSum constructor shows up as a compile error here.
    std::shared_ptr<Operator> create_cumsum(DataType dt, CumSumParamSpec p) override
    {
        return std::shared_ptr<Operator>(new CumSumCPU(dt, p));
    }

    std::shared_ptr<Operator> create_softmax(DataType dt, SoftmaxParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SoftmaxCPU(dt, p));
    }

    // Uses the same SoftmaxParamSpec as create_softmax. Nothing in the record separates the two
    // operators, so calling the right slot is what selects the logarithmic form.
    std::shared_ptr<Operator> create_logsoftmax(DataType dt, SoftmaxParamSpec p) override
    {
        return std::shared_ptr<Operator>(new LogSoftmaxCPU(dt, p));
    }

    // Receives a number of weights instead of a parameter record, and passes it on unchecked.
    std::shared_ptr<Operator> create_layer_norm(DataType dt, U32 weightNum) override
    {
        return std::shared_ptr<Operator>(new LayerNormCPU(dt, weightNum));
    }

    std::shared_ptr<Operator> create_l2normalization(DataType dt) override
    {
        return std::shared_ptr<Operator>(new L2NormalizationCPU(dt));
    }

    std::shared_ptr<Operator> create_instance_norm(DataType dt, InstanceNormParamSpec p) override
    {
        return std::shared_ptr<Operator>(new InstanceNormCPU(dt, p));
    }

    // ---- recurrent and attention operators ----

    std::shared_ptr<Operator> create_rnncell(DataType dt, RNNParamSpec p) override
    {
        return std::shared_ptr<Operator>(new RNNCellCPU(dt, p));
    }

    // The same record type as for the cell, so mixing up the two slots would still compile.
    std::shared_ptr<Operator> create_rnn(DataType dt, RNNParamSpec p) override
    {
        return std::shared_ptr<Operator>(new RNNCPU(dt, p));
    }

    std::shared_ptr<Operator> create_attention(DataType dt, AttentionParamSpec p) override
    {
        // Attention is built directly from the general header, as are AttentionMask and
        // RelativeShift below; a CPU-specific variant would need its own subclass and a change of
        // the class named here.
        return std::shared_ptr<Operator>(new Attention(dt, p));
    }

    std::shared_ptr<Operator> create_attention_mask(DataType dt, AttentionMaskParamSpec p) override
    {
        return std::shared_ptr<Operator>(new AttentionMask(dt, p));
    }

    std::shared_ptr<Operator> create_matmul(DataType dt, MatMulParamSpec p) override
    {
        return std::shared_ptr<Operator>(new MatMulCPU(dt, p));
    }

    std::shared_ptr<Operator> create_relative_position_embedding(DataType dt, RelativePositionEmbedParamSpec p) override
    {
        return std::shared_ptr<Operator>(new RelativePositionEmbeddingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_relative_shift(DataType dt, RelativeShiftParamSpec p) override
    {
        return std::shared_ptr<Operator>(new RelativeShift(dt, p));
    }

    // ---- convolution family and pooling ----

    std::shared_ptr<Operator> create_convolution(DataType dt, ConvolutionParamSpec p,
        ActivationParamSpec dwActivationParamSpec, ActivationParamSpec pwActivationParamSpec) override
    {
        return std::shared_ptr<Operator>(new ConvolutionCPU(dt, p, dwActivationParamSpec, pwActivationParamSpec));
    }

    // Reuses ConvolutionParamSpec but takes a single activation record, unlike create_convolution
    // with two. Later num_outputs, kernel_h and kernel_w of this record shape the filter
    // descriptor.
    std::shared_ptr<Operator> create_deconvolution(
        DataType dt, ConvolutionParamSpec p, ActivationParamSpec activationDesc) override
    {
        return std::shared_ptr<Operator>(new DeconvolutionCPU(dt, p, activationDesc));
    }

    // No data type is passed, so PoolingCPU cannot learn one at creation.
    std::shared_ptr<Operator> create_pooling(PoolingParamSpec p) override
    {
        return std::shared_ptr<Operator>(new PoolingCPU(p));
    }

    // ---- shape, layout and indexing ----

    std::shared_ptr<Operator> create_slice(DataType dt, SliceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SliceCPU(dt, p));
    }

    std::shared_ptr<Operator> create_tfslice(DataType dt, TfSliceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TfSliceCPU(dt, p));
    }

    std::shared_ptr<Operator> create_padding(DataType dt, PadParamSpec p) override
    {
        return std::shared_ptr<Operator>(new PaddingCPU(dt, p));
    }

    std::shared_ptr<Operator> create_space2depth(DataType dt, Space2DepthParamSpec p) override
    {
        return std::shared_ptr<Operator>(new Space2DepthCPU(dt, p));
    }

    // Inherited constructors forward both arguments to Depth2Space. The operator expects one
    // input, which is checked when it runs and not here.
    std::shared_ptr<Operator> create_depth2space(DataType dt, Depth2SpaceParamSpec p) override
    {
        return std::shared_ptr<Operator>(new Depth2SpaceCPU(dt, p));
    }

    std::shared_ptr<Operator> create_channel_resize(DataType dt, ChannelResizeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ChannelResizeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_gather(DataType dt, GatherParamSpec p) override
    {
        return std::shared_ptr<Operator>(new GatherCPU(dt, p));
    }

    std::shared_ptr<Operator> create_scatter(DataType dt, ScatterParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ScatterCPU(dt, p));
    }

    // Squeeze and unsqueeze have distinct parameter types, so unlike the softmax and RNN pairs a
    // mix-up of these two slots does not go unnoticed by type alone.
    std::shared_ptr<Operator> create_squeeze(DataType dt, SqueezeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new SqueezeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_unsqueeze(DataType dt, UnsqueezeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new UnsqueezeCPU(dt, p));
    }

    std::shared_ptr<Operator> create_onehot(DataType dt, OneHotParamSpec p) override
    {
        return std::shared_ptr<Operator>(new OneHotCPU(dt, p));
    }

    // Unlike most neighbours this slot receives the whole ParameterSpec, by reference, and picks
    // one member from it. The caller must pass a record whose quantize_linear_spec is the part
    // that was filled in.
    std::shared_ptr<Operator> create_quantize_linear(DataType dt, const ParameterSpec &p) override
    {
        return std::shared_ptr<Operator>(new QuantizeLinearCPU(dt, p.quantize_linear_spec));
    }

    std::shared_ptr<Operator> create_resize(DataType paramDT, ResizeParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ResizeCPU(paramDT, p));
    }

    // ExpandCPU inherits its constructors from Expand. As with depth-to-space, the single-input
    // rule is enforced in run().
    std::shared_ptr<Operator> create_expand(DataType dt, ExpandParamSpec p) override
    {
        return std::shared_ptr<Operator>(new ExpandCPU(dt, p));
    }

    std::shared_ptr<Operator> create_tile(DataType dt, TileParamSpec p) override
    {
        return std::shared_ptr<Operator>(new TileCPU(dt, p));
    }

    // tensorMapPtr is a plain pointer, so passing it gives the operator no ownership of the map;
    // the map belongs to the caller. It is forwarded together with the output tensor's name
    // without a null check in this slot.
    std::shared_ptr<Operator> create_shared_weight(DataType dt, TensorDesc desc, std::string outputTensorName,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMapPtr) override
    {
        return std::shared_ptr<Operator>(new SharedWeightCPU(dt, desc, outputTensorName, tensorMapPtr));
    }

    // ---- detection, RoIAlign and graph attention ----

    std::shared_ptr<Operator> create_priorbox(DataType dt, PriorBoxParamSpec p) override
    {
        // PriorBox, DetectionOutput and Yolov3DetectionOutput are built directly from general
        // headers, with no CPU subclass in between.
        return std::shared_ptr<Operator>(new PriorBox(dt, p));
    }

    std::shared_ptr<Operator> create_detectionoutput(DataType dt, DetectionOutputParamSpec p) override
    {
        return std::shared_ptr<Operator>(new DetectionOutput(dt, p));
    }

    std::shared_ptr<Operator> create_yolov3detectionoutput(DataType dt, Yolov3DetectionOutputParamSpec p) override
    {
        return std::shared_ptr<Operator>(new Yolov3DetectionOutput(dt, p));
    }

    // Like concat, activation and pooling, built without a data type.
    std::shared_ptr<Operator> create_roialign(RoIAlignParamSpec p) override
    {
        return std::shared_ptr<Operator>(new RoIAlignCPU(p));
    }

    // Creation does not look at the inputs. GATCPU refuses a layer with fewer than five of them,
    // so a wrongly wired layer still passes this slot.
    std::shared_ptr<Operator> create_gat(DataType dt, GATParamSpec p) override
    {
        return std::shared_ptr<Operator>(new GATCPU(dt, p));
    }
};

#endif
