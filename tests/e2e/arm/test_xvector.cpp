// The x-vector fixture networks through the engine's C interface on the ARM classes, each class chosen by the
// engine's own detection from a phone's processor files, against the same network on the portable schedule (a
// processor file without "CPU part" lines, as the host and qemu have).
//
// The networks are built for fewer frames than an utterance's 400 so that each run stays small under qemu (the
// pooling window is part of the model, so the frame count is the model's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "arm_model_run.h"
#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"
#include "engine_network.h"
#include "xvector_nets.h"

namespace {

using armphone::Phone;
using qiv_model_writer::XvectorShape;
using qiv_model_writer::XvectorWeights;

// Features of the scale the pipeline hands over (mean-removed MFCCs), coefficient-major; rounded to fp16 for the fp16
// form, so that both schedules read the same values.
std::vector<float> test_features(const XvectorShape &shape, uint32_t seed, bool half)
{
    qiv_model_writer::Random random(seed);
    std::vector<float> x(shape.features * shape.frames);
    for (size_t c = 0; c < shape.features; c++) {
        float spread = 12.0f / (1.0f + c);
        for (size_t t = 0; t < shape.frames; t++) {
            float v = random.uniform(-spread, spread);
            x[c * shape.frames + t] = half ? static_cast<float>(F16(v)) : v;
        }
    }
    return x;
}

struct Embedding {
    Arch schedule = ARCH_UNKNOWN;
    DATA_TYPE dt = TYPE_F32;  // the element type the interface reported for the output
    std::vector<float> values;
};

// Runs the model image on the class the phone's files give: the class, and the embedding as floats.
Embedding run_on(
    const Phone &phone, const std::vector<uint8_t> &image, bool halfModel, const std::vector<float> &features)
{
    armphone::ModelRun run = armphone::run_model_on(phone, image, halfModel, {features});
    Embedding e;
    e.schedule = run.schedule;
    if (!run.outputs.empty()) {
        e.dt = run.outputs[0].dt;
        e.values = run.outputs[0].values;
    }
    return e;
}

using armphone::cosine;
using armphone::max_abs;
using armphone::relative_error;

// What the processor must report for a case to run. LacksFp16: the class is an ARMv8.2 one by the phone's file, but
// the processor reports no half-precision arithmetic (qemu's cortex-a53): the network must run as on a plain ARMv8
// core, every weight form widened to fp32.
enum class Needs { Nothing, Fp16, Fp16AndDotprod, LacksFp16 };

struct NetworkCase {
    const char *name;
    Phone phone;
    Arch arch;  // the class the phone's files give
    Needs needs;
    bool full;  // XV-full, else XV-small
    uint32_t frames;
    XvectorWeights form;
    DATA_TYPE outputDt;  // on the ARM class
    // Either the largest difference relative to the largest portable value must stay below maxRelative, or (fp16,
    // int8 arithmetic) the cosine similarity with the portable embedding must reach minCosine.
    double maxRelative;
    double minCosine;
};

void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmXvector : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(ArmXvector, MatchesThePortableSchedule)
{
    const NetworkCase &c = GetParam();
    if (c.needs == Needs::LacksFp16 && armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "the processor reports the half-precision arithmetic that this case needs absent";
    }
    if (c.needs != Needs::Nothing && c.needs != Needs::LacksFp16 && !armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    if (c.needs == Needs::Fp16AndDotprod && !armtest::caps(c.arch).dotprod) {
        GTEST_SKIP() << "dotprod not available to the class on this processor";
    }
    XvectorShape shape = c.full ? qiv_model_writer::xv_full_shape() : qiv_model_writer::xv_small_shape();
    shape.frames = c.frames;
    std::vector<uint8_t> image =
        qiv_model_writer::model_bytes(qiv_model_writer::xvector_model(shape, 7, false, c.form));
    bool halfModel = c.form == XvectorWeights::F16 || c.form == XvectorWeights::INT8_F16;
    std::vector<float> features = test_features(shape, 3, halfModel);

    Embedding portable = run_on(armphone::kPortableHost, image, halfModel, features);
    Embedding arm = run_on(c.phone, image, halfModel, features);
    EXPECT_EQ(CPU_GENERAL, portable.schedule);
    EXPECT_EQ(TYPE_F32, portable.dt);
    EXPECT_EQ(c.arch, arm.schedule);
    EXPECT_EQ(c.outputDt, arm.dt);
    ASSERT_EQ(192u, portable.values.size());
    ASSERT_EQ(192u, arm.values.size());
    EXPECT_GT(max_abs(portable.values), 0.1) << "the signal must not vanish through the layers";
    double relative = relative_error(arm.values, portable.values);
    double similarity = cosine(arm.values, portable.values);
    RecordProperty("relative_difference", std::to_string(relative));
    RecordProperty("cosine_similarity", std::to_string(similarity));
    printf("%s: relative difference %.3g, cosine similarity %.9f\n", c.name, relative, similarity);
    if (c.maxRelative > 0) {
        EXPECT_LT(relative, c.maxRelative);
    } else {
        EXPECT_GE(similarity, c.minCosine);
    }
}

// fp32 arithmetic: the ARM kernels sum in other orders (and fuse where their chains are fused) than the portable
// ones; over the seven layers the embedding moves by a few units of 1e-6 of its largest value.
constexpr double kF32Relative = 1e-4;
// fp16 arithmetic (products and sums rounded to 11 bits, every activation stored in fp16): the embedding keeps its
// direction. Measured: 0.99999 (XV-small), 0.99995 (XV-full).
constexpr double kF16Cosine = 0.999;
// int8 layers: each layer's input quantised to 8 bits with one scale for the whole tensor (a step of 1/127 of its
// largest value), the int32 sums exact. Measured: 0.9998 (XV-small), 0.9996 (XV-full).
constexpr double kInt8Cosine = 0.999;

const Phone kV8 = armphone::kArmV8Phone;
const Phone kA55 = armphone::kArmA55Phone;
const Phone kA76 = armphone::kArmA76Phone;
// Frames of the fixture networks: XV-small at 100 frames is 3.8e7 operations, XV-full at 30 frames 1e8.
constexpr uint32_t kSmallFrames = 100;
constexpr uint32_t kFullFrames = 30;

INSTANTIATE_TEST_SUITE_P(Networks, ArmXvector,
    ::testing::Values(
        // ARM_V8: fp32 arithmetic for every form (the class has no fp16: an fp16 or int8 model is read as fp32).
        NetworkCase{"small_f32_v8", kV8, ARM_V8, Needs::Nothing, false, kSmallFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"full_f32_v8", kV8, ARM_V8, Needs::Nothing, true, kFullFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"small_f16_v8", kV8, ARM_V8, Needs::Nothing, false, kSmallFrames, XvectorWeights::F16, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"small_int8_v8", kV8, ARM_V8, Needs::Nothing, false, kSmallFrames, XvectorWeights::INT8, TYPE_F32,
            kF32Relative, 0},
        // ARM_A55: fp32 models in fp32, fp16 models in fp16, int8 layers with dot products (or the int8 matrix
        // multiply where the processor has it).
        NetworkCase{"small_f32_a55", kA55, ARM_A55, Needs::Fp16, false, kSmallFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"full_f32_a55", kA55, ARM_A55, Needs::Fp16, true, kFullFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"small_f16_a55", kA55, ARM_A55, Needs::Fp16, false, kSmallFrames, XvectorWeights::F16, TYPE_F16, 0,
            kF16Cosine},
        NetworkCase{"full_f16_a55", kA55, ARM_A55, Needs::Fp16, true, kFullFrames, XvectorWeights::F16, TYPE_F16, 0,
            kF16Cosine},
        NetworkCase{"small_int8_a55", kA55, ARM_A55, Needs::Fp16AndDotprod, false, kSmallFrames, XvectorWeights::INT8,
            TYPE_F32, 0, kInt8Cosine},
        // ARM_A76
        NetworkCase{"small_f32_a76", kA76, ARM_A76, Needs::Fp16, false, kSmallFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"full_f32_a76", kA76, ARM_A76, Needs::Fp16, true, kFullFrames, XvectorWeights::F32, TYPE_F32,
            kF32Relative, 0},
        NetworkCase{"small_f16_a76", kA76, ARM_A76, Needs::Fp16, false, kSmallFrames, XvectorWeights::F16, TYPE_F16, 0,
            kF16Cosine},
        NetworkCase{"full_f16_a76", kA76, ARM_A76, Needs::Fp16, true, kFullFrames, XvectorWeights::F16, TYPE_F16, 0,
            kF16Cosine},
        NetworkCase{"small_int8_a76", kA76, ARM_A76, Needs::Fp16AndDotprod, false, kSmallFrames, XvectorWeights::INT8,
            TYPE_F32, 0, kInt8Cosine},
        NetworkCase{"small_int8_f16_a76", kA76, ARM_A76, Needs::Fp16AndDotprod, false, kSmallFrames,
            XvectorWeights::INT8_F16, TYPE_F16, 0, kInt8Cosine},
        NetworkCase{"full_int8_a76", kA76, ARM_A76, Needs::Fp16AndDotprod, true, kFullFrames, XvectorWeights::INT8,
            TYPE_F32, 0, kInt8Cosine},
        // ARMv8.2 phone files on a processor without the ARMv8.2 features: the class stays, the weights are widened.
        NetworkCase{"small_f32_a55_lacking", kA55, ARM_A55, Needs::LacksFp16, false, kSmallFrames, XvectorWeights::F32,
            TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_f16_a55_lacking", kA55, ARM_A55, Needs::LacksFp16, false, kSmallFrames, XvectorWeights::F16,
            TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_int8_a55_lacking", kA55, ARM_A55, Needs::LacksFp16, false, kSmallFrames,
            XvectorWeights::INT8, TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_int8_f16_a55_lacking", kA55, ARM_A55, Needs::LacksFp16, false, kSmallFrames,
            XvectorWeights::INT8_F16, TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_f32_a76_lacking", kA76, ARM_A76, Needs::LacksFp16, false, kSmallFrames, XvectorWeights::F32,
            TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_f16_a76_lacking", kA76, ARM_A76, Needs::LacksFp16, false, kSmallFrames, XvectorWeights::F16,
            TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_int8_a76_lacking", kA76, ARM_A76, Needs::LacksFp16, false, kSmallFrames,
            XvectorWeights::INT8, TYPE_F32, kF32Relative, 0},
        NetworkCase{"small_int8_f16_a76_lacking", kA76, ARM_A76, Needs::LacksFp16, false, kSmallFrames,
            XvectorWeights::INT8_F16, TYPE_F32, kF32Relative, 0}),
    [](const ::testing::TestParamInfo<NetworkCase> &paramInfo) { return std::string(paramInfo.param.name); });

struct Int8FixtureCase {
    const char *name;
    Phone phone;
    Arch arch;
};

void PrintTo(const Int8FixtureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmInt8Fixture : public ::testing::TestWithParam<Int8FixtureCase> {};

// The writer's int8 fully connected fixture carries the feature scales of a converted model (each int8 layer gives a
// float output), so it runs on every class: int8 layers on the ARMv8.2 classes where the processor has dot products,
// fp32 (weights widened) elsewhere; the output is a float either way.
TEST_P(ArmInt8Fixture, FcTinyInt8RunsOnEveryClass)
{
    const Int8FixtureCase &c = GetParam();
    std::vector<uint8_t> image = qiv_model_writer::model_bytes(qiv_model_writer::fc_tiny_model(5, DT_F32_8Q));
    qiv_model_writer::Random random(11);
    std::vector<float> input = random.uniform_vector(16, -2.0f, 2.0f);
    Embedding portable = run_on(armphone::kPortableHost, image, false, input);
    Embedding arm = run_on(c.phone, image, false, input);
    EXPECT_EQ(c.arch, arm.schedule);
    EXPECT_EQ(TYPE_F32, arm.dt);
    ASSERT_EQ(4u, portable.values.size());
    ASSERT_EQ(4u, arm.values.size());
    bool int8Layers = armtest::caps(c.arch).fp16 && armtest::caps(c.arch).dotprod;
    // Int8 layers quantise each input to 8 bits (a step of 1/127 of its largest value); fp32 matches closely.
    EXPECT_LT(relative_error(arm.values, portable.values), int8Layers ? 0.05 : kF32Relative);
}

INSTANTIATE_TEST_SUITE_P(Phones, ArmInt8Fixture,
    ::testing::Values(Int8FixtureCase{"v8", kV8, ARM_V8}, Int8FixtureCase{"a55", kA55, ARM_A55},
        Int8FixtureCase{"a76", kA76, ARM_A76}),
    [](const ::testing::TestParamInfo<Int8FixtureCase> &paramInfo) { return std::string(paramInfo.param.name); });

struct SameBitsCase {
    const char *name;
    XvectorWeights form;
    bool splice;  // compare the splice + FC form on ARM_A76 with the TDNN form there, else ARM_A55 with ARM_A76
    Needs needs;
};

void PrintTo(const SameBitsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmXvectorSameBits : public ::testing::TestWithParam<SameBitsCase> {};

// The little-core and big-core variants of a kernel give the same bits, and so do the two forms of the TDNN layer.
TEST_P(ArmXvectorSameBits, OnTheArmClasses)
{
    const SameBitsCase &c = GetParam();
    if (!armtest::caps(ARM_A55).fp16 || (c.needs == Needs::Fp16AndDotprod && !armtest::caps(ARM_A55).dotprod)) {
        GTEST_SKIP() << "the ARMv8.2 classes need what this processor lacks";
    }
    XvectorShape shape = qiv_model_writer::xv_small_shape();
    shape.frames = kSmallFrames;
    bool halfModel = c.form == XvectorWeights::F16;
    std::vector<float> features = test_features(shape, 5, halfModel);
    std::vector<uint8_t> tdnn = qiv_model_writer::model_bytes(qiv_model_writer::xvector_model(shape, 9, false, c.form));
    Embedding a, b;
    if (c.splice) {
        std::vector<uint8_t> splice =
            qiv_model_writer::model_bytes(qiv_model_writer::xvector_model(shape, 9, true, c.form));
        a = run_on(kA76, tdnn, halfModel, features);
        b = run_on(kA76, splice, halfModel, features);
        EXPECT_EQ(ARM_A76, b.schedule);
    } else {
        a = run_on(kA55, tdnn, halfModel, features);
        b = run_on(kA76, tdnn, halfModel, features);
        EXPECT_EQ(ARM_A55, a.schedule);
        EXPECT_EQ(ARM_A76, b.schedule);
    }
    ASSERT_EQ(192u, a.values.size());
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); i++) {
        EXPECT_EQ(a.values[i], b.values[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, ArmXvectorSameBits,
    ::testing::Values(SameBitsCase{"little_big_f16", XvectorWeights::F16, false, Needs::Fp16},
        SameBitsCase{"little_big_int8", XvectorWeights::INT8, false, Needs::Fp16AndDotprod},
        SameBitsCase{"splice_f32", XvectorWeights::F32, true, Needs::Fp16},
        SameBitsCase{"splice_f16", XvectorWeights::F16, true, Needs::Fp16}),
    [](const ::testing::TestParamInfo<SameBitsCase> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
