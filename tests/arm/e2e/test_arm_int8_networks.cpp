// The writer's int8 convolution networks through the engine's C interface on the dot-product classes (ARM_A55,
// ARM_A76), each class chosen by the engine's own detection from a phone's processor files, against the same model
// on the portable schedule (a processor file without "CPU part" lines), which widens the int8 weights and computes
// in float.
//
// Two forms: every convolution gives a float output (feature scale -2, the next layer quantises it again), and int8
// values handed from layer to layer through the concatenation and the int8 pooling windows to a float last layer.
// Each int8 layer quantises its input with one scale for the whole tensor: the outputs keep their direction (cosine
// similarity at least 0.99 with the portable run). A model run twice on different inputs gives for the second input
// exactly what a fresh model gives for it alone: nothing is carried from one run to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "c_api.h"
#include "cnn.h"
#include "engine_network.h"
#include "model_writer.h"

namespace {

using armphone::Phone;
using armphone::run_each;
using armphone::Runs;
namespace mw = qiv_model_writer;

// Input values representable in fp16, so that every schedule reads the same values.
std::vector<float> test_input(U32 count, uint32_t seed)
{
    mw::Random random(seed);
    std::vector<float> x(count);
    for (float &v : x) {
        v = static_cast<float>(F16(random.uniform(-2.0f, 2.0f)));
    }
    return x;
}

struct NetCase {
    const char *name;
    const char *network;  // the writer's name of the int8 form
    U32 inputs;           // values of the input image
    U32 outputs;          // values of the output
    Phone phone;
    Arch arch;
};

void PrintTo(const NetCase &c, std::ostream *os)
{
    *os << c.name;
}

// Int8 layers quantise each input to 8 bits with one scale for the tensor (a step of 1/127 of its largest value).
constexpr double kInt8Cosine = 0.99;

class ArmInt8Networks : public ::testing::TestWithParam<NetCase> {};

TEST_P(ArmInt8Networks, MatchesThePortableRunAndKeepsNoStateBetweenRuns)
{
    const NetCase &c = GetParam();
    if (!armtest::row(c.arch).fp16 || !armtest::row(c.arch).dotprod) {
        GTEST_SKIP() << "fp16 or dotprod not available to the class on this processor";
    }
    mw::ModelDescription model;
    ASSERT_TRUE(mw::build_network(c.network, 5, &model));
    const std::vector<uint8_t> image = mw::model_bytes(model);
    const std::vector<float> first = test_input(c.inputs, 11), second = test_input(c.inputs, 12);
    Runs portable = run_each(armphone::kPortableHost, image, {first, second});
    Runs arm = run_each(c.phone, image, {first, second});
    Runs secondAlone = run_each(c.phone, image, {second});
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    EXPECT_EQ(TYPE_F16, arm.dt) << "the last int8 layer gives an fp16 output on the class";
    ASSERT_EQ(2u, portable.outputs.size());
    ASSERT_EQ(2u, arm.outputs.size());
    ASSERT_EQ(1u, secondAlone.outputs.size());
    for (size_t r = 0; r < 2; r++) {
        ASSERT_EQ(c.outputs, portable.outputs[r].size());
        ASSERT_EQ(portable.outputs[r].size(), arm.outputs[r].size());
        EXPECT_GT(armphone::max_abs(portable.outputs[r]), 0.01) << "the signal must not vanish through the layers";
        const double similarity = armphone::cosine(arm.outputs[r], portable.outputs[r]);
        RecordProperty("cosine_similarity_" + std::to_string(r + 1), std::to_string(similarity));
        printf("%s run %zu: cosine similarity %.9f\n", c.name, r + 1, similarity);
        EXPECT_GE(similarity, kInt8Cosine) << "run " << r + 1;
    }
    ASSERT_EQ(secondAlone.outputs[0].size(), arm.outputs[1].size());
    for (size_t i = 0; i < arm.outputs[1].size(); i++) {
        EXPECT_EQ(secondAlone.outputs[0][i], arm.outputs[1][i]) << "the second run differs from a run alone at " << i;
    }
}

const Phone kA55 = armphone::kArmA55Phone;
const Phone kA76 = armphone::kArmA76Phone;

INSTANTIATE_TEST_SUITE_P(Networks, ArmInt8Networks,
    ::testing::Values(NetCase{"conv_small_a55", "conv-small-int8-f16", 3 * 10 * 10, 16, kA55, ARM_A55},
        NetCase{"conv_small_a76", "conv-small-int8-f16", 3 * 10 * 10, 16, kA76, ARM_A76},
        NetCase{"dwpw_small_a55", "dwpw-small-int8-f16", 8 * 9 * 9, 16 * 5 * 5, kA55, ARM_A55},
        NetCase{"dwpw_small_a76", "dwpw-small-int8-f16", 8 * 9 * 9, 16 * 5 * 5, kA76, ARM_A76},
        NetCase{"conv_blocked_a55", "conv-blocked-int8-f16", 3 * 14 * 14, 32 * 5 * 5, kA55, ARM_A55},
        NetCase{"conv_blocked_a76", "conv-blocked-int8-f16", 3 * 14 * 14, 32 * 5 * 5, kA76, ARM_A76},
        NetCase{"concat_small_a55", "concat-small-int8-f16", 3 * 10 * 10, 8 * 2 * 2, kA55, ARM_A55},
        NetCase{"concat_small_a76", "concat-small-int8-f16", 3 * 10 * 10, 8 * 2 * 2, kA76, ARM_A76},
        NetCase{"concat_small_chain_a55", "concat-small-int8-chain", 3 * 10 * 10, 8 * 2 * 2, kA55, ARM_A55},
        NetCase{"concat_small_chain_a76", "concat-small-int8-chain", 3 * 10 * 10, 8 * 2 * 2, kA76, ARM_A76}),
    [](const ::testing::TestParamInfo<NetCase> &p) { return std::string(p.param.name); });

}  // namespace
