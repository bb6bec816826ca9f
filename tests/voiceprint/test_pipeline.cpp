// The embedding pipeline: level normalisation, features, network input and output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compute_embedding.h"
#include "fake_engine.h"
#include "voiceprint_test_util.h"

using Tavrin::Qiv::ComputeEmbedding;
using Tavrin::Qiv::XvectorModelConfig;

namespace {

// Checks the stages that turn speech samples into an embedding, first one at a time and then
// chained. PeakNormalise rescales the samples in place, ExtractMfcc turns them into a matrix with
// one row per frame, and NnetPreProcess removes column means and transposes. The network runner
// then works on the fake engine, and NnetPostProcess turns its array into a vector. The last tests
// run ComputeEmbedding and ComputeXvector over the whole path, after resetting the fake and making
// sure a model file exists. Stored reference data fixes the expected samples and features.
struct PeakCase {
    const char *name;
    std::vector<int16_t> in;
    std::vector<int16_t> expected;
};

// Lets GoogleTest show the case name in failures rather than the bytes of the struct.
void PrintTo(const PeakCase &c, std::ostream *os)
{
    *os << c.name;
}

class PeakNormaliseTest : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakNormaliseTest, ScalesThePeakTo3dBBelowFullScale)
{
    // Works on a copy because PeakNormalise overwrites its buffer and the parameter is const.
    std::vector<int16_t> samples = GetParam().in;
    ComputeEmbedding::PeakNormalise(samples.data(), static_cast<int>(samples.size()));
    EXPECT_EQ(samples, GetParam().expected);
}

