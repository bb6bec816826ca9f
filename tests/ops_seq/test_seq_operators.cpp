// The recurrent, attention, attention mask and relative shift operators: the factory's classes, the weight
// descriptors of the recurrent layers, the quantised cell's clipping, initial and final states, the relative shift
// against a scalar model, and the refusals.
#include "cpu/factory_cpu.hpp"
#include "seq_test_util.h"
#include "op_harness.h"

using namespace qiv_test;
using seqtest::cell_step;
using seqtest::cells_of;
using seqtest::CellWeights;
using seqtest::expect_near;
using seqtest::gates_of;
using seqtest::rnn_param;

namespace {

FactoryCPU factory;

// Copies bytes of record into the parameter union of a zeroed spec, so record has to be the
// parameter struct that belongs to type and bytes its size. The spec's name is the key under which
// the map passed to the factory gives index 0. No model is passed.
std::shared_ptr<Operator> create(OperatorType type, const void *record, size_t bytes, DataType dt)
{
    OperatorSpec spec;
    std::memset(&spec, 0, sizeof(spec));
    std::strcpy(spec.name, "op");
    spec.type = type;
    std::memcpy(&spec.param, record, bytes);
    std::set<std::string> weightOutputs;
    return factory.create_operator(spec, dt, {{"op", 0}}, nullptr, {"in"}, {"out"}, &weightOutputs);
}

TEST(SeqOperators, TheFactoryCreatesEachClass)
{
    // A negative step count selects the bare cell, while 0 and 5 both give the sequence class.
    for (I32 steps : {-1, 0, 5}) {
        RNNParamSpec p = rnn_param(1, 16, steps, 8, true);
        p.forgetBias = 0.75f;
        std::shared_ptr<Operator> op = create(OT_RNN, &p, sizeof(p), DT_F16_8Q);
        EXPECT_EQ(op->op_type(), OT_RNN);
        EXPECT_EQ(dynamic_cast<RNNCPU *>(op.get()) != nullptr, steps >= 0) << "steps " << steps;
        // This cast has to succeed for all three step counts: a sequence operator is also a cell
        // operator, which is why its parameters can be read through the cell class.
        RNNCellCPU *cell = dynamic_cast<RNNCellCPU *>(op.get());
        ASSERT_NE(cell, nullptr);
        // The recurrent operators keep the quantised type they were created with, unlike the
        // attention operator further down.
        EXPECT_EQ(op->get_dt(), DT_F16_8Q);
        EXPECT_EQ(cell->get_param().forgetBias, 0.75f);
        EXPECT_EQ(cell->get_param().numProjection, 8);
        // The copy must keep its dynamic class. A clone inherited from the cell would turn a
        // sequence operator into a single-step one, and the cast for steps 0 and 5 would return
        // null.
        std::shared_ptr<Operator> copy = op->clone();
        EXPECT_EQ(dynamic_cast<RNNCPU *>(copy.get()) != nullptr, steps >= 0);
        EXPECT_EQ(dynamic_cast<RNNCellCPU *>(copy.get())->get_param().steps, steps);
    }
    AttentionParamSpec attention = {2, 3, 4};
    std::shared_ptr<Operator> a = create(OT_Attention, &attention, sizeof(attention), DT_F32_8Q);
    ASSERT_NE(dynamic_cast<Attention *>(a.get()), nullptr);
    EXPECT_EQ(a->get_dt(), DT_F32);  // the INT8 mode taken as its float type
    EXPECT_EQ(dynamic_cast<Attention *>(a->clone().get())->get_param().to_sequence_length, 4u);
    AttentionMaskParamSpec mask;
    std::memset(&mask, 0, sizeof(mask));
    mask.attention_length = 3;
    mask.mask = 7.0f;
    std::shared_ptr<Operator> m = create(OT_AttentionMask, &mask, sizeof(mask), DT_F16);
    ASSERT_NE(dynamic_cast<AttentionMask *>(m.get()), nullptr);
    EXPECT_EQ(m->op_type(), OT_AttentionMask);
    EXPECT_EQ(dynamic_cast<AttentionMask *>(m->clone().get())->get_param().mask, 7.0f);
    // Axis -1 with a shift of 2. The factory has to hand the shift through unchanged, and so does
    // the clone.
    RelativeShiftParamSpec shift = {-1, 2};
    std::shared_ptr<Operator> s = create(OT_RelativeShift, &shift, sizeof(shift), DT_F32);
    ASSERT_NE(dynamic_cast<RelativeShift *>(s.get()), nullptr);
    EXPECT_EQ(s->op_type(), OT_RelativeShift);
    EXPECT_EQ(dynamic_cast<RelativeShift *>(s->clone().get())->get_param().shift_length, 2u);
}

// ---------------------------------------------------------------- recurrent weights

struct WeightCase {
    // Becomes the suffix of the generated test name, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char *name;
    RNNParamSpec p;
    TensorDesc input;
    // One entry for each expected tensor, in the order the operator lists them: for each direction
    // the gates, then what belongs to the projection or the second GRU bias.
    std::vector<std::vector<U32>> weights, biases;  // innermost first
};

// Adds no state of its own. The cases run under the name Layers/RnnWeightDescs, so the plain TEST
// of the same suite name below forms a separate suite.
class RnnWeightDescs : public ::testing::TestWithParam<WeightCase> {};

TEST_P(RnnWeightDescs, DirectionByDirection)
{
    const WeightCase &c = GetParam();
    // Both branches are converted to the base pointer because the conditional operator needs one
    // common type.
    std::shared_ptr<Operator> op = (c.p.steps < 0) ? std::shared_ptr<Operator>(new RNNCellCPU(DT_F32, c.p))
                                                   : std::shared_ptr<Operator>(new RNNCPU(DT_F32, c.p));
    std::vector<Tensor> inputs = {make_tensor(c.input)};
    // A bare cell also takes its state. For mode 1 that row holds the cells and the output, for a
    // GRU just the output, so cell_gru_mode_2 gets 3 rows of 20. Dimensions are stored innermost
    // first, which makes dims[1] the batch.
    if (c.p.steps < 0) {
        U32 width = c.p.numOutput + (c.p.mode == 1 ? cells_of(c.p) : 0);
        inputs.push_back(make_tensor(tensor2df(DT_F32, DF_NORMAL, c.input.dims[1], width)));
    }
    Driver driver(op, inputs);
    // The gate matrix is as wide as the input and the output together, so the input shape has to
    // be known before the descriptors are built.
    driver.infer();
    WeightOperator *w = driver.weighted();
    ASSERT_EQ(SUCCESS, w->build_weight_descs());
    std::vector<Tensor> weights = w->get_weight_tensors(), biases = w->get_bias_tensors();
    // Asserted, not just expected, because the loops below index the expected lists by the
    // operator's counts.
    ASSERT_EQ(weights.size(), c.weights.size());
    ASSERT_EQ(biases.size(), c.biases.size());
    for (size_t i = 0; i < weights.size(); i++) {
        TensorDesc d = weights[i].get_desc();
        EXPECT_EQ(d.df, DF_NK);
        EXPECT_EQ(std::vector<U32>(d.dims, d.dims + d.nDims), c.weights[i]) << "weight " << i;
    }
    for (size_t i = 0; i < biases.size(); i++) {
        TensorDesc d = biases[i].get_desc();
        EXPECT_EQ(d.df, DF_NCHW);
        EXPECT_EQ(std::vector<U32>(d.dims, d.dims + d.nDims), c.biases[i]) << "bias " << i;
    }
}

// The gate matrix has (input + output) by (gates x cells) entries. lstm: 40 + 64 = 104 and 4 x 64
// = 256. lstm_projection: 4 x 128 = 512, then a 128 to 64 projection with its own bias. gru_mode_3
// flattens the two inner axes: 4 x 10 + 20 = 60 and 3 x 20 = 60, with a second bias of 20.
// cell_gru_mode_2: 7 + 20 = 27.
INSTANTIATE_TEST_SUITE_P(Layers, RnnWeightDescs,
    ::testing::Values(
        WeightCase{"lstm", rnn_param(1, 64, 0), tensor3df(DT_F32, DF_MTK, 1, 5, 40), {{104, 256}}, {{256}}},
        WeightCase{"lstm_bidirectional", rnn_param(1, 64, 0, 0, true), tensor3df(DT_F32, DF_MTK, 1, 5, 40),
            {{104, 256}, {104, 256}}, {{256}, {256}}},
        WeightCase{"lstm_projection", rnn_param(1, 64, 0, 128), tensor3df(DT_F32, DF_MTK, 1, 5, 40),
            {{104, 512}, {128, 64}}, {{512}, {64}}},
        WeightCase{
            "gru_mode_3", rnn_param(3, 20, 0), tensor4df(DT_F32, DF_NCHW, 2, 100, 4, 10), {{60, 60}}, {{60}, {20}}},
        WeightCase{"cell_gru_mode_2", rnn_param(2, 20, -1), tensor2df(DT_F32, DF_NORMAL, 3, 7), {{27, 60}}, {{60}}}),
    [](const ::testing::TestParamInfo<WeightCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Mode 4 must be refused before anything is replaced: comparing the memory pointers shows that the
// tensor set beforehand is still the same one, not a new one of equal shape.
TEST(RnnWeightDescs, AnUnknownModeLeavesTheTensors)
{
    RNNCPU op(DT_F32, rnn_param(4, 16, 0));
    std::vector<Tensor> before = {make_tensor(tensor1d(DT_F32, 3))};
    op.set_weight_tensors(before);
    EXPECT_EQ(NOT_SUPPORTED, op.build_weight_descs());
    ASSERT_EQ(op.get_weight_tensors().size(), 1u);
    EXPECT_EQ(op.get_weight_tensors()[0].get_memory(), before[0].get_memory());
    EXPECT_TRUE(op.get_bias_tensors().empty());
}

// A layer's weight record, direction by direction, from seqtest's random weights.
struct RnnRecord {
    // The same numbers as in record, kept split by direction for the scalar model, so that
    // operator and model compute from equal weights.
    std::vector<CellWeights> directions;
    std::unique_ptr<WeightRecord> record;

    // Lays the values out in the order of the weight descriptors: gates then projection, direction
    // after direction, with the biases in a list of their own. The seed moves by 10 per direction,
    // so a mix-up of the two directions changes the results.
    RnnRecord(const RNNParamSpec &p, U32 xDim, unsigned seed)
    {
        std::vector<F32> weights, biases;
        for (U32 d = 0; d < (p.biDirection ? 2u : 1u); d++) {
            directions.push_back(seqtest::random_cell(p, xDim, seed + 10 * d));
            const CellWeights &w = directions.back();
            weights.insert(weights.end(), w.gate.begin(), w.gate.end());
            weights.insert(weights.end(), w.projection.begin(), w.projection.end());
            biases.insert(biases.end(), w.bias.begin(), w.bias.end());
            if (p.mode == 3) {
                biases.insert(biases.end(), w.bias2.begin(), w.bias2.end());
            } else if (p.numProjection > 0) {
                // A projection has a bias of numOutput values in the descriptors, so zeros hold
                // its place. Without them the second direction's biases would be read from the
                // wrong offset.
                biases.insert(biases.end(), p.numOutput, 0.0f);
            }
        }
        record = std::make_unique<WeightRecord>(DT_F32, bytes_of(weights), bytes_of(biases));
    }
};

// ---------------------------------------------------------------- the cell operator

TEST(RnnCellOperator, OneStepWithTheNewStateAndTheQuantisedLayersClipping)
{
    // Twelve outputs without projection, so a state row of W = 24 values holds 12 cells followed
    // by 12 outputs.
    RNNParamSpec p = rnn_param(1, 12, -1);
    const U32 X = 5, B = 2, W = 24;
    RnnRecord weights(p, X, 3);
    // Values on both sides of the limit: 300, -400 and 1000 lie outside it, 254 exactly on it and
    // -253 just inside.
    std::vector<F32> x = {300.0f, -1.0f, 0.5f, -400.0f, 2.0f, 0.25f, 254.0f, -253.0f, 1000.0f, 0.0f};
    std::vector<F32> clipped = x;
    for (F32 &v : clipped) {
        // The feature scale used below is 0.5, and 127 / 0.5 = 254 is the largest magnitude that
        // an INT8 value can stand for at that scale.
        v = std::min(std::max(v, -254.0f), 254.0f);
    }
    std::vector<F32> state = random_values(B * W, 5);
    // Builds a new operator and new tensors for each call and returns the output with the new
    // state. The two calls share weights and initial state and differ in the input and in whether
    // scales are set.
    auto run = [&](const std::vector<F32> &input, bool quantised) {
        auto op = std::make_shared<RNNCellCPU>(DT_F32, p);
        weights.record->attach(op.get());
        Driver driver(op,
            {make_tensor(tensor2df(DT_F32, DF_NORMAL, B, X), input),
                make_tensor(tensor2df(DT_F32, DF_NORMAL, B, W), state)},
            2);
        // The quantisation lists point into this vector, so it has to stay alive until the run is
        // over. There is one list for the input and one for the state, with equal scales as the
        // cell demands.
        std::vector<F32> scale = {0.5f};
        QuantSpec lists[2] = {{1, scale.data()}, {1, scale.data()}};
        if (quantised) {
            // Has to come before prepare, because the scales enlarge the scratch memory that is
            // sized there.
            op->set_feature_scale(2, lists);
        }
        driver.prepare();
        U32 scratchBytes = driver.tmp.bytes();
        // Plain: (5 + 12 + 48) x 4 = 260 bytes, where 48 is 4 gates of 12. Quantised: another 2 x
        // 5 x 4 = 40 bytes, the size of the whole input, for 300 in total.
        EXPECT_EQ(scratchBytes, (X + 12 + 48) * 4 + (quantised ? B * X * 4 : 0));
        driver.run();
        // The shared scratch keeps its descriptor.
        EXPECT_EQ(driver.tmp.bytes(), scratchBytes);
        // After the run the state input holds the new state too, so a caller that needs the old
        // state has to keep its own copy.
        EXPECT_EQ(qiv_test::values_of<F32>(driver.inputs[1]), qiv_test::values_of<F32>(driver.outputs[1]));
        return std::make_pair(qiv_test::values_of<F32>(driver.outputs[0]), qiv_test::values_of<F32>(driver.outputs[1]));
    };
    auto plain = run(clipped, false);
    auto quantised = run(x, true);
    // Compared exactly, without a tolerance: setting the scales may change nothing but the
    // clipping of the input.
    EXPECT_EQ(plain, quantised);
    for (U32 b = 0; b < B; b++) {
        std::vector<double> s(state.begin() + b * W, state.begin() + (b + 1) * W);
        // Returns the output and advances s in place, so s holds the expected new state
        // afterwards. The model gets the clipped input, as both runs must behave as if they had.
        std::vector<double> out = cell_step(
            p, weights.directions[0], seqtest::widen({clipped.begin() + b * X, clipped.begin() + (b + 1) * X}), &s);
        expect_near({plain.first.begin() + b * 12, plain.first.begin() + (b + 1) * 12}, out, 2e-5, "h");
        expect_near({plain.second.begin() + b * W, plain.second.begin() + (b + 1) * W}, s, 2e-5, "state");
    }
}

TEST(RnnCellOperatorDeathTest, QuantisedScalesAndStatesThatDoNotFit)
{
    RNNParamSpec p = rnn_param(2, 8, -1);
    RnnRecord weights(p, 4, 1);
    // The scales are taken by value so that the pointers in the lists stay valid for as long as
    // the driver uses them.
    auto prepare = [&](std::vector<F32> first, std::vector<F32> second, U32 stateWidth) {
        auto op = std::make_shared<RNNCellCPU>(DT_F32, p);
        weights.record->attach(op.get());
        Driver driver(op,
            {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 4)),
                make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, stateWidth))});
        QuantSpec lists[2] = {{1, first.data()}, {1, second.data()}};
        op->set_feature_scale(2, lists);
        driver.prepare();
    };
    EXPECT_FATAL(prepare({0.5f}, {0.25f}, 8), "featureScale\\[0\\]\\[0\\] == featureScale\\[1\\]\\[0\\]");
    // The two scales are equal here, so the equality check passes and the check for a positive
    // scale is the one that fires.
    EXPECT_FATAL(prepare({-1.0f}, {-1.0f}, 8), "featureScale\\[0\\]\\[0\\] > 0");
    // With valid scales the state width is the single mismatch: 7 values where a GRU of 8 outputs
    // needs 8.
    EXPECT_FATAL(prepare({0.5f}, {0.5f}, 7), "the state .* does not hold 1 rows of 8 values");
    RNNCellCPU gru(DT_F32, rnn_param(3, 8, -1, 16));
    // The operator lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // operator is declared before the driver and thus outlives it. No weights are attached, as the
    // refusal already comes while the shapes are inferred.
    Driver projected(std::shared_ptr<Operator>(&gru, [](Operator *) {}),
        {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 4)), make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 8))});
    EXPECT_FATAL(projected.infer(), "a GRU cell \\(mode 3\\) has no projection");
    RNNCellCPU empty(DT_F32, rnn_param(1, 0, -1));
    Driver none(std::shared_ptr<Operator>(&empty, [](Operator *) {}),
        {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 4)), make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 8))});
    EXPECT_FATAL(none.infer(), "a cell of 0 outputs");
    // The model's weights must be of the layer's type.
    RnnRecord halves(p, 4, 2);
    // Changes just the declared type, the bytes stay as they were. The refusal must come from
    // comparing types, before any weight is used.
    halves.record->spec.dt = DT_F16;
    auto op = std::make_shared<RNNCellCPU>(DT_F32, p);
    halves.record->attach(op.get());
    Driver driver(
        op, {make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 4)), make_tensor(tensor2df(DT_F32, DF_NORMAL, 1, 8))});
    EXPECT_FATAL(driver.prepare(), "the model stores DT_F16 weights for a layer of DT_F32");
}

