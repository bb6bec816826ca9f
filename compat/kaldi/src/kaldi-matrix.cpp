// Kaldi's dense row-major matrices.
#include "matrix/kaldi-matrix.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "matrix/compressed-matrix.h"

namespace kaldi {

namespace {

// Implements dense matrices stored row by row, where row r starts at data_ + r * stride_ and
// stride_ may exceed num_cols_. Matrix manages 16-byte aligned storage through Init, Destroy, Swap
// and Resize, while SubMatrix points into the storage of another matrix and is valid only as long
// as that storage is. An empty matrix has zero dimensions, zero stride and a null pointer. The
// instantiations at the end compile the templates for float and double.
constexpr std::align_val_t kAlignment{16};

// Writes the byte 4, then the int32 in the machine's own byte order: 13 becomes 04 0D 00 00 00 on
// a little-endian machine.
template <typename Real>
void WriteDimension(std::ostream& os, int32 value) {
  const char size_marker = static_cast<char>(sizeof(value));
  os.put(size_marker);
  os.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace

template <typename Real>
void MatrixBase<Real>::SetZero() {
  if (num_rows_ == 0) return;
  // One memset is possible only when there is no gap between rows. In a SubMatrix the gap holds
  // elements of the parent, which must stay untouched.
  if (num_cols_ == stride_) {
    std::memset(data_, 0,
                sizeof(Real) * static_cast<size_t>(num_rows_) *
                    static_cast<size_t>(num_cols_));
  } else {
    for (MatrixIndexT row = 0; row < num_rows_; row++)
      std::memset(RowData(row), 0,
                  sizeof(Real) * static_cast<size_t>(num_cols_));
  }
}

template <typename Real>
void MatrixBase<Real>::Set(Real value) {
  for (MatrixIndexT row = 0; row < num_rows_; row++) {
    Real* row_data = RowData(row);
    for (MatrixIndexT col = 0; col < num_cols_; col++) row_data[col] = value;
  }
}

template <typename Real>
void MatrixBase<Real>::CopyFromMat(const MatrixBase<Real>& M,
                                   MatrixTransposeType trans) {
  if (trans == kNoTrans) {
    KALDI_ASSERT(num_rows_ == M.NumRows() && num_cols_ == M.NumCols());
    // The same start and the same stride mean the same elements, so there is nothing to do. A
    // different stride would make the two views overlap in a way a row-by-row copy cannot handle.
    if (M.Data() == data_) {  // copying onto itself
      KALDI_ASSERT(M.Stride() == stride_ || num_rows_ == 0);
      return;
    }
    for (MatrixIndexT i = 0; i < num_rows_; i++)
      std::memmove(RowData(i), M.RowData(i),
                   sizeof(Real) * static_cast<size_t>(num_cols_));
  } else {
    KALDI_ASSERT(num_cols_ == M.NumRows() && num_rows_ == M.NumCols());
    if (num_rows_ == 0) return;
    KALDI_ASSERT(M.Data() != data_);  // an in-place transpose is not supported
    const MatrixIndexT other_stride = M.Stride();
    const Real* other_data = M.Data();
    // Row i here is column i of M, so the read advances by M's stride. The size_t cast keeps the
    // offset from overflowing 32 bits.
    for (MatrixIndexT i = 0; i < num_rows_; i++) {
      Real* row = RowData(i);
      for (MatrixIndexT j = 0; j < num_cols_; j++)
        row[j] = other_data[static_cast<size_t>(j) * other_stride + i];
    }
  }
}

template <typename Real>
void MatrixBase<Real>::CopyFromMat(const CompressedMatrix& M) {
  M.CopyToMat(this);
}

template <typename Real>
Real MatrixBase<Real>::Min() const {
  KALDI_ASSERT(num_rows_ > 0 && num_cols_ > 0);
  // Starting from a real element is why an empty matrix is refused. NaN compares false and is
  // skipped, unless it is this first element, in which case it stays the result.
  Real ans = *data_;
  for (MatrixIndexT r = 0; r < num_rows_; r++) {
    const Real* row = RowData(r);
    for (MatrixIndexT c = 0; c < num_cols_; c++)
      if (row[c] < ans) ans = row[c];
  }
  return ans;
}

template <typename Real>
Real MatrixBase<Real>::Max() const {
  KALDI_ASSERT(num_rows_ > 0 && num_cols_ > 0);
  Real ans = *data_;
  for (MatrixIndexT r = 0; r < num_rows_; r++) {
    const Real* row = RowData(r);
    for (MatrixIndexT c = 0; c < num_cols_; c++)
      if (row[c] > ans) ans = row[c];
  }
  return ans;
}

template <typename Real>
void MatrixBase<Real>::Write(std::ostream& os, bool binary) const {
  if (!os.good())
    KALDI_ERR << "Failed to write matrix to stream: stream not good";
  if (binary) {
    os.write(sizeof(Real) == 4 ? "FM " : "DM ", 3);
    WriteDimension<Real>(os, num_rows_);
    WriteDimension<Real>(os, num_cols_);
    // Rows are written without their padding, so the output does not depend on the stride. A 2 x 3
    // float matrix takes 3 + 5 + 5 + 24 = 37 bytes.
    for (MatrixIndexT i = 0; i < num_rows_; i++)
      os.write(reinterpret_cast<const char*>(RowData(i)),
               static_cast<std::streamsize>(sizeof(Real)) * num_cols_);
  } else if (num_cols_ == 0) {
    os << " [ ]\n";
  } else {
    os << " [";
    for (MatrixIndexT i = 0; i < num_rows_; i++) {
      os << "\n  ";
      for (MatrixIndexT j = 0; j < num_cols_; j++) os << (*this)(i, j) << " ";
    }
    os << "]\n";
  }
  if (!os.good()) KALDI_ERR << "Failed to write matrix to stream";
}

template <typename Real>
Matrix<Real>::Matrix(const CompressedMatrix& C) : MatrixBase<Real>() {
  Resize(C.NumRows(), C.NumCols(), kUndefined);
  C.CopyToMat(this);
}

// Does not release earlier storage, so Resize calls Destroy first. The fields are set after the
// allocation, so a failed one leaves them as they were.
template <typename Real>
void Matrix<Real>::Init(const MatrixIndexT rows, const MatrixIndexT cols,
                        const MatrixStrideType stride_type) {
  if (rows == 0 || cols == 0) {
    KALDI_ASSERT(rows == 0 && cols == 0);
    this->num_rows_ = 0;
    this->num_cols_ = 0;
    this->stride_ = 0;
    this->data_ = nullptr;
    return;
  }
  KALDI_ASSERT(rows > 0 && cols > 0);
  // Rows are padded to a multiple of 16 bytes.
  const MatrixIndexT per16 = static_cast<MatrixIndexT>(16 / sizeof(Real));
  // Floats come 4 to a block, so 13 columns get skip 3 and stride 16. The outer modulo turns a
  // skip of 4 into 0 when the columns already fit.
  const MatrixIndexT skip = (per16 - cols % per16) % per16;
  KALDI_ASSERT(cols <= std::numeric_limits<MatrixIndexT>::max() - skip);
  const MatrixIndexT stride = cols + skip;
  const size_t max_elements = std::numeric_limits<size_t>::max() / sizeof(Real);
  // Compares by division because rows * stride * sizeof(Real) could itself wrap around and yield a
  // block that is too small.
  if (static_cast<size_t>(stride) > max_elements / static_cast<size_t>(rows))
    throw std::bad_alloc();
  const size_t bytes =
      static_cast<size_t>(rows) * static_cast<size_t>(stride) * sizeof(Real);
  this->data_ = static_cast<Real*>(::operator new(bytes, kAlignment));
  this->num_rows_ = rows;
  this->num_cols_ = cols;
  // Without the default stride the rows are packed, although the block was sized for padded ones.
  this->stride_ = (stride_type == kDefaultStride ? stride : cols);
}

// The alignment must match the one given to operator new. Resetting the fields leaves a valid
// empty matrix that Init can fill again.
template <typename Real>
void Matrix<Real>::Destroy() {
  if (this->data_ != nullptr) ::operator delete(this->data_, kAlignment);
  this->data_ = nullptr;
  this->num_rows_ = this->num_cols_ = this->stride_ = 0;
}

template <typename Real>
void Matrix<Real>::Swap(Matrix<Real>* other) {
  std::swap(this->data_, other->data_);
  std::swap(this->num_cols_, other->num_cols_);
  std::swap(this->num_rows_, other->num_rows_);
  std::swap(this->stride_, other->stride_);
}

template <typename Real>
void Matrix<Real>::Resize(const MatrixIndexT rows, const MatrixIndexT cols,
                          MatrixResizeType resize_type,
                          MatrixStrideType stride_type) {
  KALDI_ASSERT(rows >= 0 && cols >= 0);
  if (resize_type == kCopyData) {
    if (this->data_ == nullptr || rows == 0) {
      resize_type = kSetZero;  // nothing to copy
    } else if (rows == this->num_rows_ && cols == this->num_cols_ &&
               (stride_type == kDefaultStride ||
                this->stride_ == this->num_cols_)) {
      return;
    } else {
      // Only growth creates cells that the old data does not cover. Going from 5 x 4 to 3 x 6
      // copies a 3 x 4 block and needs zeros in the last two columns.
      const MatrixResizeType new_resize_type =
          (rows > this->num_rows_ || cols > this->num_cols_) ? kSetZero
                                                             : kUndefined;
      Matrix<Real> tmp(rows, cols, new_resize_type, stride_type);
      const MatrixIndexT rows_min = std::min(rows, this->num_rows_);
      const MatrixIndexT cols_min = std::min(cols, this->num_cols_);
      tmp.Range(0, rows_min, 0, cols_min)
          .CopyFromMat(this->Range(0, rows_min, 0, cols_min));
      // After the swap this object holds the new block and tmp the old one.
      tmp.Swap(this);
      return;
    }
  }
  if (this->data_ != nullptr) {
    // An unchanged shape keeps the block and its stride, so pointers into it stay valid.
    if (rows == this->num_rows_ && cols == this->num_cols_) {
      if (resize_type == kSetZero) this->SetZero();
      return;
    }
    Destroy();
  }
  Init(rows, cols, stride_type);
  if (resize_type == kSetZero) MatrixBase<Real>::SetZero();
}

template <typename Real>
SubMatrix<Real>::SubMatrix(const MatrixBase<Real>& M, const MatrixIndexT ro,
                           const MatrixIndexT r, const MatrixIndexT co,
                           const MatrixIndexT c)
    : MatrixBase<Real>() {
  if (r == 0 || c == 0) {
    KALDI_ASSERT(r == 0 && c == 0);
    return;
  }
  // Written as ro <= rows - r because ro + r could overflow.
  KALDI_ASSERT(ro >= 0 && r > 0 && ro <= M.num_rows_ - r && co >= 0 && c > 0 &&
               co <= M.num_cols_ - c);
  this->num_rows_ = r;
  this->num_cols_ = c;
  this->stride_ = M.Stride();
  // The view keeps the parent's stride, so with stride 16 a view from row 2, column 3 starts at
  // element 35.
  this->data_ = M.data_ + static_cast<size_t>(ro) * M.stride_ + co;
}

template class MatrixBase<float>;
template class MatrixBase<double>;
template class Matrix<float>;
template class Matrix<double>;
template class SubMatrix<float>;
template class SubMatrix<double>;

}  // namespace kaldi
