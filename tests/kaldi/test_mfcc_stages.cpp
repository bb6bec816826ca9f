// The MFCC steps one by one against Kaldi's intermediate values for speech_a_3200 (20 frames, both edges
// reflected) and Kaldi's constant tables. The steps that use no BLAS (framing, DC removal, pre-emphasis,
// window, FFT, power spectrum) and the tables must match bit for bit; the energy and mel-bin dot products go
// through OpenBLAS and are compared with a relative tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "feat/feature-functions.h"
#include "feat/feature-mfcc.h"
#include "feat/feature-window.h"
#include "feat/mel-computations.h"
#include "kaldi_test_util.h"
#include "matrix/matrix-functions.h"
#include "matrix/srfft.h"

using namespace qiv_kaldi_test;

namespace {

// Checks the MFCC front end at three levels: constant tables against stored arrays, per-frame
// steps against stored stage files, and the FFT classes against a directly summed DFT. The two
// file-based suites run over arrays of rows, each naming a reference file and a function that
// produces the values to compare with it. RawFrame, WindowedFrame and LogEnergy start from the
// input wave, while Fft, Power and Mel load the reference output of the step before and cut one
// frame out of it. The cases share only constant rows and files they read, so they can run in any
// order.
constexpr int kFrames = 20;
constexpr const char* kStageInput = "speech_a_3200";

// Returns the whole stage file with its frames one after another, so frame r of a stage with w
// values per frame starts at r * w; frame 3 of "power" starts at 771. The file is read again on
// each call.
std::vector<float> Stage(const std::string& stage) {
  return ReadValues<float>(
      KaldiData(std::string("stages/") + kStageInput + "." + stage + ".f32"));
}

// ---------------------------------------------------------------------------------------------------------------
// Constant tables.

struct TableCase {
  const char* name;
  const char* file;
  std::function<std::vector<float>()> compute;
};

std::vector<float> PoveyWindow() {
  kaldi::FeatureWindowFunction window(PipelineMfccOptions().frame_opts);
  // The values are copied out because the window object, and the memory Data() points to, ends
  // with this function.
  return std::vector<float>(window.window.Data(),
                            window.window.Data() + window.window.Dim());
}

// Expands the sparse mel bank into a row-major table of 40 bins by 257 FFT bins. A bank stores
// each bin as its first FFT index and the weights from there on: bin 1 starts at FFT bin 3, so its
// first weight lands at 1 * 257 + 3 = 260. The fixed size requires options that give 40 bins.
std::vector<float> DenseMelWeights() {
  const kaldi::MfccOptions opts = PipelineMfccOptions();
  kaldi::MelBanks banks(opts.mel_opts, opts.frame_opts, 1.0);
  // Positions outside a bin's support stay +0.0, and the comparison covers them as well.
  std::vector<float> dense(40 * 257, 0.0f);
  for (int b = 0; b < banks.NumBins(); b++) {
    const auto& bin = banks.GetBins()[b];
    for (int i = 0; i < bin.second.Dim(); i++)
      dense[b * 257 + bin.first + i] = bin.second(i);
  }
  return dense;
}

std::vector<float> DctMatrix() {
  kaldi::Matrix<float> dct(40, 40);
  kaldi::ComputeDctMatrix(&dct);
  std::vector<float> out;
  // Reading through dct(r, c) gives row-major order without row padding, whatever stride the
  // matrix has.
  for (int r = 0; r < 40; r++)
    for (int c = 0; c < 40; c++) out.push_back(dct(r, c));
  return out;
}

std::vector<float> Lifter() {
  kaldi::Vector<float> lifter(40);
  // The 22 is passed here directly and not taken from PipelineMfccOptions, so a change of those
  // options does not alter this table.
  kaldi::ComputeLifterCoeffs(22, &lifter);
  return std::vector<float>(lifter.Data(), lifter.Data() + 40);
}

class ConstantTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ConstantTables, BitExact) {
  const TableCase& c = GetParam();
  const std::vector<float> expected =
      ReadValues<float>(KaldiData(std::string("consts/") + c.file));
  // An empty reference would compare equal to an empty result and the loop would check nothing.
  ASSERT_FALSE(expected.empty());
  const std::vector<float> actual = c.compute();
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++)
    ASSERT_EQ(Bits(actual[i]), Bits(expected[i]))
        << c.name << "[" << i << "]: " << actual[i] << " vs " << expected[i];
}

