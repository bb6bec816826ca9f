// The writer's small convolution network and its deconvolution network by the matrix-product method in their fp16
// form through the engine's C interface on
// the half-precision classes (ARM_A55, ARM_A76), each class chosen by the engine's own detection from a phone's
// processor files, against the fp32 form on the portable schedule (a processor file without "CPU part" lines).
//
// fp16 arithmetic rounds every product and sum to 11 bits and stores every activation in fp16: the outputs keep
// their direction (cosine similarity at least 0.999 with the fp32 portable run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"
#include "engine_network.h"
#include "model_writer.h"

namespace {

using armphone::Phone;
namespace mw = qiv_model_writer;

struct Output {
    Arch schedule = ARCH_UNKNOWN;
    I32 dt = -1;
    std::vector<float> values;  // NCHW
};

// Runs the model image in a child process whose detection reads `phone`; the input goes in the model's input type
// on that class.
Output run_on(const Phone &phone, const std::vector<uint8_t> &image, bool halfModel, const std::vector<float> &x)
{
    armphone::ChildResult child = armphone::run_in_child([&]() {
        std::vector<uint8_t> bytes;
        const I32 schedule = armphone::use_phone_schedule(phone);
        if (schedule == ARCH_UNKNOWN) {
            return bytes;
        }
        std::vector<enginetest::TensorData> out =
            enginetest::run_network(image, {armphone::input_bytes(x, halfModel && cpu_supports_fp16())});
        I32 dt = out.empty() ? -1 : out[0].dt;
        std::vector<float> values = out.empty() ? std::vector<float>() : armphone::nchw_floats(out[0]);
        armphone::append(&bytes, &schedule, 1);
        armphone::append(&bytes, &dt, 1);
        armphone::append(&bytes, values.data(), values.size());
        return bytes;
    });
    Output o;
    EXPECT_EQ(0, child.exitCode) << "the run on " << phone.name << " did not end normally";
    size_t offset = 0;
    I32 schedule = -1;
    if (armphone::take(child.bytes, &offset, &schedule, 1) && armphone::take(child.bytes, &offset, &o.dt, 1)) {
        o.schedule = static_cast<Arch>(schedule);
        o.values.resize((child.bytes.size() - offset) / sizeof(float));
        armphone::take(child.bytes, &offset, o.values.data(), o.values.size());
    }
    return o;
}

using armphone::cosine;

struct NetCase {
    const char *name;
    const char *network;  // the writer's name of the fp32 form; "-f16" names the fp16 form
    U32 inputs;           // values of the input image
    Phone phone;
    Arch arch;
};

void PrintTo(const NetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmConvNetsFp16 : public ::testing::TestWithParam<NetCase> {};

TEST_P(ArmConvNetsFp16, MatchesTheFp32PortableRun)
{
    const NetCase &c = GetParam();
    if (!armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    // Inputs representable in fp16, so that both runs read the same values.
    mw::Random random(11);
    std::vector<float> x(c.inputs);
    for (float &v : x) {
        v = static_cast<float>(F16(random.uniform(-2.0f, 2.0f)));
    }
    mw::ModelDescription fp32, fp16;
    ASSERT_TRUE(mw::build_network(c.network, 5, &fp32));
    ASSERT_TRUE(mw::build_network(std::string(c.network) + "-f16", 5, &fp16));
    Output portable = run_on(armphone::kPortableHost, mw::model_bytes(fp32), false, x);
    Output arm = run_on(c.phone, mw::model_bytes(fp16), true, x);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    EXPECT_EQ(TYPE_F16, arm.dt) << "the fp16 model runs in half precision on the class";
    ASSERT_FALSE(portable.values.empty());
    ASSERT_EQ(portable.values.size(), arm.values.size());
    const double similarity = armphone::cosine(arm.values, portable.values);
    RecordProperty("cosine_similarity", std::to_string(similarity));
    printf("%s: cosine similarity %.9f\n", c.name, similarity);
    EXPECT_GE(similarity, 0.999);
}

INSTANTIATE_TEST_SUITE_P(Networks, ArmConvNetsFp16,
    ::testing::Values(NetCase{"conv_small_a55", "conv-small", 3 * 10 * 10, armphone::kArmA55Phone, ARM_A55},
        NetCase{"conv_small_a76", "conv-small", 3 * 10 * 10, armphone::kArmA76Phone, ARM_A76},
        NetCase{"deconv_gemm_small_a55", "deconv-gemm-small", 8 * 4 * 4, armphone::kArmA55Phone, ARM_A55},
        NetCase{"deconv_gemm_small_a76", "deconv-gemm-small", 8 * 4 * 4, armphone::kArmA76Phone, ARM_A76},
        NetCase{"deconv_small_a55", "deconv-small", 8 * 4 * 4, armphone::kArmA55Phone, ARM_A55},
        NetCase{"deconv_small_a76", "deconv-small", 8 * 4 * 4, armphone::kArmA76Phone, ARM_A76},
        NetCase{"conv_blocked_a55", "conv-blocked", 3 * 14 * 14, armphone::kArmA55Phone, ARM_A55},
        NetCase{"conv_blocked_a76", "conv-blocked", 3 * 14 * 14, armphone::kArmA76Phone, ARM_A76},
        NetCase{"conv_blocked_batch2_a55", "conv-blocked-batch2", 2 * 3 * 14 * 14, armphone::kArmA55Phone, ARM_A55},
        NetCase{"conv_blocked_batch2_a76", "conv-blocked-batch2", 2 * 3 * 14 * 14, armphone::kArmA76Phone, ARM_A76}),
    [](const ::testing::TestParamInfo<NetCase> &p) { return std::string(p.param.name); });

}  // namespace
