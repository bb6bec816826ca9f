// Deconvolution and pooling layers through the engine on the portable schedule: ReLU6 after both deconvolution
// methods (the phone's schedules apply it too), and a pooling whose ceiling-rounded output places a window wholly
// past the input, which is refused when the network is prepared, the layer named.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_network.h"
#include "regression_network.h"

namespace {

namespace mw = qiv_model_writer;

std::vector<float> ramp_input(const mw::ModelDescription &m)
{
    std::vector<float> input(tensorNumElements(m.input_descs[0]));
    for (size_t i = 0; i < input.size(); i++) {
        input[i] = static_cast<float>(static_cast<int>(i % 17) - 8) / 8.0f;
    }
    return input;
}

TEST(DeconvolutionLayers, Relu6ClipsBothMethodsToZeroAndSix)
{
    const mw::RegressionNetwork n = enginetest::regression_network("regression-deconv-relu6");
    const std::vector<float> input = ramp_input(n.model);
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(n.model), {enginetest::raw_bytes(input)});
    ASSERT_EQ(1u, out.size());
    const std::vector<float> values = out[0].floats();
    ASSERT_EQ(8u * 8 * 8, values.size());
    size_t zeros = 0, sixes = 0;
    for (float v : values) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 6.0f);
        zeros += (v == 0.0f);
        sixes += (v == 6.0f);
    }
    // Both ends of the clip are reached.
    EXPECT_GT(zeros, 0u);
    EXPECT_GT(sixes, 0u);
}

TEST(PoolingLayersDeathTest, AWindowPastTheInputIsRefusedNamingTheLayer)
{
    enginetest::expect_refused("regression-pool-window-past-input");
}

}  // namespace
