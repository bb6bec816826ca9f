// The engine that a QivAutoLearnHandle points to: the template learner, the 64000-sample PCM buffer and the
// stored "sec_path:" parameter.
#ifndef QIV_AUTO_LEARN_ENGINE_H
#define QIV_AUTO_LEARN_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qiv_auto_learn.h"

namespace Tavrin {
namespace Qiv {

class ILearner;

// Samples held by the PCM buffer: 4 s at 16 kHz.
constexpr int PCM_BUFFER_SAMPLES = 64000;
constexpr size_t PCM_BUFFER_BYTES = PCM_BUFFER_SAMPLES * sizeof(int16_t);
// Shortest utterance that is learned from (1 s).
constexpr int PCM_MIN_LEARN_SAMPLES = 16000;
// Module version printed at initialisation.
constexpr const char *QIV_MODULE_VERSION = "24071510";

// Test seam on the lock of the PCM buffer (not exported). The places that take it: the copy into the buffer
// (AutoLearnWritePcm) and the copy out of it (AutoLearnProcess).
enum class PcmLockSite { WRITE, PROCESS };
// WAITING: the lock is held elsewhere and this call is about to wait for it; HELD: this call holds the lock,
// before its copy.
enum class PcmLockEvent { WAITING, HELD };
using PcmLockHook = void (*)(PcmLockSite site, PcmLockEvent event);
// Sets the hook that both places call, on the calling thread (nullptr, the default: none). A hook that does not
// return from HELD keeps the lock held.
void SetPcmLockHook(PcmLockHook hook);

// The engines QivAutoLearnGetInstance has made and QivAutolearnRelease has not destroyed yet (not exported).
// AdmitEngine records one (false when no memory is left for the record); ClaimEngine takes one out of the record
// and says whether it was there, so that exactly one release destroys each engine and a release of a handle that
// was destroyed already, or never made, touches nothing. Destroying an engine takes it out of the record too.
bool AdmitEngine(const QivAutoLearnEngine *engine);
bool ClaimEngine(const QivAutoLearnEngine *engine);

class QIV_EXPORT QivAutoLearnEngine {
public:
    QivAutoLearnEngine();
    ~QivAutoLearnEngine();
    QivAutoLearnEngine(const QivAutoLearnEngine &) = delete;
    QivAutoLearnEngine &operator=(const QivAutoLearnEngine &) = delete;

    int InitLearner(std::vector<TemplateRecord> templates, int state, std::vector<float> model);
    int AutoLearnSetParameter(std::string param);
    int AutoLearnWritePcm(const int16_t *data, int len, int dataType);
    int AutoLearnProcess();
    int AutoLearnGetInfo(std::vector<TemplateRecord> *templates, int *state, std::vector<float> *model);
    int AutoLearnRelease();

private:
    std::shared_ptr<ILearner> learner;
    std::shared_ptr<int16_t> pcmBuffer;
    std::string secPath;
    // Whether pcmBuffer holds an utterance that processing has not taken yet (guarded by the PCM lock).
    bool pcmPending = false;
};

}  // namespace Qiv
}  // namespace Tavrin

#endif
