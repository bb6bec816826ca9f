// Spectral helpers of Kaldi's feature extraction.
#include "feat/feature-functions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kaldi {

void ComputePowerSpectrum(VectorBase<BaseFloat>* waveform) {
  const int32 dim = waveform->Dim();
  KALDI_ASSERT(dim >= 2 && dim % 2 == 0);
  const int32 half_dim = dim / 2;
  // Element 0 holds the DC term and element 1 the Nyquist term, both real.
  const BaseFloat first_energy = (*waveform)(0) * (*waveform)(0),
                  last_energy = (*waveform)(1) * (*waveform)(1);
  BaseFloat* data = waveform->Data();
  int32 i = 1;
#if defined(__SSE2__)
  // Four bins at a time with the same products and sums: bins i..i+3 read values 2i..2i+7, which no earlier
  // block has written (it wrote below i), and are stored after both loads.
  for (; i + 4 <= half_dim; i += 4) {
    const __m128 a = _mm_loadu_ps(data + 2 * i),
                 b = _mm_loadu_ps(data + 2 * i + 4);
    const __m128 real = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(data + i,
                  _mm_add_ps(_mm_mul_ps(real, real), _mm_mul_ps(im, im)));
  }
#endif
  for (; i < half_dim; i++) {
    const BaseFloat real = data[i * 2], im = data[i * 2 + 1];
    data[i] = real * real + im * im;
  }
  (*waveform)(0) = first_energy;
  (*waveform)(half_dim) = last_energy;
}

}  // namespace kaldi
