/*
 * Turns one utterance of 16-bit PCM into a vector of NNET_OUTPUT_SLOTS values through a chain of
 * stages: peak scaling, MFCC extraction, mean removal with a transpose, the network run and a copy
 * into a Kaldi vector. ComputeXvector builds a ComputeEmbedding, whose Init creates the runner
 * that Compute needs, and drops both when it returns. Each stage takes the output of the one
 * before it, and the first non-zero code ends the call and goes back to the caller. The scaling is
 * done in the caller's own sample buffer.
 */
#include "compute_embedding.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "feat/feature-mfcc.h"
#include "make_shared_no_throw.h"
#include "matrix/compressed-matrix.h"
#include "mfcc_options.h"
#include "qiv_constants.h"
#include "securec.h"

namespace Tavrin {
namespace Qiv {

// The computer and its runner live for this one call, so the model is mapped and prepared again
// for each utterance. Codes from Init and Compute pass through unchanged, and embedding is
// meaningful only when 0 comes back.
int ComputeXvector(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding)
{
    std::string modelPath = QIV_NNET_MODEL_PATH;
    std::shared_ptr<XvectorModelConfig> config = MakeSharedNoThrow<XvectorModelConfig>();
    if (!config) {
        puts("create free buffer queue fail, out of memory");
        return -2;
    }
    config->SetDefault();
    std::shared_ptr<ComputeEmbedding> computer = MakeSharedNoThrow<ComputeEmbedding>(*config);
    if (!computer) {
        puts("create free buffer queue fail, out of memory");
        return -2;
    }
    int ret = computer->Init(modelPath);
    if (ret != 0) {
        puts("ComputeEmbedding,init error");
        return ret;
    }
    ret = computer->Compute(data, len, embedding);
    if (ret != 0) {
        puts("ComputeXvector failed!");
        return ret;
    }
    return 0;
}

ComputeEmbedding::ComputeEmbedding(const XvectorModelConfig &modelConfig) : config(modelConfig) {}

ComputeEmbedding::~ComputeEmbedding()
{
    if (nnetComputer) {
        nnetComputer->Release();
    }
    nnetComputer.reset();
}

// Creates a fresh runner on each call, so the CPU runner's refusal of a second Init is not met
// here. The path is only handed over: a missing model file shows up later, in Compute.
int ComputeEmbedding::Init(const std::string &modelPath)
{
    nnetComputer = CreateNnetComputer(config.computerType);
    if (!nnetComputer) {
        printf("Nnet computer allocate failed, type: %d\n", config.computerType);
        return -13;
    }
    printf("ComputeEmbedding::Init,nnetModelPath:%s\n", modelPath.c_str());
    NnetComputerParam param;
    param.modelPath = modelPath;
    return nnetComputer->Init(param);
}

// Only the last stage writes embedding, so a failure before it leaves the vector as it was. -5
// means no samples, -13 that there is no runner.
int ComputeEmbedding::Compute(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding)
{
    if (len == 0 || !data) {
        puts("Input buffer is invalid");
        return -5;
    }
    if (!nnetComputer) {
        puts("Nnet computer is not initialised");
        return -13;
    }
    // Runs before the length check in ExtractMfcc, so the samples are rescaled even when that
    // check then refuses the buffer.
    PeakNormalise(data.get(), len);

    kaldi::Matrix<float> features;
    int ret = ExtractMfcc(data.get(), len, &features);
    if (ret != 0) {
        return ret;
    }
    puts("Mfcc process sucess");

    std::shared_ptr<float> nnetInput;
    int nnetInputSize = 0;
    ret = NnetPreProcess(features, &nnetInput, &nnetInputSize);
    if (ret != 0) {
        return ret;
    }
    puts("Nnet pre process sucess");

    std::shared_ptr<float> nnetOutput;
    int nnetOutputSize = 0;
    ret = nnetComputer->Compute(nnetInput, nnetInputSize, &nnetOutput, &nnetOutputSize);
    if (ret != 0) {
        return ret;
    }
    puts("Nnet compute sucess");

    puts("==========nnetVector:===================");
    if (nnetOutput) {
        int shown = nnetOutputSize < EMBEDDING_DIM ? nnetOutputSize : EMBEDDING_DIM;
        for (int i = 0; i < shown; i++) {
            printf("%.6f, ", nnetOutput.get()[i]);
        }
    }
    putchar('\n');

    ret = NnetPostProcess(nnetOutput, nnetOutputSize, embedding);
    if (ret == 0) {
        puts("Nnet post process sucess");
    }
    return ret;
}

// Scales the samples so that the largest magnitude lands on PEAK_TARGET_LEVEL, raising quiet
// recordings and lowering louder ones. With a peak of 1000, a sample of -500 becomes minus half
// the level, cut toward zero.
void ComputeEmbedding::PeakNormalise(int16_t *data, int len)
{
    if (data == nullptr || len <= 0) {
        return;
    }
    int32_t peak = 0;
    for (int i = 0; i < len; i++) {
        // Widened first, because the magnitude of -32768 is 32768, which does not fit in 16 bits.
        int32_t magnitude = std::abs(static_cast<int32_t>(data[i]));
        if (magnitude > peak) {
            peak = magnitude;
        }
    }
    // An all-zero buffer stays as it is; going on would divide by zero.
    if (peak == 0) {
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    // The same double products and quotients, four samples at a time.
    const __m128d level = _mm_set1_pd(PEAK_TARGET_LEVEL);
    const __m128d divisor = _mm_set1_pd(static_cast<double>(peak));
    // Unpacking the samples with themselves puts each in the high half of a 32-bit lane, and the
    // arithmetic shift brings it down with its sign. Shuffle 0xEE moves the upper two lanes down
    // for the second pair of doubles. The conversion truncates like the scalar cast, and the
    // saturating pack changes nothing because the results already fit in 16 bits.
    for (; i + 4 <= len; i += 4) {
        __m128i s16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + i));
        __m128i s32 = _mm_srai_epi32(_mm_unpacklo_epi16(s16, s16), 16);
        __m128d lo = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(s32), level), divisor);
        __m128d hi = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s32, 0xEE)), level), divisor);
        __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(data + i), _mm_packs_epi32(q, q));
    }
