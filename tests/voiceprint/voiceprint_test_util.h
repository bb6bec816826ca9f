// Helpers shared by the voiceprint tests.
#ifndef QIV_TESTS_VOICEPRINT_TEST_UTIL_H
#define QIV_TESTS_VOICEPRINT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace vptest {

// A fresh directory that is the working directory while the object lives (the learner writes "enroll.pb" there).
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    const std::string &path() const
    {
        return dir.path();
    }

private:
    TempDir dir{"qiv_voiceprint"};
    std::string previous;
};

// Writes the stand-in network file at the module's compiled-in model path (atomically: tests run in parallel)
// and points the fake engine's mapping checks at it. Returns the path.
std::string EnsureModelFile();

void WriteFile(const std::string &path, const std::string &bytes);
std::string ReadFile(const std::string &path);

// 16-bit PCM from tests/data/kaldi/inputs/<name>.s16.
std::vector<int16_t> ReadPcm(const std::string &name);
// float32 values from tests/data/kaldi/<relative path>.
std::vector<float> ReadF32(const std::string &relative);

// Runs f with standard output captured; returns what it printed.
std::string CaptureStdout(const std::function<void()> &f);

std::shared_ptr<int16_t> SharedPcm(const std::vector<int16_t> &samples);

// A deterministic utterance of n samples (a sum of tones with a little noise), seeded.
std::vector<int16_t> SyntheticPcm(int n, uint32_t seed);

// The network input that the pipeline makes of a 64000-sample buffer (level normalised, features, mean
// removed, coefficient-major), computed with the pipeline's own steps.
std::vector<float> PipelineInput(std::vector<int16_t> pcm);

// The bytes of a float array.
std::vector<uint8_t> Bytes(const std::vector<float> &values);

}  // namespace vptest

#endif
