// Small networks of the recurrent, relative shift, matrix multiply and attention layers through the engine's C interface, against
// the same layers computed in the test from the network's weights and inputs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "eltwise_network_util.h"
#include "engine_network.h"
#include "seq_nets.h"
#include "seq_test_util.h"

using namespace seqtest;
namespace mw = qiv_model_writer;

namespace {

using eltwise_test::floats_of;
using eltwise_test::weight_of;

// Runs whole networks through the engine and checks their outputs against reference results
// computed here in double precision. A test builds a model description, serialises it, feeds raw
// input bytes and picks outputs by name. For the recurrent layers, the parameter record and the
// weights are read back from that same description, so the reference follows the network;
// run_sequence then drives cell_step over the steps. The matrix and attention tests chain
// products, each stage feeding the next. Looking up a missing operator records a failure without
// stopping the test, which goes on with a default record.
RNNParamSpec record_of(const mw::ModelDescription &m, const std::string &name)
{
    for (const mw::OperatorRecord &op : m.operators) {
        if (op.name == name) {
            RNNParamSpec p;
            std::memcpy(&p, op.param.data(), sizeof(p));
            return p;
        }
    }
    ADD_FAILURE() << "no operator " << name;
    return RNNParamSpec();
}

// The recurrent layer's weights, direction by direction, read back from its weight record.
std::vector<CellWeights> cell_weights(const mw::ModelDescription &m, const std::string &name, U32 xDim)
{
    RNNParamSpec p = record_of(m, name);
    std::vector<F32> w = floats_of(weight_of(m, name).weight), b = floats_of(weight_of(m, name).vec);
    U32 G = gates_of(p.mode), C = cells_of(p), H = p.numOutput;
    // In the LSTM sequence test xDim is 12, the output width 24 and the cell count 40, so each
    // gate takes 40 x (12 + 24) = 1440 weights and the projection 24 x 40 = 960. Without a
    // projection its size is 0 and the range copied below is empty.
    size_t gate = static_cast<size_t>(G) * C * (xDim + H), projection = p.numProjection > 0 ? H * C : 0;
    // A second bias of H values follows the gate biases in mode 3 or when there is a projection;
    // otherwise it is empty.
    size_t second = (p.mode == 3 || p.numProjection > 0) ? H : 0;
    std::vector<CellWeights> directions;
    size_t wi = 0, bi = 0;
    // The weight record stores one direction after the other: gate weights then projection in one
    // array, gate biases then second bias in the other. Both offsets must advance by the full size
    // of a direction, or the second would start inside the first.
    for (U32 d = 0; d < (p.biDirection ? 2u : 1u); d++) {
        CellWeights c;
        c.gate.assign(w.begin() + wi, w.begin() + wi + gate);
        c.projection.assign(w.begin() + wi + gate, w.begin() + wi + gate + projection);
        wi += gate + projection;
        c.bias.assign(b.begin() + bi, b.begin() + bi + G * C);
        c.bias2.assign(b.begin() + bi + G * C, b.begin() + bi + G * C + second);
        bi += G * C + second;
        directions.push_back(c);
    }
    return directions;
}

using enginetest::output_named;

struct Sequence {
    std::vector<double> outputs;                   // per batch item and step, the directions' outputs
    // Filled direction by direction, so batch item b of direction d is at d * B + b.
    std::vector<std::vector<double>> finalStates;  // per direction and batch item
};

// A recurrent layer over x (batch x steps x xDim values), from the given states (or zeros).
Sequence run_sequence(const RNNParamSpec &p, const std::vector<CellWeights> &w, const std::vector<double> &x, U32 B,
    U32 T, U32 xDim, const std::vector<std::vector<double>> &initial = {})
{
    U32 H = p.numOutput, D = p.biDirection ? 2 : 1;
    // In mode 1 the state holds the cells followed by the outputs, for example 40 + 24 = 64
    // values; in the other modes it is the output alone.
    U32 width = (p.mode == 1) ? cells_of(p) + H : H;
    Sequence s;
    s.outputs.assign(static_cast<size_t>(B) * T * D * H, 0.0);
    for (U32 d = 0; d < D; d++) {
        for (U32 b = 0; b < B; b++) {
            // A copy, since cell_step updates it in place. Both directions start from the same
            // given state, and a non-empty initial must hold one vector for each batch item.
            std::vector<double> state = initial.empty() ? std::vector<double>(width, 0.0) : initial[b];
            for (U32 i = 0; i < T; i++) {
                // The second direction reads the steps from last to first: with T = 5, i = 0 reads
                // step 4.
                U32 t = (d == 0) ? i : T - 1 - i;
                std::vector<double> row(x.begin() + (static_cast<size_t>(b) * T + t) * xDim,
                    x.begin() + (static_cast<size_t>(b) * T + t + 1) * xDim);
                std::vector<double> out = cell_step(p, w[d], row, &state);
                // Stored under the step that was read, not the order of processing, so both
                // directions' results for a step lie side by side. With T = 5, D = 2 and H = 24,
                // batch item 1, step 4, direction 1 starts at ((5 + 4) * 2 + 1) * 24 = 456, the
                // last 24 of 480 values.
                std::copy(out.begin(), out.end(), s.outputs.begin() + ((static_cast<size_t>(b) * T + t) * D + d) * H);
            }
            // For the second direction this is the state after step 0, the last one it reads.
            s.finalStates.push_back(state);
        }
    }
    return s;
}

// Axes that a tensor does not have are passed as 0, as in 2 x 5 x 48 x 0 for a three-dimensional
// output.
void expect_shape(const enginetest::TensorData &t, int n, int c, int h, int w)
{
    EXPECT_EQ(t.n, n) << t.name;
    EXPECT_EQ(t.c, c) << t.name;
    EXPECT_EQ(t.h, h) << t.name;
    EXPECT_EQ(t.w, w) << t.name;
}

TEST(SeqNetworks, BidirectionalLstmWithProjection)
{
    mw::ModelDescription m = mw::lstm_seq_model(5);
    RNNParamSpec p = record_of(m, "lstm");
    std::vector<F32> x = random_values(2 * 5 * 12, 1, -1.0f, 1.0f);
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(x)});
    Sequence expected = run_sequence(p, cell_weights(m, "lstm", 12), widen(x), 2, 5, 12);
    const enginetest::TensorData &seq = output_named(out, "lstm_out");
    expect_shape(seq, 2, 5, 48, 0);
    EXPECT_EQ(seq.df, FORMAT_MTK);
    expect_near(seq.floats(), expected.outputs, 5e-5, "lstm_out");
    std::vector<double> h, c;
    // The engine puts both directions of a batch item next to each other, while finalStates runs
    // through the batch inside each direction. The batch loop is therefore the outer one, and the
    // index uses the batch size of 2.
    for (U32 b = 0; b < 2; b++) {
        for (U32 d = 0; d < 2; d++) {
            const std::vector<double> &s = expected.finalStates[d * 2 + b];
            // The first 40 values are cells and the remaining 24 are the projected output, which
            // gives 80 and 48 per batch item over the two directions.
            c.insert(c.end(), s.begin(), s.begin() + 40);
            h.insert(h.end(), s.begin() + 40, s.end());
        }
    }
    expect_shape(output_named(out, "lstm_h"), 2, 48, 0, 0);
    expect_shape(output_named(out, "lstm_c"), 2, 80, 0, 0);
    expect_near(output_named(out, "lstm_h").floats(), h, 5e-5, "lstm_h");
    expect_near(output_named(out, "lstm_c").floats(), c, 5e-5, "lstm_c");
}

