// Spectral helpers of Kaldi's feature extraction.
#ifndef QIV_KALDI_FEAT_FEATURE_FUNCTIONS_H_
#define QIV_KALDI_FEAT_FEATURE_FUNCTIONS_H_

#include "matrix/kaldi-matrix.h"

namespace kaldi {

// In place: the packed output of SplitRadixRealFft (N values) becomes the N/2 + 1 power values at its front
// (the rest is left as it was).
void ComputePowerSpectrum(VectorBase<BaseFloat>* complex_fft);

}  // namespace kaldi

#endif  // QIV_KALDI_FEAT_FEATURE_FUNCTIONS_H_