// The target peak is 32767 * 10^(-3/20), about 23197.26, and results are cut toward zero. With
// {23197, -23198} the peak is 23198, so 23197 becomes 23196.26 and is stored as 23196. The
// magnitude of -32768 does not fit in int16_t, so the peak needs a wider type. Silence has peak 0
// and must stay as it is, with no division by it.
const PeakCase kPeakCases[] = {
    {"SingleSample1000", {0, 0, 1000, 0}, {0, 0, 23197, 0}},
    {"MostNegative", {-32768, 16384, 1}, {-23197, 11598, 0}},
    {"FullScalePositive", {32767, -32767, -16384}, {23197, -23197, -11598}},
    // 100 -> 23197, -50 -> trunc(-11598.63), 25 -> trunc(5799.31), 1 -> trunc(231.97)
    {"TruncatesTowardZero", {100, -50, 25, 1, -1}, {23197, -11598, 5799, 231, -231}},
    {"Silence", {0, 0, 0}, {0, 0, 0}},
    {"LoudStaysInRange", {23197, -23198}, {23196, -23197}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PeakNormaliseTest, testing::ValuesIn(kPeakCases),
    [](const testing::TestParamInfo<PeakCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(PeakNormaliseTest, CountZeroChangesNothing)
{
    std::vector<int16_t> samples = {100, 200};
    // The count decides what is touched, not the vector's length, so both samples keep their
    // values.
    ComputeEmbedding::PeakNormalise(samples.data(), 0);
    EXPECT_EQ(samples, (std::vector<int16_t>{100, 200}));
}

TEST(PeakNormaliseTest, MatchesTheReferenceNormalisation)
{
    std::vector<int16_t> speech = vptest::ReadPcm("speech_a_64000");
    // The next call is told 64000 regardless of the vector, so a short file has to stop the test
    // here or memory past the end would be used.
    ASSERT_EQ(speech.size(), 64000u);
    ComputeEmbedding::PeakNormalise(speech.data(), 64000);
    // Compared exactly, so even a change from truncation to rounding would fail.
    EXPECT_EQ(speech, vptest::ReadPcm("pn_speech_a_64000"));
}

struct SizeCase {
    int samples;
    int expected;
    // One frame per 160 samples, for example 64000 / 160 = 400. It is not looked at for sizes that
    // are refused.
    int frames;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.samples << " samples";
}

class ExtractMfccSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ExtractMfccSizeTest, AcceptsFrom3200To160000Samples)
{
    const SizeCase &tc = GetParam();
    // Any signal will do, since only the size of the result is checked.
    std::vector<int16_t> pcm = vptest::SyntheticPcm(tc.samples, 3);
    kaldi::Matrix<float> features;
    int ret = 0;
    std::string text =
        vptest::CaptureStdout([&]() { ret = ComputeEmbedding::ExtractMfcc(pcm.data(), tc.samples, &features); });
    EXPECT_EQ(ret, tc.expected);
    if (tc.expected == 0) {
        EXPECT_EQ(features.NumRows(), tc.frames);
        EXPECT_EQ(features.NumCols(), 40);
    } else {
        // Equality, not a search: a refusal prints this one line and nothing else.
        EXPECT_EQ(text, "Input buffer out of size, buffer size: " + std::to_string(tc.samples) + "\n");
    }
}

// Both limits are tested from each side: 3200 and 160000 are accepted, 3199 and 160001 are not.
INSTANTIATE_TEST_SUITE_P(Sizes, ExtractMfccSizeTest,
    testing::Values(SizeCase{3199, -8, 0}, SizeCase{3200, 0, 20}, SizeCase{64000, 0, 400}, SizeCase{160000, 0, 1000},
        SizeCase{160001, -8, 0}),
    [](const testing::TestParamInfo<SizeCase> &paramInfo) { return std::to_string(paramInfo.param.samples); });

TEST(ExtractMfccTest, NoSamplesGivesMinusTwo)
{
    kaldi::Matrix<float> features;
    // The size is a valid one, so the result -2 can only come from the null pointer and not from
    // the size check, which gives -8.
    std::string text =
        vptest::CaptureStdout([&]() { EXPECT_EQ(ComputeEmbedding::ExtractMfcc(nullptr, 64000, &features), -2); });
    EXPECT_EQ(text, "Input buffer is empty\n");
}

// The features of the normalised reference utterances against those that the reference feature code
// computed. With another BLAS (the ARM build) the sums differ in the last bits and the compression then moves
// some values by a quantisation step (KALDI-SUBSET.md 12); a wrong option moves nearly all of them.
class ExtractMfccReferenceTest : public testing::TestWithParam<const char *> {};

TEST_P(ExtractMfccReferenceTest, MatchesTheReferenceFeatures)
{
    const std::string name = GetParam();
    // Starts from samples that are already normalised, so a fault in PeakNormalise cannot disturb
    // the feature comparison.
    std::vector<int16_t> pcm = vptest::ReadPcm("pn_" + name);
    std::vector<float> expected = vptest::ReadF32("openblas/pn_" + name + ".post.f32");
    ASSERT_FALSE(pcm.empty());
    kaldi::Matrix<float> features;
    ASSERT_EQ(ComputeEmbedding::ExtractMfcc(pcm.data(), static_cast<int>(pcm.size()), &features), 0);
    // Guards the indexing below, which reads expected[r * 40 + c] for each row produced.
    ASSERT_EQ(static_cast<size_t>(features.NumRows()) * 40, expected.size());
    size_t far = 0;
    double maxDiff = 0;
    for (int r = 0; r < features.NumRows(); r++) {
        for (int c = 0; c < 40; c++) {
            double diff = std::fabs(features(r, c) - expected[r * 40 + c]);
            maxDiff = std::max(maxDiff, diff);
            // Counts the values that are off by more than rounding noise; the largest difference
            // is tracked separately.
            far += diff > 1e-3 ? 1 : 0;
        }
    }
    // Up to 5 percent may differ: 800 of the 16000 values for 64000 samples, 40 of the 800 values
    // for 3200 samples. Even those must stay within 1.0.
    EXPECT_LE(far, expected.size() / 20) << "max difference " << maxDiff;
    EXPECT_LT(maxDiff, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Utterances, ExtractMfccReferenceTest,
    testing::Values("speech_a_64000", "speech_a_3200", "noise_64000", "zeros_64000"));

TEST(NnetPreProcessTest, RemovesTheMeanAndTransposesToCoefficientMajor)
{
    kaldi::Matrix<float> features(3, 2);
    const float values[3][2] = {{1.0f, 10.0f}, {2.0f, 20.0f}, {6.0f, 60.0f}};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 2; c++) {
            features(r, c) = values[r][c];
        }
    }
    std::shared_ptr<float> out;
    int size = 0;
    ASSERT_EQ(ComputeEmbedding::NnetPreProcess(features, &out, &size), 0);
    ASSERT_EQ(size, 6);
    // The column means are 3 and 30, so the output is -2, -1, 3, -20, -10, 30: all frames of
    // coefficient 0 first, then those of coefficient 1.
    const float mean0 = 9.0f / 3.0f;
    const float mean1 = 90.0f / 3.0f;
    const std::vector<float> expected = {
        1.0f - mean0, 2.0f - mean0, 6.0f - mean0, 10.0f - mean1, 20.0f - mean1, 60.0f - mean1};
    EXPECT_EQ(std::vector<float>(out.get(), out.get() + 6), expected);
}

TEST(NnetPreProcessTest, A64000SampleUtteranceGives16000CoefficientMajorValues)
{
    std::vector<int16_t> pcm = vptest::ReadPcm("pn_speech_a_64000");
    kaldi::Matrix<float> features;
    ASSERT_EQ(ComputeEmbedding::ExtractMfcc(pcm.data(), 64000, &features), 0);
    std::shared_ptr<float> out;
    int size = 0;
    ASSERT_EQ(ComputeEmbedding::NnetPreProcess(features, &out, &size), 0);
    ASSERT_EQ(size, 16000);
    for (int c = 0; c < 40; c++) {
        // Summed in float and in row order on purpose. The comparison below is exact, and a double
        // sum or another order could change the last bits.
        float sum = 0.0f;
        for (int r = 0; r < 400; r++) {
            sum += features(r, c);
        }
        for (int r = 0; r < 400; r++) {
            // Coefficient c fills the 400 values from c * 400 on. ASSERT stops at the first
            // mismatch instead of reporting up to 16000 of them.
            ASSERT_EQ(out.get()[c * 400 + r], features(r, c) - sum / 400.0f) << "c " << c << " r " << r;
        }
    }
}

TEST(NnetPreProcessTest, EmptyFeaturesGiveMinusOne)
{
    // A default-constructed matrix has no rows and no columns, which is where the zeros in the
    // message come from.
    kaldi::Matrix<float> features;
    std::shared_ptr<float> out;
    int size = 0;
    std::string text =
        vptest::CaptureStdout([&]() { EXPECT_EQ(ComputeEmbedding::NnetPreProcess(features, &out, &size), -1); });
    EXPECT_EQ(text, "Nnet pre process input feature invalid, rows: 0, cols: 0\n");
}

struct PostCase {
    const char *name;
    // False passes a null pointer together with a valid size, so that the pointer check is what
    // refuses.
    bool hasArray;
    int size;
    int expected;
    // The complete expected output; an empty string means that success prints nothing.
    const char *message;
};

void PrintTo(const PostCase &c, std::ostream *os)
{
    *os << c.name;
}

class NnetPostProcessTest : public testing::TestWithParam<PostCase> {};

TEST_P(NnetPostProcessTest, TakesExactly280Values)
{
    const PostCase &tc = GetParam();
    std::shared_ptr<float> array;
    if (tc.hasArray) {
        // Holds 280 floats whatever size the case claims. For 281 the call therefore has to refuse
        // by size alone, since reading that many would run past the end.
        array.reset(new float[280], std::default_delete<float[]>());
        for (int i = 0; i < 280; i++) {
            array.get()[i] = 0.5f * i;
        }
    }
    kaldi::Vector<float> embedding;
    int ret = 0;
    std::string text =
        vptest::CaptureStdout([&]() { ret = ComputeEmbedding::NnetPostProcess(array, tc.size, &embedding); });
    EXPECT_EQ(ret, tc.expected);
    EXPECT_EQ(text, tc.message);
    if (tc.expected == 0) {
        ASSERT_EQ(embedding.Dim(), 280);
        for (int i = 0; i < 280; i++) {
            EXPECT_EQ(embedding(i), 0.5f * i);
        }
    }
}

// Size 192 is refused although only 192 values carry network output: the stage expects the
// zero-padded array that the runner returns.
INSTANTIATE_TEST_SUITE_P(Cases, NnetPostProcessTest,
    testing::Values(PostCase{"Copies", true, 280, 0, ""},
        PostCase{"NoArray", false, 280, -8, "Nnet post process input vector is invalid\n"},
        PostCase{"Size192", true, 192, -8, "Nnet post process input size is invalid, size: 192\n"},
        PostCase{"Size281", true, 281, -8, "Nnet post process input size is invalid, size: 281\n"}),
    [](const testing::TestParamInfo<PostCase> &paramInfo) { return std::string(paramInfo.param.name); });

class ComputeEmbeddingTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake_engine::Reset();
        modelPath = vptest::EnsureModelFile();
        XvectorModelConfig config;
        config.SetDefault();
        // Init is left to the tests, which call it while output is captured because it prints the
        // model path.
        computer = std::make_shared<ComputeEmbedding>(config);
    }

    std::string modelPath;
    std::shared_ptr<ComputeEmbedding> computer;
};

