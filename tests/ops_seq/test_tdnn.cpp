// The TDNN layer: full mode against a scalar model, the same result as splice + fully connected, the gather index,
// incremental mode, and the refusal of records and shapes that do not fit.
#include <cmath>

#include "fully_connected_cpu.hpp"
#include "op_harness.h"
#include "splice_cpu.hpp"
#include "tdnn_fully_connected_cpu.hpp"

using namespace qiv_test;

namespace {

// Checks the TDNN layer against a plain loop in double precision, against a splice layer followed
// by a fully connected one, and against hand-written gather indices. A test builds a spec, turns
// it into a layer with make_tdnn and gives that to a Driver, whose position list selects the mode:
// {0, 1} for full mode, {0, -1} for incremental mode. prepare has to come before run, since the
// output shape and the index are read right after it. Misfits of spec, weights or shape are
// expected to end prepare, a batch of two only run.
TdnnParamSpec tdnn_spec(std::vector<I32> context, U32 N, ActivationMode activation = AM_None)
{
    TdnnParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t j = 0; j < context.size() && j < 8; j++) {
        p.context[j] = context[j];
    }
    p.num_context = static_cast<U32>(context.size());
    p.num_outputs = N;
    p.activation_type = activation;
    return p;
}

// Output frame o (centre o - cmin): y[o][n] = act(b[n] + sum_j sum_f w[n][j W + f] x[o - cmin + c_j][f]).
std::vector<double> tdnn_model(const std::vector<F32> &x, U32 W, U32 T, const std::vector<I32> &context,
    const std::vector<F32> &w, const std::vector<F32> &b, U32 N, bool relu)
{
    I32 cmin = *std::min_element(context.begin(), context.end());
    I32 cmax = *std::max_element(context.begin(), context.end());
    U32 K = W * static_cast<U32>(context.size());
    std::vector<double> y;
    // Only centres whose whole window lies inside the input count, so nothing is padded: 12 frames
    // with offsets -2 to 2 give the centres 2 to 9, eight output frames. A window longer than the
    // input gives an empty result.
    for (I32 centre = -cmin; centre + cmax < static_cast<I32>(T); centre++) {
        for (U32 n = 0; n < N; n++) {
            double sum = b.empty() ? 0.0 : b[n];
            for (size_t j = 0; j < context.size(); j++) {
                for (U32 f = 0; f < W; f++) {
                    // The weights of one output lie together, offset by offset: with W = 8,
                    // feature 3 of the second offset uses w[n * K + 11]. The frame number cannot
                    // be negative, because the first centre is -cmin.
                    sum += static_cast<double>(w[n * K + j * W + f]) * x[(centre + context[j]) * W + f];
                }
            }
            y.push_back(relu && sum < 0 ? 0.0 : sum);
        }
    }
    return y;
}

void expect_close(const std::vector<F32> &y, const std::vector<double> &expected)
{
    // A size mismatch must leave the helper before the loop indexes both vectors. An ASSERT
    // returns from this function only, so the calling test carries on.
    ASSERT_EQ(y.size(), expected.size());
    for (size_t i = 0; i < y.size(); i++) {
        // The tolerance grows with the value: 1e-5 for an expected 0, 1.1e-4 for an expected 10.
        ASSERT_NEAR(y[i], expected[i], 1e-5 * (1.0 + std::fabs(expected[i]))) << "element " << i;
    }
}

// Keeps the weight record next to the layer it is attached to, so that the weight bytes live at
// least until prepare. A test may reset the record separately once the layer is prepared.
struct Layer {
    std::unique_ptr<WeightRecord> record;
    std::shared_ptr<TdnnFullyConnectedCPU> op;
};

// An empty b makes a layer without bias, which tdnn_model counts as a bias of zero. The weights
// are expected as N rows of W * offsets values, the order that tdnn_model reads.
Layer make_tdnn(TdnnParamSpec p, const std::vector<F32> &w, const std::vector<F32> &b)
{
    Layer layer;
    layer.record = std::make_unique<WeightRecord>(DT_F32, bytes_of(w), bytes_of(b));
    layer.op = std::make_shared<TdnnFullyConnectedCPU>(DT_F32, p);
    layer.record->attach(layer.op.get());
    return layer;
}

