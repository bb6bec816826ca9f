// Kaldi's triangular mel filterbank and cepstral lifter.
#include "feat/mel-computations.h"

#include <cmath>
#include <vector>

namespace kaldi {

MelBanks::MelBanks(const MelBanksOptions& opts,
                   const FrameExtractionOptions& frame_opts,
                   BaseFloat vtln_warp_factor)
    : htk_mode_(opts.htk_mode) {
  const int32 num_bins = opts.num_bins;
  if (num_bins < 3) KALDI_ERR << "Must have at least 3 mel bins";
  if (vtln_warp_factor != 1.0)
    KALDI_ERR << "VTLN warping is not supported (warp factor "
              << vtln_warp_factor << ")";
  const BaseFloat sample_freq = frame_opts.samp_freq;
  const int32 window_length_padded = frame_opts.PaddedWindowSize();
  KALDI_ASSERT(window_length_padded % 2 == 0);
  const int32 num_fft_bins = window_length_padded / 2;
  const BaseFloat nyquist = 0.5 * sample_freq;

  const BaseFloat low_freq = opts.low_freq;
  BaseFloat high_freq;
  if (opts.high_freq > 0.0)
    high_freq = opts.high_freq;
  else
    high_freq = nyquist + opts.high_freq;

  if (!(low_freq >= 0.0 && low_freq < nyquist && high_freq > 0.0 &&
        high_freq <= nyquist && high_freq > low_freq))
    KALDI_ERR << "Bad values in options: low-freq " << low_freq
              << " and high-freq " << high_freq << " vs. nyquist " << nyquist;

  const BaseFloat fft_bin_width = sample_freq / window_length_padded;
  const BaseFloat mel_low_freq = MelScale(low_freq);
  const BaseFloat mel_high_freq = MelScale(high_freq);
  // Divided by num_bins + 1: the bins overlap by half and both ends have a half-bin margin.
  const BaseFloat mel_freq_delta =
      (mel_high_freq - mel_low_freq) / (num_bins + 1);

  // The mel frequency of every FFT bin's centre, the same for every mel bin.
  std::vector<BaseFloat> fft_bin_mels(static_cast<size_t>(num_fft_bins));
  for (int32 i = 0; i < num_fft_bins; i++)
    fft_bin_mels[static_cast<size_t>(i)] = MelScale(fft_bin_width * i);
  bins_.resize(static_cast<size_t>(num_bins));
  center_freqs_.Resize(num_bins);
  for (int32 bin = 0; bin < num_bins; bin++) {
    const BaseFloat left_mel = mel_low_freq + bin * mel_freq_delta,
                    center_mel = mel_low_freq + (bin + 1) * mel_freq_delta,
                    right_mel = mel_low_freq + (bin + 2) * mel_freq_delta;
    center_freqs_(bin) = InverseMelScale(center_mel);
    Vector<BaseFloat> this_bin(num_fft_bins);
    int32 first_index = -1, last_index = -1;
    for (int32 i = 0; i < num_fft_bins; i++) {
      const BaseFloat mel = fft_bin_mels[static_cast<size_t>(i)];
      if (mel > left_mel && mel < right_mel) {
        BaseFloat weight;
        if (mel <= center_mel)
          weight = (mel - left_mel) / (center_mel - left_mel);
        else
          weight = (right_mel - mel) / (right_mel - center_mel);
        this_bin(i) = weight;
        if (first_index == -1) first_index = i;
        last_index = i;
      }
    }
    if (first_index == -1)
      KALDI_ERR << "Mel bin " << bin
                << " is empty; you may have set --num-mel-bins too large.";
    bins_[bin].first = first_index;
    const int32 size = last_index + 1 - first_index;
    bins_[bin].second.Resize(size);
    bins_[bin].second.CopyFromVec(this_bin.Range(first_index, size));
    // HTK's first bin ignores the zero-frequency FFT bin.
    if (opts.htk_mode && bin == 0 && mel_low_freq != 0.0)
      bins_[bin].second(0) = 0.0;
  }
}

void MelBanks::Compute(const VectorBase<BaseFloat>& power_spectrum,
                       VectorBase<BaseFloat>* mel_energies_out) const {
  const int32 num_bins = NumBins();
  KALDI_ASSERT(mel_energies_out->Dim() == num_bins);
  for (int32 i = 0; i < num_bins; i++) {
    const int32 offset = bins_[i].first;
    const Vector<BaseFloat>& v = bins_[i].second;
    BaseFloat energy =
        VecVec(v, SubVector<BaseFloat>(power_spectrum, offset, v.Dim()));
    // HTK-like flooring, for testing purposes (we prefer dither).
    if (htk_mode_ && energy < 1.0) energy = 1.0;
    (*mel_energies_out)(i) = energy;
  }
}

void ComputeLifterCoeffs(BaseFloat Q, VectorBase<BaseFloat>* coeffs) {
  // Compute liftering coefficients (scaling on cepstral coeffs); coeffs are numbered slightly differently
  // from HTK: the zeroth index is C0, which is not affected.
  for (int32 i = 0; i < coeffs->Dim(); i++)
    (*coeffs)(i) = 1.0 + 0.5 * Q * sin(M_PI * i / Q);
}

}  // namespace kaldi
