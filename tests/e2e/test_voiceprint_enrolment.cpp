// The voiceprint engine over a fixture network, through its exported functions: recordings learned until a model
// is enrolled and written to "enroll.pb".
//
// The expected embeddings depend on none of the engine's code: the features are those that Kaldi itself computed
// for the level-normalised recordings (tests/data/kaldi, after its compression round trip), the mean removal is
// done here, and the network is the plain-loop computation of xvector_reference.h over the fixture's weights.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kaldi_recordings.h"
#include "qiv_auto_learn.h"
#include "temp_dir.h"
#include "xvector_nets.h"

namespace {

using kaldi_recordings::expected_embedding;
using kaldi_recordings::read_pcm;
using qiv_model_writer::ModelDescription;
using qiv_model_writer::XvectorShape;

constexpr uint32_t kNetworkSeed = 17;
constexpr int kEmbeddingDim = 192;
// Largest difference between the engine's embedding and the reference, relative to the reference's largest value.
// The engine computes in single precision (measured: 7.1e-5 for the silence, whose embedding is small and whose
// mean-removed features are rounding residues; 1e-5 or less for the others). A feature step that is off moves
// the embeddings by 3e-4 or more: a mean taken over one frame too few, features left uncompressed, a peak level
// one unit low.
constexpr double kTolerance = 1e-4;

// max |got - want| / max |want| over the scored values.
double relative_error(const std::vector<float> &got, const std::vector<double> &want)
{
    double scale = 0;
    double worst = 0;
    for (int k = 0; k < kEmbeddingDim; k++) {
        scale = std::max(scale, std::fabs(want[k]));
        worst = std::max(worst, std::fabs(got[k] - want[k]));
    }
    return worst / scale;
}

struct LearnState {
    std::vector<Tavrin::Qiv::TemplateRecord> templates;
    int state = -1;
    std::vector<float> model;
};

// Writes the network file at the path the engine under test was built with, computes the expected embeddings,
// then works in a fresh directory (the learned model file goes into the working directory).
class VoiceprintEnrolment : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using namespace qiv_model_writer;
        XvectorShape shape = xv_small_shape();
        ModelDescription m = xvector_model(shape, kNetworkSeed, false);
        std::string path = QIV_E2E_MODEL_PATH;
        std::string temporary = path + "." + std::to_string(getpid());
        ASSERT_TRUE(write_file(temporary, model_bytes(m)));
        ASSERT_EQ(0, rename(temporary.c_str(), path.c_str()));
        for (const char *name :
            {"speech_a_64000", "chirp_64000", "noise_64000", "square_clipped_64000", "zeros_64000"}) {
            expected[name] = expected_embedding(m, shape, name);
        }
    }

    void SetUp() override
    {
        sched_getaffinity(0, sizeof(saved), &saved);
        workDir = std::make_unique<TempDir>("qiv_enrol");
        directory = workDir->path();
        ASSERT_FALSE(directory.empty());
        ASSERT_EQ(0, chdir(directory.c_str()));
        ASSERT_EQ(0, QivAutoLearnGetInstance(&handle));
        ASSERT_EQ(0, QivAutoLearnInit(handle, {}, 0, {}));
    }

    void TearDown() override
    {
        QivAutolearnRelease(handle);
        sched_setaffinity(0, sizeof(saved), &saved);
        ASSERT_EQ(0, chdir("/"));
        workDir.reset();
    }

    // Writes and processes one recording; returns the result of processing.
    int learn(const std::string &name, LearnState *after)
    {
        const std::vector<int16_t> pcm = read_pcm(name);
        EXPECT_EQ(64000u, pcm.size()) << name;
        return learn(handle, pcm, after);
    }
    static int learn(QivAutoLearnHandle engine, const std::vector<int16_t> &pcm, LearnState *after)
    {
        EXPECT_EQ(0, QivAutolearnWritePcm(engine, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f));
        int result = QivAutolearnProcess(engine);
        EXPECT_EQ(0, QivAutolearnGetInfo(engine, &after->templates, &after->state, &after->model));
        return result;
    }

    static std::map<std::string, std::vector<double>> expected;
    cpu_set_t saved;
    std::unique_ptr<TempDir> workDir;
    std::string directory;
    QivAutoLearnHandle handle = nullptr;
};

std::map<std::string, std::vector<double>> VoiceprintEnrolment::expected;

// The first utterance becomes a template of its own: its values are the utterance's embedding.
TEST_F(VoiceprintEnrolment, EveryRecordingsEmbeddingMatchesTheReference)
{
    for (const auto &entry : expected) {
        SCOPED_TRACE(entry.first);
        ASSERT_EQ(0, QivAutoLearnInit(handle, {}, 0, {}));
        LearnState after;
        ASSERT_EQ(-9, learn(entry.first, &after));
        ASSERT_EQ(1u, after.templates.size());
        EXPECT_EQ(1, after.templates[0].count);
        const std::vector<float> &values = after.templates[0].values;
        ASSERT_EQ(320u, values.size());
        EXPECT_LT(relative_error(values, entry.second), kTolerance);
        for (size_t k = kEmbeddingDim; k < values.size(); k++) {
            EXPECT_EQ(0.0f, values[k]) << k;
        }
    }
}