TEST(SeqNetworks, GrusFromAGivenStateAndStacked)
{
    mw::ModelDescription m = mw::gru_seq_model(6);
    std::vector<F32> x = random_values(6 * 10, 2, -1.0f, 1.0f), h0 = random_values(48, 3, -1.0f, 1.0f);
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(x), enginetest::raw_bytes(h0)});
    // One batch item, hence a single initial state of 48 values, equal to the output width.
    Sequence first = run_sequence(record_of(m, "gru"), cell_weights(m, "gru", 10), widen(x), 1, 6, 10, {widen(h0)});
    // Takes the reference outputs of the first layer, not the engine's, and starts from zeros.
    // Differences of the first layer carry into the second, which is why its tolerance is 1e-4
    // instead of 5e-5.
    Sequence second = run_sequence(record_of(m, "gru2"), cell_weights(m, "gru2", 48), first.outputs, 1, 6, 48);
    expect_shape(output_named(out, "gru_out"), 1, 6, 48, 0);
    expect_near(output_named(out, "gru_out").floats(), first.outputs, 5e-5, "gru_out");
    expect_near(output_named(out, "gru_state").floats(), first.finalStates[0], 5e-5, "gru_state");
    expect_shape(output_named(out, "gru2_out"), 1, 6, 20, 0);
    expect_near(output_named(out, "gru2_out").floats(), second.outputs, 1e-4, "gru2_out");
}

