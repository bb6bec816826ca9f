// The recurrent and relative shift networks.
#include <cmath>

#include "seq_nets.h"

namespace qiv_model_writer {

namespace {

OperatorRecord op_record(const std::string &name, OperatorType type, std::vector<std::string> inputs,
    std::vector<std::string> outputs, Bytes param)
{
    OperatorRecord op;
    op.name = name;
    op.type = type;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.param = std::move(param);
    return op;
}

// dims outermost first.
TensorDesc f32_desc(DataFormat df, std::vector<U32> dims)
{
    TensorDesc d = tensor0d();
    d.dt = DT_F32;
    d.df = df;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        d.dims[dims.size() - 1 - i] = dims[i];
    }
    return d;
}

RNNParamSpec rnn_record(U32 mode, U32 numOutput, I32 steps, I32 numProjection, bool bidirectional)
{
    RNNParamSpec p = zero_record<RNNParamSpec>();
    p.mode = mode;
    p.numOutput = numOutput;
    p.steps = steps;
    p.numProjection = numProjection;
    p.biDirection = bidirectional ? 1 : 0;
    p.activationMode = AM_TanH;
    return p;
}

void append(std::vector<float> *to, const std::vector<float> &values)
{
    to->insert(to->end(), values.begin(), values.end());
}

// The weight record of a recurrent layer: per direction a gate filter of gates x cells rows of (input + outputs)
// values (uniform in +-sqrt(6 / columns)), the projection filter of outputs rows of cells values, the gate biases
// and the second biases (+-0.1; zeros for a projection).
WeightRecord rnn_weights(Random &random, const std::string &owner, const RNNParamSpec &p, U32 xDim)
{
    U32 gates = (p.mode == 1) ? 4 : 3;
    U32 cells = p.numProjection > 0 ? static_cast<U32>(p.numProjection) : p.numOutput;
    U32 directions = p.biDirection ? 2 : 1;
    U32 columns = xDim + p.numOutput;
    float a = std::sqrt(6.0f / columns);
    float b = std::sqrt(6.0f / cells);
    std::vector<float> weights, biases;
    for (U32 d = 0; d < directions; d++) {
        append(&weights, random.uniform_vector(static_cast<size_t>(gates) * cells * columns, -a, a));
        if (p.numProjection > 0) {
            append(&weights, random.uniform_vector(static_cast<size_t>(p.numOutput) * cells, -b, b));
        }
        append(&biases, random.uniform_vector(static_cast<size_t>(gates) * cells, -0.1f, 0.1f));
        if (p.mode == 3) {
            append(&biases, random.uniform_vector(p.numOutput, -0.1f, 0.1f));
        } else if (p.numProjection > 0) {
            append(&biases, std::vector<float>(p.numOutput, 0.0f));
        }
    }
    WeightRecord r;
    r.owner = owner;
    r.dt = DT_F32;
    r.weight = f32_bytes(weights);
    r.vec = f32_bytes(biases);
    return r;
}

ModelDescription model_of(const std::string &name, std::vector<std::string> inputs, std::vector<TensorDesc> descs,
    std::vector<std::string> outputs)
{
    ModelDescription m;
    m.name = name;
    m.dt = DT_F32;
    m.input_names = std::move(inputs);
    m.input_descs = std::move(descs);
    m.output_names = std::move(outputs);
    return m;
}

}  // namespace

ModelDescription lstm_seq_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m =
        model_of("lstm_seq", {"seq"}, {f32_desc(DF_MTK, {2, 5, 12})}, {"lstm_out", "lstm_h", "lstm_c"});
    RNNParamSpec p = rnn_record(1, 24, 0, 40, true);
    p.forgetBias = 1.0f;
    m.operators = {op_record("lstm", OT_RNN, {"seq"}, {"lstm_out", "lstm_h", "lstm_c"}, param_bytes(p))};
    m.weights = {rnn_weights(random, "lstm", p, 12)};
    return m;
}

ModelDescription gru_seq_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of("gru_seq", {"seq", "h0"},
        {f32_desc(DF_MTK, {1, 6, 10}), f32_desc(DF_NORMAL, {1, 48})}, {"gru_out", "gru_state", "gru2_out"});
    RNNParamSpec p = rnn_record(3, 48, 0, 0, false);
    RNNParamSpec p2 = rnn_record(2, 20, 6, 0, false);
    m.operators = {op_record("gru", OT_RNN, {"seq", "h0"}, {"gru_out", "gru_state"}, param_bytes(p)),
        op_record("gru2", OT_RNN, {"gru_out"}, {"gru2_out"}, param_bytes(p2))};
    m.weights = {rnn_weights(random, "gru", p, 10), rnn_weights(random, "gru2", p2, 48)};
    return m;
}

ModelDescription lstm_cell_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of(
        "lstm_cell", {"x", "state"}, {f32_desc(DF_NORMAL, {3, 8}), f32_desc(DF_NORMAL, {3, 32})}, {"h", "new_state"});
    RNNParamSpec p = rnn_record(1, 16, -1, 0, false);
    p.zoneoutCell = 0.25f;
    p.zoneoutOutput = 0.5f;
    m.operators = {op_record("cell", OT_RNN, {"x", "state"}, {"h", "new_state"}, param_bytes(p))};
    m.weights = {rnn_weights(random, "cell", p, 8)};
    return m;
}

ModelDescription relative_shift_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("relative_shift", {"x"}, {f32_desc(DF_NCHW, {1, 2, 3, 4})}, {"output"});
    RelativeShiftParamSpec shift = {3, 1};
    m.operators = {op_record("output", OT_RelativeShift, {"x"}, {"output"}, param_bytes(shift))};
    return m;
}

ModelDescription attention_bias_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("attention_bias", {"scores", "mask"},
        {f32_desc(DF_NCHW, {2, 2, 3, 4}), f32_desc(DF_NORMAL, {2, 4})}, {"bias", "masked"});
    AttentionParamSpec attention = {2, 3, 4};
    EltwiseParamSpec sum = zero_record<EltwiseParamSpec>();
    sum.mode = ELTWISE_SUM;
    sum.fused_activation = AM_None;
    AttentionMaskParamSpec window = zero_record<AttentionMaskParamSpec>();
    window.attention_length = 2;
    window.mask = 1000.0f;
    m.operators = {op_record("bias", OT_Attention, {"mask"}, {"bias"}, param_bytes(attention)),
        op_record("sum", OT_Eltwise, {"scores", "bias"}, {"sum"}, param_bytes(sum)),
        op_record("masked", OT_AttentionMask, {"sum"}, {"masked"}, param_bytes(window))};
    return m;
}

namespace {
const NetworkRegistration kAttentionBias("attention-bias",
    "attention bias of a key mask added to the scores, then a window of 2 keys over the sum", attention_bias_model);
const NetworkRegistration kLstmSeq("lstm-seq",
    "bidirectional LSTM of 40 cells projected to 24 outputs over 5 steps of a batch of 2; sequence, last h and c",
    lstm_seq_model);
const NetworkRegistration kGruSeq("gru-seq",
    "GRU (mode 3, 48 outputs) from a given initial state, then a GRU (mode 2, 20 outputs) over its sequence",
    gru_seq_model);
const NetworkRegistration kLstmCell(
    "lstm-cell", "one LSTM step (16 outputs, zoneouts) for 3 input rows and their states", lstm_cell_model);
const NetworkRegistration kRelativeShift(
    "relative-shift", "relative shift by 1 along the innermost axis", relative_shift_model);
}  // namespace

}  // namespace qiv_model_writer