// An utterance shorter than the buffer is learned alone: it makes the same template in a new engine as after a
// longer utterance was processed (where it joins that one's template or starts one of its own).
TEST_F(VoiceprintEnrolment, AShortUtteranceIsLearnedAloneAfterALongerOne)
{
    const std::vector<int16_t> longer = read_pcm("noise_64000");
    const std::vector<int16_t> speech = read_pcm("speech_a_64000");
    const std::vector<int16_t> shorter(speech.begin(), speech.begin() + 32000);
    LearnState first, then, alone;
    ASSERT_EQ(-9, learn(handle, longer, &first));
    ASSERT_EQ(-9, learn(handle, shorter, &then));
    QivAutoLearnHandle fresh = nullptr;
    ASSERT_EQ(0, QivAutoLearnGetInstance(&fresh));
    ASSERT_EQ(0, QivAutoLearnInit(fresh, {}, 0, {}));
    EXPECT_EQ(-9, learn(fresh, shorter, &alone));
    QivAutolearnRelease(fresh);
    ASSERT_EQ(1u, first.templates.size());
    ASSERT_EQ(1u, alone.templates.size());
    const std::vector<float> &own = alone.templates[0].values;
    ASSERT_EQ(320u, own.size());
    if (then.templates.size() == 2) {
        EXPECT_EQ(1, then.templates[1].count);
        EXPECT_EQ(own, then.templates[1].values);
    } else {
        ASSERT_EQ(1u, then.templates.size());
        EXPECT_EQ(2, then.templates[0].count);
        std::vector<float> joined = first.templates[0].values;
        for (int k = 0; k < kEmbeddingDim; k++) {
            joined[k] += own[k];
        }
        EXPECT_EQ(joined, then.templates[0].values);
    }
}

TEST_F(VoiceprintEnrolment, LearnsUntilItEnrolsAndWritesTheModel)
{
    // The fixture network puts the speech, the chirp, the noise and the clipped tone close together (cosine
    // scores above 0.95) and the silence apart (about 0.4): the silence starts a second template, the others
    // gather in the first until it holds 20 of the 21 utterances and becomes the model.
    const std::vector<std::string> voiced = {"speech_a_64000", "chirp_64000", "noise_64000", "square_clipped_64000"};
    std::vector<std::string> sequence = {voiced[0], "zeros_64000"};
    for (int i = 1; sequence.size() < 21; i++) {
        sequence.push_back(voiced[i % voiced.size()]);
    }

    std::vector<double> sum(kEmbeddingDim, 0.0);
    int count = 0;
    LearnState after;
    for (size_t i = 0; i < sequence.size(); i++) {
        SCOPED_TRACE("utterance " + std::to_string(i) + ": " + sequence[i]);
        const int result = learn(sequence[i], &after);
        if (sequence[i] != "zeros_64000") {
            for (int k = 0; k < kEmbeddingDim; k++) {
                sum[k] += expected[sequence[i]][k];
            }
            count++;
        }
        ASSERT_EQ(i == 0 ? 1u : 2u, after.templates.size());
        EXPECT_EQ(count, after.templates[0].count);
        EXPECT_LT(relative_error(after.templates[0].values, sum), kTolerance);
        if (i > 0) {
            EXPECT_EQ(1, after.templates[1].count);
            EXPECT_LT(relative_error(after.templates[1].values, expected["zeros_64000"]), kTolerance);
        }
        if (i + 1 < sequence.size()) {
            ASSERT_EQ(-9, result);
            EXPECT_EQ(0, after.state);
            EXPECT_TRUE(after.model.empty());
            continue;
        }
        ASSERT_EQ(0, result) << "two templates with counts 20 and 1 make the first the model";
        EXPECT_EQ(1, after.state);
        ASSERT_EQ(320u, after.model.size());
    }

    std::vector<double> mean(kEmbeddingDim);
    for (int k = 0; k < kEmbeddingDim; k++) {
        mean[k] = sum[k] / count;
    }
    std::ifstream file(directory + "/enroll.pb", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(1128u, bytes.size());
    EXPECT_EQ(std::string("FV \x04", 4), std::string(bytes.data(), 4));
    int32_t dim = 0;
    memcpy(&dim, bytes.data() + 4, 4);
    ASSERT_EQ(280, dim);
    std::vector<float> stored(280);
    memcpy(stored.data(), bytes.data() + 8, 280 * sizeof(float));
    EXPECT_LT(relative_error(stored, mean), kTolerance);
    for (int k = 0; k < 280; k++) {
        if (k >= kEmbeddingDim) {
            EXPECT_EQ(0.0f, stored[k]) << k;
        }
        EXPECT_EQ(stored[k], after.model[k]) << "the state read back holds the model " << k;
    }

    // Enrolled: the next utterance is only scored against the model.
    EXPECT_EQ(0, learn("speech_a_64000", &after));
    EXPECT_EQ(1, after.state);
    EXPECT_EQ(20, after.templates[0].count);
}

}  // namespace
