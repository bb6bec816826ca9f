// Kaldi's lossy matrix compression (speech-feature and two-byte formats) and its decompression.
//
// The roundings are Kaldi's: quotients and products in float, the +0.499 / +0.5 of the rounding and the
// final scaling of the one-byte decoding in double. Conversions to integers go through SafeTrunc, which gives
// what the x86 conversion gives for every input (NaN and out-of-range values included) without undefined
// behaviour.
#include "matrix/compressed-matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace kaldi {

namespace {

// Packs a matrix into one byte buffer, a global header followed by quantised codes, and unpacks it
// again. CopyFromMat has ComputeGlobalHeader validate the input and find its range, sizes the
// buffer with DataSize, then writes either per-column breakpoints with one byte per element or a
// 16-bit code per element. CopyToMat reads the header back and inverts the chosen format. Encoder
// and decoder must agree on layout, element order and breakpoints, so a change on one side needs
// its match on the other.
enum DataFormat { kOneByteWithColHeaders = 1, kTwoByte = 2 };

// Copied byte for byte into the buffer, and from there to binary streams, so field order and sizes
// are part of the stored format. format has to stay first, because Write skips exactly those four
// bytes.
struct GlobalHeader {
  int32 format;
  float min_value;
  float range;
  int32 num_rows;
  int32 num_cols;
};
static_assert(sizeof(GlobalHeader) == 20, "the stored header is 20 bytes");

// Holds codes on the global 16-bit scale, not values. ComputeColHeader makes the four strictly
// increasing, though two neighbouring codes can still decode to the same float when the range is
// tiny compared with the minimum.
struct PerColHeader {
  uint16 percentile_0;
  uint16 percentile_25;
  uint16 percentile_75;
  uint16 percentile_100;
};
static_assert(sizeof(PerColHeader) == 8, "the stored column header is 8 bytes");

// trunc(d) clamped to [lo, hi]; NaN gives lo.
inline int32 SafeTrunc(double d, int32 lo, int32 hi) {
  // The test is negated so that NaN, for which every ordered comparison is false, returns lo here.
  // Both bounds are checked before the cast, which is undefined for values outside int32.
  if (!(d > static_cast<double>(lo) - 1.0)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  const int32 t = static_cast<int32>(d);
  // Matters for a positive lo: with lo = 5, d = 4.5 passes the first test but truncates to 4.
  return t < lo ? lo : t;
}

inline uint16 FloatToUint16(const GlobalHeader& global_header, float value) {
  float f = (value - global_header.min_value) / global_header.range;
  if (f > 1.0) f = 1.0;
  if (f < 0.0) f = 0.0;
  // The global maximum gives f = 1 and code 65535. With minimum 0 and range 2, the value 1 gives
  // 32767.5, and adding 0.499 before truncation yields 32767, so an exact half goes down.
  const float scaled = f * 65535;
  return static_cast<uint16>(
      SafeTrunc(static_cast<double>(scaled) + 0.499, 0, 65535));
}

// Inverse of FloatToUint16 up to about half a step of range / 65535; code 0 gives back min_value
// itself.
inline float Uint16ToFloat(const GlobalHeader& global_header, uint16 value) {
  // 1.52590218966964e-05 is 1/65535.
  return global_header.min_value +
         global_header.range * 1.52590218966964e-05F * value;
}

// Piecewise linear quantiser that spends half of the codes on the middle half of a column. With
// breakpoints 0, 1, 3 and 7, the value 2 lies halfway through the second segment and becomes 64 +
// 64 = 128, while 7 becomes 192 + 63 = 255.
inline uint8 FloatToChar(float p0, float p25, float p75, float p100,
                         float value) {
  int32 ans;
  if (value < p25) {  // [p0, p25) -> 0 .. 64
    const float f = (value - p0) / (p25 - p0);
    const float scaled = f * 64;
    // A value just below p25 may round up to 64, the code that p25 itself gets; CharToFloat
    // decodes it to p25, so the segments meet without a gap.
    ans = SafeTrunc(static_cast<double>(scaled) + 0.5, 0, 64);
  } else if (value < p75) {  // [p25, p75) -> 64 .. 192
    const float f = (value - p25) / (p75 - p25);
    const float scaled = f * 128;
    ans = 64 + SafeTrunc(static_cast<double>(scaled) + 0.5, 0, 128);
  } else {  // [p75, p100] -> 192 .. 255: 63 steps, not 64
    const float f = (value - p75) / (p100 - p75);
    const float scaled = f * 63;
    // The breakpoints are themselves rounded, so a column's largest value can lie slightly above
    // p100. The upper bound of 63 keeps the sum at 255 instead of letting it wrap in uint8. If p75
    // equals p100, the quotient is NaN or infinite and SafeTrunc still returns a code in range.
    ans = 192 + SafeTrunc(static_cast<double>(scaled) + 0.5, 0, 63);
  }
  return static_cast<uint8>(ans);
}

// The segment is recovered from the code alone. The shared codes 64 and 192 are handled by the
// lower segment and decode to p25 and p75. With breakpoints 0, 1, 3 and 7, code 128 gives 1 + 2 *
// 64 / 128 = 2.
inline float CharToFloat(float p0, float p25, float p75, float p100,
                         uint8 value) {
  if (value <= 64) {
    return p0 + (p25 - p0) * value * (1 / 64.0);
  } else if (value <= 192) {
    return p25 + (p75 - p25) * (value - 64) * (1 / 128.0);
  } else {
    return p75 + (p100 - p75) * (value - 192) * (1 / 63.0);
  }
}

size_t DataSize(const GlobalHeader& header) {
  const size_t rows = static_cast<size_t>(header.num_rows),
               cols = static_cast<size_t>(header.num_cols);
  const size_t limit = static_cast<size_t>(std::numeric_limits<int32>::max());
  // Limits 2 * rows * cols to the int32 maximum for both formats, dividing so that the check
  // itself cannot overflow. For 1000 rows, at most 1073741 columns are accepted.
  if (rows != 0 && cols > limit / rows / 2) throw std::bad_alloc();
  // For 100 rows and 13 columns this is 20 + 104 + 1300 = 1424 bytes, against 20 + 2600 = 2620 in
  // the two-byte format.
  if (header.format == kOneByteWithColHeaders)
    return sizeof(GlobalHeader) + cols * sizeof(PerColHeader) + rows * cols;
  return sizeof(GlobalHeader) + 2 * rows * cols;
}

// Needs a non-empty matrix, since Min does. The range is computed only after the element check has
// passed.
template <typename Real>
void ComputeGlobalHeader(const MatrixBase<Real>& mat, CompressionMethod method,
                         GlobalHeader* header) {
  if (method == kAutomaticMethod)
    method = (mat.NumRows() > 8 ? kSpeechFeature : kTwoByteAuto);
  switch (method) {
    case kSpeechFeature:
      header->format = kOneByteWithColHeaders;
      break;
    case kTwoByteAuto:
      header->format = kTwoByte;
      break;
    default:
      KALDI_ERR << "Unsupported compression method: "
                << static_cast<int>(method);
  }
  header->num_rows = mat.NumRows();
  header->num_cols = mat.NumCols();
  // Every element must be finite: a NaN anywhere (not only as the smallest or largest element) would
  // otherwise be encoded as an arbitrary code.
  for (MatrixIndexT r = 0; r < mat.NumRows(); r++) {
    const Real* row = mat.RowData(r);
    for (MatrixIndexT c = 0; c < mat.NumCols(); c++)
      if (!std::isfinite(row[c]))
        KALDI_ERR << "Cannot compress a matrix with NaN's or Inf's";
  }
  // Narrowing to float can make distinct doubles equal, in which case the matrix is treated as
  // constant below.
  const float min_value = mat.Min();
  // For a matrix filled with 3, the maximum is raised to 3 + (1 + 3) = 7, so the range is 4 and
  // every element gets code 0, which decodes to 3. The increase scales with the magnitude because
  // adding just 1 to a large float could be lost in rounding.
  float max_value = mat.Max();
  // A constant matrix gets a non-zero range.
  if (max_value == min_value)
    max_value = min_value + (1.0 + std::fabs(min_value));
  header->min_value = min_value;
  header->range = max_value - min_value;
  KALDI_ASSERT(header->range > 0.0);
  // A range that overflows float would decode to NaN.
  if (!std::isfinite(header->range))
    KALDI_ERR << "Cannot compress a matrix whose range overflows float";
}

// data points at the column's first element and stride is the distance between rows. The column is
// copied because the selection reorders its elements.
template <typename Real>
void ComputeColHeader(const GlobalHeader& global_header, const Real* data,
                      MatrixIndexT stride, int32 num_rows,
                      PerColHeader* header) {
  KALDI_ASSERT(num_rows > 0);
  std::vector<Real> sdata(static_cast<size_t>(num_rows));
  for (size_t i = 0, size = sdata.size(); i < size; i++)
    sdata[i] = data[i * static_cast<size_t>(stride)];

  if (num_rows >= 5) {
    // The elements at positions 0, q, 3q and num_rows-1 in sorted order (q = num_rows / 4). The selections
    // below put them in place; which of several equal elements lands there does not change the codes.
    const int quarter_nr = num_rows / 4;
    // Each selection relies on the partition left by the one before: the minimum is sought only
    // left of q, position 3q only right of q, and the maximum only right of 3q. Ten rows give
    // positions 0, 2, 6 and 9. With four rows 3q would already be the last position and the final
    // range empty, hence the limit of five.
    std::nth_element(sdata.begin(), sdata.begin() + quarter_nr, sdata.end());
    std::nth_element(sdata.begin(), sdata.begin(), sdata.begin() + quarter_nr);
    std::nth_element(sdata.begin() + quarter_nr + 1,
                     sdata.begin() + (3 * quarter_nr), sdata.end());
    std::nth_element(sdata.begin() + (3 * quarter_nr) + 1, sdata.end() - 1,
                     sdata.end());

    // The caps 65532, 65533 and 65534 leave room for the later codes, so adding 1 never wraps. A
    // column constant at the global maximum gets 65532, 65533, 65534 and 65535.
    header->percentile_0 =
        std::min<uint16>(FloatToUint16(global_header, sdata[0]), 65532);
    header->percentile_25 = std::min<uint16>(
        std::max<uint16>(FloatToUint16(global_header, sdata[quarter_nr]),
                         header->percentile_0 + 1),
        65533);
    header->percentile_75 = std::min<uint16>(
        std::max<uint16>(FloatToUint16(global_header, sdata[3 * quarter_nr]),
                         header->percentile_25 + 1),
        65534);
    header->percentile_100 =
        std::max<uint16>(FloatToUint16(global_header, sdata[num_rows - 1]),
                         header->percentile_75 + 1);
  } else {  // fewer than 5 rows: sort fully; a missing position takes the previous code + 1
    // Automatic selection uses this format only above 8 rows, so short columns arrive here when
    // kSpeechFeature is requested explicitly. Two rows with codes 10 and 50 give 10, 50, 51 and
    // 52.
    std::sort(sdata.begin(), sdata.end());
    header->percentile_0 =
        std::min<uint16>(FloatToUint16(global_header, sdata[0]), 65532);
    if (num_rows > 1)
      header->percentile_25 = std::min<uint16>(
          std::max<uint16>(FloatToUint16(global_header, sdata[1]),
                           header->percentile_0 + 1),
          65533);
    else
      header->percentile_25 = header->percentile_0 + 1;
    if (num_rows > 2)
      header->percentile_75 = std::min<uint16>(
          std::max<uint16>(FloatToUint16(global_header, sdata[2]),
                           header->percentile_25 + 1),
          65534);
    else
      header->percentile_75 = header->percentile_25 + 1;
    if (num_rows > 3)
      header->percentile_100 = std::max<uint16>(
          FloatToUint16(global_header, sdata[3]), header->percentile_75 + 1);
    else
      header->percentile_100 = header->percentile_75 + 1;
  }
}

}  // namespace

template <typename Real>
void CompressedMatrix::CopyFromMat(const MatrixBase<Real>& mat,
                                   CompressionMethod method) {
  // The new contents are built in a local buffer and swapped in at the end, so an exception on the
  // way, such as bad_alloc from DataSize, leaves this object empty rather than half written.
  data_.clear();
  if (mat.NumRows() == 0) return;  // an empty matrix is stored as no data

  GlobalHeader global_header;
  ComputeGlobalHeader(mat, method, &global_header);
  std::vector<uint8> data(DataSize(global_header));
  std::memcpy(data.data(), &global_header, sizeof(global_header));

  const int32 num_rows = global_header.num_rows,
              num_cols = global_header.num_cols;
  if (global_header.format == kOneByteWithColHeaders) {
    uint8* col_headers = data.data() + sizeof(GlobalHeader);
    // All column headers come first, then the bytes of column 0, column 1 and so on. byte_data is
    // never reset between columns.
    uint8* byte_data =
        col_headers + sizeof(PerColHeader) * static_cast<size_t>(num_cols);
    const Real* matrix_data = mat.Data();
    for (int32 col = 0; col < num_cols; col++) {
      PerColHeader header;
      ComputeColHeader(global_header, matrix_data + col, mat.Stride(), num_rows,
                       &header);
      std::memcpy(col_headers + sizeof(PerColHeader) * static_cast<size_t>(col),
                  &header, sizeof(header));
      // Encoding uses the breakpoints decoded from their 16-bit codes, not the exact percentiles,
      // because these are the ones CopyToMat will have.
      const float p0 = Uint16ToFloat(global_header, header.percentile_0),
                  p25 = Uint16ToFloat(global_header, header.percentile_25),
                  p75 = Uint16ToFloat(global_header, header.percentile_75),
                  p100 = Uint16ToFloat(global_header, header.percentile_100);
      for (int32 row = 0; row < num_rows; row++, byte_data++) {
        const float this_data = static_cast<float>(mat(row, col));
        *byte_data = FloatToChar(p0, p25, p75, p100, this_data);
      }
    }
  } else {
    uint8* out = data.data() + sizeof(GlobalHeader);
    for (int32 r = 0; r < num_rows; r++) {
      const Real* row_data = mat.RowData(r);
      for (int32 c = 0; c < num_cols; c++) {
        const uint16 code =
            FloatToUint16(global_header, static_cast<float>(row_data[c]));
        std::memcpy(out, &code, sizeof(code));
        out += sizeof(code);
      }
    }
  }
  data_.swap(data);
}

template <typename Real>
void CompressedMatrix::CopyToMat(MatrixBase<Real>* mat,
                                 MatrixTransposeType trans) const {
  KALDI_ASSERT(mat != nullptr);
  // Decodes in the stored orientation first and transposes afterwards. The temporary may start
  // undefined because the inner call writes every element.
  if (trans == kTrans) {
    Matrix<Real> temp(this->NumRows(), this->NumCols(), kUndefined);
    CopyToMat(&temp, kNoTrans);
    mat->CopyFromMat(temp, kTrans);
    return;
  }
  if (data_.empty()) {
    KALDI_ASSERT(mat->NumRows() == 0);
    KALDI_ASSERT(mat->NumCols() == 0);
    return;
  }
  GlobalHeader h;
  std::memcpy(&h, data_.data(), sizeof(h));
  const int32 num_cols = h.num_cols, num_rows = h.num_rows;
  KALDI_ASSERT(mat->NumRows() == num_rows);
  KALDI_ASSERT(mat->NumCols() == num_cols);
  if (h.format == kOneByteWithColHeaders) {
    const uint8* col_headers = data_.data() + sizeof(GlobalHeader);
    const uint8* byte_data =
        col_headers + sizeof(PerColHeader) * static_cast<size_t>(num_cols);
    for (int32 i = 0; i < num_cols; i++) {
      PerColHeader header;
      std::memcpy(&header,
                  col_headers + sizeof(PerColHeader) * static_cast<size_t>(i),
                  sizeof(header));
      const float p0 = Uint16ToFloat(h, header.percentile_0),
                  p25 = Uint16ToFloat(h, header.percentile_25),
                  p75 = Uint16ToFloat(h, header.percentile_75),
                  p100 = Uint16ToFloat(h, header.percentile_100);
      for (int32 j = 0; j < num_rows; j++, byte_data++)
        (*mat)(j, i) = CharToFloat(p0, p25, p75, p100, *byte_data);
    }
  } else {
    const uint8* in = data_.data() + sizeof(GlobalHeader);
    // The step is computed once in double and narrowed to float, whereas Uint16ToFloat multiplies
    // by a float constant, so the two may differ in the last bits.
    const float min_value = h.min_value, increment = h.range * (1.0 / 65535.0);
    for (int32 i = 0; i < num_rows; i++) {
      Real* row_data = mat->RowData(i);
      for (int32 j = 0; j < num_cols; j++) {
        uint16 code;
        std::memcpy(&code, in, sizeof(code));
        in += sizeof(code);
        row_data[j] = min_value + code * increment;
      }
    }
  }
}

// The dimensions exist only in the stored header, so they are read from there; no data means 0.
MatrixIndexT CompressedMatrix::NumRows() const {
  if (data_.empty()) return 0;
  GlobalHeader h;
  std::memcpy(&h, data_.data(), sizeof(h));
  return h.num_rows;
}

MatrixIndexT CompressedMatrix::NumCols() const {
  if (data_.empty()) return 0;
  GlobalHeader h;
  std::memcpy(&h, data_.data(), sizeof(h));
  return h.num_cols;
}

void CompressedMatrix::Write(std::ostream& os, bool binary) const {
  if (binary) {
    if (!data_.empty()) {
      GlobalHeader h;
      std::memcpy(&h, data_.data(), sizeof(h));
      if (h.format == kOneByteWithColHeaders)
        os.write("CM ", 3);
      else
        os.write("CM2 ", 4);
      // The format code is not written: the token carries it.
      os.write(reinterpret_cast<const char*>(data_.data()) + 4,
               static_cast<std::streamsize>(data_.size() - 4));
    } else {
      // An empty matrix: the token and the 16 header bytes after the format code, all zero.
      os.write("CM ", 3);
      const char zeros[sizeof(GlobalHeader) - 4] = {};
      os.write(zeros, sizeof(zeros));
    }
  } else {
    Matrix<BaseFloat> temp_mat(this->NumRows(), this->NumCols(), kUndefined);
    this->CopyToMat(&temp_mat);
    temp_mat.Write(os, binary);
  }
  // One check after all writes is enough, because a stream's failure state persists until it is
  // cleared.
  if (os.fail()) KALDI_ERR << "Error writing compressed matrix to stream.";
}

// The template bodies are in this source file, so another element type would need its own
// instantiations here to link.
template void CompressedMatrix::CopyFromMat(const MatrixBase<float>& mat,
                                            CompressionMethod method);
template void CompressedMatrix::CopyFromMat(const MatrixBase<double>& mat,
                                            CompressionMethod method);
template void CompressedMatrix::CopyToMat(MatrixBase<float>* mat,
                                          MatrixTransposeType trans) const;
template void CompressedMatrix::CopyToMat(MatrixBase<double>* mat,
                                          MatrixTransposeType trans) const;

}  // namespace kaldi