// A new table needs a row here and a function that returns its values in the order of the file.
const TableCase kTables[] = {
    {"PoveyWindow", "povey_window.f32", PoveyWindow},
    {"MelWeights", "mel_weights.f32", DenseMelWeights},
    {"Dct", "dct.f32", DctMatrix},
    {"Lifter", "lifter.f32", Lifter},
};

INSTANTIATE_TEST_SUITE_P(
    Kaldi, ConstantTables, ::testing::ValuesIn(kTables),
    [](const ::testing::TestParamInfo<TableCase>& paramInfo) {
      // gtest accepts only letters, digits and underscores in this name and needs it unique within
      // the suite, so the name in a row must keep to that.
      return paramInfo.param.name;
    });

// The mel bins' supports as Kaldi has them (first and last FFT bin with a non-zero weight).
TEST(MelBanks, SupportOfEveryBin) {
  // Neighbouring bins overlap, and they widen from 3 FFT bins in the first to 30 in the last. FFT
  // bins 0, 1 and 250 to 256 belong to no mel bin.
  const int expected[40][2] = {
      {2, 4},     {3, 5},     {5, 7},     {6, 9},     {8, 11},    {10, 13},
      {12, 15},   {14, 18},   {16, 20},   {19, 23},   {21, 25},   {24, 28},
      {26, 32},   {29, 35},   {33, 38},   {36, 42},   {39, 46},   {43, 50},
      {47, 55},   {51, 60},   {56, 65},   {61, 70},   {66, 76},   {71, 82},
      {77, 88},   {83, 95},   {89, 103},  {96, 110},  {104, 118}, {111, 127},
      {119, 136}, {128, 146}, {137, 156}, {147, 167}, {157, 179}, {168, 191},
      {180, 205}, {192, 219}, {206, 233}, {220, 249}};
  const kaldi::MfccOptions opts = PipelineMfccOptions();
  kaldi::MelBanks banks(opts.mel_opts, opts.frame_opts, 1.0);
  // Fatal, because the loop below indexes 40 bins without a further check.
  ASSERT_EQ(banks.NumBins(), 40);
  for (int b = 0; b < 40; b++) {
    EXPECT_EQ(banks.GetBins()[b].first, expected[b][0]) << "bin " << b;
    // The last index is inclusive: bin 0 starts at 2 and has 3 weights, so it ends at 2 + 3 - 1 =
    // 4.
    EXPECT_EQ(banks.GetBins()[b].first + banks.GetBins()[b].second.Dim() - 1,
              expected[b][1])
        << "bin " << b;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Per-frame stages. Each stage starts from Kaldi's output of the stage before, so a failure points at one step.

enum class Compare { kBitExact, kRelative1e5 };

// The compute functions return void and deliver through out because gtest's ASSERT macros can only
// be used in functions returning void.
struct StageCase {
  const char* name;
  const char* output;  // stage file compared against
  int width;           // values per frame in that file
  Compare compare;
  // Computes the stage output of frame r into out (width values).
  std::function<void(int r, std::vector<float>* out)> compute;
};

kaldi::Vector<float> StageWave() {
  return ReadWave(KaldiData(std::string("inputs/") + kStageInput + ".s16"));
}

void RawFrame(int r, std::vector<float>* out) {
  // A rectangular window without DC removal or pre-emphasis leaves the extracted samples as they are.
  kaldi::FrameExtractionOptions opts = PipelineMfccOptions().frame_opts;
  opts.window_type = "rectangular";
  opts.remove_dc_offset = false;
  opts.preemph_coeff = 0.0;
  kaldi::FeatureWindowFunction window_function(opts);
  kaldi::Vector<float> window;
  kaldi::ExtractWindow(0, StageWave(), r, opts, window_function, &window);
  // Must hold before the loop below reads up to index 511: the 400 samples of a frame are padded
  // with zeros to the FFT size.
  ASSERT_EQ(window.Dim(), 512);
  for (int i = 400; i < 512; i++) ASSERT_EQ(window(i), 0.0f) << "padding " << i;
  out->assign(window.Data(), window.Data() + 400);
}

// Runs extraction, DC removal, pre-emphasis and window together from the wave. If Frames passes
// and this stage fails, the cause lies in one of the last three. The zero padding is compared too,
// hence 512 values.
void WindowedFrame(int r, std::vector<float>* out) {
  const kaldi::FrameExtractionOptions opts = PipelineMfccOptions().frame_opts;
  kaldi::FeatureWindowFunction window_function(opts);
  kaldi::Vector<float> window;
  kaldi::ExtractWindow(0, StageWave(), r, opts, window_function, &window);
  out->assign(window.Data(), window.Data() + window.Dim());
}

void LogEnergy(int r, std::vector<float>* out) {
  const kaldi::FrameExtractionOptions opts = PipelineMfccOptions().frame_opts;
  kaldi::FeatureWindowFunction window_function(opts);
  kaldi::Vector<float> window;
  float log_energy = 0;
  // The extra pointer asks for the log energy, which Kaldi by default takes before pre-emphasis
  // and windowing; the window itself is discarded.
  kaldi::ExtractWindow(0, StageWave(), r, opts, window_function, &window,
                       &log_energy);
  out->assign(1, log_energy);
}

void Fft(int r, std::vector<float>* out) {
  const std::vector<float> windowed = Stage("windowed");
  // The frame is copied because the transform overwrites its buffer. Frame 2 covers values 1024 to
  // 1535.
  out->assign(windowed.begin() + r * 512, windowed.begin() + (r + 1) * 512);
  kaldi::SplitRadixRealFft<float> fft(512);
  // The 257 complex bins fit into 512 floats because bins 0 and 256 are real and share the first
  // two places; the others follow as real and imaginary pairs.
  fft.Compute(out->data(), true);
}

void Power(int r, std::vector<float>* out) {
  const std::vector<float> fft = Stage("fft");
  std::vector<float> frame(fft.begin() + r * 512, fft.begin() + (r + 1) * 512);
  kaldi::SubVector<float> v(frame.data(), 512);
  // Works in place through the view v, so the 512 / 2 + 1 = 257 powers end up at the start of
  // frame and the rest is leftover.
  kaldi::ComputePowerSpectrum(&v);
  out->assign(frame.begin(), frame.begin() + 257);
}

void Mel(int r, std::vector<float>* out) {
  const std::vector<float> power = Stage("power");
  std::vector<float> frame(power.begin() + r * 257,
                           power.begin() + (r + 1) * 257);
  const kaldi::MfccOptions opts = PipelineMfccOptions();
  kaldi::MelBanks banks(opts.mel_opts, opts.frame_opts, 1.0);
  kaldi::Vector<float> mel(40);
  banks.Compute(kaldi::SubVector<float>(frame.data(), 257), &mel);
  out->assign(mel.Data(), mel.Data() + 40);
}

class Stages : public ::testing::TestWithParam<StageCase> {};

TEST_P(Stages, MatchKaldi) {
  const StageCase& c = GetParam();
  const std::vector<float> expected = Stage(c.output);
  // Protects the indexing below and catches a file with another frame count: "power" must hold 20
  // * 257 = 5140 values.
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames * c.width))
      << c.output;
  for (int r = 0; r < kFrames; r++) {
    std::vector<float> actual;
    c.compute(r, &actual);
    // A fatal assertion inside compute leaves only compute, so the test has to stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(actual.size(), static_cast<size_t>(c.width));
    for (int i = 0; i < c.width; i++) {
      const float want = expected[static_cast<size_t>(r) * c.width + i];
      if (c.compare == Compare::kBitExact) {
        ASSERT_EQ(Bits(actual[i]), Bits(want))
            << c.name << " frame " << r << " [" << i << "]: " << actual[i]
            << " vs " << want;
      } else {
        // The bound follows the value: for 1000 it is 0.01. The tiny constant keeps it above zero
        // when the expected value is 0.
        ASSERT_NEAR(actual[i], want, 1e-5 * std::fabs(want) + 1e-30)
            << c.name << " frame " << r << " [" << i << "]";
      }
    }
  }
}

