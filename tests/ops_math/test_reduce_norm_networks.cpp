// Small networks of the reduction, ordering, softmax and normalisation layers through the engine's C interface,
// against plain loops over the networks' inputs and weights.
#include <cstring>
#include <string>
#include <vector>

#include "engine_network.h"
#include "reduce_norm_models.h"
#include "reduce_norm_nets.h"

namespace {

using enginetest::raw_bytes;
using enginetest::run_network;
using enginetest::TensorData;
using namespace qiv_model_writer;
using rn::desc_of;

// Each network is turned into model bytes before it runs, so the tests cover the serialised form
// of the layer records as well as the computation. The inputs are given as raw bytes in the order
// of the model's inputs.
std::vector<TensorData> run(const ModelDescription &model, const std::vector<std::vector<uint8_t>> &inputs)
{
    return run_network(model_bytes(model), inputs);
}

std::vector<F32> floats_of(const Bytes &bytes)
{
    std::vector<F32> v(bytes.size() / sizeof(F32));
    // Copying avoids reading floats through a byte pointer that may not be aligned for them.
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(F32));
    return v;
}

// T has to match the output's element type. Nothing is converted or checked here, so a test that
// depends on the type should look at dt or the output's name first.
template <typename T>
std::vector<T> values(const TensorData &t)
{
    std::vector<T> v(t.bytes.size() / sizeof(T));
    std::memcpy(v.data(), t.bytes.data(), v.size() * sizeof(T));
    return v;
}

ReductionParamSpec reduction_record(std::vector<I32> axes, I32 mode, bool keep)
{
    // Starting from a zeroed record leaves the unused axis slots at 0, so the serialised bytes do
    // not depend on leftover memory. The list must fit into the record's fixed axes array.
    ReductionParamSpec p = zero_record<ReductionParamSpec>();
    for (size_t i = 0; i < axes.size(); i++) {
        p.axes[i] = axes[i];
    }
    p.axes_num = static_cast<I32>(axes.size());
    p.reduction_mode = mode;
    p.coeff = 1.0f;
    p.keep_dim = keep ? 1 : 0;
    return p;
}

// ---- reductions ----

struct ReductionNet {
    const char *label;
    std::vector<U32> shape;
    ReductionParamSpec p;
    std::vector<U32> output;
};

class ReductionNetwork : public ::testing::TestWithParam<ReductionNet> {};