// ---------------------------------------------------------------- the sequence operator

struct StateCase {
    const char *name;
    RNNParamSpec p;
    // Tensor counts. 1 is the sequence alone, 2 adds one joined state, and 3 adds the output state
    // and the cell state as two tensors.
    U32 inputs, outputs;
};

class RnnStates : public ::testing::TestWithParam<StateCase> {};

// Initial states from inputs 1 (and 2), final states into outputs 1 (and 2), against the scalar model.
TEST_P(RnnStates, AreTakenInAndHandedOut)
{
    const StateCase &c = GetParam();
    const RNNParamSpec &p = c.p;
    const U32 X = 6, T = 3, B = 2;
    U32 H = p.numOutput, C = cells_of(p), D = p.biDirection ? 2 : 1;
    // A joined LSTM row is the cells followed by the output. A GRU has no cell state, so its row
    // is the output alone.
    U32 w = (p.mode == 1) ? C + H : H;
    RnnRecord weights(p, X, 9);
    std::vector<F32> x = random_values(B * T * X, 4);
    std::vector<F32> h0 = random_values(B * H, 5), c0 = random_values(B * C, 6);
    std::vector<F32> s0 = random_values(B * w, 7);
    std::vector<Tensor> inputs = {make_tensor(tensor3df(DT_F32, DF_MTK, B, T, X), x)};
    if (c.inputs == 2) {
        inputs.push_back(make_tensor(tensor2df(DT_F32, DF_NORMAL, B, w), s0));
    } else if (c.inputs == 3) {
        // As separate tensors the output state comes first and the cell state second, the reverse
        // of their order inside a joined state.
        inputs.push_back(make_tensor(tensor2df(DT_F32, DF_NORMAL, B, H), h0));
        inputs.push_back(make_tensor(tensor2df(DT_F32, DF_NORMAL, B, C), c0));
    }
    auto op = std::make_shared<RNNCPU>(DT_F32, p);
    weights.record->attach(op.get());
    Driver driver(op, inputs, c.outputs);
    driver.prepare();
    driver.run();
    std::vector<F32> out = qiv_test::values_of<F32>(driver.outputs[0]);
    for (U32 b = 0; b < B; b++) {
        std::vector<std::vector<double>> finals;
        for (U32 d = 0; d < D; d++) {
            // Without state inputs the layer must start from zeros. This covers the bidirectional
            // cases, which are given the sequence alone.
            std::vector<double> s(w, 0.0);
            if (c.inputs == 2) {
                s = seqtest::widen({s0.begin() + b * w, s0.begin() + (b + 1) * w});
            } else if (c.inputs == 3) {
                s = seqtest::widen({c0.begin() + b * C, c0.begin() + (b + 1) * C});
                // Appends the output state behind the cells to get the joined order that the
                // scalar model works on.
                s.insert(s.end(), h0.begin() + b * H, h0.begin() + (b + 1) * H);
            }
            for (U32 i = 0; i < T; i++) {
                // The second direction reads the frames from the end: 2, 1, 0 for T = 3.
                U32 step = (d == 0) ? i : T - 1 - i;
                std::vector<double> xr =
                    seqtest::widen({x.begin() + (b * T + step) * X, x.begin() + (b * T + step + 1) * X});
                std::vector<double> expected = cell_step(p, weights.directions[d], xr, &s);
                // Results are stored at the frame they belong to, not in reading order, with the
                // directions side by side. For b = 1, step = 2, d = 1, D = 2 and H = 8 the offset
                // is ((3 + 2) x 2 + 1) x 8 = 88.
                size_t at = ((static_cast<size_t>(b) * T + step) * D + d) * H;
                expect_near({out.begin() + at, out.begin() + at + H}, expected, 5e-5, "sequence");
            }
            // The state after the last step taken, which for the backward direction is the one
            // after frame 0.
            finals.push_back(s);
        }
        if (c.outputs == 3) {
            std::vector<F32> h = qiv_test::values_of<F32>(driver.outputs[1]),
                             cs = qiv_test::values_of<F32>(driver.outputs[2]);
            for (U32 d = 0; d < D; d++) {
                // The first C values of a final state are the cells, so the output part starts at
                // C. Rows are ordered by item and then by direction.
                expect_near({h.begin() + (b * D + d) * H, h.begin() + (b * D + d + 1) * H},
                    std::vector<double>(finals[d].begin() + C, finals[d].end()), 5e-5, "last h");
                expect_near({cs.begin() + (b * D + d) * C, cs.begin() + (b * D + d + 1) * C},
                    std::vector<double>(finals[d].begin(), finals[d].begin() + C), 5e-5, "last c");
            }
        } else if (c.outputs == 2) {
            std::vector<F32> s = qiv_test::values_of<F32>(driver.outputs[1]);
            for (U32 d = 0; d < D; d++) {
                expect_near(
                    {s.begin() + (b * D + d) * w, s.begin() + (b * D + d + 1) * w}, finals[d], 5e-5, "last state");
            }
        }
    }
}

