/*
 * Gives the voiceprint tests a scratch working directory, a model file for the fake engine, file
 * access, captured console text and repeatable audio. It also computes the network input expected
 * for given samples, by running the ComputeEmbedding steps directly. Problems are reported as
 * gtest failures. The working directory, stdout and the fake's configuration belong to the whole
 * process, so these helpers are not for concurrent use.
 */
#include "voiceprint_test_util.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "compute_embedding.h"
#include "fake_engine.h"

namespace vptest {

ScopedWorkDir::ScopedWorkDir()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) {
        previous = cwd;
    }
    if (dir.path().empty()) {
        return;
    }
    if (chdir(dir.path().c_str()) != 0) {
        ADD_FAILURE() << "chdir failed";
    }
}

// The body runs before the members are destroyed, so the process has left the directory by the
// time dir goes.
ScopedWorkDir::~ScopedWorkDir()
{
    if (!previous.empty()) {
        (void)chdir(previous.c_str());
    }
}

std::string EnsureModelFile()
{
    const std::string path = QIV_TEST_MODEL_PATH;
    // Written under a name with the process id and then renamed, so test processes running side by
    // side see a complete file at the shared path.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    WriteFile(tmp, "QIVFAKE1 stand-in network image for the voiceprint tests\n");
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        ADD_FAILURE() << "cannot create " << path;
    }
    fake_engine::config().modelFile = path;
    return path;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<int16_t> ReadPcm(const std::string &name)
{
    std::string bytes = ReadFile(std::string(QIV_TEST_DATA_DIR) + "/kaldi/inputs/" + name + ".s16");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<float> ReadF32(const std::string &relative)
{
    std::string bytes = ReadFile(std::string(QIV_TEST_DATA_DIR) + "/kaldi/" + relative);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The first flush keeps earlier buffered text out of the capture, the second brings the last
// output of f into it. Captures cannot be nested.
std::string CaptureStdout(const std::function<void()> &f)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::shared_ptr<int16_t> SharedPcm(const std::vector<int16_t> &samples)
{
    std::shared_ptr<int16_t> p(new int16_t[samples.size()], std::default_delete<int16_t[]>());
    std::memcpy(p.get(), samples.data(), samples.size() * sizeof(int16_t));
    return p;
}

std::vector<int16_t> SyntheticPcm(int n, uint32_t seed)
{
    std::vector<int16_t> pcm(n);
    uint32_t state = seed * 2654435761u + 1;
    const double f1 = 180.0 + (seed % 7) * 35.0;
    const double f2 = 1100.0 + (seed % 5) * 170.0;
    for (int i = 0; i < n; i++) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits give a fraction from 0 to below 1, so the noise stays within 300
        // either way. The peak is at most 6000 + 2500 + 300 = 8800, which fits int16_t.
        double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 600.0;
        double t = i / 16000.0;
        double v = 6000.0 * std::sin(2 * M_PI * f1 * t) + 2500.0 * std::sin(2 * M_PI * f2 * t) + noise;
        pcm[i] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
}

// Takes a copy because PeakNormalise works in place; the caller's samples stay as they were.
std::vector<float> PipelineInput(std::vector<int16_t> pcm)
{
    using Tavrin::Qiv::ComputeEmbedding;
    ComputeEmbedding::PeakNormalise(pcm.data(), static_cast<int>(pcm.size()));
    kaldi::Matrix<float> features;
    EXPECT_EQ(ComputeEmbedding::ExtractMfcc(pcm.data(), static_cast<int>(pcm.size()), &features), 0);
    std::shared_ptr<float> input;
    int size = 0;
    EXPECT_EQ(ComputeEmbedding::NnetPreProcess(features, &input, &size), 0);
    if (!input) {
        return {};
    }
    return std::vector<float>(input.get(), input.get() + size);
}

std::vector<uint8_t> Bytes(const std::vector<float> &values)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(values.data());
    return std::vector<uint8_t>(p, p + values.size() * sizeof(float));
}

}  // namespace vptest
