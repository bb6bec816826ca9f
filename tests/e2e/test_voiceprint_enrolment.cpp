// The voiceprint engine over a fixture network, through its exported functions: real speech, learned until a
// model is enrolled and written to "enroll.pb".
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compute_embedding.h"
#include "qiv_auto_learn.h"
#include "xvector_nets.h"

namespace {

std::vector<int16_t> read_pcm(const std::string &name)
{
    std::ifstream file(std::string(QIV_TEST_DATA_DIR) + "/kaldi/inputs/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++) {
        samples[i] = static_cast<int16_t>((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
    }
    return samples;
}

// Writes the network file at the path the engine under test was built with, then works in a fresh directory
// (the learned model file goes into the working directory).
class VoiceprintEnrolment : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using namespace qiv_model_writer;
        std::string path = QIV_E2E_MODEL_PATH;
        std::string temporary = path + "." + std::to_string(getpid());
        ASSERT_TRUE(write_file(temporary, model_bytes(xvector_model(xv_small_shape(), 17, false))));
        ASSERT_EQ(0, rename(temporary.c_str(), path.c_str()));
    }

    void SetUp() override
    {
        sched_getaffinity(0, sizeof(saved), &saved);
        char pattern[] = "/tmp/qiv_enrol_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        ASSERT_EQ(0, chdir(directory.c_str()));
    }

    void TearDown() override
    {
        sched_setaffinity(0, sizeof(saved), &saved);
        unlink((directory + "/enroll.pb").c_str());
        ASSERT_EQ(0, chdir("/"));
        rmdir(directory.c_str());
    }

    cpu_set_t saved;
    std::string directory;
};

TEST_F(VoiceprintEnrolment, LearnsFromRealSpeechUntilItEnrolsAndWritesTheModel)
{
    // One talker: the same recording with a different low-level noise each time, so that every embedding differs.
    const std::vector<int16_t> speech = read_pcm("speech_a_64000.s16");
    ASSERT_EQ(64000u, speech.size());
    QivAutoLearnHandle handle = nullptr;
    ASSERT_EQ(0, QivAutoLearnGetInstance(&handle));
    ASSERT_EQ(0, QivAutoLearnInit(handle, {}, 0, {}));

    std::vector<double> sum(192, 0.0);
    int enrolledAt = -1;
    for (int i = 0; i < 20 && enrolledAt < 0; i++) {
        std::vector<int16_t> pcm = speech;
        uint32_t noise = 2463534242u + i;
        for (int16_t &v : pcm) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            int noisy = v + static_cast<int>(noise % 401) - 200;
            v = static_cast<int16_t>(std::max(-32768, std::min(32767, noisy)));
        }

        // The embedding of this utterance, as the learner will see it.
        std::shared_ptr<int16_t> copy(new int16_t[pcm.size()], std::default_delete<int16_t[]>());
        std::copy(pcm.begin(), pcm.end(), copy.get());
        kaldi::Vector<float> embedding;
        ASSERT_EQ(0, Tavrin::Qiv::ComputeXvector(copy, static_cast<int>(pcm.size()), &embedding));
        ASSERT_EQ(280, embedding.Dim());
        for (int k = 0; k < 192; k++) {
            sum[k] += embedding(k);
        }
        for (int k = 192; k < 280; k++) {
            EXPECT_EQ(0.0f, embedding(k));
        }

        ASSERT_EQ(0, QivAutolearnWritePcm(handle, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f));
        int result = QivAutolearnProcess(handle);
        std::vector<Tavrin::Qiv::TemplateRecord> templates;
        int state = -1;
        std::vector<float> model;
        ASSERT_EQ(0, QivAutolearnGetInfo(handle, &templates, &state, &model));
        if (result == 0) {
            enrolledAt = i;
            EXPECT_EQ(1, state);
        } else {
            ASSERT_EQ(-9, result) << "utterance " << i;
            ASSERT_EQ(1u, templates.size()) << "speech of one talker updates one template";
            EXPECT_EQ(i + 1, templates[0].count);
        }
    }
    ASSERT_EQ(15, enrolledAt) << "a single template becomes the model when its count passes 15";
    QivAutolearnRelease(handle);

    std::ifstream file(directory + "/enroll.pb", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(1128u, bytes.size());
    EXPECT_EQ(std::string("FV "), std::string(bytes.data(), 3));
    int32_t dim = 0;
    memcpy(&dim, bytes.data() + 4, 4);
    ASSERT_EQ(280, dim);
    const float *values = reinterpret_cast<const float *>(bytes.data() + 8);
    double norm = 0;
    for (int k = 0; k < 192; k++) {
        double mean = sum[k] / (enrolledAt + 1);
        EXPECT_NEAR(mean, values[k], 1e-5 * (1 + std::fabs(mean))) << k;
        norm += mean * mean;
    }
    EXPECT_GT(norm, 0.0);
}

}  // namespace
