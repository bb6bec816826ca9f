// The recurrent, matrix multiply, attention and relative position networks.
#include <cmath>

#include "net_builder.h"
#include "seq_nets.h"

namespace qiv_model_writer {

namespace {

// dims outermost first.
TensorDesc f32_desc(DataFormat df, const std::vector<U32> &dims)
{
    return desc_of(DT_F32, df, dims);
}

// The tensors of a model of type dt: fp16 in an fp16 model, fp32 otherwise.
TensorDesc desc_in(DataType dt, DataFormat df, const std::vector<U32> &dims)
{
    // Any dt other than DT_F16 ends as fp32 here, integer types included, so this helper does not
    // suit index inputs.
    return desc_of(dt == DT_F16 ? DT_F16 : DT_F32, df, dims);
}

// Fields without a parameter, such as forgetBias and the two zoneouts, stay zero until the caller
// sets them. numProjection 0 means no projection. steps is signed because the single-step cell
// passes -1, while the sequence models pass 0 or the sequence length.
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

// values must not be the vector that to points at, since insert may not read from its own target.
void append(std::vector<float> *to, const std::vector<float> &values)
{
    to->insert(to->end(), values.begin(), values.end());
}

// The weight record of a recurrent layer: per direction a gate filter of gates x cells rows of (input + outputs)
// values (uniform in +-sqrt(6 / columns)), the projection filter of outputs rows of cells values, the gate biases
// and the second biases (+-0.1; zeros for a projection).
WeightRecord rnn_weights(
    Random &random, const std::string &owner, const RNNParamSpec &p, U32 xDim, DataType modelDt = DT_F32)
{
    // Mode 1 is the LSTM with four gates; every other mode is sized as a GRU with three.
    U32 gates = (p.mode == 1) ? 4 : 3;
    // With a projection the gates work on the projected-from size, not on numOutput. The test for
    // a positive value comes before the cast, so a negative numProjection cannot turn into a huge
    // unsigned count.
    U32 cells = p.numProjection > 0 ? static_cast<U32>(p.numProjection) : p.numOutput;
    U32 directions = p.biDirection ? 2 : 1;
    // The recurrent input is the layer's output, so its width is numOutput even when a projection
    // makes the cells wider. For lstm-seq that gives 12 + 24 = 36 columns, a = sqrt(6 / 36), about
    // 0.41, and b = sqrt(6 / 40), about 0.39.
    U32 columns = xDim + p.numOutput;
    float a = std::sqrt(6.0f / columns);
    float b = std::sqrt(6.0f / cells);
    std::vector<float> weights, biases;
    // Both vectors keep one direction's block whole before the next begins. The order of the draws
    // also fixes the values a seed gives, so moving a draw changes each later one. In lstm-seq a
    // direction adds 4 * 40 * 36 + 24 * 40 = 6720 weights and 4 * 40 + 24 = 184 biases, doubled
    // for the two directions.
    for (U32 d = 0; d < directions; d++) {
        // The cast widens the first factor, so the whole product is computed in size_t rather than
        // in 32 bits.
        append(&weights, random.uniform_vector(static_cast<size_t>(gates) * cells * columns, -a, a));
        if (p.numProjection > 0) {
            append(&weights, random.uniform_vector(static_cast<size_t>(p.numOutput) * cells, -b, b));
        }
        append(&biases, random.uniform_vector(static_cast<size_t>(gates) * cells, -0.1f, 0.1f));
        // Mode 3 is tested first, so it takes random second biases even if a projection is set. In
        // gru-seq this makes 3 * 48 + 48 = 192 biases for "gru", against 3 * 20 = 60 for the mode
        // 2 layer.
        if (p.mode == 3) {
            append(&biases, random.uniform_vector(p.numOutput, -0.1f, 0.1f));
        } else if (p.numProjection > 0) {
            // The zeros take nothing from the generator, so they do not shift the values drawn for
            // the next direction.
            append(&biases, std::vector<float>(p.numOutput, 0.0f));
        }
    }
    // The draws above do not depend on modelDt, so for one seed the fp32 and fp16 models start
    // from the same numbers.
    return weight_in_form(owner, modelDt, weights, biases);
}

Bytes sum_record()
{
    EltwiseParamSpec sum = zero_record<EltwiseParamSpec>();
    sum.mode = ELTWISE_SUM;
    // The attention networks send masked scores through this sum, and an activation such as ReLU
    // would clip their negative values.
    sum.fused_activation = AM_None;
    return param_bytes(sum);
}

// An attention mask keeping a window of `length` key positions; masked positions take -mask.
Bytes window_record(I32 length, float mask)
{
    AttentionMaskParamSpec window = zero_record<AttentionMaskParamSpec>();
    window.attention_length = length;
    window.mask = mask;
    return param_bytes(window);
}

}  // namespace

ModelDescription lstm_seq_model(uint32_t seed, DataType dt)
{
    Random random(seed);
    ModelDescription m =
        model_of("lstm_seq", {"seq"}, {desc_in(dt, DF_MTK, {2, 5, 12})}, {"lstm_out", "lstm_h", "lstm_c"}, dt);
    RNNParamSpec p = rnn_record(1, 24, 0, 40, true);
    p.forgetBias = 1.0f;
    m.operators = {layer("lstm", OT_RNN, {"seq"}, {"lstm_out", "lstm_h", "lstm_c"}, param_bytes(p))};
    // The 12 must equal the innermost dim of "seq", as it sets the width of the gate filter.
    m.weights = {rnn_weights(random, "lstm", p, 12, dt)};
    return m;
}

ModelDescription gru_seq_model(uint32_t seed, DataType dt)
{
    Random random(seed);
    // "h0" is as wide as the first layer's 48 outputs, because it stands in for that layer's
    // previous output at the first step.
    ModelDescription m = model_of("gru_seq", {"seq", "h0"},
        {desc_in(dt, DF_MTK, {1, 6, 10}), desc_in(dt, DF_NORMAL, {1, 48})}, {"gru_out", "gru_state", "gru2_out"}, dt);
    RNNParamSpec p = rnn_record(3, 48, 0, 0, false);
    // The steps value 6 matches the sequence length of "seq", which "gru" passes on through
    // "gru_out".
    RNNParamSpec p2 = rnn_record(2, 20, 6, 0, false);
    m.operators = {layer("gru", OT_RNN, {"seq", "h0"}, {"gru_out", "gru_state"}, param_bytes(p)),
        layer("gru2", OT_RNN, {"gru_out"}, {"gru2_out"}, param_bytes(p2))};
    // A braced list is evaluated from left to right, so "gru" draws before "gru2" from the shared
    // generator. The second layer's input size is 48, the output size of the first.
    m.weights = {rnn_weights(random, "gru", p, 10, dt), rnn_weights(random, "gru2", p2, 48, dt)};
    return m;
}

ModelDescription lstm_cell_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of(
        "lstm_cell", {"x", "state"}, {f32_desc(DF_NORMAL, {3, 8}), f32_desc(DF_NORMAL, {3, 32})}, {"h", "new_state"});
    // The input has no time axis, only 3 rows of 8 values. Each row of "state" has 32 values, room
    // for 16 outputs and 16 cells, so its width must follow numOutput.
    RNNParamSpec p = rnn_record(1, 16, -1, 0, false);
    p.zoneoutCell = 0.25f;
    p.zoneoutOutput = 0.5f;
    m.operators = {layer("cell", OT_RNN, {"x", "state"}, {"h", "new_state"}, param_bytes(p))};
    m.weights = {rnn_weights(random, "cell", p, 8)};
    return m;
}