const StageCase kStages[] = {
    {"Frames", "frames", 400, Compare::kBitExact, RawFrame},
    {"Windowed", "windowed", 512, Compare::kBitExact, WindowedFrame},
    {"LogEnergy", "logenergy", 1, Compare::kRelative1e5, LogEnergy},
    {"Fft", "fft", 512, Compare::kBitExact, Fft},
    {"Power", "power", 257, Compare::kBitExact, Power},
    {"MelEnergies", "mel", 40, Compare::kRelative1e5, Mel},
};

INSTANTIATE_TEST_SUITE_P(
    SpeechA3200, Stages, ::testing::ValuesIn(kStages),
    [](const ::testing::TestParamInfo<StageCase>& paramInfo) {
      return paramInfo.param.name;
    });

// ---------------------------------------------------------------------------------------------------------------
// The FFTs of every size against a direct DFT in double, and the inverse real FFT.

class ComplexFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(ComplexFftSizes, ForwardAndBackwardMatchDirectDft) {
  const int n = GetParam();
  std::vector<float> re(n), im(n);
  for (int i = 0; i < n; i++) {
    re[i] = static_cast<float>(std::sin(0.7 * i) + 0.25 * (i % 3));
    im[i] = static_cast<float>(std::cos(1.3 * i) - 0.5 * (i % 2));
  }
  for (bool forward : {true, false}) {
    // The transform runs in place, so each direction gets fresh copies and re and im stay intact
    // for the direct sum.
    std::vector<float> xr = re, xi = im;
    kaldi::SplitRadixComplexFft<float> fft(n);
    fft.Compute(xr.data(), xi.data(), forward);
    // Forward uses the negative exponent and backward the positive one. The sum is not divided by
    // n, so the backward transform is expected unscaled.
    const double sign = forward ? -1.0 : 1.0;
    for (int k = 0; k < n; k++) {
      std::complex<double> sum = 0;
      for (int t = 0; t < n; t++)
        sum += std::complex<double>(re[t], im[t]) *
               std::polar(1.0, sign * 2 * M_PI * k * t / n);
      // The tolerance grows with the number of terms, from 2e-4 at n = 2 to 0.0256 at n = 256.
      ASSERT_NEAR(xr[k], sum.real(), 1e-4 * n)
          << "n " << n << " k " << k << " forward " << forward;
      ASSERT_NEAR(xi[k], sum.imag(), 1e-4 * n)
          << "n " << n << " k " << k << " forward " << forward;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, ComplexFftSizes,
                         ::testing::Values(2, 4, 8, 16, 32, 256));

TEST(RealFft, InverseRestoresSignalTimesN) {
  const int n = 512;
  std::vector<float> x(n);
  for (int i = 0; i < n; i++)
    x[i] = static_cast<float>(std::sin(0.05 * i) * 1000 + (i % 7));
  std::vector<float> y = x;
  kaldi::SplitRadixRealFft<float> fft(n);
  fft.Compute(y.data(), true);
  fft.Compute(y.data(), false);
  // Neither direction scales, so the round trip multiplies the signal by 512 and the division
  // restores it.
  for (int i = 0; i < n; i++) ASSERT_NEAR(y[i] / n, x[i], 1e-3) << i;
}

TEST(RealFft, InvalidSizesThrow) {
  // The real FFT runs on a complex FFT of half the size. A size of 2 leaves 1, which is too small,
  // and 400 leaves 200, which is no power of two.
  EXPECT_THROW(kaldi::SplitRadixRealFft<float>(2), kaldi::KaldiFatalError);
  EXPECT_THROW(kaldi::SplitRadixRealFft<float>(400), kaldi::KaldiFatalError);
  EXPECT_THROW(kaldi::SplitRadixComplexFft<float>(0), kaldi::KaldiFatalError);
}

}  // namespace
