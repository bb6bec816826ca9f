// Kaldi's split-radix FFT (after H. V. Sorensen's split-radix algorithm), with Kaldi's operation order.
#include "matrix/srfft.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kaldi {

template <typename Real>
SplitRadixComplexFft<Real>::SplitRadixComplexFft(Integer N) {
  if (N <= 1 || (N & (N - 1)) != 0)
    KALDI_ERR << "SplitRadixComplexFft called with invalid number of points "
              << N;
  N_ = N;
  logn_ = 0;
  while (N > 1) {
    N >>= 1;
    logn_++;
  }
  ComputeTables();
}

template <typename Real>
void SplitRadixComplexFft<Real>::ComputeTables() {
  bitrev_.assign(static_cast<size_t>(N_), 0);
  for (Integer i = 0; i < N_; i++) {
    Integer r = 0;
    for (int b = 0; b < logn_; b++)
      if (i & (Integer(1) << b)) r |= Integer(1) << (logn_ - 1 - b);
    bitrev_[static_cast<size_t>(i)] = r;
  }

  if (logn_ < 4) return;
  tab_.resize(static_cast<size_t>(logn_ - 3));
  for (int i = logn_; i >= 4; i--) {
    const Integer m = Integer(1) << i, m2 = m / 2, m4 = m2 / 2, m8 = m4 / 2;
    const Integer nel = m4 - 2;
    std::vector<Real>& tab = tab_[static_cast<size_t>(i - 4)];
    tab.assign(static_cast<size_t>(6 * nel), Real(0));
    Real *cn = tab.data(), *spcn = cn + nel, *smcn = spcn + nel,
         *c3n = smcn + nel, *spc3n = c3n + nel, *smc3n = spc3n + nel;
    for (Integer n = 1; n < m4; n++) {
      if (n == m8) continue;
      // The angle is formed in double and rounded to Real; cos and sin are then taken in Real.
      Real ang = n * M_2PI / m;
      Real c = std::cos(ang), s = std::sin(ang);
      *cn++ = c;
      *spcn++ = -(s + c);
      *smcn++ = s - c;
      ang = 3 * n * M_2PI / m;
      c = std::cos(ang);
      s = std::sin(ang);
      *c3n++ = c;
      *spc3n++ = -(s + c);
      *smc3n++ = s - c;
    }
  }
}

template <typename Real>
void SplitRadixComplexFft<Real>::BitReversePermute(Real* x) const {
  for (Integer i = 0; i < N_; i++) {
    const Integer j = bitrev_[static_cast<size_t>(i)];
    if (i < j) {
      const Real tmp = x[i];
      x[i] = x[j];
      x[j] = tmp;
    }
  }
}

template <typename Real>
void SplitRadixComplexFft<Real>::Compute(Real* xr, Real* xi,
                                         bool forward) const {
  if (!forward) {  // the inverse transform swaps the roles of the real and imaginary parts
    Real* tmp = xr;
    xr = xi;
    xi = tmp;
  }
  ComputeRecursive(xr, xi, logn_);
  if (logn_ > 1) {
    BitReversePermute(xr);
    BitReversePermute(xi);
  }
}

template <typename Real>
void SplitRadixComplexFft<Real>::Compute(Real* x, bool forward,
                                         std::vector<Real>* temp_buffer) const {
  KALDI_ASSERT(temp_buffer != nullptr);
  if (temp_buffer->size() != static_cast<size_t>(N_))
    temp_buffer->resize(static_cast<size_t>(N_));
  Real* temp_ptr = temp_buffer->data();
  Deinterleave(x, temp_ptr, N_);
  std::memcpy(x + N_, temp_ptr, sizeof(Real) * static_cast<size_t>(N_));
  Compute(x, x + N_, forward);
  // Back to interleaved.
  std::memcpy(temp_ptr, x + N_, sizeof(Real) * static_cast<size_t>(N_));
  Interleave(x, temp_ptr, N_);
}

namespace {

// x[i] = x[2i] (the real parts to the first half, in place) and im[i] = x[2i + 1], for i < n.
template <typename Real>
void DeinterleaveScalar(Real* x, Real* im, MatrixIndexT n) {
  for (MatrixIndexT i = 0; i < n; i++) {
    x[i] = x[i * 2];
    im[i] = x[i * 2 + 1];
  }
}

// The reverse: x[2i] = x[i] and x[2i + 1] = im[i], from the top down.
template <typename Real>
void InterleaveScalar(Real* x, const Real* im, MatrixIndexT n) {
  for (MatrixIndexT i = n - 1; i > 0; i--) {
    x[i * 2] = x[i];
    x[i * 2 + 1] = im[i];
  }
  if (n > 0) x[1] = im[0];
}

}  // namespace

