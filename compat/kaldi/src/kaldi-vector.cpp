// Kaldi's dense vectors. Products and sums go through CBLAS as in Kaldi.
#include "matrix/kaldi-vector.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cblas-wrappers.h"

namespace kaldi {

namespace {

// Kaldi aligns vector and matrix storage to 16 bytes.
constexpr std::align_val_t kAlignment{16};

// The check comes before the multiplication, since a wrapped byte count would allocate too little.
// Blocks from here must be released with FreeAligned, which passes the same alignment.
template <typename Real>
Real* AllocateAligned(size_t count) {
  if (count > std::numeric_limits<size_t>::max() / sizeof(Real))
    throw std::bad_alloc();
  return static_cast<Real*>(::operator new(count * sizeof(Real), kAlignment));
}

template <typename Real>
void FreeAligned(Real* data) {
  if (data != nullptr) ::operator delete(data, kAlignment);
}

// The float and double overloads let the templates below call one name and have the element type
// pick the BLAS routine at compile time.
inline void cblas_Xaxpy(const int N, const float alpha, const float* X,
                        const int incX, float* Y, const int incY) {
  cblas_saxpy(N, alpha, X, incX, Y, incY);
}
inline void cblas_Xaxpy(const int N, const double alpha, const double* X,
                        const int incX, double* Y, const int incY) {
  cblas_daxpy(N, alpha, X, incX, Y, incY);
}
inline void cblas_Xscal(const int N, const float alpha, float* data,
                        const int inc) {
  cblas_sscal(N, alpha, data, inc);
}
inline void cblas_Xscal(const int N, const double alpha, double* data,
                        const int inc) {
  cblas_dscal(N, alpha, data, inc);
}

}  // namespace

template <typename Real>
void VectorBase<Real>::SetZero() {
  // An empty vector has a null pointer, which memset must not receive even for zero bytes.
  if (dim_ > 0) std::memset(data_, 0, static_cast<size_t>(dim_) * sizeof(Real));
}

template <typename Real>
void VectorBase<Real>::Set(Real f) {
  for (MatrixIndexT i = 0; i < dim_; i++) data_[i] = f;
}

template <typename Real>
void VectorBase<Real>::CopyFromVec(const VectorBase<Real>& v) {
  KALDI_ASSERT(Dim() == v.Dim());
  // Copying a vector onto itself is skipped because memcpy forbids overlap. Two views that overlap
  // only partly must not be passed for the same reason.
  if (data_ != v.data_ && dim_ > 0)
    std::memcpy(data_, v.data_, static_cast<size_t>(dim_) * sizeof(Real));
}

// Converts between precisions one element at a time, so going from double to float rounds each
// value.
template <typename Real>
template <typename OtherReal>
void VectorBase<Real>::CopyFromVec(const VectorBase<OtherReal>& other) {
  KALDI_ASSERT(dim_ == other.Dim());
  const OtherReal* other_data = other.Data();
  for (MatrixIndexT i = 0; i < dim_; i++)
    data_[i] = static_cast<Real>(other_data[i]);
}

template <typename Real>
void VectorBase<Real>::CopyFromPtr(const Real* data, MatrixIndexT sz) {
  KALDI_ASSERT(dim_ == sz);
  if (sz > 0) std::memcpy(data_, data, static_cast<size_t>(sz) * sizeof(Real));
}

template <typename Real>
void VectorBase<Real>::Add(Real c) {
  MatrixIndexT i = 0;
#if defined(__SSE2__)
  // The test is fixed for each instantiation. The casts are there so that the branch also compiles
  // for double, where it is not taken.
  if (sizeof(Real) == sizeof(float)) {
    float* d = reinterpret_cast<float*>(data_);
    const __m128 v = _mm_set1_ps(static_cast<float>(c));
    // Unaligned loads are needed because a SubVector can start at any element. For 10 elements the
    // blocks start at 0 and 4, and the loop below handles 8 and 9; for double it handles all of
    // them.
    for (; i + 4 <= dim_; i += 4)
      _mm_storeu_ps(d + i, _mm_add_ps(_mm_loadu_ps(d + i), v));
  }
#endif
  for (; i < dim_; i++) data_[i] += c;
}

template <typename Real>
void VectorBase<Real>::Scale(Real alpha) {
  if (dim_ > 0) cblas_Xscal(dim_, alpha, data_, 1);
}

template <typename Real>
void VectorBase<Real>::AddVec(Real alpha, const VectorBase<Real>& v) {
  KALDI_ASSERT(dim_ == v.dim_);
  if (dim_ > 0) cblas_Xaxpy(dim_, alpha, v.data_, 1, data_, 1);
}

template <typename Real>
void VectorBase<Real>::MulElements(const VectorBase<Real>& v) {
  KALDI_ASSERT(dim_ == v.dim_);
  MatrixIndexT i = 0;
#if defined(__SSE2__)
  if (sizeof(Real) == sizeof(float)) {
    float* d = reinterpret_cast<float*>(data_);
    const float* w = reinterpret_cast<const float*>(v.data_);
    // Both operands are loaded before the store, so passing the vector itself as v correctly
    // squares each element.
    for (; i + 4 <= dim_; i += 4)
      _mm_storeu_ps(d + i,
                    _mm_mul_ps(_mm_loadu_ps(d + i), _mm_loadu_ps(w + i)));
  }
#endif
  for (; i < dim_; i++) data_[i] *= v.data_[i];
}

template <typename Real>
void VectorBase<Real>::ApplyFloor(Real floor_val, MatrixIndexT* floored_count) {
  MatrixIndexT num_floored = 0;
  for (MatrixIndexT i = 0; i < dim_; i++) {
    // Only values strictly below the floor change and count: (0.5, 2, 1) with floor 1 becomes (1,
    // 2, 1) with a count of 1. NaN compares false and stays.
    if (data_[i] < floor_val) {
      data_[i] = floor_val;
      num_floored++;
    }
  }
  if (floored_count != nullptr) *floored_count = num_floored;
}

template <typename Real>
void VectorBase<Real>::ApplyLog() {
  for (MatrixIndexT i = 0; i < dim_; i++) {
    // Zero passes this test, so callers that need finite logs apply a floor first, as
    // MfccComputer::Compute does. An error part way through leaves the earlier elements already
    // replaced by their logs.
    if (data_[i] < 0.0) KALDI_ERR << "Trying to take log of a negative number.";
    data_[i] = Log(data_[i]);
  }
}

// Computes this = alpha * op(M) * v + beta * this, where op transposes M for kTrans. The vector
// must already have the size of the result.
template <typename Real>
void VectorBase<Real>::AddMatVec(const Real alpha, const MatrixBase<Real>& M,
                                 MatrixTransposeType trans,
                                 const VectorBase<Real>& v, const Real beta) {
  KALDI_ASSERT(
      (trans == kNoTrans && M.NumCols() == v.dim_ && M.NumRows() == dim_) ||
      (trans == kTrans && M.NumRows() == v.dim_ && M.NumCols() == dim_));
  // BLAS requires that the output does not overlap the input. This compares the objects only, so
  // callers must keep overlapping views apart themselves.
  KALDI_ASSERT(&v != this);
  if (dim_ == 0) return;
  if (v.dim_ == 0) {  // an empty product: only the beta term remains
    // Clearing is not the same as scaling by 0: a NaN or infinity times 0 would remain NaN.
    if (beta == 0.0)
      SetZero();
    else
      Scale(beta);
    return;
  }
  // The row and column counts are those of M as stored, even for kTrans. The stride serves as the
  // leading dimension, which lets padded matrices and sub-matrices work.
  cblas_Xgemv(trans, M.NumRows(), M.NumCols(), alpha, M.Data(), M.Stride(),
              v.data_, 1, beta, data_, 1);
}

template <typename Real>
Real VectorBase<Real>::Sum() const {
  // A dot product with a one-element array read with stride 0, as Kaldi computes it.
  const Real sum_coeff(1);
  if (dim_ == 0) return Real(0);
  return cblas_Xdot(dim_, data_, 1, &sum_coeff, 0);
}

template <typename Real>
Real VectorBase<Real>::Min() const {
  // An empty vector returns +infinity, which is neutral when minima of several vectors are
  // combined. NaN elements are skipped.
  Real ans = std::numeric_limits<Real>::infinity();
  for (MatrixIndexT i = 0; i < dim_; i++)
    if (data_[i] < ans) ans = data_[i];
  return ans;
}

template <typename Real>
Real VectorBase<Real>::Max() const {
  // The counterpart of Min: an empty vector gives -infinity.
  Real ans = -std::numeric_limits<Real>::infinity();
  for (MatrixIndexT i = 0; i < dim_; i++)
    if (data_[i] > ans) ans = data_[i];
  return ans;
}

template <typename Real>
void VectorBase<Real>::Write(std::ostream& os, bool binary) const {
  if (!os.good())
    KALDI_ERR << "Failed to write vector to stream: stream not good";
  if (binary) {
    // The token and its separating space, then the count as a one-byte size marker (4: a signed 32-bit
    // integer) and the little-endian int32, then the raw values.
    const char* token = (sizeof(Real) == 4 ? "FV " : "DV ");
    os.write(token, 3);
    const int32 size = Dim();
    const char size_marker = static_cast<char>(sizeof(size));
    os.put(size_marker);
    os.write(reinterpret_cast<const char*>(&size), sizeof(size));
    // An empty vector ends after its 8 header bytes; three floats make 8 + 12 = 20 bytes in all.
    if (size > 0)
      os.write(reinterpret_cast<const char*>(Data()),
               static_cast<std::streamsize>(sizeof(Real)) * size);
  } else {
    os << " [ ";
    for (MatrixIndexT i = 0; i < Dim(); i++) os << (*this)(i) << " ";
    os << "]\n";
  }
  if (!os.good()) KALDI_ERR << "Failed to write vector to stream";
}

// Overwrites the pointer without freeing it, so existing storage must be released first.
template <typename Real>
void Vector<Real>::Init(const MatrixIndexT dim) {
  KALDI_ASSERT(dim >= 0);
  if (dim == 0) {
    this->dim_ = 0;
    this->data_ = nullptr;
    return;
  }
  this->data_ = AllocateAligned<Real>(static_cast<size_t>(dim));
  this->dim_ = dim;
}

template <typename Real>
void Vector<Real>::Destroy() {
  FreeAligned(this->data_);
  this->data_ = nullptr;
  this->dim_ = 0;
}

template <typename Real>
void Vector<Real>::Swap(Vector<Real>* other) {
  std::swap(this->data_, other->data_);
  std::swap(this->dim_, other->dim_);
}

// New elements are zeroed for kSetZero and kCopyData and left uninitialized for kUndefined. A
// reallocation invalidates every SubVector into the old block.
template <typename Real>
void Vector<Real>::Resize(const MatrixIndexT dim,
                          MatrixResizeType resize_type) {
  KALDI_ASSERT(dim >= 0);
  if (resize_type == kCopyData) {
    if (this->data_ == nullptr || dim == 0) {
      resize_type = kSetZero;  // nothing to copy
    } else if (this->dim_ == dim) {
      return;
    } else {
      // No clearing is needed, as both branches below fill the whole block. Growing floats from 3
      // to 5 copies 12 bytes and zeroes 8.
      Vector<Real> tmp(dim, kUndefined);
      if (dim > this->dim_) {
        std::memcpy(tmp.data_, this->data_,
                    sizeof(Real) * static_cast<size_t>(this->dim_));
        std::memset(tmp.data_ + this->dim_, 0,
                    sizeof(Real) * static_cast<size_t>(dim - this->dim_));
      } else {
        std::memcpy(tmp.data_, this->data_,
                    sizeof(Real) * static_cast<size_t>(dim));
      }
      tmp.Swap(this);
      return;
    }
  }
  if (this->data_ != nullptr) {
    if (this->dim_ == dim) {
      if (resize_type == kSetZero) this->SetZero();
      return;
    }
    // The old block goes before the new one is requested, so if the allocation fails the vector is
    // left empty.
    Destroy();
  }
  Init(dim);
  if (resize_type == kSetZero) this->SetZero();
}

template <typename Real>
SubVector<Real>::SubVector(const VectorBase<Real>& t, const MatrixIndexT origin,
                           const MatrixIndexT length)
    : VectorBase<Real>() {
  // Comparing with t.Dim() - length avoids the overflow that origin + length could cause.
  KALDI_ASSERT(origin >= 0 && length >= 0 && origin <= t.Dim() - length);
  // The view shares t's elements, so writes through it change t, as when ExtractWindow has
  // ProcessWindow work on part of its window.
  this->data_ = const_cast<Real*>(t.Data() + origin);
  this->dim_ = length;
}

template <typename Real>
SubVector<Real>::SubVector(const MatrixBase<Real>& matrix, MatrixIndexT row)
    : VectorBase<Real>() {
  KALDI_ASSERT(row >= 0 && row < matrix.NumRows());
  // Works for rows because their elements lie side by side; NumCols leaves the padding out.
  this->data_ = const_cast<Real*>(matrix.RowData(row));
  this->dim_ = matrix.NumCols();
}

template <typename Real>
SubVector<Real>::SubVector(Real* data, MatrixIndexT length)
    : VectorBase<Real>() {
  // Wraps memory supplied by the caller, which must stay alive as long as the view. Null is
  // accepted only with length 0.
  KALDI_ASSERT(length >= 0 && (data != nullptr || length == 0));
  this->data_ = data;
  this->dim_ = length;
}

template <typename Real>
Real VecVec(const VectorBase<Real>& a, const VectorBase<Real>& b) {
  MatrixIndexT adim = a.Dim();
  KALDI_ASSERT(adim == b.Dim());
  if (adim == 0) return Real(0);
  // Both arguments may be the same vector, which is how the frame energy is computed.
  return cblas_Xdot(adim, a.Data(), 1, b.Data(), 1);
}

template class VectorBase<float>;
template class VectorBase<double>;
template class Vector<float>;
template class Vector<double>;
template class SubVector<float>;
template class SubVector<double>;
// Instantiating the class does not instantiate its member templates, so both conversion directions
// are listed separately.
template void VectorBase<float>::CopyFromVec(const VectorBase<double>& other);
template void VectorBase<double>::CopyFromVec(const VectorBase<float>& other);
template float VecVec(const VectorBase<float>& a, const VectorBase<float>& b);
template double VecVec(const VectorBase<double>& a,
                       const VectorBase<double>& b);

}  // namespace kaldi