TEST_F(ComputeEmbeddingTest, RunsTheNetworkOnTheNormalisedCoefficientMajorFeatures)
{
    std::vector<int16_t> pcm = vptest::ReadPcm("speech_a_64000");
    // Compute normalises this buffer in place; pcm is kept for working out the expected network
    // input further down.
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(pcm);
    kaldi::Vector<float> embedding;
    std::string text;
    text = vptest::CaptureStdout([&]() {
        // ASSERT inside the lambda leaves only the lambda. The test goes on to the checks below,
        // which then fail as well.
        ASSERT_EQ(computer->Init(modelPath), 0);
        ASSERT_EQ(computer->Compute(shared, 64000, &embedding), 0);
    });
    EXPECT_NE(text.find("ComputeEmbedding::Init,nnetModelPath:" + modelPath + "\n"), std::string::npos);
    // Log lines are matched letter for letter, spelling and order included, so rewording a message
    // in the pipeline breaks this test.
    EXPECT_NE(text.find("Mfcc process sucess\nNnet pre process sucess\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Nnet compute sucess\n==========nnetVector:===================\n0.010000, 0.020000, "),
        std::string::npos);
    // The fake's output is 0.01, 0.02, ... and value 192 is 1.92. The line ends right after it, so
    // the 88 padding zeros are not printed.
    EXPECT_NE(text.find("1.920000, \nNnet post process sucess\n"), std::string::npos) << text;

    // The samples are left normalised; the network saw the features of exactly those samples.
    std::vector<int16_t> normalised(shared.get(), shared.get() + 64000);
    EXPECT_EQ(normalised, vptest::ReadPcm("pn_speech_a_64000"));
    ASSERT_EQ(fake_engine::record().runInputs.size(), 1u);
    EXPECT_EQ(fake_engine::record().runInputs[0], vptest::Bytes(vptest::PipelineInput(pcm)));

    ASSERT_EQ(embedding.Dim(), 280);
    for (int i = 0; i < 192; i++) {
        EXPECT_EQ(embedding(i), 0.01f * (i + 1));
    }
    for (int i = 192; i < 280; i++) {
        EXPECT_EQ(embedding(i), 0.0f);
    }
}

