// Kaldi's MFCC features: options, the per-frame computer and the offline extractor Mfcc.
#ifndef QIV_KALDI_FEAT_FEATURE_MFCC_H_
#define QIV_KALDI_FEAT_FEATURE_MFCC_H_

#include <memory>
#include <vector>

#include "feat/feature-common.h"
#include "feat/feature-functions.h"
#include "feat/feature-window.h"
#include "feat/mel-computations.h"
#include "matrix/kaldi-matrix.h"
#include "matrix/srfft.h"

namespace kaldi {

// Kaldi's defaults: 23 mel bins, 13 cepstra, raw log energy in place of C0, lifter 22.
struct MfccOptions {
  FrameExtractionOptions frame_opts;
  MelBanksOptions mel_opts;
  int32 num_ceps = 13;
  bool use_energy = true;  // C0 is replaced by the log energy
  BaseFloat energy_floor = 0.0;
  bool raw_energy =
      true;  // the energy of the frame before pre-emphasis and windowing
  BaseFloat cepstral_lifter = 22.0;
  bool htk_compat = false;  // C0 (or the energy) last, HTK's scaling of C0

  MfccOptions() : mel_opts(23) {}
};

class MfccComputer {
 public:
  typedef MfccOptions Options;

  explicit MfccComputer(const MfccOptions& opts);
  MfccComputer(const MfccComputer& other);
  MfccComputer& operator=(const MfccComputer&) = delete;
  ~MfccComputer();

  const FrameExtractionOptions& GetFrameOptions() const {
    return opts_.frame_opts;
  }
  int32 Dim() const { return opts_.num_ceps; }
  bool NeedRawLogEnergy() const { return opts_.use_energy && opts_.raw_energy; }

  // One frame: signal_frame holds PaddedWindowSize() windowed samples (overwritten), feature gets Dim()
  // coefficients. Only vtln_warp 1.0 is supported.
  void Compute(BaseFloat signal_raw_log_energy, BaseFloat vtln_warp,
               VectorBase<BaseFloat>* signal_frame,
               VectorBase<BaseFloat>* feature);

 private:
  MfccOptions opts_;
  Vector<BaseFloat> lifter_coeffs_;
  Matrix<BaseFloat> dct_matrix_;  // num_ceps x num_bins
  BaseFloat log_energy_floor_;
  std::unique_ptr<MelBanks> mel_banks_;  // for vtln_warp 1.0
  std::unique_ptr<SplitRadixRealFft<BaseFloat>> srfft_;
  Vector<BaseFloat> mel_energies_;
  // The FFT's scratch, kept from frame to frame.
  std::vector<BaseFloat> fft_buffer_;
};

typedef OfflineFeatureTpl<MfccComputer> Mfcc;

}  // namespace kaldi

#endif  // QIV_KALDI_FEAT_FEATURE_MFCC_H_
