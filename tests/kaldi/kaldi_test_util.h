// Shared helpers of the Kaldi subset tests: reference files and the embedding pipeline's MFCC options.
#ifndef QIV_TESTS_KALDI_KALDI_TEST_UTIL_H_
#define QIV_TESTS_KALDI_KALDI_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "feat/feature-mfcc.h"
#include "matrix/kaldi-matrix.h"
#include "mfcc_options.h"

namespace qiv_kaldi_test {

// Joins the compile-time QIV_TEST_DATA_DIR, "/kaldi/" and relative, so relative carries no leading
// slash. Nothing is checked here.
inline std::string KaldiData(const std::string& relative) {
  return std::string(QIV_TEST_DATA_DIR) + "/kaldi/" + relative;
}

// Tries to open the file for reading, so one that exists but cannot be opened counts as absent.
inline bool FileExists(const std::string& path) {
  return std::ifstream(path, std::ios::binary).good();
}

// A file that cannot be opened gives the same empty vector as a file of zero bytes, so callers
// check the size of what they get.
inline std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<char>(std::istreambuf_iterator<char>(in),
                           std::istreambuf_iterator<char>());
}

// Copies the raw bytes into T in the byte order of the host. The division drops an incomplete last
// value: 7 bytes read as int16_t give 3 values.
template <typename T>
std::vector<T> ReadValues(const std::string& path) {
  const std::vector<char> bytes = ReadBytes(path);
  std::vector<T> values(bytes.size() / sizeof(T));
  // An empty vector may return a null data(), which memcpy must not receive even for zero bytes.
  if (!values.empty())
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// Samples keep their int16 scale (-32768 to 32767) and are not normalised to 1.
inline kaldi::Vector<float> ReadWave(const std::string& path) {
  const std::vector<int16_t> samples = ReadValues<int16_t>(path);
  kaldi::Vector<float> wave(static_cast<kaldi::MatrixIndexT>(samples.size()));
  for (size_t i = 0; i < samples.size(); i++)
    wave(static_cast<kaldi::MatrixIndexT>(i)) = samples[i];
  return wave;
}

// A row-major float32 file of cols columns as a matrix (empty when the file is missing or empty).
inline kaldi::Matrix<float> ReadMatrix(const std::string& path, int cols) {
  const std::vector<float> values = ReadValues<float>(path);
  // cols must not be zero. A file of 3200 bytes holds 800 floats, which at 40 columns makes 20
  // rows; values short of a full row are dropped.
  const int rows = static_cast<int>(values.size() / static_cast<size_t>(cols));
  // A Kaldi matrix has both dimensions zero or neither, so without rows the column count becomes 0
  // too.
  kaldi::Matrix<float> m(rows, rows == 0 ? 0 : cols);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      m(r, c) = values[static_cast<size_t>(r) * cols + c];
  return m;
}

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN equal itself, neither of which == on
// floats does.
inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// The embedding pipeline's own options (mfcc_options.h).
using Tavrin::Qiv::PipelineMfccOptions;

// The twelve reference inputs.
inline std::vector<std::string> ReferenceInputs() {
  // Each name is both a file stem under the data directory and a gtest parameter name, so it must
  // be unique and use only letters, digits and underscores.
  return {"chirp_64000",
          "noise_64000",
          "pn_chirp_64000",
          "pn_noise_64000",
          "pn_speech_a_3200",
          "pn_speech_a_64000",
          "pn_square_clipped_64000",
          "pn_zeros_64000",
          "speech_a_3200",
          "speech_a_64000",
          "square_clipped_64000",
          "zeros_64000"};
}

}  // namespace qiv_kaldi_test

#endif  // QIV_TESTS_KALDI_KALDI_TEST_UTIL_H_