// No bidirectional case has a state input, because the operator refuses one, but both forms of
// final state are covered for two directions.
INSTANTIATE_TEST_SUITE_P(Layers, RnnStates,
    ::testing::Values(StateCase{"zero_state", rnn_param(1, 8, 0), 1, 1},
        StateCase{"whole_state", rnn_param(1, 8, 0), 2, 2}, StateCase{"gru_state", rnn_param(3, 10, 0), 2, 2},
        StateCase{"h_and_c", rnn_param(1, 8, 0, 12), 3, 3},
        StateCase{"bidirectional_h_and_c", rnn_param(1, 8, 0, 0, true), 1, 3},
        StateCase{"bidirectional_state", rnn_param(2, 7, 0, 0, true), 1, 2}),
    [](const ::testing::TestParamInfo<StateCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(RnnOperatorDeathTest, InputsAndStatesThatDoNotFit)
{
    auto driver_for = [](RNNParamSpec p, std::vector<Tensor> inputs, size_t outputs) {
        auto op = std::make_shared<RNNCPU>(DT_F32, p);
        return Driver(op, std::move(inputs), outputs);
    };
    Tensor seq = make_tensor(tensor3df(DT_F32, DF_MTK, 2, 3, 4));
    Driver flat = driver_for(rnn_param(1, 8, 0), {make_tensor(tensor2df(DT_F32, DF_NORMAL, 100, 40))}, 1);
    EXPECT_FATAL(flat.infer(), "\\(Not Match\\) = NOT_MATCH");
    // Three outputs ask for a separate cell state, which a GRU cannot deliver, so the shape
    // inference already refuses the layer.
    Driver gru = driver_for(rnn_param(2, 8, 0), {seq}, 3);
    EXPECT_FATAL(gru.infer(), "a GRU has no cell state, but the layer has 1 inputs and 3 outputs");
    RNNParamSpec bi = rnn_param(1, 8, 0, 0, true);
    RnnRecord record(bi, 4, 1);
    // Prepare and run both happen inside the checked call, so the refusal may come from either
    // stage.
    auto run_with = [&](RNNParamSpec p, RnnRecord &r, std::vector<Tensor> inputs) {
        auto op = std::make_shared<RNNCPU>(DT_F32, p);
        r.record->attach(op.get());
        Driver d(op, std::move(inputs), 1);
        d.prepare();
        d.run();
    };
    // 16 values are 8 cells and 8 outputs, a width that suits one direction. It is the second
    // direction that causes the refusal.
    EXPECT_FATAL(run_with(bi, record, {seq, make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 16))}),
        "currently not support to set bi-direction RNN's h or c.");
    RNNParamSpec one = rnn_param(1, 8, 0);
    RnnRecord oneRecord(one, 4, 2);
    // The state takes 2 rows x 16 values x 4 bytes = 128 bytes, while rows of 17 make 136.
    EXPECT_FATAL(run_with(one, oneRecord, {seq, make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 17))}),
        "the initial state .* does not fit the 128 bytes of the layer's state");
    // The output state fits with 8 values a row, so the cell state is what fails: 2 x 9 x 4 = 72
    // bytes against 64.
    EXPECT_FATAL(
        run_with(one, oneRecord,
            {seq, make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 8)), make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 9))}),
        "the initial cell state .* does not fit the 64 bytes");
}