TEST(SeqNetworks, OneLstmStepWithZoneouts)
{
    mw::ModelDescription m = mw::lstm_cell_model(7);
    RNNParamSpec p = record_of(m, "cell");
    std::vector<F32> x = random_values(3 * 8, 4, -1.0f, 1.0f), state = random_values(3 * 32, 5, -1.0f, 1.0f);
    // The state input is updated in place: the test keeps its own copy.
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(x), enginetest::raw_bytes(state)});
    std::vector<CellWeights> w = cell_weights(m, "cell", 8);
    std::vector<double> h, newState;
    for (U32 b = 0; b < 3; b++) {
        // Holds the old state until cell_step overwrites it with the new one, so it may be
        // appended to newState only after that call.
        std::vector<double> s(state.begin() + b * 32, state.begin() + (b + 1) * 32);
        std::vector<double> o = cell_step(p, w[0], widen({x.begin() + b * 8, x.begin() + (b + 1) * 8}), &s);
        h.insert(h.end(), o.begin(), o.end());
        newState.insert(newState.end(), s.begin(), s.end());
    }
    expect_shape(output_named(out, "h"), 3, 16, 0, 0);
    expect_near(output_named(out, "h").floats(), h, 2e-5, "h");
    expect_near(output_named(out, "new_state").floats(), newState, 2e-5, "new_state");
}

TEST(SeqNetworks, RelativeShiftAlongTheInnermostAxis)
{
    mw::ModelDescription m = mw::relative_shift_model(0);
    std::vector<F32> x(24);
    for (size_t i = 0; i < x.size(); i++) {
        // Counting from 1 keeps 0 out of the input, so a zero in the output can only be one that
        // the shift put in.
        x[i] = static_cast<F32>(i + 1);
    }
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(x)});
    // Every slice of 3 rows of 4 (2 slices) shifted by one: the last 2 values of row 0, then a zero and row 1, a
    // zero and row 2.
    std::vector<double> expected;
    for (U32 slice = 0; slice < 2; slice++) {
        double o = slice * 12;
        // Put a zero before each row of 4 and read the slice on: 0 1 2 3 4 0 5 6 7 8 0 9 10 11 12.
        // Dropping the first 3 values leaves these 12, which are cut into rows of 4 again.
        for (double v : {o + 3, o + 4, 0.0, o + 5, o + 6, o + 7, o + 8, 0.0, o + 9, o + 10, o + 11, o + 12}) {
            expected.push_back(v);
        }
    }
    expect_shape(output_named(out, "output"), 1, 2, 3, 4);
    // Values are moved and not computed, so the tolerance is 0.
    expect_near(output_named(out, "output").floats(), expected, 0, "output");
}

