// The voiceprint module through its exported functions on the ARM classes, the class chosen by the engine's own
// detection from a phone's processor files: real speech learned until a model is enrolled and written to
// "enroll.pb", in every weight form the model reader accepts.
//
// The cheapest route to an enrolment that the learner allows takes two utterances: the first one starts a template
// of its own; the host then hands the learner the state it would keep after fifteen such utterances (the template's
// values times 15, count 15), and the second utterance, scoring above the update threshold against it, raises the
// count to 16, above the 15 that a single template needs, so its mean becomes the model. The expected embeddings
// are those of the host test: Kaldi's own features of the recordings (tests/data/kaldi) through the plain-loop
// computation of the fixture network's fp32 form. The network file is written into each child's working
// directory (the module is built with a relative model path), so cases of different forms run side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"
#include "kaldi_recordings.h"
#include "qiv_auto_learn.h"
#include "temp_dir.h"
#include "xvector_nets.h"

namespace {

using armphone::Phone;
using kaldi_recordings::expected_embedding;
using kaldi_recordings::read_pcm;
using qiv_model_writer::ModelDescription;
using qiv_model_writer::XvectorShape;
using qiv_model_writer::XvectorWeights;

constexpr uint32_t kNetworkSeed = 17;
constexpr int kEmbeddingDim = 192;
constexpr int kHostDim = 320;
constexpr int kModelFileBytes = 1128;
// The engine computes in single precision; the host test measured 1e-5 or less for these recordings against the
// double-precision reference, and the ARM fp32 kernels stay within 1e-6 of the portable ones.
constexpr double kTolerance = 1e-4;
// Half-precision arithmetic and int8 layers keep the embedding's direction: the cosine similarity with the fp32
// network's embedding.
constexpr double kReducedPrecisionCosine = 0.999;
// The first utterance's template stands for this many utterances in the state handed back to the learner.
constexpr int kSavedCount = 15;

// max |got - want| / max |want| over the embedding's values.
double relative_error(const float *got, const std::vector<double> &want)
{
    double scale = 0, worst = 0;
    for (int k = 0; k < kEmbeddingDim; k++) {
        scale = std::max(scale, std::fabs(want[k]));
        worst = std::max(worst, std::fabs(got[k] - want[k]));
    }
    return worst / scale;
}

double cosine(const float *got, const std::vector<double> &want)
{
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < kEmbeddingDim; k++) {
        ab += got[k] * want[k];
        aa += static_cast<double>(got[k]) * got[k];
        bb += want[k] * want[k];
    }
    return ab / std::sqrt(aa * bb);
}

// What the child process saw.
struct Enrolment {
    I32 schedule = -1;
    I32 first = 1, firstTemplates = 0, firstCount = 0, firstState = -1;
    float firstValues[kHostDim] = {};
    I32 second = 1, secondTemplates = 0, secondCount = 0, secondState = -1;
    float model[kHostDim] = {};
    I32 fileBytes = -1;
    char file[kModelFileBytes] = {};
};