// ---------------------------------------------------------------- relative shift

// Output slice of the one-input shift: s x (s + L - M) positions from position s x (M - s) of the slice, then for
// rows s .. M - 1 s zero positions and the row.
std::vector<F32> shift_model(const std::vector<F32> &x, U32 outer, U32 M, U32 L, U32 inner, U32 s)
{
    // Callers must keep s <= M and s + L >= M, or the unsigned differences wrap around. The slice
    // size is preserved: s(s + L - M) + (M - s)(s + L) = M x L. For M = 3, L = 4, s = 1 the first
    // part is positions 2 and 3, then come two rows of 1 + 4 positions, 12 in all.
    std::vector<F32> out;
    for (U32 o = 0; o < outer; o++) {
        const F32 *slice = x.data() + static_cast<size_t>(o) * M * L * inner;
        for (U32 q = s * (M - s); q < s * (M - s) + s * (s + L - M); q++) {
            out.insert(out.end(), slice + q * inner, slice + (q + 1) * inner);
        }
        for (U32 r = s; r < M; r++) {
            out.insert(out.end(), static_cast<size_t>(s) * inner, 0.0f);
            out.insert(out.end(), slice + r * L * inner, slice + (r + 1) * L * inner);
        }
    }
    return out;
}

// A second input, where given, sets the shape to cut to. The operator is built anew for each call,
// so no state carries over between shifts.
std::vector<F32> run_shift(RelativeShiftParamSpec p, std::vector<Tensor> inputs)
{
    Driver driver(std::make_shared<RelativeShift>(DT_F32, p), std::move(inputs));
    driver.prepare();
    driver.run();
    return qiv_test::values_of<F32>(driver.outputs[0]);
}

