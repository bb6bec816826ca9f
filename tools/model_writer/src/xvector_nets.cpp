// The x-vector fixture networks.
#include "xvector_nets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quant_scale.h"

namespace qiv_model_writer {

// Builds x-vector speaker networks as in-memory model descriptions with random weights and
// registers them under names. A shape lists the frame-level layers, and xvector_model walks it
// once through a ChainBuilder, which appends operators one after another, each reading the tensor
// the previous one wrote. The chain is transpose, then the layers, then pooling over the frames,
// then two fully connected layers. An operator must be appended before its weights, because the
// weight step may attach feature scales to the last operator. The registrations at the end wrap
// the shapes in builders taking a seed and, optionally, a frame count.
XvectorShape xv_small_shape()
{
    XvectorShape s;
    s.layers = {{{-2, -1, 0, 1, 2}, 128}, {{-2, 0, 2}, 128}, {{-3, 0, 3}, 128}, {{0}, 128}, {{0}, 384}};
    s.segmentWidth = 256;
    s.embeddingWidth = 192;
    return s;
}

// Same contexts as the small shape with wider layers, so both lose the same number of frames. The
// last width, 1500, reaches the segment layer doubled, as 3000 inputs.
XvectorShape xv_full_shape()
{
    XvectorShape s;
    s.layers = {{{-2, -1, 0, 1, 2}, 512}, {{-2, 0, 2}, 512}, {{-3, 0, 3}, 512}, {{0}, 512}, {{0}, 1500}};
    s.segmentWidth = 512;
    s.embeddingWidth = 192;
    return s;
}

namespace {

// Builds the operator list, alternating the tensors of the chain between two shared storage slots.
class ChainBuilder {
public:
    ChainBuilder(ModelDescription *model, Random *random, XvectorWeights form)
        : model_(model), random_(random), form_(form)
    {}

    // Appends an operator that reads the current tensor and writes `output`.
    void add(const std::string &name, OperatorType type, Bytes param, const std::string &output, int32_t outSlot)
    {
        OperatorRecord op;
        op.name = name;
        op.type = type;
        // Reads the current tensor and slot before they are moved on to the output below; updating
        // them first would make the operator read its own result.
        op.inputs = {current_};
        op.outputs = {output};
        // Input position first, then output position, in the order of the names above.
        op.storage_positions = {currentSlot_, outSlot};
        op.param = std::move(param);
        model_->operators.push_back(op);
        current_ = output;
        currentSlot_ = outSlot;
    }

    // The next slot of the ping-pong pair.
    int32_t next_slot() const
    {
        // A current slot of -1, the state right after start, also gives 0.
        return currentSlot_ == 0 ? 1 : 0;
    }

    void start(const std::string &input)
    {
        current_ = input;
        // -1 marks a tensor outside the two shared slots: the network input here, and the final
        // output in xvector_model.
        currentSlot_ = -1;
    }

    // A weight record in the network's form; `dense` marks the weight of a TDNN or FC layer (int8 in the int8
    // forms), whose operator then gets the feature scale list of those forms.
    void weights(const std::string &owner, const std::vector<float> &weight, const std::vector<float> &bias, bool dense)
    {
        WeightRecord w;
        w.owner = owner;
        bool int8 = form_ == XvectorWeights::INT8 || form_ == XvectorWeights::INT8_F16;
        bool half = form_ == XvectorWeights::F16 || form_ == XvectorWeights::INT8_F16;
        if (int8 && dense) {
            // quantize_int8 fills this in; it is then stored with the weight record as a single
            // list of one scale.
            float scale = 1;
            w.dt = DT_I8;
            w.weight = i8_bytes(quantize_int8(weight, &scale));
            // The bias stays floating point in the int8 forms: fp16 in an fp16 model, fp32
            // otherwise.
            w.vec = half ? f16_bytes(bias) : f32_bytes(bias);
            w.scales = {{scale}};
            // Attaches to the operator appended last, so the owner has to be added before its
            // weights.
            model_->operators.back().feature_scales = {{QUANT_SCALE_FLOAT_OUTPUT}};
        } else if (half) {
            w.dt = DT_F16;
            w.weight = f16_bytes(weight);
            w.vec = f16_bytes(bias);
        } else {
            w.dt = DT_F32;
            w.weight = f32_bytes(weight);
            w.vec = f32_bytes(bias);
        }
        model_->weights.push_back(w);
    }

