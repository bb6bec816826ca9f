// Framing and per-frame signal processing of Kaldi's feature extraction.
#ifndef QIV_KALDI_FEAT_FEATURE_WINDOW_H_
#define QIV_KALDI_FEAT_FEATURE_WINDOW_H_

#include <string>

#include "matrix/kaldi-matrix.h"

namespace kaldi {

// Kaldi's defaults. Dither is not part of this subset: a non-zero dither is an error when a frame is
// processed (the embedding pipeline sets it to 0).
struct FrameExtractionOptions {
  BaseFloat samp_freq = 16000.0;
  BaseFloat frame_shift_ms = 10.0;   // in milliseconds
  BaseFloat frame_length_ms = 25.0;  // in milliseconds
  BaseFloat dither = 1.0;
  BaseFloat preemph_coeff = 0.97;
  bool remove_dc_offset = true;
  std::string window_type =
      "povey";  // "hamming", "hanning", "povey", "rectangular" or "blackman"
  bool round_to_power_of_two = true;
  BaseFloat blackman_coeff = 0.42;
  bool snip_edges = true;

  int32 WindowShift() const {
    return static_cast<int32>(samp_freq * 0.001 * frame_shift_ms);
  }
  int32 WindowSize() const {
    return static_cast<int32>(samp_freq * 0.001 * frame_length_ms);
  }
  int32 PaddedWindowSize() const;
};

struct FeatureWindowFunction {
  FeatureWindowFunction() {}
  explicit FeatureWindowFunction(const FrameExtractionOptions& opts);
  Vector<BaseFloat> window;
};

int32 RoundUpToNearestPowerOfTwo(int32 n);

// Frames of num_samples samples. With snip_edges false: (num_samples + shift/2) / shift, frames centred on their
// hops with the edges reflected. flush has no effect in offline use and is kept for Kaldi's signature.
int32 NumFrames(int64 num_samples, const FrameExtractionOptions& opts,
                bool flush = true);

// First sample of a frame; negative for early frames when snip_edges is false.
int64 FirstSampleOfFrame(int32 frame, const FrameExtractionOptions& opts);

// x[i] -= preemph_coeff * x[i-1] from the end down to i = 1; then x[0] -= preemph_coeff * x[0].
void Preemphasize(VectorBase<BaseFloat>* waveform, BaseFloat preemph_coeff);

// DC removal, raw log energy (if log_energy_pre_window is not null), pre-emphasis and windowing of one frame of
// WindowSize() samples.
void ProcessWindow(const FrameExtractionOptions& opts,
                   const FeatureWindowFunction& window_function,
                   VectorBase<BaseFloat>* window,
                   BaseFloat* log_energy_pre_window = nullptr);

// Cuts frame f out of wave (sample_offset: index of wave's first sample in the whole signal, 0 offline) into
// window, resized to PaddedWindowSize() with the padding zeroed, and processes it with ProcessWindow.
void ExtractWindow(int64 sample_offset, const VectorBase<BaseFloat>& wave,
                   int32 f, const FrameExtractionOptions& opts,
                   const FeatureWindowFunction& window_function,
                   Vector<BaseFloat>* window,
                   BaseFloat* log_energy_pre_window = nullptr);

}  // namespace kaldi

#endif  // QIV_KALDI_FEAT_FEATURE_WINDOW_H_