TEST(RelativeShiftOperator, TheWorkedExamples)
{
    // One slice of 3 rows of 4: a0..a3, b0..b3, c0..c3 = 1..12.
    std::vector<F32> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Tensor slice = make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 4), x);
    EXPECT_EQ(run_shift({1, 1}, {slice}), (std::vector<F32>{3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12}));
    // A shift of 0 takes nothing for the first part and pads no row, so the input comes back
    // unchanged.
    EXPECT_EQ(run_shift({-1, 0}, {slice}), x);
    Tensor cut = make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 3));
    // The cut rows are consecutive runs of 3 starting at position 3. Row 0 begins at column 3, row
    // 1 at column 2 and row 2 at column 1, each one column further left than the row before.
    EXPECT_EQ(run_shift({1, 1}, {slice, cut}), (std::vector<F32>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Axis 0 copies the input whole.
    std::vector<F32> big = random_values(2 * 3 * 4 * 6, 1);
    Tensor four = make_tensor(tensor4df(DT_F32, DF_NCHW, 2, 3, 4, 6), big);
    EXPECT_EQ(run_shift({0, 2}, {four}), big);
}

TEST(RelativeShiftOperator, MatchesTheScalarModelAlongEveryInnerAxis)
{
    std::vector<U32> dims = {2, 3, 4, 6};  // outermost first
    std::vector<F32> x = random_values(2 * 3 * 4 * 6, 2);
    Tensor four = make_tensor(tensor4df(DT_F32, DF_NCHW, 2, 3, 4, 6), x);
    // Negative axes count from the end, so -1 is axis 3 and -2 is axis 2. Axis 0 is left out
    // because the model needs the axis before it as rows.
    for (I32 axis : {1, 2, 3, -1, -2}) {
        U32 a = static_cast<U32>((axis + 4) % 4);
        U32 L = dims[a], M = dims[a - 1];
        U32 outer = 1, inner = 1;
        // Written as i + 1 < a because the row axis a - 1 belongs to the slice and not to the
        // outer count. For axis 2 this gives outer = 2, M = 3, L = 4 and inner = 6.
        for (U32 i = 0; i + 1 < a; i++) {
            outer *= dims[i];
        }
        for (U32 i = a + 1; i < 4; i++) {
            inner *= dims[i];
        }
        // Covers the whole range the model allows. At s = M the first part has M x L positions
        // from 0 and no rows follow, so the result is the input itself.
        for (U32 s = 0; s <= M && s + L >= M; s++) {
            EXPECT_EQ(run_shift({axis, s}, {four}), shift_model(x, outer, M, L, inner, s))
                << "axis " << axis << " shift " << s;
        }
    }
}

TEST(RelativeShiftOperatorDeathTest, ShiftsThatReachOutsideTheInput)
{
    Tensor slice = make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 4));
    EXPECT_FATAL(run_shift({1, 4}, {slice}), "a shift of 4 does not fit slices of 3 rows of 4 positions");
    // Here 1 + 2 < 6, so the length of the first part, s + L - M, would be negative although the
    // shift is smaller than the number of rows.
    Tensor tall = make_tensor(tensor2df(DT_F32, DF_NORMAL, 6, 2));
    EXPECT_FATAL(run_shift({1, 1}, {tall}), "a shift of 1 does not fit slices of 6 rows of 2 positions");
    Tensor cut = make_tensor(tensor2df(DT_F32, DF_NORMAL, 3, 4));
    EXPECT_FATAL(run_shift({1, 1}, {slice, cut}), "cuts of 4 positions shifted by 1 do not fit");
    // The inner sizes of 3 by 3 are the ones that work in the examples above, so it is the
    // additional axis that is refused.
    Tensor otherRank = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 3, 3));
    EXPECT_FATAL(run_shift({1, 1}, {slice, otherRank}), "input 1 .* has another rank than input 0");
}

