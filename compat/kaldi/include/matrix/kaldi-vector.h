// Kaldi's dense vectors: VectorBase (a view of contiguous values), Vector (owns them) and SubVector (a range of
// another vector or one row of a matrix). Instantiated for float and double.
#ifndef QIV_KALDI_MATRIX_KALDI_VECTOR_H_
#define QIV_KALDI_MATRIX_KALDI_VECTOR_H_

#include <ostream>

#include "matrix/matrix-common.h"

namespace kaldi {

template <typename Real>
class VectorBase {
 public:
  void SetZero();
  void Set(Real f);

  inline MatrixIndexT Dim() const { return dim_; }
  inline Real* Data() { return data_; }
  inline const Real* Data() const { return data_; }

  // No bounds check, as in Kaldi's non-paranoid build.
  inline Real operator()(MatrixIndexT i) const { return data_[i]; }
  inline Real& operator()(MatrixIndexT i) { return data_[i]; }

  SubVector<Real> Range(MatrixIndexT o, MatrixIndexT l) {
    return SubVector<Real>(*this, o, l);
  }
  const SubVector<Real> Range(MatrixIndexT o, MatrixIndexT l) const {
    return SubVector<Real>(*this, o, l);
  }

  // Requires equal dimensions.
  void CopyFromVec(const VectorBase<Real>& v);
  template <typename OtherReal>
  void CopyFromVec(const VectorBase<OtherReal>& v);
  void CopyFromPtr(const Real* data, MatrixIndexT sz);

  void Add(Real c);  // adds c to every element
  void Scale(Real alpha);
  void AddVec(Real alpha, const VectorBase<Real>& v);  // *this += alpha * v
  void MulElements(const VectorBase<Real>& v);
  // Sets elements below floor_val to it; the number of changed elements goes to floored_count if given.
  void ApplyFloor(Real floor_val, MatrixIndexT* floored_count = nullptr);
  void ApplyLog();  // natural log; a negative element is an error

  // *this = alpha * op(M) * v + beta * *this (CBLAS sgemv/dgemv, row-major).
  void AddMatVec(const Real alpha, const MatrixBase<Real>& M,
                 const MatrixTransposeType trans, const VectorBase<Real>& v,
                 const Real beta);

  Real Sum()
      const;  // a BLAS dot product with a stride-0 vector of ones, as in Kaldi
  Real Min() const;  // an empty vector gives +infinity
  Real Max() const;  // an empty vector gives -infinity

  // Binary: "FV " (or "DV "), 0x04, int32 count, the values; text: " [ v0 v1 ... ]\n".
  void Write(std::ostream& os, bool binary) const;

 protected:
  VectorBase() : data_(nullptr), dim_(0) {}
  ~VectorBase() {}

  Real* data_;
  MatrixIndexT dim_;

  VectorBase(const VectorBase&) = delete;
  VectorBase& operator=(const VectorBase&) = delete;
};

template <typename Real>
class Vector : public VectorBase<Real> {
 public:
  Vector() : VectorBase<Real>() {}
  explicit Vector(const MatrixIndexT s, MatrixResizeType resize_type = kSetZero)
      : VectorBase<Real>() {
    Resize(s, resize_type);
  }
  Vector(const Vector<Real>& v) : VectorBase<Real>() {
    Resize(v.Dim(), kUndefined);
    this->CopyFromVec(v);
  }
  explicit Vector(const VectorBase<Real>& v) : VectorBase<Real>() {
    Resize(v.Dim(), kUndefined);
    this->CopyFromVec(v);
  }
  Vector(Vector<Real>&& other) noexcept : VectorBase<Real>() { Swap(&other); }
  ~Vector() { Destroy(); }

  Vector<Real>& operator=(const Vector<Real>& other) {
    if (this != &other) {
      Resize(other.Dim(), kUndefined);
      this->CopyFromVec(other);
    }
    return *this;
  }
  Vector<Real>& operator=(const VectorBase<Real>& other) {
    if (static_cast<const VectorBase<Real>*>(this) != &other) {
      Resize(other.Dim(), kUndefined);
      this->CopyFromVec(other);
    }
    return *this;
  }
  Vector<Real>& operator=(Vector<Real>&& other) noexcept {
    Swap(&other);
    return *this;
  }

  void Swap(Vector<Real>* other);
  // kCopyData keeps the first min(old, new) values and zeroes the rest.
  void Resize(MatrixIndexT length, MatrixResizeType resize_type = kSetZero);

 private:
  void Init(const MatrixIndexT dim);
  void Destroy();
};

template <typename Real>
class SubVector : public VectorBase<Real> {
 public:
  SubVector(const VectorBase<Real>& t, const MatrixIndexT origin,
            const MatrixIndexT length);
  SubVector(const MatrixBase<Real>& matrix, MatrixIndexT row);  // one row
  SubVector(Real* data, MatrixIndexT length);
  SubVector(const SubVector& other) : VectorBase<Real>() {
    this->data_ = other.data_;
    this->dim_ = other.dim_;
  }
  ~SubVector() {}

 private:
  SubVector& operator=(const SubVector& other) = delete;
};

// Dot product through CBLAS.
template <typename Real>
Real VecVec(const VectorBase<Real>& v1, const VectorBase<Real>& v2);

template <typename Real>
inline std::ostream& operator<<(std::ostream& os, const VectorBase<Real>& v) {
  v.Write(os, false);
  return os;
}

}  // namespace kaldi

#include "matrix/kaldi-matrix.h"

#endif  // QIV_KALDI_MATRIX_KALDI_VECTOR_H_
