// libQivAutoLearn: the functions that the host application calls to keep a user's voiceprint up to date.
//
// Host order: QivAutoLearnGetInstance; QivAutoLearnInit with the saved templates, state and model; optionally
// QivAutolearnSetParameter; for each utterance QivAutolearnWritePcm, QivAutolearnProcess and
// QivAutolearnGetInfo; finally QivAutolearnRelease. Every function returns 0 on success and a negative code on
// failure. Only a PCM write may run while another call processes; no other calls on one engine may overlap.
#ifndef QIV_AUTO_LEARN_H
#define QIV_AUTO_LEARN_H

#include <cstdint>
#include <string>
#include <vector>

#define QIV_EXPORT __attribute__((visibility("default")))

namespace Tavrin {
namespace Qiv {

class QivAutoLearnEngine;

// A learned template as the host stores it: 320 values on output (the 280 values of the template followed by
// 40 zeros); the first 280 are read on input, a shorter record counts as padded with zeros.
struct TemplateRecord {
    std::vector<float> values;
    int32_t count = 0;
};

}  // namespace Qiv
}  // namespace Tavrin

// The engine handle.
using QivAutoLearnHandle = Tavrin::Qiv::QivAutoLearnEngine *;

extern "C" {

// Creates an engine and stores it in *handle. -1: no memory.
QIV_EXPORT int QivAutoLearnGetInstance(QivAutoLearnHandle *handle);

// Initialises the engine with the host's saved learning state (state 0: learning, 1: a model is enrolled).
QIV_EXPORT int QivAutoLearnInit(QivAutoLearnHandle handle, const std::vector<Tavrin::Qiv::TemplateRecord> &templates,
    int state, const std::vector<float> &model);

// Passes a parameter; "sec_path:" followed by a path is the only one.
QIV_EXPORT int QivAutolearnSetParameter(QivAutoLearnHandle handle, const std::string &param);

// Copies the first 64000 samples (16-bit mono PCM at 16 kHz) of an utterance of at least 16000 samples into
// the engine's buffer, zeros behind a shorter one. dataType must be 11 or 100. reserved is not read.
QIV_EXPORT int QivAutolearnWritePcm(
    QivAutoLearnHandle handle, const int16_t *data, int len, int dataType, float reserved);

// Processes the buffered utterance, once: -1 when no utterance was written since the last one was processed (or
// since QivAutoLearnInit). 0: a model was enrolled or the utterance was verified against it; -9: learning goes
// on; another negative code: failure.
QIV_EXPORT int QivAutolearnProcess(QivAutoLearnHandle handle);

// Reads the learning state back for the host to store.
QIV_EXPORT int QivAutolearnGetInfo(QivAutoLearnHandle handle, std::vector<Tavrin::Qiv::TemplateRecord> *templates,
    int *state, std::vector<float> *model);

// Releases and destroys an engine made by QivAutoLearnGetInstance, initialised or not. 0: released; -1: it had no
// learner (never initialised, or its initialisation failed), destroyed all the same; -9: a null handle, or one
// destroyed already, which is left alone.
QIV_EXPORT int QivAutolearnRelease(QivAutoLearnHandle handle);

}  // extern "C"

#endif