// ---------------------------------------------------------------- attention and attention mask

TEST(AttentionOperator, AMaskOfIntegersIsReadByValue)
{
    std::vector<I32> ints = {1, 1, 0, 1, 1, 1};
    // The same mask as ints. An integer 1 whose bits were taken as a float would be a tiny number
    // close to 0, so reading by bits would give another result.
    std::vector<F32> floats = {1, 1, 0, 1, 1, 1};
    AttentionParamSpec p = {2, 3, 3};
    auto run = [&](Tensor mask) {
        Driver driver(std::make_shared<Attention>(DT_F32, p), {mask});
        driver.prepare();
        TensorDesc bias = driver.outputs[0].get_desc();
        EXPECT_EQ(bias.dt, DT_F32);
        EXPECT_EQ(std::vector<U32>(bias.dims, bias.dims + 4), (std::vector<U32>{3, 3, 2, 2}));
        driver.run();
        EXPECT_EQ(driver.inputs[0].get_desc().dt, mask.get_desc().dt);  // the mask keeps its type
        return qiv_test::values_of<F32>(driver.outputs[0]);
    };
    std::vector<F32> fromFloats = run(make_tensor(tensor2df(DT_F32, DF_NORMAL, 2, 3), floats));
    std::vector<F32> fromInts = run(make_tensor(tensor2df(DT_I32, DF_NORMAL, 2, 3), ints));
    EXPECT_EQ(fromFloats, fromInts);
    // Item 0 keeps 2 query rows, item 1 all 3.
    EXPECT_EQ(fromInts[2 * 3], -10000.0f);
    EXPECT_EQ(fromInts[2 * 9 + 2 * 3], 0.0f);
}

