// Spectral helpers of Kaldi's feature extraction.
#include "feat/feature-functions.h"

namespace kaldi {

void ComputePowerSpectrum(VectorBase<BaseFloat>* waveform) {
  const int32 dim = waveform->Dim();
  KALDI_ASSERT(dim >= 2 && dim % 2 == 0);
  const int32 half_dim = dim / 2;
  // Element 0 holds the DC term and element 1 the Nyquist term, both real.
  const BaseFloat first_energy = (*waveform)(0) * (*waveform)(0),
                  last_energy = (*waveform)(1) * (*waveform)(1);
  for (int32 i = 1; i < half_dim; i++) {
    const BaseFloat real = (*waveform)(i * 2), im = (*waveform)(i * 2 + 1);
    (*waveform)(i) = real * real + im * im;
  }
  (*waveform)(0) = first_energy;
  (*waveform)(half_dim) = last_energy;
}

}  // namespace kaldi