// The bias of each batch row: its first (valid length) query rows open the mask's valid keys, every other
// position takes -10000; the window then keeps, for query i, the keys from K - Q + i - 2 to K - Q + i.
TEST(SeqNetworks, AttentionBiasAndWindowOverTheScores)
{
    const U32 B = 2, N = 2, Q = 3, K = 4;
    std::vector<F32> scores = random_values(B * N * Q * K, 8, -2.0f, 2.0f);
    std::vector<F32> mask = {1, 1, 1, 0, 1, 0, 0, 0};
    std::vector<enginetest::TensorData> out = enginetest::run_network(
        mw::model_bytes(mw::attention_bias_model(0)), {enginetest::raw_bytes(scores), enginetest::raw_bytes(mask)});
    std::vector<double> bias, masked;
    for (U32 b = 0; b < B; b++) {
        U32 valid = 0;
        for (U32 k = 0; k < K; k++) {
            // Counting the non-zero entries gives the valid length because the ones come first in
            // both rows: 3 for batch item 0 and 1 for item 1.
            valid += mask[b * K + k] != 0 ? 1 : 0;
        }
        for (U32 h = 0; h < N; h++) {
            for (U32 i = 0; i < Q; i++) {
                for (U32 j = 0; j < K; j++) {
                    // An open position gets 0. For batch item 1 that is query 0 with key 0 alone,
                    // as queries 1 and 2 lie past its valid length.
                    double v = (i < valid) ? (1.0 - mask[b * K + j]) * -10000.0 : -10000.0;
                    bias.push_back(v);
                    double sum = static_cast<double>(scores[((b * N + h) * Q + i) * K + j]) + static_cast<F32>(v);
                    // K - Q is 1, so query 0 ends at key 1, query 1 at key 2 and query 2 at key 3.
                    // The lower bound is held at 0: the queries keep keys 0 to 1, 0 to 2 and 1 to
                    // 3.
                    int last = static_cast<int>(K - Q + i);
                    bool open = static_cast<int>(j) <= last && static_cast<int>(j) >= std::max(last - 2, 0);
                    // Outside the window the value is replaced, not added to, so a position
                    // already at the -10000 bias rises to -1000.
                    masked.push_back(open ? sum : -1000.0);
                }
            }
        }
    }
    expect_shape(output_named(out, "bias"), 2, 2, 3, 4);
    expect_near(output_named(out, "bias").floats(), bias, 0, "bias");
    expect_shape(output_named(out, "masked"), 2, 2, 3, 4);
    expect_near(output_named(out, "masked").floats(), masked, 1e-7, "masked");
}

// Batches of C = A x op(B) over row-major operands, outermost first: A batches x M x K, B (bBatches of) K x N, or
// N x K when transposed; B's batch is the output's modulo its own count.
std::vector<double> products(const std::vector<double> &a, const std::vector<double> &b, U32 batches, U32 bBatches,
    U32 M, U32 K, U32 N, bool transposedB)
{
    std::vector<double> c;
    for (U32 t = 0; t < batches; t++) {
        const double *x = a.data() + static_cast<size_t>(t) * M * K;
        // With bBatches = 1 the remainder is 0 for every t, so all batches read the same matrix.
        const double *y = b.data() + static_cast<size_t>(t % bBatches) * K * N;
        for (U32 i = 0; i < M; i++) {
            for (U32 j = 0; j < N; j++) {
                double s = 0;
                for (U32 k = 0; k < K; k++) {
                    // A transposed B already holds column j of op(B) as its row j, so both factors
                    // are read along K.
                    s += x[i * K + k] * (transposedB ? y[j * K + k] : y[k * N + j]);
                }
                c.push_back(s);
            }
        }
    }
    return c;
}

TEST(SeqNetworks, MatrixProductsWithABiasAndASharedMatrix)
{
    std::vector<F32> a = random_values(2 * 3 * 4, 11, -1.0f, 1.0f), b = random_values(2 * 5 * 4, 12, -1.0f, 1.0f);
    std::vector<F32> bias = random_values(5, 13, -1.0f, 1.0f), w = random_values(5 * 2, 14, -1.0f, 1.0f);
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(mw::matmul_model(0)),
        {enginetest::raw_bytes(a), enginetest::raw_bytes(b), enginetest::raw_bytes(bias), enginetest::raw_bytes(w)});
    std::vector<double> ab = products(widen(a), widen(b), 2, 2, 3, 4, 5, true);
    for (size_t i = 0; i < ab.size(); i++) {
        // The innermost axis of the product has 5 values, so i % 5 is the column and the same bias
        // is added to every row.
        ab[i] += bias[i % 5];
    }
    // The bias has to be in ab by now, as the second product multiplies the biased values. The 5 x
    // 2 matrix w is shared by both batches.
    std::vector<double> abw = products(ab, widen(w), 2, 1, 3, 5, 2, false);
    expect_shape(output_named(out, "abw"), 2, 3, 2, 0);
    expect_near(output_named(out, "abw").floats(), abw, 2e-6, "abw");
}

