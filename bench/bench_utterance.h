// The benchmarks' input: the 4 s test utterance and its features as the pipeline computes them.
#ifndef QIV_BENCH_BENCH_UTTERANCE_H
#define QIV_BENCH_BENCH_UTTERANCE_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compute_embedding.h"

inline std::vector<int16_t> bench_utterance()
{
    std::ifstream file(std::string(QIV_TEST_DATA_DIR) + "/kaldi/inputs/speech_a_64000.s16", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The features of `pcm` (a copy: the level normalisation works in place); *size receives their value count.
inline std::shared_ptr<float> features_of(std::vector<int16_t> pcm, int *size)
{
    Tavrin::Qiv::ComputeEmbedding::PeakNormalise(pcm.data(), (int)pcm.size());
    kaldi::Matrix<float> mfcc;
    Tavrin::Qiv::ComputeEmbedding::ExtractMfcc(pcm.data(), (int)pcm.size(), &mfcc);
    std::shared_ptr<float> out;
    Tavrin::Qiv::ComputeEmbedding::NnetPreProcess(mfcc, &out, size);
    return out;
}

// The features of bench_utterance().
inline std::shared_ptr<float> bench_features(int *size)
{
    return features_of(bench_utterance(), size);
}

// Features of `frames` frames (`coefficients` values each, coefficient-major, as the network reads them): those of
// the benchmark utterance, its frames repeated from the first once they run out (the feature pipeline takes at most
// a few seconds of speech at a time), or its first `frames` frames. Null when its value count is not a multiple of
// `coefficients`.
inline std::shared_ptr<float> bench_features_of_frames(int frames, int coefficients, int *size)
{
    int count = 0;
    std::shared_ptr<float> utterance = bench_features(&count);
    const int have = coefficients > 0 ? count / coefficients : 0;
    if (!utterance || have == 0 || have * coefficients != count) {
        return nullptr;
    }
    std::shared_ptr<float> out(new float[(size_t)frames * coefficients], std::default_delete<float[]>());
    for (int c = 0; c < coefficients; c++) {
        for (int t = 0; t < frames; t++) {
            out.get()[(size_t)c * frames + t] = utterance.get()[(size_t)c * have + t % have];
        }
    }
    *size = frames * coefficients;
    return out;
}

#endif
