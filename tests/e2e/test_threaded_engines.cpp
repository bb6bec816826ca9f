// The library on several threads at once: voiceprint engines of their own, and clones of one prepared network,
// each thread driving its own. Every thread gets what it gets alone, and the thread sanitizer build checks that
// nothing the threads share is touched without synchronisation.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "c_api.h"
#include "c_api_io.h"
#include "kaldi_recordings.h"
#include "qiv_auto_learn.h"
#include "run_together.h"
#include "temp_dir.h"
#include "xvector_nets.h"

namespace {

namespace mw = qiv_model_writer;

// Restores the calling thread's processor mask (creating a network pins the thread) and working directory.
class ThreadedEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        sched_getaffinity(0, sizeof(saved), &saved);
        ASSERT_FALSE(workDir.path().empty());
        ASSERT_EQ(0, chdir(workDir.path().c_str()));
    }
    void TearDown() override
    {
        sched_setaffinity(0, sizeof(saved), &saved);
        ASSERT_EQ(0, chdir("/"));
    }

    cpu_set_t saved;
    TempDir workDir{"qiv_threads"};
};

// One recording through a new voiceprint engine: the values of the template it makes (empty on a failure).
std::vector<float> LearnAlone(const std::vector<int16_t> &pcm)
{
    QivAutoLearnHandle handle = nullptr;
    std::vector<Tavrin::Qiv::TemplateRecord> templates;
    int state = -1;
    std::vector<float> model;
    bool ok = QivAutoLearnGetInstance(&handle) == 0 && QivAutoLearnInit(handle, {}, 0, {}) == 0 &&
        QivAutolearnWritePcm(handle, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f) == 0 &&
        QivAutolearnProcess(handle) == -9 && QivAutolearnGetInfo(handle, &templates, &state, &model) == 0 &&
        templates.size() == 1;
    if (handle != nullptr) {
        QivAutolearnRelease(handle);
    }
    return ok ? templates[0].values : std::vector<float>();
}

TEST_F(ThreadedEngines, VoiceprintEnginesOnSeveralThreadsLearnAsEachDoesAlone)
{
    {
        mw::ModelDescription m = mw::xvector_model(mw::xv_small_shape(), 17, false);
        std::string path = QIV_E2E_MODEL_PATH;
        std::string temporary = path + "." + std::to_string(getpid());
        ASSERT_TRUE(mw::write_file(temporary, mw::model_bytes(m)));
        ASSERT_EQ(0, rename(temporary.c_str(), path.c_str()));
    }
    const std::vector<std::string> names = {"speech_a_64000", "chirp_64000", "noise_64000", "square_clipped_64000"};
    std::vector<std::vector<int16_t>> recordings;
    std::vector<std::vector<float>> alone;
    for (const std::string &name : names) {
        recordings.push_back(kaldi_recordings::read_pcm(name));
        alone.push_back(LearnAlone(recordings.back()));
        ASSERT_EQ(320u, alone.back().size()) << name;
    }
    std::vector<std::vector<float>> together(names.size());
    RunTogether(static_cast<int>(names.size()), [&](int i) { together[i] = LearnAlone(recordings[i]); });
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(alone[i], together[i]) << names[i];
    }
}

// The first output of one run of a prepared network.
std::vector<uint8_t> RunOnce(ModelHandle model, Io io, std::vector<float> input)
{
    ResultHandle result = AllocAllResultHandle(model);
    void *data[1] = {input.data()};
    RunModel(model, result, 1, io.names.data(), data);
    void *output = nullptr;
    uint64_t bytes = 0;
    GetOutputDataFromResultHandle(result, 1, &output);
    GetOutputDataSizeFromResultHandle(result, 1, &bytes);
    const uint8_t *p = static_cast<const uint8_t *>(output);
    std::vector<uint8_t> values(p, p + bytes);
    FreeResultHandle(result);
    return values;
}

// Clones of one prepared network, each run on a thread of its own while the network itself runs on another.
TEST_F(ThreadedEngines, ClonesRunOnSeveralThreadsAsTheyRunAlone)
{
    const mw::Bytes image = mw::model_bytes(mw::xvector_model(mw::xv_small_shape(), 11, false));
    ModelHandle source = CreateModelWithFileStreamSize(
        reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(1, GetNumInputsFromModel(source));
    Io io(1);
    GetInputDataInfoFromModel(
        source, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(), io.dt.data(), io.df.data());
    PrepareModel(
        source, 1, io.names.data(), io.n.data(), io.c.data(), io.h.data(), io.w.data(), io.dt.data(), io.df.data());
    size_t values = 1;
    for (int d : {io.n[0], io.c[0], io.h[0], io.w[0]}) {
        values *= d > 0 ? static_cast<size_t>(d) : 1;
    }
    const int threads = 4;
    std::vector<std::vector<float>> inputs(threads, std::vector<float>(values));
    std::vector<std::vector<uint8_t>> alone;
    for (int i = 0; i < threads; i++) {
        for (size_t k = 0; k < values; k++) {
            inputs[i][k] = static_cast<float>((k * 37 + i * 11) % 101) / 50.0f - 1.0f;
        }
        alone.push_back(RunOnce(source, io, inputs[i]));
        ASSERT_FALSE(alone.back().empty());
    }
    ASSERT_NE(alone[0], alone[1]) << "the inputs must lead to different outputs";
    // Handle 0 is the network itself, the others its clones.
    std::vector<ModelHandle> models = {source};
    for (int i = 1; i < threads; i++) {
        models.push_back(CloneModel(source));
        ASSERT_NE(nullptr, models.back());
    }
    std::vector<std::vector<uint8_t>> together(threads);
    RunTogether(threads, [&](int i) {
        for (int round = 0; round < 2; round++) {
            together[i] = RunOnce(models[i], io, inputs[i]);
        }
    });
    for (int i = 0; i < threads; i++) {
        EXPECT_EQ(alone[i], together[i]) << "handle " << i;
    }
    for (int i = threads - 1; i >= 0; i--) {
        DestroyModel(models[i]);
    }
}

}  // namespace
