#include "qiv_auto_learn_engine.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <set>

#include "learner.h"
#include "make_shared_no_throw.h"
#include "qiv_constants.h"
#include "securec.h"

namespace Tavrin {
namespace Qiv {

namespace {

// Secure-storage file of the host application (not read).
const std::string QIV_SEC_STORAGE_FILE = QIV_APP_DATA_DIR + "/" + SEC_STORAGE_TAVRIN;

// Guards the PCM buffers of all engines: held while an utterance is copied in and while processing copies it
// out, never while anything else runs.
std::mutex pcmMutex;

std::atomic<PcmLockHook> pcmLockHook{nullptr};

void NotifyPcmLock(PcmLockSite site, PcmLockEvent event)
{
    PcmLockHook hook = pcmLockHook.load();
    if (hook != nullptr) {
        hook(site, event);
    }
}

// Takes pcmMutex, telling the hook first when it has to wait for it.
std::unique_lock<std::mutex> LockPcm(PcmLockSite site)
{
    std::unique_lock<std::mutex> lock(pcmMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        NotifyPcmLock(site, PcmLockEvent::WAITING);
        lock.lock();
    }
    return lock;
}

// The live engines of AdmitEngine and ClaimEngine: made by the first AdmitEngine, freed when the library is
// unloaded (or the process ends). The pointer itself is never destroyed, so an engine destroyed after that, by
// another static destructor, finds no record instead of a freed one.
std::mutex liveEnginesMutex;
std::set<const QivAutoLearnEngine *> *liveEngines = nullptr;
struct LiveEnginesRelease {
    ~LiveEnginesRelease()
    {
        std::lock_guard<std::mutex> guard(liveEnginesMutex);
        delete liveEngines;
        liveEngines = nullptr;
    }
} liveEnginesRelease;

constexpr int PCM_MIN_WRITE_SAMPLES = 160;
constexpr int PCM_TYPE_LEARN = 11;
constexpr int PCM_TYPE_LEARN_ALT = 100;

}  // namespace

void SetPcmLockHook(PcmLockHook hook)
{
    pcmLockHook.store(hook);
}

bool AdmitEngine(const QivAutoLearnEngine *engine)
{
    std::lock_guard<std::mutex> guard(liveEnginesMutex);
    try {
        if (liveEngines == nullptr) {
            liveEngines = new std::set<const QivAutoLearnEngine *>();
        }
        liveEngines->insert(engine);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool ClaimEngine(const QivAutoLearnEngine *engine)
{
    std::lock_guard<std::mutex> guard(liveEnginesMutex);
    return liveEngines != nullptr && liveEngines->erase(engine) > 0;
}

QivAutoLearnEngine::QivAutoLearnEngine() = default;

QivAutoLearnEngine::~QivAutoLearnEngine()
{
    (void)ClaimEngine(this);
    if (learner) {
        (void)learner->LearnRelease();
    }
    learner.reset();
    pcmBuffer.reset();
    secPath.clear();
}

int QivAutoLearnEngine::InitLearner(std::vector<TemplateRecord> templates, int state, std::vector<float> model)
{
    puts("InitLearner b");
    learner = MakeSharedNoThrow<ILearner>();
    if (!learner) {
        puts("Memory exhausted, create learner failed");
        return -2;
    }
    int ret = -2;
    try {
        ret = learner->Init(std::move(templates), state, std::move(model));
    } catch (const std::exception &e) {
        printf("init learner exception: %s\n", e.what());
        ret = -2;
    }
    if (ret != 0) {
        puts("init learner failed");
        learner.reset();
        return ret;
    }
    pcmBuffer = MakeSharedArrayNoThrow<int16_t>(PCM_BUFFER_SAMPLES);
    pcmPending = false;
    if (!pcmBuffer) {
        puts("make array failed");
        return -2;
    }
    if (memset_s(pcmBuffer.get(), PCM_BUFFER_BYTES, 0, PCM_BUFFER_BYTES) != EOK) {
        puts("memset array error InitLearner");
        return -1;
    }
    printf("get version %s\n", QIV_MODULE_VERSION);
    return 0;
}

int QivAutoLearnEngine::AutoLearnSetParameter(std::string param)
{
    if (param.empty()) {
        return -8;
    }
    printf("setParameter: %s\n", param.c_str());
    size_t pos = param.find(SEC_PATH_PREFIX);
    if (pos == std::string::npos) {
        return -1;
    }
    std::string path = param.substr(pos + SEC_PATH_PREFIX.size());
    if (path.empty()) {
        printf("error set sec path: %s\n", path.c_str());
        secPath.clear();
        return -1;
    }
    printf("succ sec path: %s\n", path.c_str());
    secPath = path;
    return 0;
}

int QivAutoLearnEngine::AutoLearnWritePcm(const int16_t *data, int len, int dataType)
{
    if (data == nullptr || len < PCM_MIN_WRITE_SAMPLES) {
        printf("param error data null:%d, %d\n", len, dataType);
        return -8;
    }
    printf("data type learn is:%d\n", dataType);
    if (dataType != PCM_TYPE_LEARN && dataType != PCM_TYPE_LEARN_ALT) {
        puts("param no learn");
        return -8;
    }
    if (len < PCM_MIN_LEARN_SAMPLES) {
        puts("data size so short AutoLearnWritePcm");
        return -1;
    }
    size_t bytes = len >= PCM_BUFFER_SAMPLES ? PCM_BUFFER_BYTES : static_cast<size_t>(len) * sizeof(int16_t);
    errno_t copied;
    {
        std::unique_lock<std::mutex> lock = LockPcm(PcmLockSite::WRITE);
        NotifyPcmLock(PcmLockSite::WRITE, PcmLockEvent::HELD);
        copied = memcpy_s(pcmBuffer.get(), PCM_BUFFER_BYTES, data, bytes);
        // A shorter utterance is followed by silence, not by the tail of the one before: processing takes the
        // whole buffer, and each utterance's embedding depends on it alone.
        if (copied == EOK && bytes < PCM_BUFFER_BYTES) {
            size_t rest = PCM_BUFFER_BYTES - bytes;
            copied = memset_s(pcmBuffer.get() + bytes / sizeof(int16_t), rest, 0, rest);
        }
        if (copied == EOK) {
            pcmPending = true;
        }
    }
    if (copied != EOK) {
        puts("memcpy array error AutoLearnWritePcm");
        return -1;
    }
    return 0;
}

int QivAutoLearnEngine::AutoLearnProcess()
{
    if (!learner) {
        puts("learner is null AutoLearnProcess");
        return -1;
    }
    std::shared_ptr<int16_t> pcm;
    {
        std::unique_lock<std::mutex> lock = LockPcm(PcmLockSite::PROCESS);
        NotifyPcmLock(PcmLockSite::PROCESS, PcmLockEvent::HELD);
        // Each utterance is learned once: without a new one there is nothing to learn from (the buffer holds
        // silence or the utterance processed already).
        if (!pcmPending) {
            puts("no pcm written since the last process AutoLearnProcess");
            return -1;
        }
        pcm = MakeSharedArrayNoThrow<int16_t>(PCM_BUFFER_SAMPLES);
        if (!pcm) {
            puts("make array failed");
            return -1;
        }
        if (memcpy_s(pcm.get(), PCM_BUFFER_BYTES, pcmBuffer.get(), PCM_BUFFER_BYTES) != EOK) {
            puts("memcpy array error AutoLearnWritePcm");
            return -1;
        }
        pcmPending = false;
    }
    puts("AutoLearnProcess enter:");
    int ret = learner->LearnProcess(pcm, PCM_BUFFER_SAMPLES);
    if (ret == 0) {
        puts("AutoLearnProcess exit");
    } else {
        puts("AutoLearnProcess error:");
    }
    return ret;
}

int QivAutoLearnEngine::AutoLearnGetInfo(std::vector<TemplateRecord> *templates, int *state, std::vector<float> *model)
{
    if (!learner) {
        puts("learner is null AutoLearnProcess");
        return -1;
    }
    if (templates == nullptr || state == nullptr || model == nullptr) {
        puts("learn info output is nullptr");
        return -1;
    }
    learner->GetLearnInfo(templates, state, model);
    return 0;
}

int QivAutoLearnEngine::AutoLearnRelease()
{
    if (!learner) {
        puts("learner is null AutoLearnProcess");
        return -1;
    }
    int ret = learner->LearnRelease();
    learner.reset();
    pcmBuffer.reset();
    pcmPending = false;
    printf("AutoLearnRelease succ:%d\n", ret);
    return ret;
}

}  // namespace Qiv
}  // namespace Tavrin