TEST_P(ReductionNetwork, AgainstTheScalarModel)
{
    const ReductionNet &c = GetParam();
    std::vector<F32> x = rn::random_values(rn::product(c.shape, 0, c.shape.size()), 91);
    std::vector<TensorData> out = run(reduction_model(c.p, desc_of(DT_F32, DF_NCHW, c.shape)), {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    std::vector<F32> want = x;
    std::vector<U32> shape = c.shape;
    // A record that lists no axes means all of them, so the loop then takes 0, 1, 2 and so on in
    // place of the listed axes.
    I32 count = c.p.axes_num == 0 ? static_cast<I32>(shape.size()) : c.p.axes_num;
    for (I32 j = 0; j < count; j++) {
        I32 a = c.p.axes_num == 0 ? j : c.p.axes[j];
        // Negative axes count from the end: -1 in a rank 3 shape becomes 2.
        a = a < 0 ? a + static_cast<I32>(shape.size()) : a;
        // One axis is reduced per pass, with shape updated in place. Later axes keep their
        // original numbers: after axis 1 of {2, 3, 4, 5} the next pass still asks for axis 3, so
        // the model has to keep the rank even if the layer drops the axis.
        want = rn::model_pass(want, &shape, static_cast<size_t>(a), c.p.reduction_mode);
    }
    // The bits have to match, so the model must add in the same order as the engine. Reordering
    // the passes could change the rounding of a float sum.
    rn::expect_bits_equal(out[0].floats(), want);
    EXPECT_EQ(out[0].n, static_cast<int>(c.output[0]));
}

const ReductionNet kReductionNets[] = {
    {"MeanOfTheRowsKept", {2, 3, 8}, reduction_record({-1}, REDUCTION_MEAN, true), {2, 3, 1}},
    {"SumOfTwoAxes", {2, 3, 4, 5}, reduction_record({1, 3}, REDUCTION_SUM, false), {2, 4}},
    {"SquaresOfTheOutermostAxis", {4, 6}, reduction_record({0}, REDUCTION_SQUARE, false), {6}},
    {"EveryAxisWhenTheRecordListsNone", {2, 3, 4}, reduction_record({}, REDUCTION_MAX, false), {1}},
};

// The labels serve as test name suffixes, so they have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, ReductionNetwork, ::testing::ValuesIn(kReductionNets),
    [](const ::testing::TestParamInfo<ReductionNet> &c) { return std::string(c.param.label); });

TEST(ReductionNetwork, MaskAsASecondInput)
{
    std::vector<F32> x = rn::random_values(2 * 4 * 3, 92);
    // The mask is two rows of four, four being the length of the reduced axis 1. The first row
    // marks positions 0, 2 and 3, the second only position 1.
    std::vector<F32> mask = {1, 0, 1, 1, 0, 1, 0, 0};
    ModelDescription m = reduction_model(reduction_record({1}, REDUCTION_MEAN, false),
        desc_of(DT_F32, DF_MTK, {2, 4, 3}), desc_of(DT_F32, DF_NORMAL, {2, 4}));
    std::vector<TensorData> out = run(m, {raw_bytes(x), raw_bytes(mask)});
    ASSERT_EQ(out.size(), 1u);
    std::vector<U32> shape = {2, 4, 3};
    rn::expect_bits_equal(out[0].floats(), rn::model_pass(x, &shape, 1, REDUCTION_MEAN, mask));
    EXPECT_EQ(out[0].c, 2);  // two results per position
}

TEST(ReductionNetwork, BlockedInputOverTheChannels)
{
    const U32 n = 1, c = 16, h = 2, w = 3;
    // The reference works on the plain layout, and only the engine gets the packed copy. 16
    // channels make two blocks of 8, so the sum has to cross from one block into the next.
    std::vector<F32> plain = rn::random_values(n * c * h * w, 93);
    ModelDescription m =
        reduction_model(reduction_record({1}, REDUCTION_SUM, true), desc_of(DT_F32, DF_NCHWC8, {n, c, h, w}));
    std::vector<TensorData> out = run(m, {raw_bytes(rn::to_nchwc8(plain, n, c, h * w))});
    ASSERT_EQ(out.size(), 1u);
    std::vector<U32> shape = {n, c, h, w};
    // Summing by blocks may add the channels in another order than the plain loop, so a tolerance
    // replaces the comparison of bits.
    rn::expect_near_all(out[0].floats(), rn::model_pass(plain, &shape, 1, REDUCTION_SUM), 1e-5f);
    // The reduced channel axis has length 1 and cannot fill a block of 8, so the result is in the
    // plain format.
    EXPECT_EQ(out[0].df, FORMAT_NCHW);
}

// ---- ordering and running sums ----

TEST(OrderingNetwork, ArgMax)
{
    ModelDescription m;
    ASSERT_TRUE(build_network("argmax", 1, &m));
    std::vector<F32> x = rn::random_values(2 * 5 * 3, 94);
    std::vector<TensorData> out = run(m, {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    // The type is checked before the bytes are read as I32. Reducing axis 1 of {2, 5, 3} leaves
    // one index for each of the 2 * 3 positions.
    EXPECT_EQ(out[0].dt, TYPE_I32);
    EXPECT_EQ(values<I32>(out[0]), rn::model_argmax(x, {2, 5, 3}, 1));
}

TEST(OrderingNetwork, TopKValuesAndIndices)
{
    std::vector<F32> x = rn::random_values(3 * 9, 95);
    // Axis -1 and axis 1 both name the dimension of length 9 in {3, 9}, which is why the model
    // below is given 1 for each record.
    for (TopKParamSpec p : {TopKParamSpec{-1, 1, 1, 3}, TopKParamSpec{1, 0, 0, 4}, TopKParamSpec{1, 1, 1, 1}}) {
        std::vector<TensorData> out = run(topk_model(p, desc_of(DT_F32, DF_NORMAL, {3, 9})), {raw_bytes(x)});
        ASSERT_EQ(out.size(), 2u);
        // The outputs are told apart by position: the first is read as floats and the second as
        // I32. Their names are asserted first so that a swapped order stops the test before the
        // bytes are misread.
        ASSERT_EQ(out[0].name, "values");
        ASSERT_EQ(out[1].name, "indices");
        std::vector<F32> want;
        std::vector<I32> wantIndices;
        rn::model_topk(x, {3, 9}, 1, p, &want, &wantIndices);
        // Top-k copies input values without computing new ones, so exact equality is right here.
        EXPECT_EQ(out[0].floats(), want) << p.k;
        EXPECT_EQ(values<I32>(out[1]), wantIndices) << p.k;
    }
}

TEST(OrderingNetwork, CumSumEveryDirection)
{
    std::vector<F32> x = rn::random_values(2 * 5 * 3, 96);
    for (CumSumParamSpec p : {CumSumParamSpec{1, 0, 0}, CumSumParamSpec{-1, 1, 0}, CumSumParamSpec{0, 1, 1}}) {
        std::vector<TensorData> out = run(cumsum_model(p, desc_of(DT_F32, DF_MTK, {2, 5, 3})), {raw_bytes(x)});
        ASSERT_EQ(out.size(), 1u);
        // The model needs a non-negative axis, so -1 becomes 2 for this rank 3 input.
        size_t a = p.axis < 0 ? p.axis + 3 : p.axis;
        rn::expect_bits_equal(out[0].floats(), rn::model_cumsum(x, {2, 5, 3}, a, p.reverse != 0, p.exclusive != 0));
    }
}

// ---- softmax ----

TEST(SoftmaxNetwork, SoftmaxAndLogSoftmax)
{
    std::vector<F32> x = rn::random_values(2 * 3 * 8, 97, -6, 6);
    for (const char *name : {"softmax", "logsoftmax"}) {
        ModelDescription m;
        ASSERT_TRUE(build_network(name, 1, &m));
        std::vector<TensorData> out = run(m, {raw_bytes(x)});
        ASSERT_EQ(out.size(), 1u);
        // The exponentials and logarithms may differ in the last bits between the engine and the
        // model, hence a small tolerance in place of equal bits.
        rn::expect_near_all(
            out[0].floats(), rn::model_softmax(x, {2, 3, 8}, 2, std::string(name) == "logsoftmax"), 2e-6f);
    }
    // Axis 1 is not the innermost one: the three values of each softmax lie 8 elements apart, a
    // path that the networks above, which work on the last axis, do not take.
    std::vector<TensorData> out =
        run(softmax_model(OT_Softmax, SoftmaxParamSpec{1}, desc_of(DT_F32, DF_MTK, {2, 3, 8})), {raw_bytes(x)});
    rn::expect_near_all(out[0].floats(), rn::model_softmax(x, {2, 3, 8}, 1, false), 2e-6f);
}

// ---- normalisation ----

TEST(NormalizationNetwork, LayerNormWithTheModelsWeights)
{
    ModelDescription m;
    ASSERT_TRUE(build_network("layer-norm", 5, &m));
    ASSERT_EQ(m.weights.size(), 1u);
    // The expected result uses the weights stored in the model itself, gamma from the weight bytes
    // and beta from the vec bytes, so it stays right whatever values the builder chose.
    std::vector<F32> gamma = floats_of(m.weights[0].weight), beta = floats_of(m.weights[0].vec);
    std::vector<F32> x = rn::random_values(2 * 3 * 8, 98);
    std::vector<TensorData> out = run(m, {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    rn::expect_bits_equal(out[0].floats(), rn::model_layer_norm(x, 8, gamma, beta));
}

TEST(NormalizationNetwork, L2Rows)
{
    std::vector<F32> x = rn::random_values(4 * 6, 99);
    // These six values are the whole second row, so its norm is 0.
    x[6] = x[7] = x[8] = x[9] = x[10] = x[11] = 0;  // a run of zeros
    ModelDescription m;
    ASSERT_TRUE(build_network("l2-norm", 1, &m));
    std::vector<TensorData> out = run(m, {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    std::vector<F32> y = out[0].floats();
    rn::expect_bits_equal(y, rn::model_l2(x, 6));
    // Dividing 0 by a zero norm would give NaN, which fails this comparison; the row has to come
    // out as zeros.
    EXPECT_EQ(y[6], 0.0f);
}

TEST(NormalizationNetwork, L2ChannelVectorsOfEveryImage)
{
    std::vector<F32> x = rn::random_values(3 * 5, 100);
    // With height and width 1 the five channel values of an image are adjacent in memory, so the
    // row model with length 5 applies unchanged.
    std::vector<TensorData> out = run(l2_normalization_model(desc_of(DT_F32, DF_NCHW, {3, 5, 1, 1})), {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    rn::expect_bits_equal(out[0].floats(), rn::model_l2(x, 5));
}

TEST(NormalizationNetwork, InstanceNormPerChannelAndInGroups)
{
    ModelDescription m;
    ASSERT_TRUE(build_network("instance-norm", 3, &m));
    std::vector<F32> gamma = floats_of(m.weights[0].weight), beta = floats_of(m.weights[0].vec);
    std::vector<F32> x = rn::random_values(2 * 4 * 3 * 3, 101);
    std::vector<TensorData> out = run(m, {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    // Each of the 4 channels is normalised over its 3 * 3 = 9 values, with one gamma and one beta
    // per channel.
    rn::expect_bits_equal(out[0].floats(), rn::model_instance_norm(x, 9, 4, gamma, beta));

    std::vector<F32> g = {0.5f, 2.0f}, b = {0.25f, -1.0f};
    ModelDescription grouped =
        instance_norm_model(InstanceNormParamSpec{0, 1, 2}, desc_of(DT_F32, DF_NCHW, {2, 4, 3, 3}), g, b);
    out = run(grouped, {raw_bytes(x)});
    // Two groups of two channels give 2 * 9 = 18 values per statistic, and the two weights are
    // indexed by group, not by channel.
    rn::expect_bits_equal(out[0].floats(), rn::model_instance_norm(x, 18, 2, g, b));
}

TEST(NormalizationNetwork, LayerNormSoftmaxAndMaximumInOneNetwork)
{
    ModelDescription m;
    ASSERT_TRUE(build_network("norm-chain", 8, &m));
    std::vector<F32> gamma = floats_of(m.weights[0].weight), beta = floats_of(m.weights[0].vec);
    std::vector<F32> x = rn::random_values(2 * 3 * 8, 102);
    std::vector<TensorData> out = run(m, {raw_bytes(x)});
    ASSERT_EQ(out.size(), 1u);
    // The models are chained in the network's order, each taking the previous one's result, so a
    // wrong order or a wrongly connected layer shows up in the final values.
    std::vector<F32> want = rn::model_softmax(rn::model_layer_norm(x, 8, gamma, beta), {2, 3, 8}, 2, false);
    std::vector<U32> shape = {2, 3, 8};
    // The maximum over the last axis leaves one value for each of the 2 * 3 rows, matching the n
    // and c checked below.
    want = rn::model_pass(want, &shape, 2, REDUCTION_MAX);
    // The softmax in the middle brings its rounding differences into the result, so bits cannot be
    // compared even though the layer norm alone is checked that way.
    rn::expect_near_all(out[0].floats(), want, 2e-6f);
    EXPECT_EQ(out[0].n, 2);
    EXPECT_EQ(out[0].c, 3);
}

// Every registered network of the family builds and runs at its own input shapes.
TEST(Networks, EveryRegisteredOneRuns)
{
    // The names are listed by hand, so a newly registered network is run here only once its name
    // is added.
    for (const char *name : {"reduction-mean", "argmax", "topk", "cumsum", "softmax", "logsoftmax", "layer-norm",
             "l2-norm", "instance-norm", "norm-chain"}) {
        ModelDescription m;
        ASSERT_TRUE(build_network(name, 1, &m)) << name;
        std::vector<std::vector<uint8_t>> inputs;
        for (TensorDesc d : m.input_descs) {
            // Input sizes come from the model's own descriptors, and the values are floats, so a
            // network listed here needs F32 inputs for the byte count to fit.
            inputs.push_back(raw_bytes(rn::random_values(tensorNumElements(d), 103)));
        }
        std::vector<TensorData> out = run(m, inputs);
        EXPECT_EQ(out.size(), m.output_names.size()) << name;
        for (const TensorData &t : out) {
            EXPECT_FALSE(t.bytes.empty()) << name;
        }
    }
}

}  // namespace
