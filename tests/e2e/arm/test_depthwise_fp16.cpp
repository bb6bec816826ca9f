// The writer's depthwise and depthwise-pointwise networks in their fp16 form through the engine's C interface on the
// ARMv8.2 classes (chosen by the engine's detection from a phone's processor files), against the fp32 form of the
// same network on the portable schedule: half-precision sums keep the output's direction (cosine at least 0.999).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"
#include "conv_nets.h"
#include "engine_network.h"

namespace {

namespace mw = qiv_model_writer;
using armphone::Phone;

// The network's single output in a child process whose detection reads `phone`; the input (fp16-representable
// values) goes in the element type the model declares on that class.
armphone::ModelRun run_on(
    const Phone &phone, const std::vector<uint8_t> &image, bool halfModel, const std::vector<float> &input)
{
    return armphone::run_model_on(phone, image, halfModel, {input});
}

struct DepthwiseCase {
    const char *name;
    mw::ModelDescription (*build)(uint32_t, DataType);
    U32 inputValues;
    size_t outputValues;
    Phone phone;
    Arch arch;
};

class ArmDepthwiseFp16 : public ::testing::TestWithParam<DepthwiseCase> {};

TEST_P(ArmDepthwiseFp16, KeepsThePortableFp32Direction)
{
    const DepthwiseCase &c = GetParam();
    if (!armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    mw::Random random(5);
    std::vector<float> input(c.inputValues);
    for (float &v : input) {
        v = static_cast<float>(F16(random.uniform(-2.0f, 2.0f)));
    }
    const armphone::ModelRun portable =
        run_on(armphone::kPortableHost, mw::model_bytes(c.build(11, DT_F32)), false, input);
    const armphone::ModelRun arm = run_on(c.phone, mw::model_bytes(c.build(11, DT_F16)), true, input);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    ASSERT_EQ(1u, portable.outputs.size());
    ASSERT_EQ(1u, arm.outputs.size());
    const std::vector<float> &want = portable.outputs[0].values, &got = arm.outputs[0].values;
    ASSERT_EQ(c.outputValues, want.size());
    ASSERT_EQ(c.outputValues, got.size());
    ASSERT_GT(armphone::max_abs(want), 0.0) << "the signal must not vanish through the layers";
    const double cosine = armphone::cosine(got, want);
    printf("%s: cosine similarity %.9f\n", c.name, cosine);
    EXPECT_GE(cosine, 0.999);
}

// dwpw-small: a depthwise layer (9 columns: the direct kernel) and a strided depthwise-pointwise layer; dwpw-wide: a
// 3x3 stride-1 pad-1 depthwise-pointwise layer on 12 columns (its own kernel) on the blocked input the first layer
// makes of the image, then a depthwise layer without padding; dwpw-twelve: the 3x3 stride-1 pad-1 kernel on the plain
// image of 12 channels, which is blocked with zero channels to 16.
INSTANTIATE_TEST_SUITE_P(Networks, ArmDepthwiseFp16,
    ::testing::Values(
        DepthwiseCase{"dwpw_small_a55", mw::dwpw_small_model, 8 * 9 * 9, 16 * 5 * 5, armphone::kArmA55Phone, ARM_A55},
        DepthwiseCase{"dwpw_small_a76", mw::dwpw_small_model, 8 * 9 * 9, 16 * 5 * 5, armphone::kArmA76Phone, ARM_A76},
        DepthwiseCase{"dwpw_wide_a55", mw::dwpw_wide_model, 16 * 6 * 12, 24 * 4 * 10, armphone::kArmA55Phone, ARM_A55},
        DepthwiseCase{"dwpw_wide_a76", mw::dwpw_wide_model, 16 * 6 * 12, 24 * 4 * 10, armphone::kArmA76Phone, ARM_A76},
        DepthwiseCase{
            "dwpw_twelve_a55", mw::dwpw_twelve_model, 12 * 6 * 12, 16 * 6 * 12, armphone::kArmA55Phone, ARM_A55},
        DepthwiseCase{
            "dwpw_twelve_a76", mw::dwpw_twelve_model, 12 * 6 * 12, 16 * 6 * 12, armphone::kArmA76Phone, ARM_A76}),
    [](const ::testing::TestParamInfo<DepthwiseCase> &p) { return std::string(p.param.name); });

}  // namespace