#endif
    // Takes the up to three samples left over, or the whole buffer in a build without SSE2. It
    // multiplies before dividing, as the vector loop does, so both loops round alike.
    for (; i < len; i++) {
        double scaled = static_cast<double>(data[i]) * PEAK_TARGET_LEVEL / static_cast<double>(peak);
        data[i] = static_cast<int16_t>(scaled);  // toward zero; |scaled| <= 23197.26
    }
}

int ComputeEmbedding::ExtractMfcc(const int16_t *data, int len, kaldi::Matrix<float> *features)
{
    if (data == nullptr) {
        puts("Input buffer is empty");
        return -2;
    }
    if (len < MFCC_MIN_SAMPLES || len > MFCC_MAX_SAMPLES) {
        printf("Input buffer out of size, buffer size: %u\n", static_cast<unsigned>(len));
        return -8;
    }
    std::shared_ptr<float> wave;
    int ret = PcmToFloat(data, len, &wave);
    if (ret != 0) {
        puts("Input buffer convert from short to float failed");
        return ret;
    }
    // The feature code reports its errors by throwing; they end the utterance with a failure code here.
    try {
        ComputeMfcc(wave.get(), len, features);
    } catch (const std::exception &e) {
        printf("Mfcc compute failed: %s\n", e.what());
        return -1;
    } catch (...) {
        puts("Mfcc compute failed: unknown error");
        return -1;
    }
    return 0;
}

// Keeps the integer scale: a sample of -500 becomes -500.0f, not a fraction of full scale.
int ComputeEmbedding::PcmToFloat(const int16_t *data, int len, std::shared_ptr<float> *out)
{
    *out = MakeSharedArrayNoThrow<float>(len);
    if (!*out) {
        puts("Pcm data buffer allocation failure");
        return -2;
    }
    float *dst = out->get();
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= len; i += 8) {
        __m128i s16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s16, s16), 16)));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(s16, s16), 16)));
    }
