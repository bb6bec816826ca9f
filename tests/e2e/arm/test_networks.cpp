// The writer's softmax, log-softmax, normalisation chain, attention and recurrent networks through the engine's C
// interface on the ARM classes, each class chosen by the engine's own detection from a phone's processor files,
// against the fp32 form of the same network on the portable schedule (a processor file without "CPU part" lines).
//
// The inputs are rounded to fp16 for every run, so that an fp16 model on an fp16 class reads the same values as the
// fp32 model it is compared with. An input named "mask" holds 0s and 1s: 1, 1, 0 in the fp32 runs, and all 1 in the
// fp16 runs, because the padding query row that a 0 makes (every key masked) adds -10000 to each of its scores, and
// fp16 keeps such sums to multiples of 8 only, so that row's probabilities carry no information in fp16 (measured:
// cosine 0.9988 for the whole context). Every network is a few thousand operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "model_writer.h"

namespace {

using armphone::Phone;
namespace mw = qiv_model_writer;

constexpr uint32_t kSeed = 11;

// One vector per model input, rounded to fp16: a recurrent state ("h0", "state") uniform in +-1, the range a cell's
// state takes, other inputs uniform in +-3. A mask's keys are 1, 1, 0 (the last position padding) or, with
// `everyPositionValid`, all 1.
std::vector<std::vector<float>> test_inputs(const mw::ModelDescription &m, bool everyPositionValid)
{
    mw::Random random(kSeed + 1);
    std::vector<std::vector<float>> inputs;
    for (size_t i = 0; i < m.input_descs.size(); i++) {
        const std::string &name = m.input_names[i];
        float spread = (name == "h0" || name == "state") ? 1.0f : 3.0f;
        std::vector<float> x(tensorNumElements(m.input_descs[i]));
        for (size_t k = 0; k < x.size(); k++) {
            if (name == "mask") {
                x[k] = (k % 3 == 2 && !everyPositionValid) ? 0.0f : 1.0f;
            } else {
                x[k] = static_cast<float>(F16(random.uniform(-spread, spread)));
            }
        }
        inputs.push_back(x);
    }
    return inputs;
}

struct NetworkCase {
    const char *network;  // the writer's name; an "-f16" form is compared with the fp32 form of its name
    const char *className;
    Phone phone;
    Arch arch;  // the class the phone's files give
    bool half;  // an fp16 model run in fp16 arithmetic
};

void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.network << " on " << c.className;
}

std::string fp32_form(const std::string &network)
{
    const std::string suffix = "-f16";
    if (network.size() > suffix.size() && network.compare(network.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return network.substr(0, network.size() - suffix.size());
    }
    return network;
}

// fp32 arithmetic: the ARM kernels sum in other orders, and the cells' vector sigmoid is the reciprocal estimate
// refined once (a relative error of a few units of 1e-6), which the recurrent networks carry from step to step.
// Measured: 1.6e-7 (softmax, log-softmax, norm-chain, attention-block), 4.5e-6 (lstm-cell), 8.2e-6 (lstm-seq),
// 5.5e-6 (gru-seq).
constexpr double kF32Relative = 1e-5;
// fp16 arithmetic: weights, activations and sums rounded to 11 bits; every output keeps its direction. Measured:
// 0.9999990 or more.
constexpr double kF16Cosine = 0.999;

class ArmNetworks : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(ArmNetworks, MatchThePortableSchedule)
{
    const NetworkCase &c = GetParam();
    if (c.arch != ARM_V8 && !armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to " << c.className << " on this processor";
    }
    std::string reference = fp32_form(c.network);
    mw::ModelDescription fp32Model, model;
    ASSERT_TRUE(mw::build_network(reference, kSeed, &fp32Model));
    ASSERT_TRUE(mw::build_network(c.network, kSeed, &model));
    ASSERT_EQ(c.half, model.dt == DT_F16);
    std::vector<std::vector<float>> inputs = test_inputs(fp32Model, c.half);

    armphone::ModelRun portable =
        armphone::run_model_on(armphone::kPortableHost, mw::model_bytes(fp32Model), false, inputs);
    armphone::ModelRun arm = armphone::run_model_on(c.phone, mw::model_bytes(model), c.half, inputs);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(c.arch, arm.schedule);
    ASSERT_EQ(fp32Model.output_names.size(), portable.outputs.size());
    ASSERT_EQ(portable.outputs.size(), arm.outputs.size());
    for (size_t k = 0; k < portable.outputs.size(); k++) {
        const armphone::RunOutput &want = portable.outputs[k];
        const armphone::RunOutput &got = arm.outputs[k];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(want.name, got.name);
        EXPECT_EQ(TYPE_F32, want.dt);
        EXPECT_EQ(c.half ? TYPE_F16 : TYPE_F32, got.dt);
        ASSERT_EQ(want.values.size(), got.values.size());
        ASSERT_GT(armphone::max_abs(want.values), 0.0) << "the output must not vanish";
        double relative = armphone::relative_error(got.values, want.values);
        double similarity = armphone::cosine(got.values, want.values);
        printf("%s on %s, %s: relative difference %.3g, cosine similarity %.9f\n", c.network, c.className,
            want.name.c_str(), relative, similarity);
        if (c.half) {
            EXPECT_GE(similarity, kF16Cosine);
        } else {
            EXPECT_LT(relative, kF32Relative);
        }
    }
}

const Phone kV8 = armphone::kArmV8Phone;
const Phone kA55 = armphone::kArmA55Phone;
const Phone kA76 = armphone::kArmA76Phone;

std::vector<NetworkCase> network_cases()
{
    std::vector<NetworkCase> cases;
    struct Class {
        const char *name;
        Phone phone;
        Arch arch;
    };
    const Class fp32Classes[] = {{"v8", kV8, ARM_V8}, {"a55", kA55, ARM_A55}, {"a76", kA76, ARM_A76}};
    for (const char *network :
        {"softmax", "logsoftmax", "norm-chain", "attention-block", "lstm-cell", "lstm-seq", "gru-seq"}) {
        for (const Class &k : fp32Classes) {
            cases.push_back(NetworkCase{network, k.name, k.phone, k.arch, false});
        }
    }
    for (const char *network : {"softmax-f16", "attention-block-f16", "lstm-seq-f16", "gru-seq-f16"}) {
        for (const Class &k : {fp32Classes[1], fp32Classes[2]}) {
            cases.push_back(NetworkCase{network, k.name, k.phone, k.arch, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Networks, ArmNetworks, ::testing::ValuesIn(network_cases()),
    [](const ::testing::TestParamInfo<NetworkCase> &paramInfo) {
        std::string name = std::string(paramInfo.param.network) + "_" + paramInfo.param.className;
        for (char &ch : name) {
            if (ch == '-') {
                ch = '_';
            }
        }
        return name;
    });

}  // namespace
