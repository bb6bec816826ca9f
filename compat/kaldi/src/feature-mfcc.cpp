// Kaldi's per-frame MFCC computation. The mel-bin energies and the DCT are CBLAS products, as in Kaldi.
#include "feat/feature-mfcc.h"

#include <algorithm>
#include <limits>

#include "matrix/matrix-functions.h"

namespace kaldi {

// Turns one frame of samples into cepstral coefficients: power spectrum, mel-bin energies, logs
// and DCT, then optional liftering, energy replacement and reordering. The constructor checks the
// options and prepares what stays the same between frames. Compute uses those tables but also
// writes to scratch buffers held in the object, so one object must not run two Compute calls at
// once.
MfccComputer::MfccComputer(const MfccOptions& opts)
    : opts_(opts),
      log_energy_floor_(0.0),
      mel_energies_(opts.mel_opts.num_bins > 0 ? opts.mel_opts.num_bins : 0) {
  const int32 num_bins = opts.mel_opts.num_bins;
  // This check and the next give 1 <= num_ceps <= num_bins, so the DCT matrix below has at least
  // one row. The initializer list runs earlier, which is why it clamps a negative bin count to 0.
  if (opts.num_ceps < 1)
    KALDI_ERR << "num-ceps must be at least 1, got " << opts.num_ceps;
  if (opts.num_ceps > num_bins)
    KALDI_ERR << "num-ceps cannot be larger than num-mel-bins. It should be "
                 "smaller or equal. You provided num-ceps: "
              << opts.num_ceps << "  and num-mel-bins: " << num_bins;
  Matrix<BaseFloat> dct_matrix(num_bins, num_bins);
  ComputeDctMatrix(&dct_matrix);
  // The zeroth DCT row is kept in every case; with use_energy the log energy replaces its coefficient.
  SubMatrix<BaseFloat> dct_rows(dct_matrix, 0, opts.num_ceps, 0, num_bins);
  dct_matrix_.Resize(opts.num_ceps, num_bins);
  dct_matrix_.CopyFromMat(dct_rows);
  if (opts.cepstral_lifter != 0.0) {
    lifter_coeffs_.Resize(opts.num_ceps);
    ComputeLifterCoeffs(opts.cepstral_lifter, &lifter_coeffs_);
  }
  if (opts.energy_floor > 0.0) log_energy_floor_ = Log(opts.energy_floor);

  const int32 padded_window_size = opts.frame_opts.PaddedWindowSize();
  // A power of two has one bit set, so n & (n - 1) is 0: 512 & 511 is 0, but 400 & 399 is 384.
  if (padded_window_size <= 0 ||
      (padded_window_size & (padded_window_size - 1)) != 0)
    KALDI_ERR << "Only power-of-two FFT sizes are supported (padded window of "
              << padded_window_size << " samples); set round_to_power_of_two";
  srfft_.reset(new SplitRadixRealFft<BaseFloat>(padded_window_size));
  mel_banks_.reset(new MelBanks(opts_.mel_opts, opts_.frame_opts, 1.0));
}

// The mel banks and the FFT sit behind owning pointers, so the copy gets its own objects. Only the
// size of mel_energies_ carries over, as its contents are scratch.
MfccComputer::MfccComputer(const MfccComputer& other)
    : opts_(other.opts_),
      lifter_coeffs_(other.lifter_coeffs_),
      dct_matrix_(other.dct_matrix_),
      log_energy_floor_(other.log_energy_floor_),
      mel_banks_(new MelBanks(*other.mel_banks_)),
      srfft_(new SplitRadixRealFft<BaseFloat>(*other.srfft_)),
      mel_energies_(other.mel_energies_.Dim()) {}

MfccComputer::~MfccComputer() {}

void MfccComputer::Compute(BaseFloat signal_raw_log_energy, BaseFloat vtln_warp,
                           VectorBase<BaseFloat>* signal_frame,
                           VectorBase<BaseFloat>* feature) {
  KALDI_ASSERT(signal_frame->Dim() == opts_.frame_opts.PaddedWindowSize() &&
               feature->Dim() == this->Dim());
  if (vtln_warp != 1.0)
    KALDI_ERR << "VTLN warping is not supported (warp factor " << vtln_warp
              << ")";
  const MelBanks& mel_banks = *mel_banks_;

  // Has to run before the FFT, which overwrites the samples. The floor keeps the log finite for an
  // all-zero frame.
  if (opts_.use_energy && !opts_.raw_energy)
    signal_raw_log_energy =
        Log(std::max<BaseFloat>(VecVec(*signal_frame, *signal_frame),
                                std::numeric_limits<float>::epsilon()));

  srfft_->Compute(signal_frame->Data(), true, &fft_buffer_);
  ComputePowerSpectrum(signal_frame);
  // N padded samples give N / 2 + 1 bins, so 512 samples leave 257 values at the front of the
  // frame.
  SubVector<BaseFloat> power_spectrum(*signal_frame, 0,
                                      signal_frame->Dim() / 2 + 1);

  mel_banks.Compute(power_spectrum, &mel_energies_);
  // Avoid the log of zero.
  mel_energies_.ApplyFloor(std::numeric_limits<float>::epsilon());
  mel_energies_.ApplyLog();

  feature->SetZero();  // in case there were NaNs
  // feature = dct_matrix_ * log mel energies
  feature->AddMatVec(1.0, dct_matrix_, kNoTrans, mel_energies_, 0.0);

  if (opts_.cepstral_lifter != 0.0) feature->MulElements(lifter_coeffs_);

  if (opts_.use_energy) {
    if (opts_.energy_floor > 0.0 && signal_raw_log_energy < log_energy_floor_)
      signal_raw_log_energy = log_energy_floor_;
    (*feature)(0) = signal_raw_log_energy;
  }

  if (opts_.htk_compat) {
    BaseFloat energy = (*feature)(0);
    // Rotates left by one, moving element 0 to the end: (c0, c1, c2) becomes (c1, c2, c0).
    for (int32 i = 0; i < opts_.num_ceps - 1; i++)
      (*feature)(i) = (*feature)(i + 1);
    if (!opts_.use_energy) energy *= M_SQRT2;  // HTK's scaling of C0
    (*feature)(opts_.num_ceps - 1) = energy;
  }
}

}  // namespace kaldi