// Two heads over 3 positions: the mask [1, 1, 0] opens keys 0 and 1 to queries 0 and 1 and leaves query 2 at the
// bias -10000 everywhere; the window keeps keys i - 1 to i of query i; softmax over the keys mixes the values.
TEST(SeqNetworks, AttentionBlockOfTwoHeads)
{
    const U32 N = 2, S = 3, D = 4;
    std::vector<F32> q = random_values(N * S * D, 21, -1.0f, 1.0f), k = random_values(N * S * D, 22, -1.0f, 1.0f);
    std::vector<F32> v = random_values(N * S * D, 23, -1.0f, 1.0f), mask = {1, 1, 0};
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(mw::attention_block_model(0)),
        {enginetest::raw_bytes(q), enginetest::raw_bytes(k), enginetest::raw_bytes(v), enginetest::raw_bytes(mask)});
    // Queries and keys are both stored as positions by values, so the keys go in as the transposed
    // operand and give a 3 x 3 table per head.
    std::vector<double> scores = products(widen(q), widen(k), N, N, S, D, S, true);
    std::vector<double> probs;
    for (U32 h = 0; h < N; h++) {
        for (U32 i = 0; i < S; i++) {
            std::vector<double> row(S);
            for (U32 j = 0; j < S; j++) {
                F32 bias = (i < 2) ? (1.0f - mask[j]) * -10000.0f : -10000.0f;
                // Rounded to single precision on purpose of the comparison: near 10000
                // neighbouring floats are about 0.001 apart, so a sum kept in double could differ
                // from a single precision one by more than the final tolerance of 2e-5.
                F32 sum = static_cast<F32>(scores[(h * S + i) * S + j]) + bias;
                bool open = j <= i && j + 1 >= i;
                // Closed keys take the same -10000 as the bias. In row 2, where all keys carry the
                // bias, closed key 0 therefore counts like a score of 0 and still receives a share
                // of the softmax.
                row[j] = open ? sum : -10000.0;
            }
            double top = *std::max_element(row.begin(), row.end()), total = 0;
            for (double &x : row) {
                // Subtracting the maximum first keeps the sum usable: in row 2 all entries are
                // near -10000, where exp underflows to 0 and the division would be 0 / 0. Now the
                // largest entry gives 1, so total is at least 1.
                x = std::exp(x - top);
                total += x;
            }
            for (double x : row) {
                probs.push_back(x / total);
            }
        }
    }
    // The keys' probabilities weigh the value rows, so here the second operand is not transposed:
    // 3 x 3 by 3 x 4 for each head.
    std::vector<double> context = products(probs, widen(v), N, N, S, S, D, false);
    expect_shape(output_named(out, "context"), 1, 2, 3, 4);
    expect_near(output_named(out, "context").floats(), context, 2e-5, "context");
}

// Slice 0 takes positions 3 to 5 of its 6, slice 1 positions 2 to 4.
TEST(SeqNetworks, RelativePositionWindows)
{
    std::vector<F32> x(2 * 6 * 4);
    for (size_t i = 0; i < x.size(); i++) {
        // Each value equals its own index, so a mismatch shows which position was read.
        x[i] = static_cast<F32>(i);
    }
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(mw::relative_position_embedding_model(0)), {enginetest::raw_bytes(x)});
    std::vector<double> expected;
    for (U32 slice = 0; slice < 2; slice++) {
        U32 start = 3 - slice;
        for (U32 i = 0; i < 3 * 4; i++) {
            // Slice 1 starts at position 2, so its first value is x[(6 + 2) * 4] = 32; slice 0
            // starts at x[3 * 4] = 12.
            expected.push_back(x[(slice * 6 + start) * 4 + i]);
        }
    }
    expect_shape(output_named(out, "window"), 2, 3, 4, 0);
    expect_near(output_named(out, "window").floats(), expected, 0, "window");
}

}  // namespace