struct TdnnCase {
    const char *name;
    std::vector<I32> context;
    // Features per frame, input frames and outputs; the test draws W * context.size() * N weights
    // from them.
    U32 W, T, N;
    bool bias;
    ActivationMode activation;
};

class TdnnFullMode : public ::testing::TestWithParam<TdnnCase> {};

TEST_P(TdnnFullMode, MatchesTheScalarModel)
{
    const TdnnCase &c = GetParam();
    U32 K = c.W * static_cast<U32>(c.context.size());
    std::vector<F32> w = random_values(K * c.N, 31), x = random_values(c.W * c.T, 32);
    std::vector<F32> b = c.bias ? random_values(c.N, 33, -0.1f, 0.1f) : std::vector<F32>();
    Layer layer = make_tdnn(tdnn_spec(c.context, c.N, c.activation), w, b);
    // The input shape is given outermost first, batch, frames, features, while dims in the checks
    // below counts from the innermost, so dims[0] is the number of outputs.
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, c.T, c.W), x)}, 1, {0, 1});
    driver.prepare();
    EXPECT_FALSE(layer.op->keeps_output());
    layer.record.reset();  // nothing may read the model bytes after preparation
    driver.run();
    std::vector<double> expected = tdnn_model(x, c.W, c.T, c.context, w, b, c.N, c.activation == AM_Relu);
    TensorDesc out = driver.outputs[0].get_desc();
    EXPECT_EQ(out.dims[0], c.N);
    // The model appends N values per frame, so the quotient is the number of output frames: six
    // for the dilated case, whose centres run from 2 to 7 in 10 frames.
    EXPECT_EQ(out.dims[1], expected.size() / c.N);
    EXPECT_EQ(out.dims[2], 1u);
    expect_close(values_of<F32>(driver.outputs[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(Tdnn, TdnnFullMode,
    ::testing::Values(TdnnCase{"window5_relu", {-2, -1, 0, 1, 2}, 8, 12, 6, true, AM_Relu},
        TdnnCase{"dilated", {-2, 0, 2}, 5, 10, 4, true, AM_None},
        TdnnCase{"wide_dilated", {-3, 0, 3}, 4, 11, 3, false, AM_Relu},
        TdnnCase{"single_offset", {0}, 7, 6, 5, true, AM_None},
        TdnnCase{"one_output_frame", {-2, -1, 0, 1, 2}, 3, 5, 2, true, AM_None}),
    [](const ::testing::TestParamInfo<TdnnCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Bit for bit: the product reads the TDNN's input frames at the context offsets where they are, the splice layer
// copies them first. Consecutive, dilated and single offsets; outputs of one strip and of a strip and a part; a ReLU
// in the record.
TEST(Tdnn, SameResultAsSpliceThenFullyConnected)
{
    struct Case {
        std::vector<I32> context;
        U32 W, T, N;
        ActivationMode activation;
    };
    // The last case has a lopsided window: offsets -1 and 4 in 12 frames allow the centres 1 to 7,
    // so seven frames come out.
    const Case cases[] = {{{-2, -1, 0, 1, 2}, 6, 14, 8, AM_None}, {{-2, 0, 2}, 7, 19, 21, AM_None},
        {{-3, 0, 3}, 5, 16, 16, AM_Relu}, {{0}, 9, 11, 21, AM_None}, {{-1, 4}, 4, 12, 5, AM_Relu}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.context.size() << " offsets, " << c.N << " outputs");
        const U32 K = c.W * static_cast<U32>(c.context.size());
        std::vector<F32> w = random_values(K * c.N, 41), b = random_values(c.N, 42), x = random_values(c.W * c.T, 43);
        Tensor input = make_tensor(tensor3df(DT_F32, DF_MTK, 1, c.T, c.W), x);

        Layer layer = make_tdnn(tdnn_spec(c.context, c.N, c.activation), w, b);
        Driver tdnn(layer.op, {input}, 1, {0, 1});
        tdnn.prepare();
        tdnn.run();

        SpliceParamSpec sp;
        std::memset(&sp, 0, sizeof(sp));
        for (size_t j = 0; j < c.context.size(); j++) {
            sp.context[j] = c.context[j];
        }
        sp.num_context = static_cast<I32>(c.context.size());
        sp.first_frame = -1;
        sp.last_frame = -1;
        // The splice layer gets the same input tensor as the TDNN, and its output feeds the dense
        // layer below, so it has to run before that layer does.
        Driver splice(std::make_shared<SpliceCPU>(DT_F32, sp), {input});
        splice.prepare();
        splice.run();
        FullyConnectedParamSpec fp;
        std::memset(&fp, 0, sizeof(fp));
        fp.num_outputs = c.N;
        fp.num_slices = 1;
        WeightRecord record(DT_F32, bytes_of(w), bytes_of(b));
        auto fc = std::make_shared<FullyConnectedCPU>(DT_F32, fp, 0);
        record.attach(fc.get());
        Driver dense(fc, {splice.outputs[0]});
        dense.prepare();
        dense.run();
        std::vector<F32> want = values_of<F32>(dense.outputs[0]);
        // The fully connected layer is given no activation here, so the ReLU is applied by hand.
        // For v = -2 the product z is -0.0 and becomes the result; a plain 0.0 would compare equal
        // as a number but differ in the memcmp below.
        if (c.activation == AM_Relu) {
            for (F32 &v : want) {
                F32 z = 0.0f * v;
                v = (z > v) ? z : v;
            }
        }

        EXPECT_EQ(tdnn.outputs[0].get_desc(), dense.outputs[0].get_desc());
        std::vector<F32> got = values_of<F32>(tdnn.outputs[0]);
        ASSERT_EQ(want.size(), got.size());
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(F32)));
    }
}

TEST(Tdnn, GatherIndexOfDilatedOffsets)
{
    Layer layer = make_tdnn(tdnn_spec({-2, 0, 2}, 2), random_values(3 * 3 * 2, 1), {});
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 10, 3))}, 1, {0, 1});
    driver.prepare();
    // Ten frames and a window of five leave 10 - 5 + 1 = 6 centres.
    EXPECT_EQ(layer.op->get_output_frames(), 6);
    std::vector<U32> index = values_of<U32>(layer.op->get_index());
    std::vector<U32> expected;
    for (U32 o = 0; o < 6; o++) {
        // Output frame o has its centre at o + 2, so it gathers the frames o, o + 2 and o + 4. The
        // last one reads 5, 7 and 9, the final input frame.
        expected.insert(expected.end(), {o, o + 2, o + 4});
    }
    EXPECT_EQ(index, expected);
}

