// Kaldi's triangular mel filterbank and cepstral lifter.
#ifndef QIV_KALDI_FEAT_MEL_COMPUTATIONS_H_
#define QIV_KALDI_FEAT_MEL_COMPUTATIONS_H_

#include <utility>
#include <vector>

#include "feat/feature-window.h"
#include "matrix/kaldi-matrix.h"

namespace kaldi {

struct MelBanksOptions {
  int32 num_bins;
  BaseFloat low_freq = 20;
  BaseFloat high_freq =
      0;  // a value <= 0 is an offset from the Nyquist frequency
  BaseFloat vtln_low = 100;
  BaseFloat vtln_high = -500;
  bool debug_mel = false;
  bool htk_mode = false;
  explicit MelBanksOptions(int bins = 25) : num_bins(bins) {}
};

class MelBanks {
 public:
  static inline BaseFloat InverseMelScale(BaseFloat mel_freq) {
    return 700.0f * (expf(mel_freq / 1127.0f) - 1.0f);
  }
  static inline BaseFloat MelScale(BaseFloat freq) {
    return 1127.0f * logf(1.0f + freq / 700.0f);
  }

  // Only vtln_warp_factor 1.0 (no warping) is part of this subset; another value is an error.
  MelBanks(const MelBanksOptions& opts,
           const FrameExtractionOptions& frame_opts,
           BaseFloat vtln_warp_factor);

  // power_spectrum: PaddedWindowSize()/2 + 1 values; mel_energies_out: num_bins values. One CBLAS dot product
  // per bin over its non-zero weights.
  void Compute(const VectorBase<BaseFloat>& power_spectrum,
               VectorBase<BaseFloat>* mel_energies_out) const;

  int32 NumBins() const { return static_cast<int32>(bins_.size()); }
  const Vector<BaseFloat>& GetCenterFreqs() const { return center_freqs_; }
  // For each bin: the first FFT bin with a non-zero weight and the weights from there on.
  const std::vector<std::pair<int32, Vector<BaseFloat>>>& GetBins() const {
    return bins_;
  }

 private:
  Vector<BaseFloat> center_freqs_;
  std::vector<std::pair<int32, Vector<BaseFloat>>> bins_;
  bool htk_mode_;
};

// coeffs(i) = 1 + 0.5 * Q * sin(pi * i / Q), in double.
void ComputeLifterCoeffs(BaseFloat Q, VectorBase<BaseFloat>* coeffs);

}  // namespace kaldi

#endif  // QIV_KALDI_FEAT_MEL_COMPUTATIONS_H_