// Only values move, so the vector forms give the scalar loops' bytes. Every four-value block is loaded before it
// is stored: the first block's stores overlap its own loads, and no later block reads what an earlier one wrote.
template <>
void SplitRadixComplexFft<float>::Deinterleave(float* x, float* im, Integer n) {
#if defined(__SSE2__)
  if (n % 4 == 0) {
    for (Integer i = 0; i < n; i += 4) {
      const __m128 a = _mm_loadu_ps(x + 2 * i), b = _mm_loadu_ps(x + 2 * i + 4);
      _mm_storeu_ps(x + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return;
  }
#endif
  DeinterleaveScalar(x, im, n);
}

template <>
void SplitRadixComplexFft<float>::Interleave(float* x, const float* im,
                                             Integer n) {
#if defined(__SSE2__)
  if (n % 4 == 0) {
    for (Integer i = n - 4; i >= 0; i -= 4) {
      const __m128 re = _mm_loadu_ps(x + i), imv = _mm_loadu_ps(im + i);
      _mm_storeu_ps(x + 2 * i, _mm_unpacklo_ps(re, imv));
      _mm_storeu_ps(x + 2 * i + 4, _mm_unpackhi_ps(re, imv));
    }
    return;
  }
#endif
  InterleaveScalar(x, im, n);
}

template <>
void SplitRadixComplexFft<double>::Deinterleave(double* x, double* im,
                                                Integer n) {
  DeinterleaveScalar(x, im, n);
}

template <>
void SplitRadixComplexFft<double>::Interleave(double* x, const double* im,
                                              Integer n) {
  InterleaveScalar(x, im, n);
}

template <typename Real>
void SplitRadixComplexFft<Real>::Compute(Real* x, bool forward) const {
  std::vector<Real> temp_buffer;
  Compute(x, forward, &temp_buffer);
}

template <typename Real>
void SplitRadixComplexFft<Real>::ComputeRecursive(Real* xr, Real* xi,
                                                  Integer logn) const {
  Real *xr1, *xr2, *xi1, *xi2;
  Real tmp1, tmp2;
  const Real sqhalf = M_SQRT1_2;

  if (logn < 0) KALDI_ERR << "Error: logn is out of bounds in SRFFT";

  if (logn < 3) {
    if (logn == 2) {  // length 4
      xr2 = xr + 2;
      xi2 = xi + 2;
      tmp1 = *xr + *xr2;
      *xr2 = *xr - *xr2;
      *xr = tmp1;
      tmp1 = *xi + *xi2;
      *xi2 = *xi - *xi2;
      *xi = tmp1;
      xr1 = xr + 1;
      xi1 = xi + 1;
      xr2++;
      xi2++;
      tmp1 = *xr1 + *xr2;
      *xr2 = *xr1 - *xr2;
      *xr1 = tmp1;
      tmp1 = *xi1 + *xi2;
      *xi2 = *xi1 - *xi2;
      *xi1 = tmp1;
      xr2 = xr + 1;
      xi2 = xi + 1;
      tmp1 = *xr + *xr2;
      *xr2 = *xr - *xr2;
      *xr = tmp1;
      tmp1 = *xi + *xi2;
      *xi2 = *xi - *xi2;
      *xi = tmp1;
      xr1 = xr + 2;
      xi1 = xi + 2;
      xr2 = xr + 3;
      xi2 = xi + 3;
      tmp1 = *xr1 + *xi2;
      tmp2 = *xi1 + *xr2;
      *xi1 = *xi1 - *xr2;
      *xr2 = *xr1 - *xi2;
      *xr1 = tmp1;
      *xi2 = tmp2;
    } else if (logn == 1) {  // length 2
      xr2 = xr + 1;
      xi2 = xi + 1;
      tmp1 = *xr + *xr2;
      *xr2 = *xr - *xr2;
      *xr = tmp1;
      tmp1 = *xi + *xi2;
      *xi2 = *xi - *xi2;
      *xi = tmp1;
    }
    return;  // length 1: nothing to do
  }

  const Integer m = Integer(1) << logn, m2 = m / 2, m4 = m2 / 2, m8 = m4 / 2;

  // The loops of steps 1 to 4 treat every n alike and independently, so whole vectors of n run side by side: each
  // lane performs exactly the scalar operations of its n.
  typedef Real V __attribute__((vector_size(16)));
  constexpr Integer L = static_cast<Integer>(sizeof(V) / sizeof(Real));
  auto load = [](const Real* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
  };
  auto store = [](Real* p, V v) { std::memcpy(p, &v, sizeof(V)); };

  // Step 1: butterflies between the two halves.
  Integer n = 0;
  for (; n + L <= m2; n += L) {
    const V ar = load(xr + n), br = load(xr + m2 + n);
    store(xr + m2 + n, ar - br);
    store(xr + n, ar + br);
    const V ai = load(xi + n), bi = load(xi + m2 + n);
    store(xi + m2 + n, ai - bi);
    store(xi + n, ai + bi);
  }
  xr1 = xr + n;
  xr2 = xr1 + m2;
  xi1 = xi + n;
  xi2 = xi1 + m2;
  for (; n < m2; n++) {
    tmp1 = *xr1 + *xr2;
    *xr2 = *xr1 - *xr2;
    xr2++;
    *xr1++ = tmp1;
    tmp2 = *xi1 + *xi2;
    *xi2 = *xi1 - *xi2;
    xi2++;
    *xi1++ = tmp2;
  }

  // Step 2: multiplication of the upper quarters by -i.
  {
    Real *r1 = xr + m2, *r2 = r1 + m4, *i1 = xi + m2, *i2 = i1 + m4;
    n = 0;
    for (; n + L <= m4; n += L) {
      const V a = load(r1 + n), b = load(r2 + n), c = load(i1 + n),
              d = load(i2 + n);
      store(i1 + n, c - b);
      store(r2 + n, a - d);
      store(r1 + n, a + d);
      store(i2 + n, c + b);
    }
    xr1 = r1 + n;
    xr2 = r2 + n;
    xi1 = i1 + n;
    xi2 = i2 + n;
  }
  for (; n < m4; n++) {
    tmp1 = *xr1 + *xi2;
    tmp2 = *xi1 + *xr2;
    *xi1 = *xi1 - *xr2;
    xi1++;
    *xr2++ = *xr1 - *xi2;
    *xr1++ = tmp1;
    *xi2++ = tmp2;
  }

  // Steps 3 and 4: twiddles.
  const Real *cn = nullptr, *spcn = nullptr, *smcn = nullptr, *c3n = nullptr,
             *spc3n = nullptr, *smc3n = nullptr;
  if (logn >= 4) {
    const Integer nel = m4 - 2;
    cn = tab_[static_cast<size_t>(logn - 4)].data();
    spcn = cn + nel;
    smcn = spcn + nel;
    c3n = smcn + nel;
    spc3n = c3n + nel;
    smc3n = spc3n + nel;
  }
  Real *const r1 = xr + m2, *const r2 = r1 + m4, *const i1 = xi + m2,
              *const i2 = i1 + m4;
  // Positions first .. last-1 with the table entries from entry t0 on.
  auto twiddle_run = [&](Integer first, Integer last, Integer t0) {
    Integer p = first, t = t0;
    // (re, im) <- (sm·im + c·(re + im), sp·re + c·(re + im)) for L positions.
    auto rotate = [&](Real* re, Real* im, const Real* c, const Real* sp,
                      const Real* sm) {
      const V a = load(re), b = load(im);
      const V sum = load(c) * (a + b);
      const V u = load(sp) * a + sum;
      store(re, load(sm) * b + sum);
      store(im, u);
    };
    for (; p + L <= last; p += L, t += L) {
      rotate(r1 + p, i1 + p, cn + t, spcn + t, smcn + t);
      rotate(r2 + p, i2 + p, c3n + t, spc3n + t, smc3n + t);
    }
    for (; p < last; p++, t++) {
      tmp2 = cn[t] * (r1[p] + i1[p]);
      tmp1 = spcn[t] * r1[p] + tmp2;
      r1[p] = smcn[t] * i1[p] + tmp2;
      i1[p] = tmp1;
      tmp2 = c3n[t] * (r2[p] + i2[p]);
      tmp1 = spc3n[t] * r2[p] + tmp2;
      r2[p] = smc3n[t] * i2[p] + tmp2;
      i2[p] = tmp1;
    }
  };
  if (m8 >= 1) {
    twiddle_run(1, m8, 0);
    xr1 = r1 + m8;
    xr2 = r2 + m8;
    xi1 = i1 + m8;
    xi2 = i2 + m8;
    tmp1 = sqhalf * (*xr1 + *xi1);
    *xi1 = sqhalf * (*xi1 - *xr1);
    *xr1 = tmp1;
    tmp2 = sqhalf * (*xi2 - *xr2);
    *xi2 = -sqhalf * (*xr2 + *xi2);
    *xr2 = tmp2;
    twiddle_run(m8 + 1, m4, m8 - 1);
  }

  // The half-length transform, then the two quarter-length ones.
  ComputeRecursive(xr, xi, logn - 1);
  ComputeRecursive(xr + m2, xi + m2, logn - 2);
  const Integer m34 = 3 * (m / 4);
  ComputeRecursive(xr + m34, xi + m34, logn - 2);
}

template <typename Real>
SplitRadixRealFft<Real>::SplitRadixRealFft(MatrixIndexT N)
    : SplitRadixComplexFft<Real>(N / 2), N_(N) {
  if (N % 2 != 0)
    KALDI_ERR << "SplitRadixRealFft called with invalid number of points " << N;
}

template <typename Real>
void SplitRadixRealFft<Real>::Compute(Real* data, bool forward,
                                      std::vector<Real>* temp_buffer) const {
  const MatrixIndexT N = N_, N2 = N / 2;
  if (forward) SplitRadixComplexFft<Real>::Compute(data, true, temp_buffer);

  // The twiddle is advanced by repeated complex multiplication, as in Kaldi.
  const int forward_sign = forward ? -1 : 1;
  const Real root_angle = static_cast<Real>(M_2PI / N * forward_sign);
  const Real rootN_re = std::cos(root_angle), rootN_im = std::sin(root_angle);
  Real kN_re = -forward_sign, kN_im = 0.0;
  for (MatrixIndexT k = 1; 2 * k <= N2; k++) {
    {  // kN *= rootN
      const Real tmp_re = (kN_re * rootN_re) - (kN_im * rootN_im);
      kN_im = kN_re * rootN_im + kN_im * rootN_re;
      kN_re = tmp_re;
    }
    Real Ck_re, Ck_im, Dk_re, Dk_im;
    Ck_re = 0.5 * (data[2 * k] + data[N - 2 * k]);
    Ck_im = 0.5 * (data[2 * k + 1] - data[N - 2 * k + 1]);
    Dk_re = 0.5 * (data[2 * k + 1] + data[N - 2 * k + 1]);
    Dk_im = -0.5 * (data[2 * k] - data[N - 2 * k]);
    data[2 * k] = Ck_re;
    data[2 * k + 1] = Ck_im;
    // data[2k], data[2k+1] += D_k * kN
    data[2 * k] += kN_re * Dk_re - kN_im * Dk_im;
    data[2 * k + 1] += kN_re * Dk_im + kN_im * Dk_re;

    const MatrixIndexT kdash = N2 - k;
    if (kdash != k) {
      // C and D of k' = N/2 - k are the conjugates of those of k, and the twiddle of k' is -conj(kN).
      data[2 * kdash] = Ck_re;
      data[2 * kdash + 1] = -Ck_im;
      const Real a_re = Dk_re, a_im = -Dk_im, b_re = -kN_re, b_im = kN_im;
      data[2 * kdash] += b_re * a_re - b_im * a_im;
      data[2 * kdash + 1] += b_re * a_im + b_im * a_re;
    }
  }

  {  // k = 0: the DC and Nyquist terms
    const Real zeroth = data[0] + data[1], n2th = data[0] - data[1];
    data[0] = zeroth;
    data[1] = n2th;
    if (!forward) {
      data[0] /= 2;
      data[1] /= 2;
    }
  }
  if (!forward) {
    SplitRadixComplexFft<Real>::Compute(data, false, temp_buffer);
    for (MatrixIndexT i = 0; i < N; i++) data[i] *= 2.0;
  }
}

template <typename Real>
void SplitRadixRealFft<Real>::Compute(Real* x, bool forward) const {
  std::vector<Real> temp_buffer;
  Compute(x, forward, &temp_buffer);
}

template class SplitRadixComplexFft<float>;
template class SplitRadixComplexFft<double>;
template class SplitRadixRealFft<float>;
template class SplitRadixRealFft<double>;

}  // namespace kaldi
