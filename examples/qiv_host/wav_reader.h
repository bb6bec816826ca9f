// Reading 16 kHz mono 16-bit PCM WAV files.
#ifndef QIV_HOST_WAV_READER_H
#define QIV_HOST_WAV_READER_H

#include <cstdint>
#include <string>
#include <vector>

// Reads the samples of a RIFF/WAVE file holding 16-bit mono PCM at 16000 Hz. On failure returns false and
// says why in *error.
bool read_wav_16k_mono(const std::string &path, std::vector<int16_t> *samples, std::string *error);

#endif