TEST_F(ComputeEmbeddingTest, AllZeroUtteranceStillGoesThroughTheFeatures)
{
    // With a peak of 0 there is nothing to scale, and silence is no error: the utterance must
    // still reach the network and run it once.
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(std::vector<int16_t>(64000, 0));
    kaldi::Vector<float> embedding;
    vptest::CaptureStdout([&]() {
        ASSERT_EQ(computer->Init(modelPath), 0);
        EXPECT_EQ(computer->Compute(shared, 64000, &embedding), 0);
    });
    EXPECT_EQ(fake_engine::record().runs, 1);
}

TEST_F(ComputeEmbeddingTest, InvalidBufferGivesMinusFive)
{
    kaldi::Vector<float> embedding;
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(std::vector<int16_t>(64000, 1));
    std::string text = vptest::CaptureStdout([&]() {
        ASSERT_EQ(computer->Init(modelPath), 0);
        // A null buffer and a size of 0 both give -5 before any feature work. A size that is
        // merely out of range, such as 3199, gives -8 from ExtractMfcc.
        EXPECT_EQ(computer->Compute(std::shared_ptr<int16_t>(), 64000, &embedding), -5);
        EXPECT_EQ(computer->Compute(shared, 0, &embedding), -5);
    });
    // The message has to appear twice in a row, once for each Compute call, with nothing printed
    // between them.
    EXPECT_NE(text.find("Input buffer is invalid\nInput buffer is invalid\n"), std::string::npos);
    EXPECT_EQ(fake_engine::record().calls.size(), 0u);
}

