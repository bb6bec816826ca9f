// The writer's depthwise and depthwise-pointwise networks in their fp16 form through the engine's C interface on the
// ARMv8.2 classes (chosen by the engine's detection from a phone's processor files), against the fp32 form of the
// same network on the portable schedule: half-precision sums keep the output's direction (cosine at least 0.999).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"
#include "conv_nets.h"
#include "engine_network.h"

namespace {

namespace mw = qiv_model_writer;
using armphone::Phone;

struct Output {
    Arch schedule = ARCH_UNKNOWN;
    std::vector<float> values;
};

// The network in a child process whose detection reads `phone`; the input (fp16-representable values) goes in the
// element type the model declares on that class.
Output run_on(const Phone &phone, const std::vector<uint8_t> &image, bool halfModel, const std::vector<float> &input)
{
    armphone::ChildResult child = armphone::run_in_child([&]() {
        std::vector<uint8_t> bytes;
        if (!armphone::use_phone(phone)) {
            return bytes;
        }
        I32 schedule;
        {
            CNN probe(POLICY_HIGH_PERFORMANCE, DT_F32, "probe");
            schedule = probe.get_device_info().schedule;
        }
        std::vector<uint8_t> raw;
        if (halfModel && cpu_supports_fp16()) {
            std::vector<U16> halves(input.size());
            for (size_t i = 0; i < input.size(); i++) {
                halves[i] = F16(input[i]).bits();
            }
            raw = enginetest::raw_bytes(halves);
        } else {
            raw = enginetest::raw_bytes(input);
        }
        std::vector<enginetest::TensorData> out = enginetest::run_network(image, {raw});
        std::vector<float> values;
        if (!out.empty() && out[0].dt == TYPE_F16) {
            for (size_t i = 0; i + 1 < out[0].bytes.size(); i += 2) {
                U16 h;
                std::memcpy(&h, out[0].bytes.data() + i, 2);
                values.push_back(static_cast<float>(F16::from_bits(h)));
            }
        } else if (!out.empty()) {
            values = out[0].floats();
        }
        armphone::append(&bytes, &schedule, 1);
        armphone::append(&bytes, values.data(), values.size());
        return bytes;
    });
    Output o;
    EXPECT_EQ(0, child.exitCode) << "the run on " << phone.name << " did not end normally";
    size_t offset = 0;
    I32 schedule = -1;
    if (armphone::take(child.bytes, &offset, &schedule, 1)) {
        o.schedule = static_cast<Arch>(schedule);
        o.values.resize((child.bytes.size() - offset) / sizeof(float));
        armphone::take(child.bytes, &offset, o.values.data(), o.values.size());
    }
    return o;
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
    if (!armtest::row(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    mw::Random random(5);
    std::vector<float> input(c.inputValues);
    for (float &v : input) {
        v = static_cast<float>(F16(random.uniform(-2.0f, 2.0f)));
    }
    const Output portable = run_on(armphone::kPortableHost, mw::model_bytes(c.build(11, DT_F32)), false, input);
    const Output arm = run_on(c.phone, mw::model_bytes(c.build(11, DT_F16)), true, input);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    ASSERT_EQ(c.outputValues, portable.values.size());
    ASSERT_EQ(c.outputValues, arm.values.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < c.outputValues; i++) {
        ab += static_cast<double>(arm.values[i]) * portable.values[i];
        aa += static_cast<double>(arm.values[i]) * arm.values[i];
        bb += static_cast<double>(portable.values[i]) * portable.values[i];
    }
    ASSERT_GT(bb, 0.0) << "the signal must not vanish through the layers";
    const double cosine = ab / std::sqrt(aa * bb);
    printf("%s: cosine similarity %.9f\n", c.name, cosine);
    EXPECT_GE(cosine, 0.999);
}

// dwpw-small: a depthwise layer (9 columns: the direct kernel) and a strided depthwise-pointwise layer; dwpw-wide: a
// 3x3 stride-1 pad-1 depthwise-pointwise layer on 12 columns (its own kernel) on the blocked input the first layer
// makes of the image, then a depthwise layer without padding.
INSTANTIATE_TEST_SUITE_P(Networks, ArmDepthwiseFp16,
    ::testing::Values(
        DepthwiseCase{"dwpw_small_a55", mw::dwpw_small_model, 8 * 9 * 9, 16 * 5 * 5, armphone::kArmA55Phone, ARM_A55},
        DepthwiseCase{"dwpw_small_a76", mw::dwpw_small_model, 8 * 9 * 9, 16 * 5 * 5, armphone::kArmA76Phone, ARM_A76},
        DepthwiseCase{"dwpw_wide_a55", mw::dwpw_wide_model, 16 * 6 * 12, 24 * 4 * 10, armphone::kArmA55Phone, ARM_A55},
        DepthwiseCase{"dwpw_wide_a76", mw::dwpw_wide_model, 16 * 6 * 12, 24 * 4 * 10, armphone::kArmA76Phone, ARM_A76}),
    [](const ::testing::TestParamInfo<DepthwiseCase> &p) { return std::string(p.param.name); });

}  // namespace