// Learns speech, then (from the saved state of fifteen such utterances) a chirp, in a fresh working directory that
// holds the network file `image`.
Enrolment enrol(const std::vector<uint8_t> &image)
{
    Enrolment e;
    e.schedule = CNN(POLICY_HIGH_PERFORMANCE, DT_F32, "probe").get_device_info().schedule;
    TempDir dir("qiv_arm_enrol");
    if (dir.path().empty() || chdir(dir.path().c_str()) != 0 ||
        !qiv_model_writer::write_file(QIV_ARM_E2E_MODEL_PATH, image)) {
        return e;
    }
    QivAutoLearnHandle handle = nullptr;
    if (QivAutoLearnGetInstance(&handle) != 0 || QivAutoLearnInit(handle, {}, 0, {}) != 0) {
        return e;
    }
    std::vector<Tavrin::Qiv::TemplateRecord> templates;
    std::vector<float> model;
    int state = -1;
    auto learn = [&](const std::string &name) {
        std::vector<int16_t> pcm = read_pcm(name);
        if (QivAutolearnWritePcm(handle, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f) != 0) {
            return 1;
        }
        int result = QivAutolearnProcess(handle);
        QivAutolearnGetInfo(handle, &templates, &state, &model);
        return result;
    };

    e.first = learn("speech_a_64000");
    e.firstTemplates = static_cast<I32>(templates.size());
    e.firstState = state;
    if (templates.size() == 1 && templates[0].values.size() == kHostDim) {
        e.firstCount = templates[0].count;
        std::copy(templates[0].values.begin(), templates[0].values.end(), e.firstValues);
        Tavrin::Qiv::TemplateRecord saved = templates[0];
        for (float &v : saved.values) {
            v *= kSavedCount;
        }
        saved.count = kSavedCount;
        if (QivAutoLearnInit(handle, {saved}, 0, {}) == 0) {
            e.second = learn("chirp_64000");
            e.secondTemplates = static_cast<I32>(templates.size());
            e.secondCount = templates.empty() ? 0 : templates[0].count;
            e.secondState = state;
            if (model.size() == kHostDim) {
                std::copy(model.begin(), model.end(), e.model);
            }
        }
    }
    QivAutolearnRelease(handle);

    std::ifstream file("enroll.pb", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    e.fileBytes = static_cast<I32>(bytes.size());
    std::memcpy(e.file, bytes.data(), std::min(bytes.size(), sizeof(e.file)));
    // Out of the directory before it goes; a child that cannot leave it reports no file.
    if (chdir("/") != 0) {
        e.fileBytes = -1;
    }
    return e;
}

struct EnrolCase {
    const char *name;
    Phone phone;
    Arch arch;
    bool needsFp16;     // the class's own capability (an ARMv8.2 class runs only where the processor has it)
    bool needsDotprod;  // int8 layers on an ARMv8.2 class
    XvectorWeights form;
};

void PrintTo(const EnrolCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArmVoiceprint : public ::testing::TestWithParam<EnrolCase> {
protected:
    static ModelDescription network(XvectorWeights form)
    {
        return qiv_model_writer::xvector_model(qiv_model_writer::xv_small_shape(), kNetworkSeed, false, form);
    }

    // The expected embedding of a recording by the fp32 network (a few seconds under qemu: computed only where a
    // case runs).
    static std::vector<double> expected(const std::string &name)
    {
        return expected_embedding(network(XvectorWeights::F32), qiv_model_writer::xv_small_shape(), name);
    }
};

TEST_P(ArmVoiceprint, LearnsSpeechUntilItEnrols)
{
    const EnrolCase &c = GetParam();
    if (c.needsFp16 && !armtest::caps(c.arch).fp16) {
        GTEST_SKIP() << "fp16 not available to the class on this processor";
    }
    if (c.needsDotprod && !armtest::caps(c.arch).dotprod) {
        GTEST_SKIP() << "dot products not available to the class on this processor";
    }
    const std::vector<uint8_t> image = qiv_model_writer::model_bytes(network(c.form));
    armphone::ChildResult child = armphone::run_in_child([&]() {
        Enrolment e;
        if (armphone::use_phone(c.phone)) {
            e = enrol(image);
        }
        std::vector<uint8_t> bytes;
        armphone::append(&bytes, &e, 1);
        return bytes;
    });
    ASSERT_EQ(0, child.exitCode);
    Enrolment e;
    size_t offset = 0;
    ASSERT_TRUE(armphone::take(child.bytes, &offset, &e, 1));
    EXPECT_EQ(c.arch, e.schedule);
    std::vector<double> speech = expected("speech_a_64000");
    std::vector<double> chirp = expected("chirp_64000");

    // The first utterance starts a template of its own, holding its embedding.
    EXPECT_EQ(-9, e.first);
    EXPECT_EQ(0, e.firstState);
    ASSERT_EQ(1, e.firstTemplates);
    EXPECT_EQ(1, e.firstCount);
    const bool fp32 = c.form == XvectorWeights::F32;
    double firstError = relative_error(e.firstValues, speech);
    double firstCosine = cosine(e.firstValues, speech);
    if (fp32) {
        EXPECT_LT(firstError, kTolerance);
    } else {
        EXPECT_GE(firstCosine, kReducedPrecisionCosine);
    }
    for (int k = kEmbeddingDim; k < kHostDim; k++) {
        EXPECT_EQ(0.0f, e.firstValues[k]) << k;
    }

    // The second joins it and makes it the model: the mean of the sixteen utterances.
    EXPECT_EQ(0, e.second);
    EXPECT_EQ(1, e.secondState);
    ASSERT_EQ(1, e.secondTemplates);
    EXPECT_EQ(kSavedCount + 1, e.secondCount);
    std::vector<double> mean(kEmbeddingDim);
    for (int k = 0; k < kEmbeddingDim; k++) {
        mean[k] = (kSavedCount * speech[k] + chirp[k]) / (kSavedCount + 1);
    }
    double modelError = relative_error(e.model, mean);
    double modelCosine = cosine(e.model, mean);
    if (fp32) {
        EXPECT_LT(modelError, kTolerance);
    } else {
        EXPECT_GE(modelCosine, kReducedPrecisionCosine);
    }
    printf("%s: template %.3g, model %.3g from the reference (relative to the largest value); cosine %.7f, %.7f\n",
        c.name, firstError, modelError, firstCosine, modelCosine);

    ASSERT_EQ(kModelFileBytes, e.fileBytes);
    EXPECT_EQ(std::string("FV \x04", 4), std::string(e.file, 4));
    int32_t dim = 0;
    std::memcpy(&dim, e.file + 4, 4);
    ASSERT_EQ(280, dim);
    for (int k = 0; k < 280; k++) {
        float stored;
        std::memcpy(&stored, e.file + 8 + 4 * k, 4);
        EXPECT_EQ(e.model[k], stored) << "the model file holds the model read back " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, ArmVoiceprint,
    ::testing::Values(EnrolCase{"armv8", armphone::kArmV8Phone, ARM_V8, false, false, XvectorWeights::F32},
        EnrolCase{"big_little", armphone::kArmA76Phone, ARM_A76, true, false, XvectorWeights::F32},
        // The ARMv8.2 classes keep an fp16 model's fp16 input and embedding, and an int8-fp16 model's int8 layers.
        EnrolCase{"a55_f16", armphone::kArmA55Phone, ARM_A55, true, false, XvectorWeights::F16},
        EnrolCase{"a55_int8_f16", armphone::kArmA55Phone, ARM_A55, true, true, XvectorWeights::INT8_F16},
        EnrolCase{"big_little_f16", armphone::kArmA76Phone, ARM_A76, true, false, XvectorWeights::F16},
        EnrolCase{"big_little_int8_f16", armphone::kArmA76Phone, ARM_A76, true, true, XvectorWeights::INT8_F16}),
    [](const ::testing::TestParamInfo<EnrolCase> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