TEST(Tdnn, FrameCountChangeRebuildsTheIndex)
{
    const std::vector<I32> context = {-1, 0, 1};
    const U32 W = 2, N = 3;
    std::vector<F32> w = random_values(W * 3 * N, 1), b = random_values(N, 2);
    Layer layer = make_tdnn(tdnn_spec(context, N), w, b);
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 9, W), random_values(W * 9, 3))}, 1, {0, 1});
    driver.prepare();
    driver.run();
    std::vector<F32> x = random_values(W * 6, 4);
    // Going from 9 to 6 frames cuts the output from 7 frames to 4 while the feature width, and
    // with it the weight size, stays the same. resize_inputs must follow the swap and precede run;
    // an index made for 9 frames would reach frame 8, past the new input.
    driver.inputs[0] = make_tensor(tensor3df(DT_F32, DF_MTK, 1, 6, W), x);
    driver.resize_inputs();
    driver.run();
    expect_close(values_of<F32>(driver.outputs[0]), tdnn_model(x, W, 6, context, w, b, N, false));
}

// Incremental mode (the output has its own buffer): each run moves the kept frames one step towards the start and
// computes the newest frame into the last slot.
struct IncrementalCase {
    const char *name;
    std::vector<I32> context;
};

class TdnnIncremental : public ::testing::TestWithParam<IncrementalCase> {};

