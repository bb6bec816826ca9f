// The embedding pipeline: one utterance of 16-bit PCM at 16 kHz becomes a speaker embedding. The level is
// normalised to a peak 3 dB below full scale, 40 MFCC coefficients per 10 ms frame are computed and passed once
// through the lossy feature compression, each coefficient's mean is removed, and the coefficient-major features
// go through the network runner. Everything lives for one call.
#ifndef QIV_COMPUTE_EMBEDDING_H
#define QIV_COMPUTE_EMBEDDING_H

#include <cstdint>
#include <memory>
#include <string>

#include "matrix/kaldi-matrix.h"
#include "matrix/kaldi-vector.h"
#include "nnet_computer.h"

namespace Tavrin {
namespace Qiv {

// Shortest and longest utterance the features are computed for (0.2 s and 10 s).
constexpr int MFCC_MIN_SAMPLES = 3200;
constexpr int MFCC_MAX_SAMPLES = 160000;
// Peak level after normalisation: 32767 * 10^(-3/20).
constexpr double PEAK_TARGET_LEVEL = 23197.259516915048;

struct XvectorModelConfig {
    int32_t computerType = 0;  // the runner kind handed to CreateNnetComputer

    void SetDefault()
    {
        computerType = 1;
    }
};

class ComputeEmbedding {
public:
    explicit ComputeEmbedding(const XvectorModelConfig &modelConfig);
    ~ComputeEmbedding();
    ComputeEmbedding(const ComputeEmbedding &) = delete;
    ComputeEmbedding &operator=(const ComputeEmbedding &) = delete;

    // Creates and initialises the runner for the model file.
    int Init(const std::string &modelPath);
    // Runs the pipeline on the samples (normalised in place) into a 280-value embedding.
    int Compute(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding);

    // The steps.
    static void PeakNormalise(int16_t *data, int len);
    static int ExtractMfcc(const int16_t *data, int len, kaldi::Matrix<float> *features);
    static int PcmToFloat(const int16_t *data, int len, std::shared_ptr<float> *out);
    static void ComputeMfcc(float *data, int len, kaldi::Matrix<float> *features);
    static int NnetPreProcess(const kaldi::Matrix<float> &features, std::shared_ptr<float> *out, int *size);
    static int NnetPostProcess(const std::shared_ptr<float> &nnetOut, int size, kaldi::Vector<float> *embedding);

private:
    XvectorModelConfig config;
    std::shared_ptr<INnetComputer> nnetComputer;
};

// The embedding of an utterance through the network at the compiled-in model path. 0 or a negative code.
int ComputeXvector(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding);

}  // namespace Qiv
}  // namespace Tavrin

#endif
