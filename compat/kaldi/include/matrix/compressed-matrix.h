// Kaldi's lossy matrix compression, as used for stored speech features.
//
// kAutomaticMethod picks the speech-feature format (one byte per element plus four 16-bit percentiles per
// column) for more than 8 rows and the two-byte format (one 16-bit code per element) otherwise. The
// integer-valued and one-byte-global methods are not part of this subset; asking for them is an error.
#ifndef QIV_KALDI_MATRIX_COMPRESSED_MATRIX_H_
#define QIV_KALDI_MATRIX_COMPRESSED_MATRIX_H_

#include <ostream>
#include <vector>

#include "matrix/kaldi-matrix.h"

namespace kaldi {

enum CompressionMethod {
  kAutomaticMethod = 1,
  kSpeechFeature = 2,
  kTwoByteAuto = 3,
  kTwoByteSignedInteger = 4,
  kOneByteAuto = 5,
  kOneByteUnsignedInteger = 6,
  kOneByteZeroOne = 7
};

class CompressedMatrix {
 public:
  CompressedMatrix() {}
  ~CompressedMatrix() {}

  // Compresses mat. The matrix must not hold NaN or infinity.
  template <typename Real>
  explicit CompressedMatrix(const MatrixBase<Real>& mat,
                            CompressionMethod method = kAutomaticMethod) {
    CopyFromMat(mat, method);
  }
  CompressedMatrix(const CompressedMatrix& mat) = default;
  CompressedMatrix& operator=(const CompressedMatrix& mat) = default;
  template <typename Real>
  CompressedMatrix& operator=(const MatrixBase<Real>& mat) {
    CopyFromMat(mat);
    return *this;
  }

  template <typename Real>
  void CopyFromMat(const MatrixBase<Real>& mat,
                   CompressionMethod method = kAutomaticMethod);

  // Decompresses into mat, whose dimensions must be those of this matrix (swapped when trans is kTrans).
  template <typename Real>
  void CopyToMat(MatrixBase<Real>* mat,
                 MatrixTransposeType trans = kNoTrans) const;

  // Binary: "CM " (speech-feature format) or "CM2 " (two-byte format), then float min, float range, int32 rows,
  // int32 cols, then the per-column percentiles and the bytes (column by column), or the 16-bit codes (row by
  // row). An empty matrix writes "CM " and 16 zero bytes. Text mode writes the decompressed matrix.
  void Write(std::ostream& os, bool binary) const;

  MatrixIndexT NumRows() const;
  MatrixIndexT NumCols() const;

  // The stored bytes: the 20-byte header (int32 format, float min, float range, int32 rows, int32 cols)
  // followed by the data; nullptr when empty.
  const void* Data() const { return data_.empty() ? nullptr : data_.data(); }

  void Swap(CompressedMatrix* other) { data_.swap(other->data_); }
  void Clear() { data_.clear(); }

 private:
  std::vector<uint8> data_;
};

}  // namespace kaldi

#endif  // QIV_KALDI_MATRIX_COMPRESSED_MATRIX_H_
