// MFCC features of the pipeline's options against features computed by Kaldi 5.4 with OpenBLAS.
//
// The mel-bin energies and the DCT go through OpenBLAS here as in Kaldi, whose summation order differs from
// a sequential sum in the last bits, so the features are compared with a tolerance of 1e-4 (the steps that do
// not depend on the BLAS are checked bit for bit in test_mfcc_stages.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "feat/feature-mfcc.h"
#include "feat/mel-computations.h"
#include "kaldi_test_util.h"

using namespace qiv_kaldi_test;

namespace {

class MfccReference : public ::testing::TestWithParam<std::string> {};

TEST_P(MfccReference, FeaturesWithin1e4OfOpenBlasReference) {
  const std::string name = GetParam();
  const kaldi::Vector<float> wave =
      ReadWave(KaldiData("inputs/" + name + ".s16"));
  // Stops on a missing input, which ReadWave returns as an empty vector, before it can look like
  // an error in the features.
  ASSERT_GT(wave.Dim(), 0) << "missing input " << name;
  const kaldi::Matrix<float> expected =
      ReadMatrix(KaldiData("openblas/" + name + ".pre.f32"), 40);
  ASSERT_GT(expected.NumRows(), 0);

  kaldi::Mfcc mfcc(PipelineMfccOptions());
  kaldi::Matrix<float> features;
  // The arguments after the wave are the sample rate, which must match the options, and the VTLN
  // warp factor, where 1.0 means no warping.
  mfcc.ComputeFeatures(wave, 16000, 1.0, &features);

  // One frame per 160 samples, rounded to the nearest count: 3200 samples give 3280 / 160 = 20
  // rows and 64000 give 400.
  ASSERT_EQ(features.NumRows(), (wave.Dim() + 80) / 160);
  ASSERT_EQ(features.NumRows(), expected.NumRows());
  ASSERT_EQ(features.NumCols(), 40);
  double max_diff = 0;
  int bad = 0;
  for (int r = 0; r < features.NumRows(); r++) {
    for (int c = 0; c < 40; c++) {
      const double diff =
          std::fabs(static_cast<double>(features(r, c)) - expected(r, c));
      // Written as a negated <= so that a NaN difference counts as bad; diff > 1e-4 would be false
      // for NaN and let it pass. The first five are printed and all are counted.
      if (!(diff <= 1e-4) && bad++ < 5)
        ADD_FAILURE() << name << " frame " << r << " coefficient " << c << ": "
                      << features(r, c) << " vs " << expected(r, c);
      // A NaN difference never raises max_diff, so the final message may show a small maximum
      // beside a nonzero count.
      if (diff > max_diff) max_diff = diff;
    }
  }
  EXPECT_EQ(bad, 0) << "max abs difference " << max_diff;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MfccReference, ::testing::ValuesIn(ReferenceInputs()),
    [](const ::testing::TestParamInfo<std::string>& paramInfo) {
      return paramInfo.param;
    });

// Frame counts with snip_edges false, including signals shorter than one frame (the edges are reflected as
// often as needed).
struct FrameCountCase {
  int samples;
  // Expected rows, (samples + 80) / 160 in integer division.
  int frames;
};

class MfccFrameCount : public ::testing::TestWithParam<FrameCountCase> {};

TEST_P(MfccFrameCount, RowsAreSamplesOver160RoundedAndValuesFinite) {
  const FrameCountCase c = GetParam();
  kaldi::Vector<float> wave(c.samples);
  // A repeatable signal between -1000 and 1000. At the longest case, 160000 samples, the product
  // stays near 1.27e9 and so fits in an int.
  for (int i = 0; i < c.samples; i++)
    wave(i) = static_cast<float>((i * 7919) % 2001 - 1000);
  kaldi::Mfcc mfcc(PipelineMfccOptions());
  // Starts with an unrelated shape, so the checks below also prove that ComputeFeatures resizes
  // its output, down to 0 by 0 when there are no frames.
  kaldi::Matrix<float> features(3, 3);
  mfcc.ComputeFeatures(wave, 16000, 1.0, &features);
  EXPECT_EQ(features.NumRows(), c.frames);
  EXPECT_EQ(features.NumCols(), c.frames == 0 ? 0 : 40);
  for (int r = 0; r < features.NumRows(); r++)
    for (int k = 0; k < features.NumCols(); k++)
      ASSERT_TRUE(std::isfinite(features(r, k))) << r << "," << k;
}

// The pairs 79/80 and 239/240 sit on the rounding steps: 159 / 160 = 0 but 160 / 160 = 1, and 319
// / 160 = 1 but 320 / 160 = 2. For 12345 samples, 12425 / 160 gives 77.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MfccFrameCount,
    ::testing::Values(FrameCountCase{0, 0}, FrameCountCase{1, 0},
                      FrameCountCase{79, 0}, FrameCountCase{80, 1},
                      FrameCountCase{239, 1}, FrameCountCase{240, 2},
                      FrameCountCase{3200, 20}, FrameCountCase{12345, 77},
                      FrameCountCase{16000, 100}, FrameCountCase{160000, 1000}),
    [](const ::testing::TestParamInfo<FrameCountCase>& paramInfo) {
      // Built from the sample count, which therefore has to differ between cases for the names to
      // stay unique.
      return "n" + std::to_string(paramInfo.param.samples);
    });

