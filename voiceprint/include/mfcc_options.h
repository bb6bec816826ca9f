// The feature options of the embedding pipeline, for the pipeline itself and for the tools and tests that compute
// the same features.
#ifndef QIV_MFCC_OPTIONS_H
#define QIV_MFCC_OPTIONS_H

#include "feat/feature-mfcc.h"

namespace Tavrin {
namespace Qiv {

// Sample rate of the PCM the pipeline takes, in Hz.
constexpr float MFCC_SAMPLE_FREQUENCY = 16000.0f;
// Coefficients per feature frame.
constexpr int MFCC_NUM_CEPS = 40;

// The MFCC defaults with 16 kHz, 25 ms frames, no dither, no edge snipping, 40 mel bins from 40 Hz to 200 Hz below
// the Nyquist frequency, 40 cepstra.
inline kaldi::MfccOptions PipelineMfccOptions()
{
    kaldi::MfccOptions options;
    options.frame_opts.samp_freq = MFCC_SAMPLE_FREQUENCY;
    options.frame_opts.frame_length_ms = 25.0f;
    options.frame_opts.dither = 0.0f;
    options.frame_opts.snip_edges = false;
    options.mel_opts.num_bins = 40;
    options.mel_opts.low_freq = 40.0f;
    options.mel_opts.high_freq = -200.0f;
    options.num_ceps = MFCC_NUM_CEPS;
    return options;
}

}  // namespace Qiv
}  // namespace Tavrin

#endif