TEST_P(TdnnIncremental, ComputesOnlyTheNewestFrame)
{
    const std::vector<I32> &context = GetParam().context;
    const U32 W = 3, T = 9, N = 4, K = W * static_cast<U32>(context.size());
    std::vector<F32> w = random_values(K * N, 51), b = random_values(N, 52);
    Layer layer = make_tdnn(tdnn_spec(context, N, AM_Relu), w, b);
    // The -1 in place of the output position gives the output its own buffer, which is what lets
    // the kept frames survive between runs.
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, T, W))}, 1, {0, -1});
    driver.prepare();
    EXPECT_TRUE(layer.op->keeps_output());
    EXPECT_TRUE(layer.op->is_single_row());
    // Nine input frames give five output frames for the consecutive offsets and three for the
    // dilated ones, whose window spans seven frames.
    U32 frames = driver.outputs[0].get_desc().dims[1];
    std::vector<F32> previous(frames * N);
    // Numbering the old values makes a shift visible: frame 0 holds 0 to 3 and frame 1 holds 4 to
    // 7, so after the run slot 0 must hold 4 to 7. They are written after prepare, when the output
    // buffer exists.
    for (size_t i = 0; i < previous.size(); i++) {
        previous[i] = static_cast<F32>(i);
    }
    std::memcpy(ptr_of(driver.outputs[0]), previous.data(), previous.size() * sizeof(F32));

    std::vector<F32> x = random_values(W * T, 53);
    std::memcpy(ptr_of(driver.inputs[0]), x.data(), x.size() * sizeof(F32));
    driver.run();
    std::vector<F32> y = values_of<F32>(driver.outputs[0]);
    // The model computes all frames, but only its last one is compared, because the other slots
    // hold moved values and not results for this input.
    std::vector<double> all = tdnn_model(x, W, T, context, w, b, N, true);
    ASSERT_EQ(all.size(), frames * N);
    for (U32 o = 0; o + 1 < frames; o++) {
        for (U32 n = 0; n < N; n++) {
            // Moved frames must match exactly, as they are copied and not computed; the new frame
            // gets a tolerance.
            ASSERT_EQ(y[o * N + n], previous[(o + 1) * N + n]);
        }
    }
    for (U32 n = 0; n < N; n++) {
        EXPECT_NEAR(y[(frames - 1) * N + n], all[(frames - 1) * N + n], 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(Tdnn, TdnnIncremental,
    ::testing::Values(IncrementalCase{"consecutive", {-2, -1, 0, 1, 2}}, IncrementalCase{"dilated", {-3, 0, 3}}),
    [](const ::testing::TestParamInfo<IncrementalCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Tdnn, IncrementalDilatedIndexIsTheNewestCentre)
{
    const U32 T = 12;
    Layer layer = make_tdnn(tdnn_spec({-3, 0, 3}, 2), random_values(2 * 3 * 2, 1), {});
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, T, 2))}, 1, {0, -1});
    driver.prepare();
    // The newest centre is the last one with three frames after it, 12 - 1 - 3 = 8. Its window
    // reads the frames 5, 8 and 11, and the index holds just this one row.
    EXPECT_EQ(values_of<U32>(layer.op->get_index()), (std::vector<U32>{T - 7, T - 4, T - 1}));
}

struct TdnnRefusal {
    const char *name;
    TdnnParamSpec p;
    U32 weightValues;
    TensorDesc input;
    std::vector<I32> positions;
    // Matched as a regular expression, so literal parentheses in a message need a backslash.
    const char *message;
};

class TdnnRefuses : public ::testing::TestWithParam<TdnnRefusal> {};

TEST_P(TdnnRefuses, RecordsAndShapesThatDoNotFit)
{
    const TdnnRefusal &c = GetParam();
    // The weight values do not matter here, only their count, which is compared with what the spec
    // and the input width require.
    Layer layer = make_tdnn(c.p, std::vector<F32>(c.weightValues, 0.5f), {});
    Driver driver(layer.op, {make_tensor(c.input)}, 1, c.positions);
    EXPECT_FATAL(driver.prepare(), c.message);
}

TdnnParamSpec nine_offsets()
{
    TdnnParamSpec p = tdnn_spec({-1, 0, 1}, 2);
    // Only the count is raised, since tdnn_spec stores at most eight offsets. The case supplies 9
    // * 4 * 2 = 72 weights, so the weight size fits and the offset count is what gets refused.
    p.num_context = 9;
    return p;
}