    // Weight rows of `outputs` x `fanIn` uniform in +-sqrt(6 / fan-in), biases in +-0.1.
    void dense_weights(const std::string &owner, uint32_t outputs, uint32_t fanIn)
    {
        // A fan-in of 384 (width 128 with three context offsets) gives sqrt(6 / 384) = 0.125.
        float limit = std::sqrt(6.0f / static_cast<float>(fanIn));
        // Weights are drawn before biases, and as floats whatever the stored form. Swapping the
        // draws would change each network built from a given seed.
        std::vector<float> w = random_->uniform_vector(static_cast<size_t>(outputs) * fanIn, -limit, limit);
        std::vector<float> b = random_->uniform_vector(outputs, -0.1f, 0.1f);
        weights(owner, w, b, true);
    }

    void relu(const std::string &name)
    {
        // The operator and its output tensor share one name, and the single parameter is a zero
        // slope.
        add(name, OT_Relu, f32_bytes({0.0f}), name, next_slot());
    }

    // Means in +-0.1, variances in [0.5, 2], over the innermost axis.
    void batch_norm(const std::string &name, uint32_t channels)
    {
        BatchNormParamSpec p = zero_record<BatchNormParamSpec>();
        // After the transpose the innermost axis holds the channels, so there is one mean and one
        // variance per channel.
        p.axis = -1;
        // Nothing is added to the variances, which are drawn from 0.5 upwards and so stay clear of
        // zero.
        p.eps = 0;
        p.gama = 1;
        add(name, OT_BatchNorm, param_bytes(p), name, next_slot());
        std::vector<float> mean = random_->uniform_vector(channels, -0.1f, 0.1f);
        std::vector<float> variance = random_->uniform_vector(channels, 0.5f, 2.0f);
        // The variances travel in the record's bias field. Passing false keeps both vectors in
        // floating point even in the int8 forms.
        weights(name, mean, variance, false);
    }

