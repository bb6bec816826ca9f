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
//
// The depthwise and depthwise-pointwise layers of an int8 model compute in its floating-point type: on an int8
// convolution's output (conv-blocked-int8 and its batch of 2: the depthwise layer after three int8 convolutions of a
// DT_F32_8Q model; conv-blocked-int8-chain: the same in a DT_F16_8Q model whose convolutions hand int8 values on)
// they first dequantise it with its scale, and their output is float for the layer after them (dwpw-small-int8,
// dwpw-wide-int8, dwpw-twelve-int8: a depthwise layer on the float image, then another depthwise or
// depthwise-pointwise layer). Those outputs agree with the portable run within int8 precision (cosine at least
// 0.991).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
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
    std::string name;
    const char *network;  // the writer's name of the int8 form
    U32 inputs;           // values of the input image
    U32 outputs;          // values of the output
    Phone phone;
    Arch arch;
    DATA_TYPE outputDt = TYPE_F16;  // the output's element type on the class
    double minCosine = 0.99;        // against the portable run
};

void PrintTo(const NetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmInt8Networks : public ::testing::TestWithParam<NetCase> {};

TEST_P(ArmInt8Networks, MatchesThePortableRunAndKeepsNoStateBetweenRuns)
{
    const NetCase &c = GetParam();
    if (!armtest::caps(c.arch).fp16 || !armtest::caps(c.arch).dotprod) {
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
    EXPECT_EQ(c.outputDt, arm.dt) << "the last layer's output type on the class";
    ASSERT_EQ(2u, portable.outputs.size());
    ASSERT_EQ(2u, arm.outputs.size());
    ASSERT_EQ(1u, secondAlone.outputs.size());
    for (size_t r = 0; r < 2; r++) {
        ASSERT_EQ(c.outputs, portable.outputs[r].size());
        ASSERT_EQ(portable.outputs[r].size(), arm.outputs[r].size());
        EXPECT_GT(armphone::max_abs(portable.outputs[r]), 0.01) << "the signal must not vanish through the layers";
        const double similarity = armphone::cosine(arm.outputs[r], portable.outputs[r]);
        RecordProperty("cosine_similarity_" + std::to_string(r + 1), std::to_string(similarity));
        printf("%s run %zu: cosine similarity %.9f\n", c.name.c_str(), r + 1, similarity);
        EXPECT_GE(similarity, c.minCosine) << "run " << r + 1;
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
    [](const ::testing::TestParamInfo<NetCase> &p) { return p.param.name; });

// The depthwise layers of int8 models, on both classes.
std::vector<NetCase> depthwise_cases()
{
    struct Network {
        const char *name;
        const char *network;
        U32 inputs, outputs;
        DATA_TYPE outputDt;
    };
    const Network networks[] = {
        {"conv_blocked_int8", "conv-blocked-int8", 3 * 14 * 14, 32 * 5 * 5, TYPE_F32},
        {"conv_blocked_batch2_int8", "conv-blocked-batch2-int8", 2 * 3 * 14 * 14, 2 * 32 * 5 * 5, TYPE_F32},
        {"conv_blocked_chain", "conv-blocked-int8-chain", 3 * 14 * 14, 32 * 5 * 5, TYPE_F16},
        {"dwpw_small_int8", "dwpw-small-int8", 8 * 9 * 9, 16 * 5 * 5, TYPE_F32},
        {"dwpw_wide_int8", "dwpw-wide-int8", 16 * 6 * 12, 24 * 4 * 10, TYPE_F32},
        {"dwpw_twelve_int8", "dwpw-twelve-int8", 12 * 6 * 12, 16 * 6 * 12, TYPE_F32},
    };
    std::vector<NetCase> all;
    for (const auto &[suffix, phone, arch] :
        {std::make_tuple("a55", kA55, ARM_A55), std::make_tuple("a76", kA76, ARM_A76)}) {
        for (const Network &n : networks) {
            all.push_back(
                {std::string(n.name) + "_" + suffix, n.network, n.inputs, n.outputs, phone, arch, n.outputDt, 0.991});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(DepthwiseNetworks, ArmInt8Networks, ::testing::ValuesIn(depthwise_cases()),
    [](const ::testing::TestParamInfo<NetCase> &p) { return p.param.name; });

}  // namespace