// Options and calls that Kaldi rejects, or that this subset does not implement, throw.
struct MfccErrorCase {
  const char* name;
  // Edits a fresh copy of the pipeline options. Cases that test the arguments of ComputeFeatures
  // leave it empty.
  std::function<void(kaldi::MfccOptions*)> change_options;
  float sample_freq;
  float vtln_warp;
};

class MfccErrors : public ::testing::TestWithParam<MfccErrorCase> {};

TEST_P(MfccErrors, Throw) {
  const MfccErrorCase& c = GetParam();
  kaldi::MfccOptions opts = PipelineMfccOptions();
  c.change_options(&opts);
  kaldi::Vector<float> wave(3200);
  for (int i = 0; i < wave.Dim(); i++) wave(i) = static_cast<float>(i % 100);
  // Construction and computation share one block because some settings can be rejected by the
  // constructor and others only once the rate and warp are passed in. The test does not say which
  // of the two has to throw.
  EXPECT_THROW(
      {
        kaldi::Mfcc mfcc(opts);
        kaldi::Matrix<float> features;
        mfcc.ComputeFeatures(wave, c.sample_freq, c.vtln_warp, &features);
      },
      kaldi::KaldiFatalError);
}

// Each case departs from the working setup in one respect, so the exception can be put down to
// that setting. The last two values are the sample rate and the warp factor given to
// ComputeFeatures.
const MfccErrorCase kErrorCases[] = {
    {"SampleRateMismatch", [](kaldi::MfccOptions*) {}, 8000, 1.0},
    {"VtlnWarp", [](kaldi::MfccOptions*) {}, 16000, 0.9f},
    {"DefaultDither", [](kaldi::MfccOptions* o) { o->frame_opts.dither = 1.0; },
     16000, 1.0},
    {"MoreCepstraThanBins", [](kaldi::MfccOptions* o) { o->num_ceps = 41; },
     16000, 1.0},
    {"TooFewBins",
     [](kaldi::MfccOptions* o) {
       o->mel_opts.num_bins = 2;
       // Lowered together with the bins; otherwise this would repeat the case of more cepstra than
       // bins and never test the bin count itself.
       o->num_ceps = 2;
     },
     16000, 1.0},
    {"HighFreqAboveNyquist",
     [](kaldi::MfccOptions* o) { o->mel_opts.high_freq = 9000; }, 16000, 1.0},
    {"LowFreqAboveHighFreq",
     [](kaldi::MfccOptions* o) { o->mel_opts.low_freq = 7900; }, 16000, 1.0},
    {"NoPowerOfTwoPadding",
     [](kaldi::MfccOptions* o) { o->frame_opts.round_to_power_of_two = false; },
     16000, 1.0},
    {"UnknownWindow",
     [](kaldi::MfccOptions* o) { o->frame_opts.window_type = "triangle"; },
     16000, 1.0},
    {"ZeroFrameShift",
     [](kaldi::MfccOptions* o) { o->frame_opts.frame_shift_ms = 0; }, 16000,
     1.0},
    {"TooManyBinsForFft",
     [](kaldi::MfccOptions* o) { o->mel_opts.num_bins = 300; }, 16000, 1.0},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, MfccErrors, ::testing::ValuesIn(kErrorCases),
    [](const ::testing::TestParamInfo<MfccErrorCase>& paramInfo) {
      return paramInfo.param.name;
    });

