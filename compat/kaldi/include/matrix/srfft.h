// Kaldi's split-radix FFT: a complex FFT of a power-of-two size and the real FFT built on it.
//
// The order of every float operation is Kaldi's; features of tonal signals depend on it in their low bits.
#ifndef QIV_KALDI_MATRIX_SRFFT_H_
#define QIV_KALDI_MATRIX_SRFFT_H_

#include <vector>

#include "matrix/matrix-common.h"

namespace kaldi {

template <typename Real>
class SplitRadixComplexFft {
 public:
  typedef MatrixIndexT Integer;

  // N must be a power of two, at least 2.
  explicit SplitRadixComplexFft(Integer N);

  // In place on separate real and imaginary arrays of N values. The forward transform is
  // X[k] = sum_n x[n] exp(-2 pi i k n / N); neither direction scales.
  void Compute(Real* xr, Real* xi, bool forward) const;

  // In place on N interleaved complex values (re, im, re, im, ...).
  void Compute(Real* x, bool forward, std::vector<Real>* temp_buffer) const;
  void Compute(Real* x, bool forward) const;

  Integer N() const { return N_; }

 protected:
  Integer N_;
  int logn_;

 private:
  void ComputeTables();
  void ComputeRecursive(Real* xr, Real* xi, Integer logn) const;
  void BitReversePermute(Real* x) const;
  // Interleaved complex values to separate halves and back (see Compute with a buffer).
  static void Deinterleave(Real* x, Real* im, Integer n);
  static void Interleave(Real* x, const Real* im, Integer n);

  std::vector<Integer> bitrev_;
  // tab_[logn - 4]: for one level, the six tables cos, -(sin+cos), sin-cos of the angle and of three times it.
  std::vector<std::vector<Real>> tab_;
};

template <typename Real>
class SplitRadixRealFft : private SplitRadixComplexFft<Real> {
 public:
  // N must be a power of two, at least 4.
  explicit SplitRadixRealFft(MatrixIndexT N);

  // Forward: N real values become [Re X0, Re X(N/2), Re X1, Im X1, ..., Re X(N/2-1), Im X(N/2-1)].
  // Backward takes that layout back to N real values multiplied by N.
  void Compute(Real* x, bool forward, std::vector<Real>* temp_buffer) const;
  void Compute(Real* x, bool forward) const;

 private:
  MatrixIndexT N_;
};

}  // namespace kaldi

#endif  // QIV_KALDI_MATRIX_SRFFT_H_
