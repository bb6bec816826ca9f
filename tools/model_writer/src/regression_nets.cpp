// Small hostile networks, each a fixture network with one record, weight or wiring changed; see regression_nets.h.
#include "regression_nets.h"

#include <climits>
#include <cstring>
#include <utility>

#include "conv_nets.h"
#include "convolution_types.h"
#include "detect_nets.h"
#include "eltwise_nets.h"
#include "net_builder.h"
#include "seq_nets.h"
#include "shape_nets.h"

namespace qiv_model_writer {

namespace {

// Builds networks whose files are well formed but whose contents are contradictory, out of range
// or unusual for the engine. Some helpers take a fixture network and copy a layer's parameter
// bytes into a typed record, edit it and pack it back, or change its weights, wiring or
// descriptors; others assemble a one-layer model from scratch. regression_networks() pairs each
// model with a name and a pattern for the expected message. A static object at the end registers
// them all, so build_network can find them by name.
TensorDesc f32(DataFormat df, const std::vector<U32> &dims)
{
    return desc_of(DT_F32, df, dims);
}

// A gather of rows or columns of a 5 x 4 data input by a 3-value index along `axis`.
ModelDescription gather_axis_model(I32 axis)
{
    // The data has two dims, so the axes -2 to 1 name one. The cases use 2 and -3, the nearest
    // values outside, and INT_MIN, which is still negative after the number of dims is added to
    // it.
    ModelDescription m = model_of("regression_gather_axis", {"data", "rows"},
        {f32(DF_NORMAL, {5, 4}), desc_of(DT_I32, DF_NORMAL, {3})}, {"picked"});
    GatherParamSpec p = zero_record<GatherParamSpec>();
    p.axis = axis;
    m.operators.push_back(layer("picked", OT_Gather, {"data", "rows"}, {"picked"}, param_bytes(p)));
    return m;
}

ModelDescription scatter_axis_model(I32 axis)
{
    // All three inputs have the same shape, 3 x 4, so the axis is the only thing left to refuse.
    ModelDescription m = model_of("regression_scatter_axis", {"data", "index", "update"},
        {f32(DF_NORMAL, {3, 4}), desc_of(DT_I32, DF_NORMAL, {3, 4}), f32(DF_NORMAL, {3, 4})}, {"scattered"});
    ScatterParamSpec p = zero_record<ScatterParamSpec>();
    p.axis = axis;
    m.operators.push_back(layer("scattered", OT_Scatter, {"data", "index", "update"}, {"scattered"}, param_bytes(p)));
    return m;
}

ModelDescription slice_size_model(U32 size)
{
    ModelDescription m = model_of("regression_slice_size", {"input"}, {f32(DF_NCHW, {1, 6, 4, 3})}, {"part"});
    // `size` is passed on beside the one real split point, so the record can claim more points
    // than it holds. At 4294967295 a loop trusting the count would run far past the record's
    // array.
    m.operators.push_back(layer("slice", OT_Slice, {"input"}, {"part"}, param_bytes(slice_record(1, {2}, size))));
    return m;
}

ModelDescription tfslice_axes_model(U32 axes)
{
    ModelDescription m = model_of("regression_tfslice_axes", {"input"}, {f32(DF_NCHW, {1, 6, 4, 3})}, {"window"});
    TfSliceParamSpec t = zero_record<TfSliceParamSpec>();
    // All eight entries get harmless values, whatever `axes` says, so that the count alone is
    // wrong: the case with 9 claims one entry more than the arrays have.
    for (int i = 0; i < 8; i++) {
        t.strides[i] = 1;
        t.axes[i] = -1;
        t.end_mask[i] = 1;
    }
    t.num_dims = axes;
    m.operators.push_back(layer("window", OT_TfSlice, {"input"}, {"window"}, param_bytes(t)));
    return m;
}

// The counts in the record are independent of the input's channels. In one case a single group
// pads 3 channels, which gives 8, while the record asks for 1000. In the other, 0 groups means
// that the counts come from the input, yet the record also states 8 and 16.
ModelDescription channel_resize_model(I32 group, I32 before, I32 after, U32 channels)
{
    ModelDescription m =
        model_of("regression_channel_resize", {"input"}, {f32(DF_NCHW, {1, channels, 2, 2})}, {"resized"});
    ChannelResizeParamSpec p = zero_record<ChannelResizeParamSpec>();
    p.group = group;
    p.channel_before = before;
    p.channel_after = after;
    m.operators.push_back(layer("resize", OT_ChannelResize, {"input"}, {"resized"}, param_bytes(p)));
    return m;
}

// The model with the record of its first operator changed by `change`.
template <typename T, typename Change>
ModelDescription with_first_record(ModelDescription m, Change change)
{
    // T must be the record type of the first operator: sizeof(T) bytes are copied out without a
    // check of the operator's type or the record's length. The copy also gives `change` a properly
    // aligned struct, which a pointer into the byte vector would not guarantee.
    T p;
    std::memcpy(&p, m.operators[0].param.data(), sizeof(p));
    change(&p);
    m.operators[0].param = param_bytes(p);
    return m;
}

// The depthwise layer "dw1" of dwpw-small (8 channels) with another group count.
ModelDescription depthwise_group_model(U32 group)
{
    // With 4 groups for 8 channels the layer is still typed depthwise but would convolve channels
    // in pairs, which contradicts its type.
    return with_first_record<ConvolutionParamSpec>(
        dwpw_small_model(1, DT_F32), [group](ConvolutionParamSpec *p) { p->group = group; });
}

// bnn-small with both binary layers ("xnor2", "dorefa3", 32 input channels each) of convolution type `type`; as
// depthwise layers they have one group per input channel.
ModelDescription binary_type_model(U32 type)
{
    ModelDescription m = bnn_small_model(1);
    // Starts at 1 to leave the first layer as it is; the binary layers follow it.
    for (size_t i = 1; i < m.operators.size(); i++) {
        ConvolutionParamSpec p;
        std::memcpy(&p, m.operators[i].param.data(), sizeof(p));
        p.convolution_type = type;
        if (type == CONV_TYPE_DEPTHWISE) {
            // The group count is made to fit the new type, so that the engine does not refuse the
            // model for its groups and gets as far as the binary weights.
            p.group = 32;
        }
        m.operators[i].param = param_bytes(p);
    }
    return m;
}

ModelDescription lstm_projection_model(I32 projection)
{
    return with_first_record<RNNParamSpec>(
        lstm_seq_model(1), [projection](RNNParamSpec *p) { p->numProjection = projection; });
}

// gru-seq with an initial state "h0" of `values` values (the layer has 48 outputs).
ModelDescription gru_state_model(U32 values)
{
    ModelDescription m = gru_seq_model(1);
    // Only the declared shape of the second model input changes. The layer and its weights still
    // expect 48 values, so 47 is one short for a single row.
    m.input_descs[1] = f32(DF_NORMAL, {1, values});
    return m;
}

// deconv-small (fp32) with its per-channel layer "deconv2" (8 channels, on the 8 x 8 blocked output of "deconv1")
// given a k x k kernel, a stride, the paddings (top and left `padA`, bottom and right `padB`) and an output size rule.
ModelDescription channelwise_deconvolution_model(U32 k, U32 stride, U32 padA, U32 padB, U32 rule)
{
    ModelDescription m = deconv_small_model(1, DT_F32);
    ConvolutionParamSpec p;
    std::memcpy(&p, m.operators[1].param.data(), sizeof(p));
    p.kernel_h = p.kernel_w = k;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_left = padA;
    p.pad_bottom = p.pad_right = padB;
    p.output_size_rule = rule;
    m.operators[1].param = param_bytes(p);
    // A kernel of another size needs new weights, one k x k kernel for each of the 8 channels: k =
    // 3 takes 72 values, or 288 bytes. The fixed seed gives the same weights on each build. The
    // biases do not depend on k and are kept.
    Random random(5);
    m.weights[1].weight = f32_bytes(random.uniform_vector(8 * k * k, -0.5f, 0.5f));
    return m;
}

// A pooling of a {1, 8, h, w} input by a k x k window with the stride, padding, round mode and pooling mode given.
ModelDescription pooling_model(U32 h, U32 w, U32 k, U32 stride, U32 pad, U32 roundMode, U32 mode)
{
    ModelDescription m = model_of("regression_pooling", {"input"}, {f32(DF_NCHW, {1, 8, h, w})}, {"pooled"});
    PoolingParamSpec p = zero_record<PoolingParamSpec>();
    // The time dimension gets a kernel and stride of 1 in place of the zeros from zero_record, so
    // it has no effect on the 2-D pooling.
    p.kernel_t = p.stride_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    // The case 4 x 5 with k = 1 and stride 3 shows what rounding up does: (5 - 1) / 3 rounds up to
    // 2, so three windows begin at 0, 3 and 6 along the width, and the last lies wholly past
    // positions 0 to 4.
    p.round_mode = roundMode;
    p.mode = mode;
    m.operators.push_back(layer("pool", OT_Pooling, {"input"}, {"pooled"}, param_bytes(p)));
    return m;
}

// dwpw-small (fp32) with the weight record of `owner` typed `dt`, one byte a value: the record's weights and biases
// cut to a byte per value.
ModelDescription dwpw_byte_weights_model(const std::string &owner, DataType dt)
{
    ModelDescription m = dwpw_small_model(1, DT_F32);
    for (WeightRecord &w : m.weights) {
        // Records of other owners stay fp32. If no record has this owner, the model comes back
        // unchanged.
        if (w.owner == owner) {
            w.dt = dt;
            // A float takes four bytes, so a quarter of the size leaves one byte per value. The
            // kept bytes are the leading bytes of the old floats, not converted numbers; only
            // their count and type matter. The serialiser derives the record's lengths from these
            // sizes, so the file stays consistent.
            w.weight.resize(w.weight.size() / 4);
            w.vec.resize(w.vec.size() / 4);
        }
    }
    return m;
}

// dwpw-wide (fp32) with `outputs` output channels in the record of its depthwise layer "dw2" (24 channels).
ModelDescription depthwise_outputs_model(U32 outputs)
{
    ModelDescription m = dwpw_wide_model(1, DT_F32);
    ConvolutionParamSpec p;
    std::memcpy(&p, m.operators[1].param.data(), sizeof(p));
    // The weights are left as they were, so the record alone claims 1 output channel for 24 input
    // channels.
    p.output_channels = outputs;
    m.operators[1].param = param_bytes(p);
    return m;
}

// The recurrent fixture `m` with storage position `position` for output `output` of its first operator.
ModelDescription rnn_output_position_model(ModelDescription m, size_t output, I32 position)
{
    OperatorRecord &op = m.operators[0];
    // Sets the position of every tensor of the operator to -1 first, which also gives the list its
    // full length for the write below. Positions from the fixture are lost.
    op.storage_positions.assign(op.inputs.size() + op.outputs.size(), -1);
    // Outputs follow the inputs in the list: output 1 of an operator with n inputs is entry n + 1.
    // `output` must be below the number of outputs.
    op.storage_positions[op.inputs.size() + output] = position;
    return m;
}

// attention-bias with its scores input (2 x 2 x 3 x 4) declared in 8-channel blocks.
ModelDescription attention_bias_blocked_scores_model()
{
    ModelDescription m = attention_bias_model(1);
    // The dims are untouched, so the 2 channels now stand in a layout of 8-channel blocks that
    // they can not fill.
    m.input_descs[0].df = DF_NCHWC8;
    return m;
}

}  // namespace

ModelDescription deconvolution_on_model_input_model()
{
    ModelDescription m = deconv_small_model(1, DT_F32);
    // After this the former second layer is operators[0]. It read the output of the layer just
    // removed, so it has to be pointed at the model input "image", and the removed layer's weights
    // must go as well, or they would have no owner.
    m.operators.erase(m.operators.begin());
    m.operators[0].inputs = {"image"};
    m.weights.erase(m.weights.begin());
    return m;
}

ModelDescription deconvolution_relu6_model()
{
    ModelDescription m = deconv_small_model(1, DT_F32);
    // Each operator of this network carries a convolution record, so the loop needs no check of
    // the type.
    for (OperatorRecord &op : m.operators) {
        ConvolutionParamSpec p;
        std::memcpy(&p, op.param.data(), sizeof(p));
        p.pw_activation_mode = AM_Relu6;
        op.param = param_bytes(p);
    }
    // Weights large enough that some sums pass 6.
    for (WeightRecord &w : m.weights) {
        std::vector<float> values(w.weight.size() / 4);
        std::memcpy(values.data(), w.weight.data(), w.weight.size());
        for (float &v : values) {
            // A weight of 0.5 becomes 4, so two such terms with inputs of 1 already pass the limit
            // of 6. The biases are left alone.
            v *= 8.0f;
        }
        w.weight = f32_bytes(values);
    }
    return m;
}

ModelDescription dwpw_without_weights_model()
{
    ModelDescription m = dwpw_small_model(1, DT_F32);
    // The layers still ask for weights, but the file now states a count of 0 weight records.
    m.weights.clear();
    return m;
}

ModelDescription matmul_empty_inner_model()
{
    // A 3 x 0 matrix times a 0 x 5 one has a 3 x 5 result, yet no terms to sum for any of its
    // values.
    ModelDescription m =
        model_of("regression_matmul_empty_inner", {"a", "b"}, {f32(DF_NORMAL, {3, 0}), f32(DF_NORMAL, {0, 5})}, {"ab"});
    MatMulParamSpec plain = {0, 0};
    m.operators.push_back(layer("ab", OT_MatMul, {"a", "b"}, {"ab"}, param_bytes(plain)));
    return m;
}

ModelDescription jump_before_condition_model()
{
    ModelDescription m = jump_loop_model(3.0f);
    // acc_init, sum, carry, go, back: the jump now comes before the check that gives its condition.
    std::swap(m.operators[3], m.operators[4]);
    return m;
}

ModelDescription unproduced_input_model()
{
    ModelDescription m = relative_shift_model(1);
    // Only the operator's input is renamed. The model still declares its own inputs, so the graph
    // has a reader of "ghost" and no producer.
    m.operators[0].inputs = {"ghost"};
    return m;
}

ModelDescription roialign_sampling_ratio_model()
{
    // The largest 32-bit unsigned value; doubling it in 32 bits wraps to 4294967294, so a sample
    // count must be checked before it is multiplied.
    return with_first_record<RoIAlignParamSpec>(
        roialign_model(1), [](RoIAlignParamSpec *p) { p->sampling_ratio = 4294967295u; });
}

ModelDescription onehot_depth_model()
{
    ModelDescription m =
        model_of("regression_onehot_depth", {"classes"}, {desc_of(DT_I32, DF_NORMAL, {1, 3})}, {"onehot"});
    OneHotParamSpec p = zero_record<OneHotParamSpec>();
    p.axis = -1;
    // Three classes of 100000000 fp32 values need 1200000000 bytes. That still fits in 32 bits, so
    // the limit it meets is the engine's memory budget and not an overflowing size.
    p.depth = 100000000;
    p.offValue = 0.0f;
    p.onValue = 1.0f;
    m.operators.push_back(layer("onehot", OT_OneHot, {"classes"}, {"onehot"}, param_bytes(p)));
    return m;
}

ModelDescription yolov3_negative_mask_groups_model()
{
    // A negative count passes a check that only compares it with an upper limit, so the sign has
    // to be tested too.
    return with_first_record<Yolov3DetectionOutputParamSpec>(
        yolov3_detection_model(1), [](Yolov3DetectionOutputParamSpec *p) { p->mask_group_num = -1431655764; });
}

// The texts are patterns with brackets escaped, and they quote layer and tensor names, extents and
// types of the fixtures. Renaming a layer or changing a shape in a fixture therefore means
// changing its text here. All models are built anew on each call.
std::vector<RegressionNetwork> regression_networks()
{
    return {
        {"regression-dwpw-without-weights", dwpw_without_weights_model(), ""},
        {"regression-matmul-empty-inner", matmul_empty_inner_model(), "MatMul: the inner extent of .* is 0"},
        {"regression-jump-before-condition", jump_before_condition_model(),
            "operator back reads the tensor go before operator go produces it"},
        {"regression-unproduced-input", unproduced_input_model(),
            "operator output reads the tensor ghost, which no operator and no model input produces"},
        {"regression-roialign-sampling-ratio", roialign_sampling_ratio_model(),
            "RoIAlign: a sampling ratio of 4294967295 .* more than"},
        {"regression-onehot-depth", onehot_depth_model(),
            "the tensors and scratch of the model need more than the budget of [0-9]+ bytes when the tensor onehot"},
        {"regression-yolov3-negative-mask-groups", yolov3_negative_mask_groups_model(),
            "YOLOv3 detection output: -1431655764 mask groups"},
        {"regression-gather-axis-2", gather_axis_model(2), "gather: the axis 2 names no dim of the 2-dim data"},
        {"regression-gather-axis-minus-3", gather_axis_model(-3), "gather: the axis -3 names no dim of the 2-dim data"},
        {"regression-gather-axis-int-min", gather_axis_model(INT_MIN),
            "gather: the axis -2147483648 names no dim of the 2-dim data"},
        {"regression-scatter-axis-5", scatter_axis_model(5), "scatter: the axis 5 names no dim of the 2-dim data"},
        {"regression-slice-size", slice_size_model(4294967295u),
            "slice: the record gives 4294967295 split points, but holds 8"},
        {"regression-tfslice-nine-axes", tfslice_axes_model(9),
            "strided slice: the record describes 9 axes, but holds 8"},
        {"regression-channel-resize-group-0", channel_resize_model(0, 8, 16, 3),
            "ChannelResize resize: a record of 0 groups takes its channel counts from the input, but gives 8 and 16"},
        {"regression-channel-resize-1000", channel_resize_model(1, 3, 1000, 3),
            "ChannelResize resize: padding 3 channels in 1 groups gives 8 channels, not 1000"},
        {"regression-depthwise-group-4", depthwise_group_model(4),
            "dw1: a depthwise layer convolves each of its 8 input channels alone, but the record gives 4 groups"},
        {"regression-lstm-projection-minus-1", lstm_projection_model(-1), "RNN: a projection of -1 outputs"},
        {"regression-gru-state-47", gru_state_model(47),
            "RNN: the initial state .* holds 47 values, but 1 rows of a state of 48 need 48"},
        {"regression-binary-float-type", binary_type_model(CONV_TYPE_POINTWISE_FLOAT),
            "xnor2: a binary convolution computes on fp16 feature maps, but this model's are DT_F32"},
        {"regression-binary-depthwise", binary_type_model(CONV_TYPE_DEPTHWISE),
            "layer xnor2 \\(OT_Conv\\), computing in DT_F(16|32), can not read its weight record of DT_BIN11 values"},
        {"regression-deconv-rule2-kernel-below-stride", channelwise_deconvolution_model(2, 3, 0, 0, 2), ""},
        {"regression-deconv-rule2-bottom-pad", channelwise_deconvolution_model(3, 2, 1, 1, 2), ""},
        {"regression-deconv-pads-above-kernel", channelwise_deconvolution_model(2, 2, 3, 3, 2), ""},
        {"regression-deconv-on-model-input", deconvolution_on_model_input_model(), ""},
        {"regression-deconv-relu6", deconvolution_relu6_model(), ""},
        {"regression-mean-pool-padding", pooling_model(7, 9, 3, 2, 1, 0, 1), ""},
        {"regression-pool-window-past-input", pooling_model(4, 5, 1, 3, 0, 0, 1),
            "pooling layer pool: its last width window begins at 6, past the input's 5 positions"},
        {"regression-depthwise-u8-weights", dwpw_byte_weights_model("dw1", DT_U8),
            "layer dw1 \\(OT_Conv\\), computing in DT_F32, can not read its weight record of DT_U8 values"},
        {"regression-dwpw-f32-8q-weights", dwpw_byte_weights_model("dwpw2", DT_F32_8Q),
            "layer dwpw2 \\(OT_Conv\\), computing in DT_F32, can not read its weight record of DT_F32_8Q values"},
        {"regression-depthwise-1-of-24-outputs", depthwise_outputs_model(1),
            "dw2: a depthwise layer gives one output channel per input channel, 24, but the record gives 1 output "
            "channels"},
        {"regression-lstm-output-position-minus-2", rnn_output_position_model(lstm_seq_model(1), 1, -2),
            "operator lstm \\(OT_RNN\\) writes the tensor lstm_h, but its storage position -2 gives it no memory"},
        {"regression-gru-output-position-minus-7", rnn_output_position_model(gru_seq_model(1), 1, -7),
            "operator gru \\(OT_RNN\\) writes the tensor gru_state, but its storage position -7 gives it no memory"},
        {"regression-attention-bias-blocked-scores", attention_bias_blocked_scores_model(),
            "the model input scores is laid out in DF_NCHWC8, in blocks of 8 channels, but has 2 channels"},
    };
}

namespace {
struct Registrations {
    // Runs during static initialisation and calls the fixture builders, so neither they nor
    // regression_networks() may rely on static objects of other source files being ready, unless
    // those are created on first use like the registry.
    Registrations()
    {
        for (RegressionNetwork &n : regression_networks()) {
            // The list lives only as long as the loop. The lambda captures this copy and so owns
            // the model it hands out later.
            ModelDescription model = n.model;
            // The temporary is enough, since its constructor stores the entry in the registry. The
            // builder ignores the seed and returns the same model each time.
            NetworkRegistration(n.name, "a hostile network the engine must refuse or run to a defined result",
                [model](uint32_t) { return model; });
        }
    }
};
// Defining this object is what triggers the registration.
const Registrations kRegistrations;
}  // namespace

}  // namespace qiv_model_writer