    void fully_connected(
        const std::string &name, uint32_t outputs, uint32_t fanIn, const std::string &output, int32_t outSlot)
    {
        FullyConnectedParamSpec p = zero_record<FullyConnectedParamSpec>();
        p.num_outputs = outputs;
        p.num_slices = 1;
        // Must come before dense_weights, which in the int8 forms writes to the last operator in
        // the list.
        add(name, OT_FC, param_bytes(p), output, outSlot);
        dense_weights(name, outputs, fanIn);
    }

private:
    ModelDescription *model_;
    Random *random_;
    XvectorWeights form_;
    std::string current_;
    int32_t currentSlot_ = -1;
};

}  // namespace

ModelDescription xvector_model(const XvectorShape &shape, uint32_t seed, bool spliceForm, XvectorWeights form)
{
    ModelDescription m;
    m.name = spliceForm ? "xvector_splice" : "xvector";
    // INT8_F16 counts as half here too: its input and its unquantized values are fp16.
    bool half = form == XvectorWeights::F16 || form == XvectorWeights::INT8_F16;
    switch (form) {
        case XvectorWeights::F16: m.dt = DT_F16; break;
        case XvectorWeights::INT8: m.dt = DT_F32_8Q; break;
        case XvectorWeights::INT8_F16: m.dt = DT_F16_8Q; break;
        default: m.dt = DT_F32; break;
    }
    m.input_names = {"feat"};
    // Features come before frames in the input, so each coefficient's values over time lie
    // together.
    m.input_descs = {tensor3df(half ? DT_F16 : DT_F32, DF_NCHW, 1, shape.features, shape.frames)};
    m.output_names = {"xvector"};

    Random random(seed);
    ChainBuilder chain(&m, &random, form);
    chain.start("feat");

    // Swaps the last two axes, 1 x features x frames to 1 x frames x features, because the layers
    // work on one feature vector per frame.
    TransposeParamSpec t = zero_record<TransposeParamSpec>();
    t.trans[0] = 0;
    t.trans[1] = 2;
    t.trans[2] = 1;
    t.num_trans = 3;
    chain.add("transpose", OT_Transpose, param_bytes(t), "frames", 0);

    uint32_t width = shape.features;
    // Signed, and reduced layer by layer to the frames still left; the pooling needs the final
    // value.
    int32_t frames = static_cast<int32_t>(shape.frames);
    for (size_t i = 0; i < shape.layers.size(); i++) {
        const XvectorLayer &layer = shape.layers[i];
        std::string n = std::to_string(i + 1);
        // Each output sees the whole input width once per context offset: width 128 with offsets
        // -2, 0, 2 gives 384.
        uint32_t fanIn = width * static_cast<uint32_t>(layer.context.size());
        // The context must not be empty, since the iterators are dereferenced directly. The
        // offsets need not be sorted.
        int32_t lo = *std::min_element(layer.context.begin(), layer.context.end());
        int32_t hi = *std::max_element(layer.context.begin(), layer.context.end());
        if (spliceForm) {
            SpliceParamSpec s = zero_record<SpliceParamSpec>();
            for (size_t j = 0; j < layer.context.size(); j++) {
                s.context[j] = layer.context[j];
            }
            s.num_context = static_cast<int32_t>(layer.context.size());
            s.first_frame = 0;
            s.last_frame = -1;  // no index table in the model: it is built from the offsets
            // The splice joins the context frames into one vector of fanIn values, which the FC
            // layer then maps. It has no weights and draws no random numbers, so for one seed both
            // forms make the same draws.
            chain.add("splice" + n, OT_Splice, param_bytes(s), "splice" + n, chain.next_slot());
            chain.fully_connected("tdnn" + n, layer.width, fanIn, "tdnn" + n, chain.next_slot());
        } else {
            TdnnParamSpec p = zero_record<TdnnParamSpec>();
            for (size_t j = 0; j < layer.context.size(); j++) {
                p.context[j] = layer.context[j];
            }
            p.num_context = static_cast<uint32_t>(layer.context.size());
            p.num_outputs = layer.width;
            // The activation is a separate Relu operator, so the TDNN and splice forms share the
            // steps after this branch.
            p.activation_type = AM_None;
            chain.add("tdnn" + n, OT_Tdnn, param_bytes(p), "tdnn" + n, chain.next_slot());
            chain.dense_weights("tdnn" + n, layer.width, fanIn);
        }
        chain.relu("relu" + n);
        chain.batch_norm("bn" + n, layer.width);
        width = layer.width;
        // A frame survives only if all its context exists. Offsets -2..2 cost 4 frames, so 200
        // become 196, and the shapes above end at 186 after losing 4, 4 and 6.
        frames -= hi - lo;
    }

    ExtractPoolingParamSpec pool = zero_record<ExtractPoolingParamSpec>();
    pool.include_variance = 1;
    pool.num_log_count = 0;
    pool.variance_floor = shape.varianceFloor;
    pool.num_windows = 1;
    // One window over all remaining frames, from 0 up to but excluding frames. The count and the
    // end index must agree with the frames the layers leave.
    pool.counts[0] = static_cast<float>(frames);
    pool.forward_indexes[0] = 0;
    pool.forward_indexes[1] = frames;
    chain.add("stats", OT_ExtractPooling, param_bytes(pool), "stats", chain.next_slot());

    // Pooling yields a mean and a variance per channel, hence twice the last width: 2 x 384 = 768
    // for the small shape.
    chain.fully_connected("segment", shape.segmentWidth, 2 * width, "segment", chain.next_slot());
    chain.relu("segment_relu");
    chain.batch_norm("segment_bn", shape.segmentWidth);
    // The output carries the name declared in output_names and position -1, so it lies outside the
    // shared slots.
    chain.fully_connected("embedding", shape.embeddingWidth, shape.segmentWidth, "xvector", -1);
    return m;
}

namespace {
// The least frame count of a shape: one frame left for the pooling after every layer's context.
uint32_t min_frames(const XvectorShape &shape)
{
    // Both shapes here give 1 + 4 + 4 + 6 = 15. The sum must follow the same rule as the frame
    // count in xvector_model, or the pooling could get an empty window.
    uint32_t frames = 1;
    for (const XvectorLayer &layer : shape.layers) {
        frames += static_cast<uint32_t>(*std::max_element(layer.context.begin(), layer.context.end()) -
            *std::min_element(layer.context.begin(), layer.context.end()));
    }
    return frames;
}

// A registered x-vector network: at the shape's frame count, or over any other (the pooling covers every frame).
NetworkRegistration xvector_registration(const std::string &name, const std::string &description,
    XvectorShape (*shape)(), bool spliceForm, XvectorWeights form)
{
    // Captures the shape function, not a shape, so each build starts from a fresh copy and changes
    // only its frame count.
    auto framed = [shape, spliceForm, form](uint32_t seed, uint32_t frames) {
        XvectorShape s = shape();
        s.frames = frames;
        return xvector_model(s, seed, spliceForm, form);
    };
    // The seed-only builder reuses the framed one with the shape's own frame count, so the two
    // cannot drift apart.
    return NetworkRegistration(
        name, description, [framed, shape](uint32_t seed) { return framed(seed, shape().frames); }, framed,
        min_frames(shape()));
}

// The text repeats widths from xv_small_shape by hand and has to be changed along with it; 768 is
// twice the last layer width.
const NetworkRegistration kXvSmall = xvector_registration("xv-small",
    "x-vector, widths 128/128/128/128/384, FC 768->256->192, TDNN form", xv_small_shape, false, XvectorWeights::F32);
const NetworkRegistration kXvSmallSplice = xvector_registration(
    "xv-small-splice", "xv-small with every TDNN layer as splice + FC", xv_small_shape, true, XvectorWeights::F32);
const NetworkRegistration kXvFull = xvector_registration("xv-full",
    "x-vector, widths 512/512/512/512/1500, FC 3000->512->192, TDNN form", xv_full_shape, false, XvectorWeights::F32);
const NetworkRegistration kXvFullSplice = xvector_registration(
    "xv-full-splice", "xv-full with every TDNN layer as splice + FC", xv_full_shape, true, XvectorWeights::F32);
const NetworkRegistration kXvSmallF16 = xvector_registration(
    "xv-small-f16", "xv-small with fp16 weights (an fp16 model)", xv_small_shape, false, XvectorWeights::F16);
const NetworkRegistration kXvSmallInt8 = xvector_registration("xv-small-int8",
    "xv-small with int8 TDNN and FC weights (DT_F32_8Q; int8 layers with fp32 outputs)", xv_small_shape, false,
    XvectorWeights::INT8);
// Only the TDNN and FC weights become int8; batch-norm values and biases are stored as fp16.
const NetworkRegistration kXvSmallInt8F16 = xvector_registration("xv-small-int8-f16",
    "xv-small with int8 TDNN and FC weights in an fp16 model (DT_F16_8Q; int8 layers with fp16 outputs)",
    xv_small_shape, false, XvectorWeights::INT8_F16);
const NetworkRegistration kXvFullF16 = xvector_registration(
    "xv-full-f16", "xv-full with fp16 weights (an fp16 model)", xv_full_shape, false, XvectorWeights::F16);
const NetworkRegistration kXvFullInt8 = xvector_registration("xv-full-int8",
    "xv-full with int8 TDNN and FC weights (DT_F32_8Q; int8 layers with fp32 outputs)", xv_full_shape, false,
    XvectorWeights::INT8);
}  // namespace

}  // namespace qiv_model_writer
