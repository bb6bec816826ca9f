// Check, select, cast, equal, where, shape, pre-allocated memory and copy layers in small networks through the
// engine's C interface, against plain loops over the networks' inputs and weights.
#include <gtest/gtest.h>

#include "eltwise_network_util.h"
#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

// Each test builds a small model, runs it through run_model and compares the named outputs with
// values computed from the inputs and from weights read back out of the model. Inputs are random,
// with equal values planted where a comparison must also take its equal branch. The death tests
// start from the same models, replace one parameter, input list or weight before the run, and
// expect the run to stop with the given message.
TEST(SelectNetwork, CheckSelectAndCast)
{
    mw::ModelDescription m = mw::check_select_model(4);
    float w = floats_of(weight_of(m, "below").weight)[0];
    std::vector<float> x = random_values(12, 61), y = random_values(6, 62);
    x[3] = y[3];  // equal values are not greater
    std::vector<enginetest::TensorData> out = run_model(m, {x, y});
    std::vector<float> selected = output_named(out, "selected").floats();
    std::vector<I32> mask = typed<I32>(output_named(out, "mask_i32"));
    std::vector<I32> below = typed<I32>(output_named(out, "below_i32"));
    ASSERT_EQ(selected.size(), 12u);
    ASSERT_EQ(mask.size(), 12u);
    ASSERT_EQ(below.size(), 12u);
    for (size_t e = 0; e < 12; e++) {
        // y is repeated along x, so element 9 is compared with y[3]. The planted tie at element 3
        // gives mask 0 and selects -x[3].
        bool greater = x[e] > y[e % 6];
        EXPECT_EQ(mask[e], greater ? 1 : 0) << e;
        EXPECT_EQ(selected[e], greater ? x[e] : -x[e]) << e;
        EXPECT_EQ(below[e], (x[e] < w) ? 1 : 0) << e;
    }
}

TEST(SelectNetwork, EqualAndWhere)
{
    mw::ModelDescription m = mw::equal_where_model(5);
    std::vector<float> w = floats_of(weight_of(m, "ne").weight);
    std::vector<float> x = random_values(8, 71);
    // Random values would hardly ever equal 2 or a weight exactly, so both kinds of match are
    // planted; otherwise only one branch of each comparison would run.
    x[1] = 2.0f;
    x[6] = 2.0f;
    x[4] = w[4];
    std::vector<enginetest::TensorData> out = run_model(m, {x});
    std::vector<float> got = output_named(out, "output").floats();
    std::vector<float> kept = output_named(out, "kept").floats();
    ASSERT_EQ(got.size(), 8u);
    ASSERT_EQ(kept.size(), 8u);
    for (size_t e = 0; e < 8; e++) {
        EXPECT_EQ(got[e], (x[e] == 2.0f) ? x[e] : -1.0f) << e;
        EXPECT_EQ(kept[e], (x[e] != w[e]) ? x[e] : -1.0f) << e;
    }
    // The loop takes its expectation from the same comparison, so the planted match is also pinned
    // to the fill value directly.
    EXPECT_EQ(kept[4], -1.0f);
}

TEST(SelectNetwork, ShapePreallocatedMemoryAndCopy)
{
    mw::ModelDescription m = mw::shape_copy_model(6);
    std::vector<float> x = random_values(24, 81);
    // Two runs: the buffer is cleared again at the start of the second.
    std::vector<enginetest::TensorData> out = run_model(m, {x}, 2);
    EXPECT_EQ(typed<U32>(output_named(out, "shape")), (std::vector<U32>{2, 3, 4}));
    std::vector<float> buf = output_named(out, "buf").floats();
    ASSERT_EQ(buf.size(), 32u);
    for (size_t b = 0; b < 2; b++) {
        for (size_t k = 0; k < 16; k++) {
            // Each batch of 12 values lands 2 elements into its row of 16: x[12] goes to buf[18],
            // and the 2 elements on either side stay 0.
            float expected = (k >= 2 && k < 14) ? x[b * 12 + k - 2] : 0.0f;
            EXPECT_EQ(buf[b * 16 + k], expected) << b << " " << k;
        }
    }
}

TEST(SelectNetworkDeathTest, CopyBeyondItsDestination)
{
    mw::ModelDescription m = mw::shape_copy_model(6);
    CopyParamSpec copy = {{-1}, {-1}, 0, {16}, {0}, 5, 12};  // 5 + 12 > 16 in the last batch
    operator_of(&m, "copy")->param = mw::param_bytes(copy);
    // Batch 1 starts at element 16 + 5 = 21, which is byte 84, and 84 + 48 = 132 exceeds 128.
    // Batch 0 ends at element 17, still inside the 32 elements of the whole buffer.
    EXPECT_FATAL(run_model(m, {std::vector<float>(24)}), "copy 48 bytes to dst tensor\\(84\\) beyond size\\(128\\)");
}

TEST(SelectNetworkDeathTest, CopyOffsetsThatWouldWrap)
{
    mw::ModelDescription m = mw::shape_copy_model(6);
    // Batch 0 would start 14 elements before the destination (in 32 bits: far beyond it, or wrapped into it).
    CopyParamSpec copy = {{-1}, {-1}, 0, {30}, {0}, -14, 12};
    // Only batch 0 is out of range: batch 1 would start at 30 - 14 = 16 and end at 28, within the
    // 32 elements.
    operator_of(&m, "copy")->param = mw::param_bytes(copy);
    EXPECT_FATAL(
        run_model(m, {std::vector<float>(24)}), "batch 0 would copy 12 elements from element 0 to element -14");
}

TEST(SelectNetworkDeathTest, PreallocatedMemoryWithAnInput)
{
    mw::ModelDescription m = mw::shape_copy_model(6);
    operator_of(&m, "buf_init")->inputs = {"x"};
    EXPECT_FATAL(run_model(m, {std::vector<float>(24)}), "Not Match");
}

TEST(SelectNetworkDeathTest, PreallocatedDescriptorsThatCanNotBeAllocated)
{
    mw::ModelDescription m = mw::shape_copy_model(6);
    // 65536 x 65536 is 2^32 elements, a count that becomes 0 when held in 32 bits.
    TensorDesc bad = tensor2df(DT_F32, DF_NORMAL, 65536, 65536);
    operator_of(&m, "buf_init")->param = mw::param_bytes(bad);
    EXPECT_FATAL(run_model(m, {std::vector<float>(24)}), "can not be allocated");
    // The 2 x 2 shape is small, so here the type value alone has to cause the failure.
    bad = tensor2df(static_cast<DataType>(40), DF_NORMAL, 2, 2);
    operator_of(&m, "buf_init")->param = mw::param_bytes(bad);
    EXPECT_FATAL(run_model(m, {std::vector<float>(24)}), "can not be allocated");
}

TEST(SelectNetworkDeathTest, WhereNeedsThreeInputs)
{
    mw::ModelDescription m = mw::equal_where_model(5);
    operator_of(&m, "output")->inputs = {"eq", "x"};
    EXPECT_FATAL(run_model(m, {std::vector<float>(8)}), "Invalid inTensors size in where ops");
}

TEST(SelectNetworkDeathTest, EqualWithAWeightOfAnotherCount)
{
    mw::ModelDescription m = mw::equal_where_model(5);
    for (mw::WeightRecord &w : m.weights) {
        if (w.owner == "ne") {
            // Three values can be matched neither one to one with the 8 inputs nor as a single
            // repeated value.
            w.weight = mw::f32_bytes({1, 2, 3});
        }
    }
    EXPECT_FATAL(run_model(m, {std::vector<float>(8)}), "Not Supported");
}

}  // namespace