#endif
    for (; i < len; i++) {
        dst[i] = static_cast<float>(data[i]);
    }
    return 0;
}

void ComputeEmbedding::ComputeMfcc(float *data, int len, kaldi::Matrix<float> *features)
{
    kaldi::OfflineFeatureTpl<kaldi::MfccComputer> mfcc(PipelineMfccOptions());
    // A view of the caller's floats, not a copy, so data must stay alive until the features are
    // computed.
    kaldi::SubVector<float> wave(data, len);
    // The rate equals the one in the options, so no resampling is asked for, and a warp factor of
    // 1.0 leaves the mel bins unwarped.
    mfcc.ComputeFeatures(wave, MFCC_SAMPLE_FREQUENCY, 1.0f, features);

    // One pass through the compressed feature storage, so that the features carry its precision.
    kaldi::CompressedMatrix compressed(*features);
    // The compression is lossy, so the values that come back differ slightly from those computed;
    // dropping the round trip would change the network's input. The matrix already has the right
    // size for the copy.
    compressed.CopyToMat(features);
}

// Subtracts each coefficient's mean over the utterance and turns the frame-by-coefficient matrix
// into one row per coefficient. out and size are set only on success.
int ComputeEmbedding::NnetPreProcess(const kaldi::Matrix<float> &features, std::shared_ptr<float> *out, int *size)
{
    int rows = features.NumRows();
    int cols = features.NumCols();
    if (rows == 0 || cols == 0) {
        printf("Nnet pre process input feature invalid, rows: %d, cols: %d\n", rows, cols);
        return -1;
    }
    std::shared_ptr<float> sums = MakeSharedArrayNoThrow<float>(cols);
    if (!sums) {
        puts("create free buffer queue fail, out of memory");
        return -2;
    }
    size_t sumBytes = static_cast<size_t>(cols) * sizeof(float);
    // The array creator leaves its elements uninitialised, and the loop below adds onto them.
    if (memset_s(sums.get(), sumBytes, 0, sumBytes) != EOK) {
        puts("memset array error NnetPreProcess");
        return -1;
    }
    float *sum = sums.get();
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            sum[c] += features(r, c);
        }
    }

    // Multiplied in 64 bits and compared with the limit before narrowing to int. A product that is
    // too large leaves output empty and so takes the same exit as a failed allocation.
    int64_t total = static_cast<int64_t>(rows) * cols;
    std::shared_ptr<float> output;
    if (total <= QIV_MAX_SHARED_ARRAY_SIZE) {
        output = MakeSharedArrayNoThrow<float>(static_cast<int>(total));
    }
    if (!output) {
        puts("Nnet pre process memory allocation failed");
        return -1;
    }
    float *dst = output.get();
    const float frames = static_cast<float>(rows);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            // All frames of one coefficient lie side by side: with 400 frames, coefficient 2 of
            // frame 5 goes to index 2 * 400 + 5 = 805.
            dst[static_cast<size_t>(c) * rows + r] = features(r, c) - sum[c] / frames;
        }
    }
    *out = output;
    *size = static_cast<int>(total);
    return 0;
}

int ComputeEmbedding::NnetPostProcess(const std::shared_ptr<float> &nnetOut, int size, kaldi::Vector<float> *embedding)
{
    if (!nnetOut) {
        puts("Nnet post process input vector is invalid");
        return -8;
    }
    // The copy below reads exactly NNET_OUTPUT_SLOTS values, so another size is refused before
    // embedding is touched.
    if (size != NNET_OUTPUT_SLOTS) {
        printf("Nnet post process input size is invalid, size: %u\n", static_cast<unsigned>(size));
        return -8;
    }
    embedding->Resize(NNET_OUTPUT_SLOTS);
    const size_t bytes = NNET_OUTPUT_SLOTS * sizeof(float);
    if (memcpy_s(embedding->Data(), bytes, nnetOut.get(), bytes) != EOK) {
        puts("Nnet post process memcpy failed");
        return -1;
    }
    return 0;
}

}  // namespace Qiv
}  // namespace Tavrin