TEST(AttentionMaskOperator, MasksTheScoresAndRefusesAVectorSilently)
{
    AttentionMaskParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.attention_length = 1;
    p.mask = 50.0f;
    std::vector<F32> scores = random_values(2 * 4 * 4, 3);
    Driver driver(
        std::make_shared<AttentionMask>(DT_F32, p), {make_tensor(tensor3df(DT_F32, DF_MTK, 2, 4, 4), scores)});
    driver.prepare();
    driver.run();
    std::vector<F32> out = qiv_test::values_of<F32>(driver.outputs[0]);
    for (U32 b = 0; b < 2; b++) {
        for (U32 i = 0; i < 4; i++) {
            for (U32 j = 0; j < 4; j++) {
                size_t at = (b * 4 + i) * 4 + j;
                // Written as j + 1 >= i because i - 1 would wrap around for the unsigned i = 0.
                // Row 2, for example, sees columns 1 and 2. A hidden score is replaced by the
                // negated mask value, not added to it.
                bool visible = (j + 1 >= i) && (j <= i);  // row i sees columns i - 1 and i
                EXPECT_EQ(out[at], visible ? scores[at] : -50.0f) << b << " " << i << " " << j;
            }
        }
    }
    // One dimension cannot hold rows and columns of scores. The refusal is a returned status here,
    // so it is checked without EXPECT_FATAL.
    AttentionMask mask(DT_F32, p);
    Tensor vector = make_tensor(tensor1d(DT_F32, 4)), output(CPUMem);
    EXPECT_EQ(NOT_MATCH, mask.infer_output_tensors_size({&vector}, {&output}));
}

}  // namespace
