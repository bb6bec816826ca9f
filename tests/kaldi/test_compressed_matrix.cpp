// CompressedMatrix against Kaldi 5.4: the stored bytes (CompressedMatrix::Write) and the decoded matrices of
// the reference features and of designed matrices, bit for bit, including a second round trip (compression is
// not idempotent). No BLAS is involved, so this holds on every build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kaldi_test_util.h"
#include "matrix/compressed-matrix.h"

using namespace qiv_kaldi_test;

namespace {

// The second argument selects Kaldi's binary format, so the string may hold zero bytes and has to
// be compared by its full length.
std::string Written(const kaldi::CompressedMatrix& cm) {
  std::ostringstream os;
  cm.Write(os, true);
  return os.str();
}

// The iterator constructor keeps embedded zero bytes; building from a char pointer would stop at
// the first one.
std::string AsString(const std::vector<char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The ASSERTs on the dimensions leave this function before a mismatch could lead to indexing
// outside expected. They do not stop the calling test, which continues with its next statement.
void ExpectBitEqual(const kaldi::Matrix<float>& actual,
                    const kaldi::Matrix<float>& expected,
                    const std::string& what) {
  ASSERT_EQ(actual.NumRows(), expected.NumRows()) << what;
  ASSERT_EQ(actual.NumCols(), expected.NumCols()) << what;
  int bad = 0;
  // bad++ is reached only when the bits differ, so it counts all mismatches while only the first
  // five are printed.
  for (int r = 0; r < actual.NumRows(); r++)
    for (int c = 0; c < actual.NumCols(); c++)
      if (Bits(actual(r, c)) != Bits(expected(r, c)) && bad++ < 5)
        ADD_FAILURE() << what << " (" << r << "," << c << "): " << actual(r, c)
                      << " vs " << expected(r, c);
  EXPECT_EQ(bad, 0) << what << ": elements differing";
}

// Compresses input with method, checks the bytes against cm_file and the decoded matrix against post; returns
// the decoded matrix.
kaldi::Matrix<float> CheckRoundTrip(const kaldi::Matrix<float>& input,
                                    kaldi::CompressionMethod method,
                                    const std::string& cm_file,
                                    const kaldi::Matrix<float>& post,
                                    const std::string& what) {
  kaldi::CompressedMatrix cm(input, method);
  EXPECT_EQ(cm.NumRows(), input.NumRows());
  EXPECT_EQ(cm.NumCols(), input.NumCols());
  const std::vector<char> expected_bytes = ReadBytes(cm_file);
  // Reports an absent reference by its path, which a mere difference in bytes would not make
  // clear.
  EXPECT_FALSE(expected_bytes.empty()) << cm_file;
  // Comparing inside EXPECT_TRUE keeps the binary contents of both strings out of the failure
  // message.
  EXPECT_TRUE(Written(cm) == AsString(expected_bytes))
      << what << ": stored bytes differ from " << cm_file;
  // The pipeline's use: decode into the same matrix.
  kaldi::Matrix<float> decoded(input);
  cm.CopyToMat(&decoded);
  ExpectBitEqual(decoded, post, what);
  return decoded;
}

// ---------------------------------------------------------------------------------------------------------------
// The reference features (pipeline shapes: 20 or 400 rows of 40).

class CompressFeatures : public ::testing::TestWithParam<std::string> {};

// Runs the round trip twice, feeding the decoded result of the first pass into the second.
TEST_P(CompressFeatures, BytesAndDecodedMatrixBitExact) {
  const std::string base = KaldiData("openblas/" + GetParam());
  const kaldi::Matrix<float> pre = ReadMatrix(base + ".pre.f32", 40);
  const kaldi::Matrix<float> post = ReadMatrix(base + ".post.f32", 40);
  // Automatic compression uses the one-byte format with column headers only above 8 rows, so this
  // confirms that the features exercise that format. It also catches a missing file, which reads
  // as 0 rows.
  ASSERT_GT(pre.NumRows(), 8);
  const kaldi::Matrix<float> once =
      CheckRoundTrip(pre, kaldi::kAutomaticMethod, base + ".cm", post, "first");

  // Second round trip: where Kaldi's differs from the first, the reference has .post2/.cm2.
  const bool changes = FileExists(base + ".post2.f32");
  // Without a .post2 file the second pass has to reproduce the first pass exactly, so the first
  // pass's matrix and bytes serve as the reference again.
  const kaldi::Matrix<float> post2 =
      changes ? ReadMatrix(base + ".post2.f32", 40) : post;
  CheckRoundTrip(once, kaldi::kAutomaticMethod,
                 changes ? base + ".cm2" : base + ".cm", post2, "second");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CompressFeatures, ::testing::ValuesIn(ReferenceInputs()),
    [](const ::testing::TestParamInfo<std::string>& paramInfo) {
      return paramInfo.param;
    });

// ---------------------------------------------------------------------------------------------------------------
// Designed matrices: the two-byte format, the smallest percentile case, constant columns, ties and the
// fewer-than-5-rows path.

struct DesignedCase {
  // The stem of the files under compress/, and also the gtest parameter name.
  const char* name;
  // The .f32 files hold bare values without a header, so the width must come from here; the row
  // count follows from the file size.
  int cols;
  kaldi::CompressionMethod method;
};

class CompressDesigned : public ::testing::TestWithParam<DesignedCase> {};

// The first pass checks bytes and values. The second, run only where a .post2 file exists, checks
// the decoded values alone.
TEST_P(CompressDesigned, BytesAndDecodedMatrixBitExact) {
  const DesignedCase& c = GetParam();
  const std::string base = KaldiData(std::string("compress/") + c.name);
  const kaldi::Matrix<float> input = ReadMatrix(base + ".f32", c.cols);
  const kaldi::Matrix<float> post = ReadMatrix(base + ".post.f32", c.cols);
  ASSERT_GT(input.NumRows(), 0);
  const kaldi::Matrix<float> once =
      CheckRoundTrip(input, c.method, base + ".cm", post, "first");
  if (FileExists(base + ".post2.f32")) {
    // The second pass starts from the decoded matrix and keeps the method of the case, so a forced
    // format stays forced.
    kaldi::CompressedMatrix again(once, c.method);
    kaldi::Matrix<float> twice(again);
    ExpectBitEqual(twice, ReadMatrix(base + ".post2.f32", c.cols), "second");
  }
}

// The 8 and 9 row cases stand on either side of the automatic switch from the two-byte to the
// one-byte format. The 4 row case names kSpeechFeature because the automatic choice would give so
// short a matrix the two-byte format.
const DesignedCase kDesigned[] = {
    {"rows8_speech_a", 40, kaldi::kAutomaticMethod},
    {"rows1_speech_a", 40, kaldi::kAutomaticMethod},
    {"rows9_speech_a", 40, kaldi::kAutomaticMethod},
    {"const_20x4", 4, kaldi::kAutomaticMethod},
    {"ties_20x3", 3, kaldi::kAutomaticMethod},
    {"rows4_speech_a_method2", 40, kaldi::kSpeechFeature},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressDesigned, ::testing::ValuesIn(kDesigned),
    [](const ::testing::TestParamInfo<DesignedCase>& paramInfo) {
      return paramInfo.param.name;
    });

// All values being equal makes the range zero, which would be a zero divisor if used directly as
// the scale. The result has to be exactly 3.5, with no rounding error allowed.
TEST(CompressedMatrix, ConstantMatrixDecodesExactly) {
  kaldi::Matrix<float> m(20, 4);
  m.Set(3.5f);
  const kaldi::CompressedMatrix cm(m);
  const kaldi::Matrix<float> decoded(cm);
  for (int r = 0; r < 20; r++)
    for (int c = 0; c < 4; c++) ASSERT_EQ(decoded(r, c), 3.5f);
}

// ---------------------------------------------------------------------------------------------------------------
// Layout variants and errors.

TEST(CompressedMatrix, TransposedCopyIsTransposeOfPlainCopy) {
  const kaldi::Matrix<float> pre =
      ReadMatrix(KaldiData("openblas/speech_a_3200.pre.f32"), 40);
  // The matrices and loops below are fixed at 20 by 40, so another size has to stop the test here.
  ASSERT_EQ(pre.NumRows(), 20);
  kaldi::CompressedMatrix cm(pre);
  // CopyToMat does not resize its target, so the transposed one is created as 40 by 20.
  kaldi::Matrix<float> plain(20, 40), transposed(40, 20);
  cm.CopyToMat(&plain);
  cm.CopyToMat(&transposed, kaldi::kTrans);
  for (int r = 0; r < 20; r++)
    for (int c = 0; c < 40; c++)
      ASSERT_EQ(Bits(transposed(c, r)), Bits(plain(r, c)));
}

TEST(CompressedMatrix, SubMatrixViewCompressesLikeACopy) {
  // A view with a row stride larger than its width (rows 100-103 of a 400 x 40 matrix, columns 8-39).
  const kaldi::Matrix<float> pre =
      ReadMatrix(KaldiData("openblas/speech_a_64000.pre.f32"), 40);
  ASSERT_EQ(pre.NumRows(), 400);
  // Range takes an offset and a count for rows, then for columns: 12 rows from 100 and 32 columns
  // from 8. The view points into pre, whose rows are at least 40 floats apart, so code that
  // assumed a stride of 32 would read the wrong elements.
  const kaldi::SubMatrix<float> view = pre.Range(100, 12, 8, 32);
  // The copy has storage of its own, laid out for 32 columns, and serves as the reference for the
  // view.
  const kaldi::Matrix<float> copy(view);
  EXPECT_TRUE(Written(kaldi::CompressedMatrix(view)) ==
              Written(kaldi::CompressedMatrix(copy)));
}

TEST(CompressedMatrix, EmptyMatrix) {
  kaldi::Matrix<float> empty;
  kaldi::CompressedMatrix cm(empty);
  EXPECT_EQ(cm.NumRows(), 0);
  EXPECT_EQ(cm.NumCols(), 0);
  EXPECT_EQ(cm.Data(), nullptr);
  // An empty matrix is written as the token "CM " and a 16 byte header of zeros. The count
  // constructor is needed because a literal would end at its first zero byte.
  EXPECT_EQ(Written(cm), std::string("CM ") + std::string(16, '\0'));
  kaldi::Matrix<float> out;
  EXPECT_NO_THROW(cm.CopyToMat(&out));
  // A target that is not empty is refused rather than resized to 0 by 0.
  kaldi::Matrix<float> wrong(2, 2);
  EXPECT_THROW(cm.CopyToMat(&wrong), kaldi::KaldiFatalError);
}

struct BadValueCase {
  const char* name;
  // Position of the bad value in the 12 by 5 matrix of the test.
  int row, col;
  float value;
};

class CompressBadValues : public ::testing::TestWithParam<BadValueCase> {};

// Every NaN or infinity is refused, wherever it stands (also where it is neither the first element nor an
// extreme, which a min/max check alone would miss).
TEST_P(CompressBadValues, Throw) {
  const BadValueCase& c = GetParam();
  kaldi::Matrix<float> m(12, 5);
  // Fills the matrix with distinct finite values from -3.0 at (0,0) to 11.75 at (11,4), so the
  // value planted afterwards is the only reason to throw.
  for (int r = 0; r < 12; r++)
    for (int k = 0; k < 5; k++)
      m(r, k) = static_cast<float>(r * 5 + k) * 0.25f - 3.0f;
  m(c.row, c.col) = c.value;
  EXPECT_THROW(kaldi::CompressedMatrix cm(m), kaldi::KaldiFatalError);
  // The first four rows, copied after the bad value was planted, go through the two-byte format,
  // while the 12 rows above use the one-byte format.
  kaldi::Matrix<float> small(m.Range(0, 4, 0, 5));
  // A bad value in a later row is not part of the small matrix: PlusInfinity in row 7 skips this
  // check, the other three cases run it.
  if (c.row < 4) {
    EXPECT_THROW(kaldi::CompressedMatrix cm(small), kaldi::KaldiFatalError);
  }
}

const BadValueCase kBadValues[] = {
    {"NanFirst", 0, 0, std::numeric_limits<float>::quiet_NaN()},
    {"NanInside", 2, 3, std::numeric_limits<float>::quiet_NaN()},
    {"PlusInfinity", 7, 1, std::numeric_limits<float>::infinity()},
    {"MinusInfinity", 3, 4, -std::numeric_limits<float>::infinity()},
};

INSTANTIATE_TEST_SUITE_P(
    Values, CompressBadValues, ::testing::ValuesIn(kBadValues),
    [](const ::testing::TestParamInfo<BadValueCase>& paramInfo) {
      return paramInfo.param.name;
    });

// Both extremes are finite, but their difference of 6e38 exceeds the largest float, about 3.4e38,
// and becomes infinite. Checking the elements one by one would not find this.
TEST(CompressedMatrix, RangeOverflowingFloatThrows) {
  kaldi::Matrix<float> m(10, 2);
  m(0, 0) = -3e38f;
  m(9, 1) = 3e38f;
  EXPECT_THROW(kaldi::CompressedMatrix cm(m), kaldi::KaldiFatalError);
}

// The values are ordinary and finite, so only the requested method can cause the exception.
TEST(CompressedMatrix, UnsupportedMethodThrows) {
  kaldi::Matrix<float> m(10, 2);
  m(1, 1) = 1.0f;
  EXPECT_THROW(kaldi::CompressedMatrix cm(m, kaldi::kOneByteAuto),
               kaldi::KaldiFatalError);
  EXPECT_THROW(kaldi::CompressedMatrix cm(m, kaldi::kTwoByteSignedInteger),
               kaldi::KaldiFatalError);
}

// One row too many, one column too many and swapped dimensions are each refused. The same 3 by 10
// target is then accepted once the transpose is requested.
TEST(CompressedMatrix, CopyToMatWithOtherDimensionsThrows) {
  kaldi::Matrix<float> m(10, 3);
  m(2, 1) = 1.0f;
  kaldi::CompressedMatrix cm(m);
  kaldi::Matrix<float> rows(11, 3), cols(10, 4), transposed(3, 10);
  EXPECT_THROW(cm.CopyToMat(&rows), kaldi::KaldiFatalError);
  EXPECT_THROW(cm.CopyToMat(&cols), kaldi::KaldiFatalError);
  EXPECT_THROW(cm.CopyToMat(&transposed), kaldi::KaldiFatalError);
  EXPECT_NO_THROW(cm.CopyToMat(&transposed, kaldi::kTrans));
}

}  // namespace
