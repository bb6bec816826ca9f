// Element-wise, clip, PReLU, scale and power layers in small networks through the engine's C interface, against
// plain loops over the networks' inputs and weights.
#include <gtest/gtest.h>

#include <cmath>

#include "eltwise_network_util.h"
#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

TEST(EltwiseNetwork, ChannelVectorSumMaximumWithReluAndProduct)
{
    mw::ModelDescription m = mw::eltwise_model(1);
    // The value counts follow the shapes: 24 for a of (2, 3, 4), 3 for one b per channel and 4 for
    // c along the last axis.
    std::vector<float> a = random_values(24, 31), b = random_values(3, 32), c = random_values(4, 33);
    std::vector<enginetest::TensorData> out = run_model(m, {a, b, c});
    std::vector<float> got = output_named(out, "output").floats();
    ASSERT_EQ(got.size(), 24u);
    // a (2, 3, 4) + b[channel]; maximum with c[w]; ReLU; times a twice.
    for (size_t n = 0; n < 2; n++) {
        for (size_t ch = 0; ch < 3; ch++) {
            for (size_t w = 0; w < 4; w++) {
                // Flattens (n, ch, w) with w innermost: (1, 2, 3) gives (1 * 3 + 2) * 4 + 3 = 23.
                size_t e = (n * 3 + ch) * 4 + w;
                float s = a[e] + b[ch];
                float mx = (c[w] > s) ? c[w] : s;
                mx = (mx < 0.0f) ? 0.0f : mx;
                // The factors are applied one after the other as the layer does. Multiplying by
                // a[e] * a[e] could round differently and break the exact comparison.
                float expected = mx * a[e];
                expected = expected * a[e];
                EXPECT_EQ(got[e], expected) << e;
            }
        }
    }
}

TEST(EltwiseNetwork, ClipThenPerChannelAndSharedPRelu)
{
    mw::ModelDescription m = mw::clip_prelu_model(2);
    std::vector<float> slopes = floats_of(weight_of(m, "prelu").weight);
    std::vector<float> x = random_values(24, 41);
    std::vector<float> got = output_named(run_model(m, {x}), "output").floats();
    ASSERT_EQ(got.size(), 24u);
    for (size_t e = 0; e < 24; e++) {
        // Clips to [-0.5, 0.75] before any slope applies, so an input of -2 reaches the first
        // PReLU as -0.5.
        float v = (x[e] > -0.5f) ? x[e] : -0.5f;
        v = (v < 0.75f) ? v : 0.75f;
        // Four channels of six values each: element 13 takes slope 2. A negative slope turns the
        // value positive, and the shared slope below then leaves it alone.
        v = (v > 0.0f) ? v : v * slopes[e / 6];
        v = (v > 0.0f) ? v : v * 0.25f;
        EXPECT_EQ(got[e], v) << e;
    }
}

TEST(EltwiseNetwork, ScaleByWeightsPowerAndScaleByAnInput)
{
    mw::ModelDescription m = mw::scale_power_model(3);
    // The scale layer's record holds the factors in weight and the offsets in vec, four of each.
    std::vector<float> w = floats_of(weight_of(m, "scale").weight), bias = floats_of(weight_of(m, "scale").vec);
    std::vector<float> x = random_values(16, 51), v = random_values(4, 52);
    std::vector<float> got = output_named(run_model(m, {x, v}), "output").floats();
    ASSERT_EQ(got.size(), 16u);
    for (size_t e = 0; e < 16; e++) {
        size_t ch = e / 4;
        float s = w[ch] * x[e];
        s = s + bias[ch];
        // The power layer computes (0.5 * s + 2) squared: s = 2 gives 3 and then 9.
        float p = 0.5f * s;
        p = p + 2.0f;
        p = powf(p, 2.0f);
        // The last layer takes its factors from the second input, one per channel of four values.
        EXPECT_EQ(got[e], p * v[ch]) << e;
    }
}

TEST(EltwiseNetworkDeathTest, InputsThatDoNotBroadcastEndThePreparation)
{
    mw::ModelDescription m = mw::eltwise_model(1);
    // Size 3 against 4 on the last axis cannot broadcast because neither is 1. The values of c
    // shrink along with it, so the shapes are what fails.
    m.input_descs[2].dims[0] = 3;  // c of (1, 1, 3) beside a of (2, 3, 4)
    std::vector<float> a(24), b(3), c(3);
    EXPECT_FATAL(run_model(m, {a, b, c}), "does not broadcast");
}

TEST(EltwiseNetworkDeathTest, PReluSlopesMustMatchTheChannels)
{
    mw::ModelDescription m = mw::clip_prelu_model(2);
    for (mw::WeightRecord &w : m.weights) {
        if (w.owner == "prelu") {
            // Three slopes replace the model's four, so the count fits neither the channels nor a
            // single shared slope.
            w.weight = mw::f32_bytes({0.1f, 0.2f, 0.3f});
        }
    }
    EXPECT_FATAL(run_model(m, {std::vector<float>(24)}), "3 slopes for the 4 channels");
}

TEST(EltwiseNetworkDeathTest, ScaleOffsetsMustMatchTheFactors)
{
    mw::ModelDescription m = mw::scale_power_model(3);
    // Only the offsets are replaced; the four factors stay valid, so the mismatch lies between the
    // two parts of one record.
    m.weights[0].vec = mw::f32_bytes({0.1f, 0.2f});
    EXPECT_FATAL(run_model(m, {std::vector<float>(16), std::vector<float>(4)}), "4 factors but 2 offsets");
}

}  // namespace