TEST_F(ComputeEmbeddingTest, MissingModelFileEndsTheUtteranceWithMinusOne)
{
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(std::vector<int16_t>(64000, 1));
    kaldi::Vector<float> embedding;
    std::string text = vptest::CaptureStdout([&]() {
        // Init accepts a path that does not exist; the file is first opened in Compute, which is
        // where the -1 appears.
        ASSERT_EQ(computer->Init(modelPath + ".absent"), 0);
        EXPECT_EQ(computer->Compute(shared, 64000, &embedding), -1);
    });
    EXPECT_NE(text.find("real path error: 2\n"), std::string::npos) << text;
}

TEST(ComputeXvectorTest, RunnerFailureComesBackWithItsMessages)
{
    fake_engine::Reset();
    // ComputeXvector takes no path and uses QIV_TEST_MODEL_PATH, so the file has to be there
    // already. Without it the run would fail earlier, with a path error instead of the engine
    // failure wanted here.
    vptest::EnsureModelFile();
    fake_engine::config().createReturnsNull = true;
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(vptest::SyntheticPcm(64000, 1));
    kaldi::Vector<float> embedding;
    std::string text;
    text = vptest::CaptureStdout([&]() { EXPECT_EQ(Tavrin::Qiv::ComputeXvector(shared, 64000, &embedding), -1); });
    EXPECT_NE(text.find("ComputeEmbedding::Init,nnetModelPath:" QIV_TEST_MODEL_PATH "\n"), std::string::npos);
    // The runner's own message must come directly before the wrapper's, which shows that the code
    // -1 is passed up and not replaced.
    EXPECT_NE(text.find("[ERROR] CreateModelWithFileStream failed. \nComputeXvector failed!\n"), std::string::npos)
        << text;
}

TEST(ComputeXvectorTest, WrongSizeComesBackAsMinusEight)
{
    fake_engine::Reset();
    vptest::EnsureModelFile();
    // One sample below the minimum of 3200. The -8 from ExtractMfcc must come through both layers
    // unchanged, followed by the wrapper's failure line.
    std::shared_ptr<int16_t> shared = vptest::SharedPcm(vptest::SyntheticPcm(3199, 1));
    kaldi::Vector<float> embedding;
    std::string text =
        vptest::CaptureStdout([&]() { EXPECT_EQ(Tavrin::Qiv::ComputeXvector(shared, 3199, &embedding), -8); });
    EXPECT_NE(text.find("Input buffer out of size, buffer size: 3199\nComputeXvector failed!\n"), std::string::npos)
        << text;
}

}  // namespace
