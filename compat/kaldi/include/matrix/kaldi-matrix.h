// Kaldi's dense row-major matrices: MatrixBase (a view), Matrix (owns its rows) and SubMatrix (a block of
// another matrix). Rows are padded to a multiple of 16 bytes unless kStrideEqualNumCols is asked for.
// Instantiated for float and double.
#ifndef QIV_KALDI_MATRIX_KALDI_MATRIX_H_
#define QIV_KALDI_MATRIX_KALDI_MATRIX_H_

#include <ostream>

#include "matrix/matrix-common.h"
#include "matrix/kaldi-vector.h"

namespace kaldi {

template <typename Real>
class MatrixBase {
 public:
  friend class Matrix<Real>;
  friend class SubMatrix<Real>;

  inline MatrixIndexT NumRows() const { return num_rows_; }
  inline MatrixIndexT NumCols() const { return num_cols_; }
  inline MatrixIndexT Stride() const { return stride_; }

  inline const Real* Data() const { return data_; }
  inline Real* Data() { return data_; }
  inline Real* RowData(MatrixIndexT i) {
    return data_ + static_cast<size_t>(i) * stride_;
  }
  inline const Real* RowData(MatrixIndexT i) const {
    return data_ + static_cast<size_t>(i) * stride_;
  }

  // No bounds check, as in Kaldi's non-paranoid build.
  inline Real& operator()(MatrixIndexT r, MatrixIndexT c) {
    return data_[static_cast<size_t>(r) * stride_ + c];
  }
  inline const Real operator()(MatrixIndexT r, MatrixIndexT c) const {
    return data_[static_cast<size_t>(r) * stride_ + c];
  }

  inline const SubVector<Real> Row(MatrixIndexT i) const {
    return SubVector<Real>(*this, i);
  }
  inline SubVector<Real> Row(MatrixIndexT i) {
    return SubVector<Real>(*this, i);
  }
  inline SubMatrix<Real> Range(const MatrixIndexT row_offset,
                               const MatrixIndexT num_rows,
                               const MatrixIndexT col_offset,
                               const MatrixIndexT num_cols) const {
    return SubMatrix<Real>(*this, row_offset, num_rows, col_offset, num_cols);
  }

  void SetZero();
  void Set(Real value);

  // Requires the dimensions of M (transposed when trans is kTrans) to equal this matrix's.
  void CopyFromMat(const MatrixBase<Real>& M,
                   MatrixTransposeType trans = kNoTrans);
  // Decompresses; requires equal dimensions.
  void CopyFromMat(const CompressedMatrix& M);

  Real Min()
      const;  // requires a non-empty matrix; row-major scan with strict comparisons
  Real Max() const;

  // Binary: "FM " (or "DM "), int32 rows, int32 cols, the rows; text: " [\n  row ...\n  row ]\n".
  void Write(std::ostream& out, bool binary) const;

 protected:
  MatrixBase(Real* data, MatrixIndexT cols, MatrixIndexT rows,
             MatrixIndexT stride)
      : data_(data), num_cols_(cols), num_rows_(rows), stride_(stride) {}
  MatrixBase() : data_(nullptr), num_cols_(0), num_rows_(0), stride_(0) {}
  ~MatrixBase() {}

  Real* data_;
  MatrixIndexT num_cols_;
  MatrixIndexT num_rows_;
  MatrixIndexT stride_;

 private:
  MatrixBase(const MatrixBase&) = delete;
  MatrixBase& operator=(const MatrixBase&) = delete;
};

template <typename Real>
class Matrix : public MatrixBase<Real> {
 public:
  Matrix() {}
  Matrix(const MatrixIndexT r, const MatrixIndexT c,
         MatrixResizeType resize_type = kSetZero,
         MatrixStrideType stride_type = kDefaultStride)
      : MatrixBase<Real>() {
    Resize(r, c, resize_type, stride_type);
  }
  Matrix(const Matrix<Real>& M) : MatrixBase<Real>() {
    Resize(M.NumRows(), M.NumCols(), kUndefined);
    this->CopyFromMat(M);
  }
  explicit Matrix(const MatrixBase<Real>& M,
                  MatrixTransposeType trans = kNoTrans)
      : MatrixBase<Real>() {
    if (trans == kNoTrans)
      Resize(M.NumRows(), M.NumCols(), kUndefined);
    else
      Resize(M.NumCols(), M.NumRows(), kUndefined);
    this->CopyFromMat(M, trans);
  }
  explicit Matrix(const CompressedMatrix& C);
  Matrix(Matrix<Real>&& other) noexcept : MatrixBase<Real>() { Swap(&other); }
  ~Matrix() { Destroy(); }

  Matrix<Real>& operator=(const Matrix<Real>& other) {
    if (this != &other) {
      Resize(other.NumRows(), other.NumCols(), kUndefined);
      this->CopyFromMat(other);
    }
    return *this;
  }
  Matrix<Real>& operator=(const MatrixBase<Real>& other) {
    if (static_cast<const MatrixBase<Real>*>(this) != &other) {
      Resize(other.NumRows(), other.NumCols(), kUndefined);
      this->CopyFromMat(other);
    }
    return *this;
  }
  Matrix<Real>& operator=(Matrix<Real>&& other) noexcept {
    Swap(&other);
    return *this;
  }

  void Swap(Matrix<Real>* other);

  // Either dimension 0 requires both to be 0. kCopyData keeps the overlapping block and zeroes the rest.
  void Resize(const MatrixIndexT r, const MatrixIndexT c,
              MatrixResizeType resize_type = kSetZero,
              MatrixStrideType stride_type = kDefaultStride);

 private:
  void Init(const MatrixIndexT r, const MatrixIndexT c,
            const MatrixStrideType stride_type);
  void Destroy();
};

template <typename Real>
class SubMatrix : public MatrixBase<Real> {
 public:
  SubMatrix(const MatrixBase<Real>& T, const MatrixIndexT ro,
            const MatrixIndexT r, const MatrixIndexT co, const MatrixIndexT c);
  SubMatrix(const SubMatrix& other)
      : MatrixBase<Real>(other.data_, other.num_cols_, other.num_rows_,
                         other.stride_) {}
  ~SubMatrix() {}

 private:
  SubMatrix& operator=(const SubMatrix& other) = delete;
};

template <typename Real>
inline std::ostream& operator<<(std::ostream& os, const MatrixBase<Real>& M) {
  M.Write(os, false);
  return os;
}

}  // namespace kaldi

#endif  // QIV_KALDI_MATRIX_KALDI_MATRIX_H_
