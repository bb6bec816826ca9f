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

#endif
