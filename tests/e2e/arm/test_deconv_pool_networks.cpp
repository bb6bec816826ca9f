// Deconvolution and pooling layers whose ARM schedules once answered otherwise than the portable one, each class
// chosen by the engine's own detection from a phone's processor files and compared with the same network on the
// portable schedule: per-channel deconvolutions whose output reaches past the input's spread (the size rule that
// multiplies by the stride, a bottom padding, paddings above the kernel's k - 1), a per-channel deconvolution on the
// plain NCHW model input, ReLU6 after both deconvolution methods, and a mean pooling whose windows reach into the
// padding (the mean of the values inside the input on every schedule). A pooling whose last window lies wholly past
// the input is refused on every schedule, the layer named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "fatal_check.h"
#include "model_writer.h"
#include "regression_network.h"

namespace {

using armphone::Phone;
namespace mw = qiv_model_writer;

struct LayerCase {
    std::string name;
    const char *network;  // a hostile network of the model writer that runs
    Phone phone;
    Arch arch;  // the class the phone's files give
};

void PrintTo(const LayerCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmDeconvPoolLayers : public ::testing::TestWithParam<LayerCase> {};

// fp32 sums in other orders than the portable kernels: within 1e-5 of the largest portable value.
constexpr double kRelative = 1e-5;

TEST_P(ArmDeconvPoolLayers, MatchThePortableSchedule)
{
    const LayerCase &c = GetParam();
    const mw::RegressionNetwork n = enginetest::regression_network(c.network);
    ASSERT_TRUE(n.message.empty()) << c.network;
    const mw::Bytes image = mw::model_bytes(n.model);
    const std::vector<float> input = armphone::random_first_input(n.model, 23);

    armphone::ModelRun portable = armphone::run_model_on(armphone::kPortableHost, image, false, {input});
    armphone::ModelRun arm = armphone::run_model_on(c.phone, image, false, {input});
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    ASSERT_EQ(1u, portable.outputs.size());
    ASSERT_EQ(1u, arm.outputs.size());
    const std::vector<float> &want = portable.outputs[0].values;
    const std::vector<float> &got = arm.outputs[0].values;
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(want.size(), got.size());
    const double largest = armphone::max_abs(want);
    EXPECT_GT(largest, 0.1) << "the signal must not vanish";
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < want.size(); i++) {
        const double d = std::fabs(static_cast<double>(got[i]) - want[i]);
        if (!(d <= worst)) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, kRelative * largest)
        << "output " << worstAt << ": " << got[worstAt] << " on the ARM class, " << want[worstAt] << " portable";
}

const Phone kV8 = armphone::kArmV8Phone;
const Phone kA55 = armphone::kArmA55Phone;
const Phone kA76 = armphone::kArmA76Phone;

// Every network on every ARM class.
std::vector<LayerCase> layer_cases()
{
    const char *const networks[][2] = {
        {"deconv_rule2_kernel_below_stride", "regression-deconv-rule2-kernel-below-stride"},
        {"deconv_rule2_bottom_pad", "regression-deconv-rule2-bottom-pad"},
        {"deconv_pads_above_kernel", "regression-deconv-pads-above-kernel"},
        {"deconv_on_model_input", "regression-deconv-on-model-input"},
        {"deconv_relu6", "regression-deconv-relu6"},
        {"mean_pool_padding", "regression-mean-pool-padding"},
    };
    const struct {
        const char *suffix;
        Phone phone;
        Arch arch;
    } classes[] = {{"v8", kV8, ARM_V8}, {"a55", kA55, ARM_A55}, {"a76", kA76, ARM_A76}};
    std::vector<LayerCase> cases;
    for (const auto &c : classes) {
        for (const auto &n : networks) {
            cases.push_back({std::string(n[0]) + "_" + c.suffix, n[1], c.phone, c.arch});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layers, ArmDeconvPoolLayers, ::testing::ValuesIn(layer_cases()),
    [](const ::testing::TestParamInfo<LayerCase> &paramInfo) { return paramInfo.param.name; });

// A pooling window with no value of the input is refused when the network is prepared, on the portable schedule and
// on every ARM class alike, with the layer's name.
class ArmPoolingWindowPastInput : public ::testing::TestWithParam<Phone> {};

TEST_P(ArmPoolingWindowPastInput, IsRefusedNamingTheLayer)
{
    const mw::RegressionNetwork n = enginetest::regression_network("regression-pool-window-past-input");
    ASSERT_FALSE(n.message.empty());
    const mw::Bytes image = mw::model_bytes(n.model);
    const std::vector<std::vector<uint8_t>> inputs = enginetest::zero_inputs(n.model);
    const Phone phone = GetParam();
    EXPECT_FATAL(
        {
            if (armphone::use_phone(phone)) {
                enginetest::run_network(image, inputs);
            }
        },
        n.message);
}

INSTANTIATE_TEST_SUITE_P(Classes, ArmPoolingWindowPastInput,
    ::testing::Values(armphone::kPortableHost, kV8, kA55, kA76),
    [](const ::testing::TestParamInfo<Phone> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