ModelDescription relative_shift_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("relative_shift", {"x"}, {f32_desc(DF_NCHW, {1, 2, 3, 4})}, {"output"});
    // Axis 3 is the innermost of the four dims, the one of size 4.
    RelativeShiftParamSpec shift = {3, 1};
    m.operators = {layer("output", OT_RelativeShift, {"x"}, {"output"}, param_bytes(shift))};
    return m;
}

ModelDescription attention_bias_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("attention_bias", {"scores", "mask"},
        {f32_desc(DF_NCHW, {2, 2, 3, 4}), f32_desc(DF_NORMAL, {2, 4})}, {"bias", "masked"});
    // The record repeats the scores' inner dims: 2 heads, 3 queries, 4 keys. They must agree, or
    // the bias would not line up with the scores in the sum.
    AttentionParamSpec attention = {2, 3, 4};
    m.operators = {layer("bias", OT_Attention, {"mask"}, {"bias"}, param_bytes(attention)),
        layer("sum", OT_Eltwise, {"scores", "bias"}, {"sum"}, sum_record()),
        layer("masked", OT_AttentionMask, {"sum"}, {"masked"}, window_record(2, 1000.0f))};
    return m;
}

ModelDescription matmul_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("matmul", {"a", "b", "bias", "w"},
        {f32_desc(DF_NCHW, {2, 3, 4}), f32_desc(DF_NCHW, {2, 5, 4}), f32_desc(DF_NORMAL, {1, 5}),
            f32_desc(DF_NORMAL, {5, 2})},
        {"abw"});
    MatMulParamSpec transposedB = {0, 1};
    MatMulParamSpec plain = {0, 0};
    // Transposing b turns 2 x 5 x 4 into 2 x 4 x 5, so "ab" is 2 x 3 x 5 and the bias adds one
    // value per column. The product with the 5 x 2 matrix then gives 2 x 3 x 2.
    m.operators = {layer("ab", OT_MatMul, {"a", "b", "bias"}, {"ab"}, param_bytes(transposedB)),
        layer("abw", OT_MatMul, {"ab", "w"}, {"abw"}, param_bytes(plain))};
    return m;
}

