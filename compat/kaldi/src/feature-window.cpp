// Framing and per-frame signal processing of Kaldi's feature extraction.
#include "feat/feature-window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kaldi {

// Cuts frames out of a waveform and conditions each one for the FFT. NumFrames and
// FirstSampleOfFrame decide how many frames there are and where each starts, with snip_edges
// choosing between frames wholly inside the signal and frames centred on the middle of each shift.
// ExtractWindow copies one frame, reflects samples at the signal edges, zero-pads the tail and
// passes the unpadded part to ProcessWindow. The window table must have been built for the same
// window size, which ProcessWindow asserts.
int32 RoundUpToNearestPowerOfTwo(int32 n) {
  // Beyond 2^30 the next power would be 2^31, which does not fit in int32.
  KALDI_ASSERT(n > 0 && n <= (1 << 30));
  // Subtracting 1 first leaves an exact power unchanged. The shifts then copy the top bit into
  // every lower one: 400 becomes 399, fills up to 511 and returns 512, and 512 becomes 511 and
  // returns 512.
  n--;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

int32 FrameExtractionOptions::PaddedWindowSize() const {
  return round_to_power_of_two ? RoundUpToNearestPowerOfTwo(WindowSize())
                               : WindowSize();
}

FeatureWindowFunction::FeatureWindowFunction(
    const FrameExtractionOptions& opts) {
  const int32 frame_length = opts.WindowSize();
  // The step below divides by frame_length - 1, so a single-sample window is refused.
  KALDI_ASSERT(frame_length > 1);
  window.Resize(frame_length);
  const double a = M_2PI / (frame_length - 1);
  for (int32 i = 0; i < frame_length; i++) {
    const double i_fl = static_cast<double>(i);
    if (opts.window_type == "hanning") {
      window(i) = 0.5 - 0.5 * cos(a * i_fl);
    } else if (opts.window_type == "hamming") {
      window(i) = 0.54 - 0.46 * cos(a * i_fl);
    } else if (opts.window_type ==
               "povey") {  // like hamming but goes to zero at the edges
      window(i) = pow(0.5 - 0.5 * cos(a * i_fl), 0.85);
    } else if (opts.window_type == "rectangular") {
      window(i) = 1.0;
    } else if (opts.window_type == "blackman") {
      // At both ends the terms cancel up to rounding, whatever the coefficient: c - 0.5 + (0.5 -
      // c) = 0.
      window(i) = opts.blackman_coeff - 0.5 * cos(a * i_fl) +
                  (0.5 - opts.blackman_coeff) * cos(2 * a * i_fl);
    } else {
      KALDI_ERR << "Invalid window type " << opts.window_type;
    }
  }
}

int32 NumFrames(int64 num_samples, const FrameExtractionOptions& opts,
                bool flush) {
  (void)flush;
  const int64 frame_shift = opts.WindowShift();
  const int64 frame_length = opts.WindowSize();
  if (frame_shift <= 0 || frame_length <= 0)
    KALDI_ERR << "Invalid frame options: shift " << frame_shift << ", length "
              << frame_length << " samples";
  KALDI_ASSERT(num_samples >= 0);
  int64 num_frames;
  if (opts.snip_edges) {
    // Counts only frames that fit completely: 1000 samples with length 400 and shift 160 give 1 +
    // 600 / 160 = 4, the last covering samples 480 to 879.
    num_frames = (num_samples < frame_length)
                     ? 0
                     : (1 + ((num_samples - frame_length) / frame_shift));
  } else {
    // Rounds num_samples / frame_shift to the nearest integer, independent of the window length:
    // 1000 samples with shift 160 give 1080 / 160 = 6.
    num_frames = (num_samples + (frame_shift / 2)) / frame_shift;
  }
  if (num_frames > std::numeric_limits<int32>::max())
    KALDI_ERR << "Too many frames: " << num_frames;
  return static_cast<int32>(num_frames);
}

int64 FirstSampleOfFrame(int32 frame, const FrameExtractionOptions& opts) {
  const int64 frame_shift = opts.WindowShift();
  if (opts.snip_edges) return frame * frame_shift;
  const int64 midpoint_of_frame = frame_shift * frame + frame_shift / 2;
  // Can be negative: frame 0 with shift 160 and length 400 has its midpoint at 80 and starts at
  // -120. ExtractWindow fills such positions by reflection.
  return midpoint_of_frame - opts.WindowSize() / 2;
}

void Preemphasize(VectorBase<BaseFloat>* waveform, BaseFloat preemph_coeff) {
  if (preemph_coeff == 0.0) return;
  KALDI_ASSERT(preemph_coeff >= 0.0 && preemph_coeff <= 1.0);
  BaseFloat* data = waveform->Data();
  MatrixIndexT i = waveform->Dim() - 1;
#if defined(__SSE2__)
  // Each value takes its left neighbour before that changes, so four at a time from the top down give the same
  // multiplications and subtractions.
  const __m128 coeff = _mm_set1_ps(preemph_coeff);
  // The bound keeps block - 1 at index 0 or above. With 8 samples one block covers 4..7, and the
  // scalar loop finishes 3, 2 and 1.
  for (; i - 3 >= 1; i -= 4) {
    float* block = data + (i - 3);
    _mm_storeu_ps(block,
                  _mm_sub_ps(_mm_loadu_ps(block),
                             _mm_mul_ps(coeff, _mm_loadu_ps(block - 1))));
  }
#endif
  for (; i > 0; i--) data[i] -= preemph_coeff * data[i - 1];
  // The first sample has no left neighbour and acts as its own, so it is scaled by 1 -
  // preemph_coeff. It goes last because data[1] needs its old value.
  if (waveform->Dim() > 0) data[0] -= preemph_coeff * data[0];
}

void ProcessWindow(const FrameExtractionOptions& opts,
                   const FeatureWindowFunction& window_function,
                   VectorBase<BaseFloat>* window,
                   BaseFloat* log_energy_pre_window) {
  const int32 frame_length = opts.WindowSize();
  KALDI_ASSERT(window->Dim() == frame_length);
  KALDI_ASSERT(window_function.window.Dim() == frame_length);
  if (opts.dither != 0.0)
    KALDI_ERR << "Dithering is not supported; set the dither option to 0";
  if (opts.remove_dc_offset) window->Add(-window->Sum() / frame_length);
  // The energy is taken after DC removal but before pre-emphasis and windowing, so moving this
  // block changes the result. Callers that do not need it pass null.
  if (log_energy_pre_window != nullptr) {
    const BaseFloat energy = std::max(VecVec(*window, *window),
                                      std::numeric_limits<float>::epsilon());
    *log_energy_pre_window = Log(energy);
  }
  if (opts.preemph_coeff != 0.0) Preemphasize(window, opts.preemph_coeff);
  window->MulElements(window_function.window);
}

void ExtractWindow(int64 sample_offset, const VectorBase<BaseFloat>& wave,
                   int32 f, const FrameExtractionOptions& opts,
                   const FeatureWindowFunction& window_function,
                   Vector<BaseFloat>* window,
                   BaseFloat* log_energy_pre_window) {
  KALDI_ASSERT(sample_offset >= 0 && wave.Dim() != 0);
  KALDI_ASSERT(window != nullptr && f >= 0);
  const int32 frame_length = opts.WindowSize(),
              frame_length_padded = opts.PaddedWindowSize();
  const int64 num_samples = sample_offset + wave.Dim(),
              start_sample = FirstSampleOfFrame(f, opts),
              end_sample = start_sample + frame_length;
  if (opts.snip_edges) {
    KALDI_ASSERT(start_sample >= sample_offset && end_sample <= num_samples);
  } else {
    // Reflecting at the left edge is only right at the true start of the signal. If wave begins
    // later, the frame may not reach back before it.
    KALDI_ASSERT(sample_offset == 0 || start_sample >= sample_offset);
  }
  if (window->Dim() != frame_length_padded)
    window->Resize(frame_length_padded, kUndefined);

  const int64 wave_start = start_sample - sample_offset,
              wave_end = wave_start + frame_length;
  if (wave_start >= 0 && wave_end <= wave.Dim()) {
    window->Range(0, frame_length)
        .CopyFromVec(
            wave.Range(static_cast<MatrixIndexT>(wave_start), frame_length));
  } else {
    // Samples outside the signal are reflected at its edges (the edge sample repeats), as often as needed.
    const int64 wave_dim = wave.Dim();
    for (int32 s = 0; s < frame_length; s++) {
      int64 s_in_wave = s + wave_start;
      // With 5 samples, index -1 maps to 0 and 5 maps to 4. A frame longer than the signal can
      // need several passes: 12 becomes -3, then 2.
      while (s_in_wave < 0 || s_in_wave >= wave_dim) {
        if (s_in_wave < 0)
          s_in_wave = -s_in_wave - 1;
        else
          s_in_wave = 2 * wave_dim - 1 - s_in_wave;
      }
      (*window)(s) = wave(static_cast<MatrixIndexT>(s_in_wave));
    }
  }
  if (frame_length_padded > frame_length)
    window->Range(frame_length, frame_length_padded - frame_length).SetZero();

  // The view leaves out the padding, so the zeros neither affect the mean nor get changed by the
  // later steps.
  SubVector<BaseFloat> frame(*window, 0, frame_length);
  ProcessWindow(opts, window_function, &frame, log_energy_pre_window);
}

}  // namespace kaldi