TdnnParamSpec unknown_activation()
{
    TdnnParamSpec p = tdnn_spec({0}, 2);
    p.activation_type = static_cast<ActivationMode>(40);
    return p;
}

const TensorDesc frames10 = tensor3df(DT_F32, DF_MTK, 1, 10, 4);

// Apart from the two cases about weights, the counts fit the spec, so that the intended check is
// the one that fires: three offsets of 4 features and 2 outputs need 24. In
// weights_for_other_width, 30 floats are 120 bytes against 2 * 12 * 4 = 96. The last case needs
// {0, -1}, because a full-mode layer accepts an input shorter than its window.
INSTANTIATE_TEST_SUITE_P(Tdnn, TdnnRefuses,
    ::testing::Values(TdnnRefusal{"three_positions", tdnn_spec({0}, 2), 8, frames10, {0, 1, 2},
                          "Tdnn's memory reuse parameter is invalid."},
        TdnnRefusal{
            "two_dims", tdnn_spec({0}, 2), 8, tensor2df(DT_F32, DF_NORMAL, 10, 4), {0, 1}, "inputDesc.nDims == 3"},
        TdnnRefusal{
            "four_dims", tdnn_spec({0}, 2), 8, tensor4df(DT_F32, DF_NCHW, 1, 1, 10, 4), {0, 1}, "inputDesc.nDims == 3"},
        TdnnRefusal{"offsets_after_centre", tdnn_spec({1, 2, 3}, 2), 24, frames10, {0, 1}, "index_num == id"},
        TdnnRefusal{"offsets_before_centre", tdnn_spec({-3, -2, -1}, 2), 24, frames10, {0, 1}, "index_num == id"},
        TdnnRefusal{"nine_offsets", nine_offsets(), 72, frames10, {0, 1}, "9 context offsets, 1 to 8 are possible"},
        TdnnRefusal{"no_offsets", tdnn_spec({}, 2), 0, frames10, {0, 1}, "0 context offsets, 1 to 8 are possible"},
        TdnnRefusal{"zero_outputs", tdnn_spec({0}, 0), 0, frames10, {0, 1}, "the layer has 0 outputs"},
        TdnnRefusal{"unknown_activation", unknown_activation(), 8, frames10, {0, 1}, "unknown activation 40"},
        TdnnRefusal{"weights_for_other_width", tdnn_spec({-1, 0, 1}, 2), 2 * 3 * 5, frames10, {0, 1},
            "the model holds 120 weight bytes, but 2 outputs of 12 inputs \\(4 features x 3 offsets\\) of DT_F32 "
            "need 96"},
        TdnnRefusal{"no_weights", tdnn_spec({0}, 2), 0, frames10, {0, 1}, "the model holds 0 weight bytes"},
        TdnnRefusal{"kept_output_shorter_than_window", tdnn_spec({-3, 0, 3}, 2), 24, tensor3df(DT_F32, DF_MTK, 1, 6, 4),
            {0, -1}, "fewer than its context window of 7 frames"}),
    [](const ::testing::TestParamInfo<TdnnRefusal> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Tdnn, FullModeWithFewerFramesThanTheWindowGivesNoFrames)
{
    Layer layer = make_tdnn(tdnn_spec({-2, 0, 2}, 2), random_values(4 * 3 * 2, 1), {});
    // Offsets -2 to 2 span five frames and the input has four. This is a valid empty result:
    // prepare gives zero frames and an empty index, and run must still return normally.
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 1, 4, 4), random_values(16, 2))}, 1, {0, 1});
    driver.prepare();
    EXPECT_EQ(driver.outputs[0].get_desc().dims[1], 0u);
    EXPECT_EQ(layer.op->get_index().length(), 0u);
    driver.run();
}

TEST(Tdnn, BatchInputIsRefusedAtRunTime)
{
    Layer layer = make_tdnn(tdnn_spec({0}, 2), random_values(4 * 2, 1), {});
    Driver driver(layer.op, {make_tensor(tensor3df(DT_F32, DF_MTK, 2, 5, 4))}, 1, {0, 1});
    // prepare accepts the batch of two, so it stays outside the check; the refusal comes from run.
    driver.prepare();
    EXPECT_FATAL(driver.run(), "TdnnFullyConnectedCPU not support batch");
}

}  // namespace