ModelDescription attention_block_model(uint32_t seed, DataType dt)
{
    (void)seed;
    TensorDesc heads = desc_in(dt, DF_NCHW, {1, 2, 3, 4});
    ModelDescription m = model_of("attention_block", {"q", "k", "v", "mask"},
        {heads, heads, heads, desc_in(dt, DF_NORMAL, {1, 3})}, {"context"}, dt);
    MatMulParamSpec transposedB = {0, 1};
    MatMulParamSpec plain = {0, 0};
    AttentionParamSpec attention = {2, 3, 3};
    // Axis -1 is the innermost one, the keys, so each query's weights sum to 1.
    SoftmaxParamSpec keys = {-1};
    // Scores are 1 x 2 x 3 x 3, queries by keys, and the product with v restores 1 x 2 x 3 x 4.
    // Bias and window must come before the softmax, which turns their large negative scores into
    // weights near zero. The 10000 also fits fp16, whose largest finite value is 65504.
    m.operators = {layer("scores", OT_MatMul, {"q", "k"}, {"scores"}, param_bytes(transposedB)),
        layer("bias", OT_Attention, {"mask"}, {"bias"}, param_bytes(attention)),
        layer("biased", OT_Eltwise, {"scores", "bias"}, {"biased"}, sum_record()),
        layer("windowed", OT_AttentionMask, {"biased"}, {"windowed"}, window_record(1, 10000.0f)),
        layer("probs", OT_Softmax, {"windowed"}, {"probs"}, param_bytes(keys)),
        layer("context", OT_MatMul, {"probs", "v"}, {"context"}, param_bytes(plain))};
    return m;
}

ModelDescription relative_position_embedding_model(uint32_t seed)
{
    (void)seed;
    ModelDescription m = model_of("relative_position_embedding", {"pos"}, {f32_desc(DF_NCHW, {2, 6, 4})}, {"window"});
    RelativePositionEmbedParamSpec p = zero_record<RelativePositionEmbedParamSpec>();
    // Three of the 6 positions on axis 1 are kept, so 2 x 6 x 4 becomes 2 x 3 x 4.
    p.num_output = 3;
    p.axis = 1;
    m.operators = {layer("window", OT_RelativePositionEmbedding, {"pos"}, {"window"}, param_bytes(p))};
    return m;
}

namespace {
const NetworkRegistration kMatmul("matmul",
    "a batch of products with a transposed operand and a bias, then a product with one matrix for every batch",
    matmul_model);
const NetworkRegistration kAttentionBlock("attention-block",
    "two heads of attention: scores of queries and keys, the mask's bias, a window, softmax, the values' mixture",
    [](uint32_t seed) { return attention_block_model(seed, DT_F32); });
// The lambda fixes the data type, as a registered builder takes only the seed. Both variants carry
// the same model name, "attention_block", so the registered name is what tells them apart.
const NetworkRegistration kAttentionBlockF16("attention-block-f16", "attention-block as an fp16 model",
    [](uint32_t seed) { return attention_block_model(seed, DT_F16); });
const NetworkRegistration kRelativePositionEmbedding("relative-position-embedding",
    "a window of 3 of 6 relative positions for each of 2 slices", relative_position_embedding_model);
const NetworkRegistration kAttentionBias("attention-bias",
    "attention bias of a key mask added to the scores, then a window of 2 keys over the sum", attention_bias_model);
const NetworkRegistration kLstmSeq("lstm-seq",
    "bidirectional LSTM of 40 cells projected to 24 outputs over 5 steps of a batch of 2; sequence, last h and c",
    [](uint32_t seed) { return lstm_seq_model(seed, DT_F32); });
const NetworkRegistration kLstmSeqF16("lstm-seq-f16", "lstm-seq as an fp16 model (fp16 weights and biases)",
    [](uint32_t seed) { return lstm_seq_model(seed, DT_F16); });
const NetworkRegistration kGruSeq("gru-seq",
    "GRU (mode 3, 48 outputs) from a given initial state, then a GRU (mode 2, 20 outputs) over its sequence",
    [](uint32_t seed) { return gru_seq_model(seed, DT_F32); });
const NetworkRegistration kGruSeqF16("gru-seq-f16", "gru-seq as an fp16 model (fp16 weights and biases)",
    [](uint32_t seed) { return gru_seq_model(seed, DT_F16); });
const NetworkRegistration kLstmCell(
    "lstm-cell", "one LSTM step (16 outputs, zoneouts) for 3 input rows and their states", lstm_cell_model);
const NetworkRegistration kRelativeShift(
    "relative-shift", "relative shift by 1 along the innermost axis", relative_shift_model);
}  // namespace

}  // namespace qiv_model_writer