TEST(MfccErrorMessage, NamesTheProblemAndTheSource) {
  kaldi::MfccOptions opts = PipelineMfccOptions();
  // One more than the 40 mel bins of the pipeline.
  opts.num_ceps = 41;
  try {
    kaldi::Mfcc mfcc(opts);
    // Reached only if the constructor accepts the options.
    FAIL() << "no exception";
  } catch (const kaldi::KaldiFatalError& e) {
    const std::string what = e.what();
    // Looks for fragments only, so the rest of the message may change freely.
    EXPECT_NE(what.find("num-ceps cannot be larger than num-mel-bins"),
              std::string::npos)
        << what;
    // The colon after the file name shows that a position follows, without tying the test to a
    // particular one.
    EXPECT_NE(what.find("feature-mfcc.cpp:"), std::string::npos) << what;
  }
}

// The extractor keeps no state between utterances: computing another signal in between changes nothing.
TEST(MfccState, RepeatedUseGivesIdenticalFeatures) {
  const kaldi::Vector<float> a =
      ReadWave(KaldiData("inputs/speech_a_3200.s16"));
  const kaldi::Vector<float> b =
      ReadWave(KaldiData("inputs/pn_speech_a_3200.s16"));
  ASSERT_EQ(a.Dim(), 3200);
  kaldi::Mfcc mfcc(PipelineMfccOptions());
  kaldi::Matrix<float> first, other, again;
  // The order a, b, a matters: state left behind by b would alter the second result for a.
  mfcc.ComputeFeatures(a, 16000, 1.0, &first);
  mfcc.ComputeFeatures(b, 16000, 1.0, &other);
  mfcc.ComputeFeatures(a, 16000, 1.0, &again);
  // A newly built extractor, not a copy of mfcc. It shows that the very first result did not
  // depend on how often an extractor had been used.
  kaldi::Mfcc copy(PipelineMfccOptions());
  kaldi::Matrix<float> fresh;
  copy.ComputeFeatures(a, 16000, 1.0, &fresh);
  // The loops index again and fresh by the size of first, at a fixed width of 40.
  ASSERT_EQ(again.NumRows(), first.NumRows());
  for (int r = 0; r < first.NumRows(); r++)
    for (int c = 0; c < 40; c++) {
      ASSERT_EQ(Bits(again(r, c)), Bits(first(r, c)));
      ASSERT_EQ(Bits(fresh(r, c)), Bits(first(r, c)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Kaldi's other MFCC options, each checked against the pipeline's features of the same signal.

namespace {

// Builds a new extractor on each call, so two results for the same input can differ only through
// opts. The input is a file stem under inputs/, and the rate and warp are those of the pipeline
// tests.
kaldi::Matrix<float> Features(const kaldi::MfccOptions& opts,
                              const std::string& input) {
  const kaldi::Vector<float> wave =
      ReadWave(KaldiData("inputs/" + input + ".s16"));
  kaldi::Mfcc mfcc(opts);
  kaldi::Matrix<float> features;
  mfcc.ComputeFeatures(wave, 16000, 1.0, &features);
  return features;
}

// Column 0 moves to column 39 and the others shift left by one, so htk column 0 equals base column
// 1 and htk column 38 equals base column 39. The bits must match because values are moved, not
// recomputed.
TEST(MfccOptionsVariants, HtkCompatMovesEnergyLast) {
  const kaldi::Matrix<float> base =
      Features(PipelineMfccOptions(), "speech_a_3200");
  kaldi::MfccOptions opts = PipelineMfccOptions();
  opts.htk_compat = true;
  const kaldi::Matrix<float> htk = Features(opts, "speech_a_3200");
  ASSERT_EQ(htk.NumRows(), base.NumRows());
  for (int r = 0; r < base.NumRows(); r++) {
    for (int c = 0; c < 39; c++)
      ASSERT_EQ(Bits(htk(r, c)), Bits(base(r, c + 1))) << r << "," << c;
    ASSERT_EQ(Bits(htk(r, 39)), Bits(base(r, 0))) << r;
  }
}

TEST(MfccOptionsVariants, LifterScalesEachCoefficient) {
  kaldi::MfccOptions opts = PipelineMfccOptions();
  // A lifter of 0 switches liftering off and gives the unscaled coefficients.
  opts.cepstral_lifter = 0;
  // With energy off, column 0 holds a DCT coefficient like the rest instead of the log energy, so
  // all 40 columns are compared as cepstra.
  opts.use_energy = false;
  const kaldi::Matrix<float> plain = Features(opts, "speech_a_3200");
  opts.cepstral_lifter = 22;
  const kaldi::Matrix<float> liftered = Features(opts, "speech_a_3200");
  kaldi::Vector<float> lifter(40);
  // The factor is 1 + 11 * sin(pi * c / 22): 1 for column 0 and 12 for column 11.
  kaldi::ComputeLifterCoeffs(22, &lifter);
  // Exact equality works because liftering is a single float multiplication per coefficient,
  // repeated here with the same operands.
  for (int r = 0; r < plain.NumRows(); r++)
    for (int c = 0; c < 40; c++)
      ASSERT_EQ(Bits(liftered(r, c)), Bits(plain(r, c) * lifter(c)))
          << r << "," << c;
}

TEST(MfccOptionsVariants, EnergyOfWindowedFrameAndEnergyFloor) {
  // raw_energy false: C0 is the log energy of the frame as the FFT receives it.
  kaldi::MfccOptions opts = PipelineMfccOptions();
  opts.raw_energy = false;
  const kaldi::Matrix<float> features = Features(opts, "speech_a_3200");
  const std::vector<float> windowed =
      ReadValues<float>(KaldiData("stages/speech_a_3200.windowed.f32"));
  // Each of the 20 frames takes 512 values: a window of 400 samples padded with zeros to the next
  // power of two.
  ASSERT_EQ(windowed.size(), 20u * 512);
  for (int r = 0; r < 20; r++) {
    // Summed in double to keep the rounding of the reference far below the tolerance of 1e-5. The
    // floor of 2^-23 equals FLT_EPSILON and keeps the logarithm finite for a silent frame.
    double energy = 0;
    for (int i = 0; i < 512; i++)
      energy +=
          static_cast<double>(windowed[r * 512 + i]) * windowed[r * 512 + i];
    EXPECT_NEAR(features(r, 0), std::log(std::max(energy, 1.0 / (1 << 23))),
                1e-5)
        << r;
  }
  // An energy floor of 1 lifts the log energy of digital silence (log of FLT_EPSILON) to 0.
  opts = PipelineMfccOptions();
  const kaldi::Matrix<float> silence = Features(opts, "zeros_64000");
  EXPECT_EQ(Bits(silence(7, 0)), 0xC17F1402u);  // logf(2^-23)
  // The floor is given as an energy, not as a logarithm, so 1.0 becomes log(1) = 0 in the
  // features.
  opts.energy_floor = 1.0;
  const kaldi::Matrix<float> floored = Features(opts, "zeros_64000");
  EXPECT_EQ(floored(7, 0), 0.0f);
}

struct SnipCase {
  int samples;
  // Expected rows for a 400 sample window and a 160 sample shift: 1 + (samples - 400) / 160, or 0
  // below 400 samples.
  int frames;
};

class MfccSnipEdges : public ::testing::TestWithParam<SnipCase> {};

TEST_P(MfccSnipEdges, OnlyWholeFramesInsideTheSignal) {
  kaldi::MfccOptions opts = PipelineMfccOptions();
  // Frames now start at sample 0 and must end inside the signal, whereas the pipeline setting
  // centres them on their shift and reflects the edges.
  opts.frame_opts.snip_edges = true;
  kaldi::Vector<float> wave(GetParam().samples);
  for (int i = 0; i < wave.Dim(); i++) wave(i) = static_cast<float>(i % 50);
  kaldi::Mfcc mfcc(opts);
  kaldi::Matrix<float> features;
  mfcc.ComputeFeatures(wave, 16000, 1.0, &features);
  EXPECT_EQ(features.NumRows(), GetParam().frames);
  // Without frames there is no last index to ask for; frames - 1 would be -1.
  if (GetParam().frames > 0) {
    // With 3200 samples the last of 18 frames starts at 160 * 17 = 2720 and ends at 3120. One more
    // would end at 3280, past the signal.
    EXPECT_EQ(kaldi::FirstSampleOfFrame(GetParam().frames - 1, opts.frame_opts),
              160 * (GetParam().frames - 1));
  }
}

// 399/400 and 559/560 lie on either side of the points where the first and the second frame fit.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MfccSnipEdges,
    ::testing::Values(SnipCase{399, 0}, SnipCase{400, 1}, SnipCase{559, 1},
                      SnipCase{560, 2}, SnipCase{3200, 18}),
    [](const ::testing::TestParamInfo<SnipCase>& paramInfo) {
      return "n" + std::to_string(paramInfo.param.samples);
    });

}  // namespace
