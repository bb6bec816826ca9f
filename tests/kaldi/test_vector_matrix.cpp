// Vector<float>::Write against the bytes Kaldi 5.4 writes (the enrolled-model file is such a vector), and the
// vector and matrix behaviour the pipeline and the learner rely on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kaldi_test_util.h"
#include "matrix/kaldi-matrix.h"
#include "matrix/kaldi-vector.h"

using namespace qiv_kaldi_test;

namespace {

// Checks the serialised bytes of float vectors and matrices and the container behaviour around
// them. The parameterised suite loads values and expected bytes stored under a common base name,
// fills a vector and compares its binary output with the file. The other tests build small objects
// in place and check headers, text form, resizing, views, arithmetic and the errors thrown as
// KaldiFatalError. Several of them change one object step by step, so an expected value depends on
// the statements before it.
class VectorWrite : public ::testing::TestWithParam<std::string> {};

TEST_P(VectorWrite, BinaryBytesMatchKaldi) {
  const std::string base = KaldiData("vecwrite/" + GetParam());
  const std::vector<float> values = ReadValues<float>(base + ".f32");
  const std::vector<char> expected = ReadBytes(base + ".kaldi_write.bin");
  // The header takes 8 bytes: the token "FV " with its space, one byte for the size of the
  // integer, and a four-byte dimension. vec3 thus needs 20 bytes and vec0 only the header.
  ASSERT_EQ(expected.size(), 8 + 4 * values.size());
  kaldi::Vector<float> v(static_cast<kaldi::MatrixIndexT>(values.size()));
  for (size_t i = 0; i < values.size(); i++)
    v(static_cast<kaldi::MatrixIndexT>(i)) = values[i];
  std::ostringstream os;
  v.Write(os, true);
  EXPECT_TRUE(os.str() == std::string(expected.begin(), expected.end()))
      << GetParam();
}

// vec280 is the embedding's shape (192 values and 88 zeros): 1128 bytes, the size of the enrolled-model file.
INSTANTIATE_TEST_SUITE_P(
    Kaldi, VectorWrite, ::testing::Values("vec280", "vec3", "vec0"),
    [](const ::testing::TestParamInfo<std::string>& paramInfo) {
      return paramInfo.param;
    });

TEST(VectorWrite, EmbeddingSizedVectorIs1128Bytes) {
  kaldi::Vector<float> v(280);
  std::ostringstream os;
  v.Write(os, true);
  EXPECT_EQ(os.str().size(), 1128u);
  // The explicit length 8 is needed because the literal contains zero bytes. The dimension is
  // little-endian: 0x18 0x01 is 0x0118 = 280.
  EXPECT_EQ(os.str().substr(0, 8), std::string("FV \x04\x18\x01\x00\x00", 8));
}

TEST(VectorWrite, TextForm) {
  kaldi::Vector<float> v(3);
  v(0) = 1.0f;
  v(1) = -2.5f;
  v(2) = 3.25f;
  std::ostringstream os;
  v.Write(os, false);
  // The leading space and the newline after the bracket belong to the format.
  EXPECT_EQ(os.str(), " [ 1 -2.5 3.25 ]\n");
}

TEST(VectorWrite, FailedStreamThrows) {
  kaldi::Vector<float> v(3);
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_THROW(v.Write(bad, true), kaldi::KaldiFatalError);
  // A stream without a file fails only once something is written, so Write has to check the state
  // after writing as well.
  std::ofstream unopened;  // writing to a file that could not be opened
  EXPECT_THROW(v.Write(unopened, true), kaldi::KaldiFatalError);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(Vector, ResizeKinds) {
  kaldi::Vector<float> v(4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(v(i), 0.0f);
  for (int i = 0; i < 4; i++) v(i) = static_cast<float>(i + 1);
  // Growing with kCopyData keeps the old values and sets the new tail to zero.
  v.Resize(6, kaldi::kCopyData);
  const float grown[6] = {1, 2, 3, 4, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(v(i), grown[i]) << i;
  v.Resize(2, kaldi::kCopyData);
  EXPECT_EQ(v.Dim(), 2);
  EXPECT_EQ(v(1), 2.0f);
  // The size stays 2, yet the contents are cleared: v(0) was 1 before this call.
  v.Resize(2);  // kSetZero
  EXPECT_EQ(v(0), 0.0f);
  v.Resize(0);
  EXPECT_EQ(v.Dim(), 0);
  EXPECT_EQ(v.Data(), nullptr);
}

TEST(Vector, CopyAssignMoveAndArithmetic) {
  kaldi::Vector<float> a(3);
  a(0) = 1;
  a(1) = 2;
  a(2) = 3;
  kaldi::Vector<float> b(a);
  // Adds to b in place; a must keep its 3, which shows that the copy has its own memory.
  b.AddVec(2.0f, a);  // 3 6 9
  EXPECT_EQ(b(2), 9.0f);
  EXPECT_EQ(a(2), 3.0f);
  b.Scale(0.5f);
  EXPECT_EQ(b(1), 3.0f);
  // b is now 1.5, 3, 4.5, so both sides are 21, exact in float.
  EXPECT_EQ(kaldi::VecVec(a, b), 1 * 1.5f + 2 * 3.0f + 3 * 4.5f);
  EXPECT_EQ(a.Sum(), 6.0f);
  kaldi::Vector<float> c;
  c = b;
  EXPECT_EQ(c.Dim(), 3);
  kaldi::Vector<float> d(std::move(c));
  EXPECT_EQ(d(0), 1.5f);
  // A moved-from vector is left empty, not merely unspecified.
  EXPECT_EQ(c.Dim(), 0);
  // Raises 1 and 2 to 2.5 and leaves 3 alone.
  a.ApplyFloor(2.5f);
  EXPECT_EQ(a(0), 2.5f);
  EXPECT_EQ(a(2), 3.0f);
  kaldi::Vector<float> other(4);
  // The operands have 3 and 4 elements; neither call resizes its target.
  EXPECT_THROW(a.AddVec(1.0f, other), kaldi::KaldiFatalError);
  EXPECT_THROW(a.CopyFromVec(other), kaldi::KaldiFatalError);
  a(1) = -1.0f;
  EXPECT_THROW(a.ApplyLog(), kaldi::KaldiFatalError);
}

// A range is valid when origin and length are not negative and their sum is at most the dimension,
// 10 in this suite.
struct RangeCase {
  int origin, length;
  bool valid;
};

class VectorRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(VectorRange, BoundsAreChecked) {
  const RangeCase c = GetParam();
  kaldi::Vector<float> v(10);
  if (c.valid) {
    EXPECT_EQ(v.Range(c.origin, c.length).Dim(), c.length);
  } else {
    EXPECT_THROW(v.Range(c.origin, c.length), kaldi::KaldiFatalError);
  }
}

// An empty range may start at the end (10, 0) but not beyond it (11, 0). In the last case origin +
// length exceeds the int range, so a check that simply adds the two could let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorRange,
    ::testing::Values(RangeCase{0, 10, true}, RangeCase{10, 0, true},
                      RangeCase{3, 7, true}, RangeCase{3, 8, false},
                      RangeCase{11, 0, false}, RangeCase{-1, 1, false},
                      RangeCase{-1, 2, false}, RangeCase{2, -1, false},
                      RangeCase{0x7fffffff, 2, false}),
    [](const ::testing::TestParamInfo<RangeCase>& paramInfo) {
      auto num = [](int v) {
        // A minus sign is not allowed in a gtest name, so -1 becomes "m1", as in
        // "originm1_length2".
        return v < 0 ? "m" + std::to_string(-v) : std::to_string(v);
      };
      return "origin" + num(paramInfo.param.origin) + "_length" +
             num(paramInfo.param.length);
    });

TEST(Matrix, StrideResizeAndViews) {
  kaldi::Matrix<float> m(5, 3);
  EXPECT_EQ(m.Stride(), 4);  // rows padded to 16 bytes
  kaldi::Matrix<float> packed(5, 3, kaldi::kSetZero,
                              kaldi::kStrideEqualNumCols);
  EXPECT_EQ(packed.Stride(), 3);
  kaldi::Matrix<float> features(400, 40);
  // 40 floats are 160 bytes, already a multiple of 16, so no padding is added.
  EXPECT_EQ(features.Stride(), 40);
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 3; c++) m(r, c) = static_cast<float>(10 * r + c);
  EXPECT_EQ(m.Row(2)(1), 21.0f);
  // The arguments are row offset, rows, column offset, columns, so element (1, 1) of the view is
  // m(2, 2) = 22.
  EXPECT_EQ(m.Range(1, 2, 1, 2)(1, 1), 22.0f);
  // Drops the third column and adds a zero row; the kept elements must stay at their row and
  // column.
  m.Resize(6, 2, kaldi::kCopyData);
  EXPECT_EQ(m(4, 1), 41.0f);
  EXPECT_EQ(m(5, 0), 0.0f);
  EXPECT_EQ(m.Min(), 0.0f);
  EXPECT_EQ(m.Max(), 41.0f);
  kaldi::Matrix<float> t(m, kaldi::kTrans);
  EXPECT_EQ(t.NumRows(), 2);
  EXPECT_EQ(t(1, 4), 41.0f);
  // One zero dimension beside a non-zero one is rejected.
  EXPECT_THROW(kaldi::Matrix<float>(3, 0), kaldi::KaldiFatalError);
  EXPECT_THROW(kaldi::Matrix<float>(-1, -1), kaldi::KaldiFatalError);
  EXPECT_THROW(m.Range(5, 2, 0, 1), kaldi::KaldiFatalError);
  EXPECT_THROW(m.Row(6), kaldi::KaldiFatalError);
  kaldi::Matrix<float> wrong(2, 2);
  EXPECT_THROW(wrong.CopyFromMat(m), kaldi::KaldiFatalError);
}

TEST(Matrix, BinaryWrite) {
  kaldi::Matrix<float> m(1, 2);
  m(0, 0) = 1.0f;
  m(0, 1) = -2.0f;
  std::ostringstream os;
  m.Write(os, true);
  // The header is "FM " followed by rows and columns, each with its size byte: 3 + 5 + 5 = 13
  // bytes. The two values follow as little-endian floats, without the padding a row has in memory.
  const std::string expected =
      std::string("FM \x04\x01\x00\x00\x00\x04\x02\x00\x00\x00", 13) +
      std::string("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8);
  EXPECT_TRUE(os.str() == expected);
}

}  // namespace
