// The recordings of tests/data/kaldi and the embeddings the fixture networks give them, computed from Kaldi's own
// features without any of the engine's code: the whole-system tests of the voiceprint module check against these.
#ifndef QIV_TESTS_E2E_KALDI_RECORDINGS_H
#define QIV_TESTS_E2E_KALDI_RECORDINGS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xvector_nets.h"
#include "xvector_reference.h"

namespace kaldi_recordings {

// A file of tests/data/kaldi.
inline std::vector<char> read_bytes(const std::string &relative)
{
    std::ifstream file(std::string(QIV_TEST_DATA_DIR) + "/kaldi/" + relative, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A recording's 16-bit samples.
inline std::vector<int16_t> read_pcm(const std::string &name)
{
    std::vector<char> bytes = read_bytes("inputs/" + name + ".s16");
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The embedding of a recording: Kaldi's features of its level-normalised samples (frames x 40, as the pipeline
// keeps them after the compression round trip), each coefficient's mean over the frames removed, handed to the
// network coefficient-major.
inline std::vector<double> expected_embedding(
    const qiv_model_writer::ModelDescription &m, const qiv_model_writer::XvectorShape &shape, const std::string &name)
{
    std::vector<char> bytes = read_bytes("openblas/pn_" + name + ".post.f32");
    const size_t frames = shape.frames;
    const size_t coefficients = shape.features;
    std::vector<float> features(bytes.size() / sizeof(float));
    EXPECT_EQ(frames * coefficients, features.size()) << name;
    features.resize(frames * coefficients);
    memcpy(features.data(), bytes.data(), std::min(bytes.size(), features.size() * sizeof(float)));
    std::vector<float> input(frames * coefficients);
    for (size_t c = 0; c < coefficients; c++) {
        double sum = 0;
        for (size_t t = 0; t < frames; t++) {
            sum += features[t * coefficients + c];
        }
        const double mean = sum / frames;
        for (size_t t = 0; t < frames; t++) {
            input[c * frames + t] = static_cast<float>(features[t * coefficients + c] - mean);
        }
    }
    return xvector_reference::embedding(m, shape, input);
}

}  // namespace kaldi_recordings

#endif
