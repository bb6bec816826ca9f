// OfflineFeatureTpl: Kaldi's whole-utterance feature extraction around a per-frame computer.
#ifndef QIV_KALDI_FEAT_FEATURE_COMMON_H_
#define QIV_KALDI_FEAT_FEATURE_COMMON_H_

#include "feat/feature-window.h"
#include "matrix/kaldi-matrix.h"

namespace kaldi {

template <class F>
class OfflineFeatureTpl {
 public:
  typedef typename F::Options Options;

  explicit OfflineFeatureTpl(const Options& opts)
      : computer_(opts),
        feature_window_function_(computer_.GetFrameOptions()) {}

  // Features of wave (one row per frame) sampled at sample_freq, which must equal the configured frequency
  // (resampling is not part of this subset). An input too short for one frame gives an empty matrix.
  void ComputeFeatures(const VectorBase<BaseFloat>& wave, BaseFloat sample_freq,
                       BaseFloat vtln_warp, Matrix<BaseFloat>* output) {
    KALDI_ASSERT(output != nullptr);
    const BaseFloat new_sample_freq = computer_.GetFrameOptions().samp_freq;
    if (sample_freq != new_sample_freq)
      KALDI_ERR << "Waveform and config sample Frequency mismatch: "
                << sample_freq << " .vs " << new_sample_freq;
    Compute(wave, vtln_warp, output);
  }

  // Features of wave at the configured frequency.
  void Compute(const VectorBase<BaseFloat>& wave, BaseFloat vtln_warp,
               Matrix<BaseFloat>* output) {
    KALDI_ASSERT(output != nullptr);
    const int32 rows_out = NumFrames(wave.Dim(), computer_.GetFrameOptions()),
                cols_out = computer_.Dim();
    if (rows_out == 0) {
      output->Resize(0, 0);
      return;
    }
    output->Resize(rows_out, cols_out);
    Vector<BaseFloat> window;  // the windowed frame
    const bool use_raw_log_energy = computer_.NeedRawLogEnergy();
    for (int32 r = 0; r < rows_out; r++) {
      BaseFloat raw_log_energy = 0.0;
      ExtractWindow(0, wave, r, computer_.GetFrameOptions(),
                    feature_window_function_, &window,
                    (use_raw_log_energy ? &raw_log_energy : nullptr));
      SubVector<BaseFloat> output_row(*output, r);
      computer_.Compute(raw_log_energy, vtln_warp, &window, &output_row);
    }
  }

  int32 Dim() const { return computer_.Dim(); }

 private:
  F computer_;
  FeatureWindowFunction feature_window_function_;
};

}  // namespace kaldi

#endif  // QIV_KALDI_FEAT_FEATURE_COMMON_H_
