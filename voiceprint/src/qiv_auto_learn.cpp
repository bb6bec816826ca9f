// The exported functions. Each checks its handle, forwards to one engine operation and returns its result; no
// exception leaves any of them.
#include "qiv_auto_learn.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

#include "make_shared_no_throw.h"
#include "qiv_auto_learn_engine.h"
#include "qiv_constants.h"
#include "securec.h"

using Tavrin::Qiv::QivAutoLearnEngine;
using Tavrin::Qiv::TemplateRecord;

namespace {

// Runs an engine operation; an exception becomes failureCode and a message.
template <typename Operation>
int Guarded(const char *function, int failureCode, Operation &&operation)
{
    try {
        return operation();
    } catch (const std::exception &e) {
        printf("funtion %s failed: %s\n", function, e.what());
    } catch (...) {
        printf("funtion %s failed: unknown exception\n", function);
    }
    return failureCode;
}

}  // namespace

extern "C" {

int QivAutoLearnGetInstance(QivAutoLearnHandle *handle)
{
    puts("funtion QivAutoLearnGetInstance is called .");
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -1;
    }
    QivAutoLearnEngine *engine = new (std::nothrow) QivAutoLearnEngine();
    if (engine == nullptr) {
        return -1;
    }
    if (!Tavrin::Qiv::AdmitEngine(engine)) {
        delete engine;
        return -1;
    }
    *handle = engine;
    // The low 32 bits of the address, as an unsigned value for the %x conversion.
    printf("funtion QivAutoLearnGetInstance is called succ:%0x .\n",
        static_cast<unsigned int>(reinterpret_cast<uintptr_t>(engine)));
    return 0;
}

int QivAutoLearnInit(
    QivAutoLearnHandle handle, const std::vector<TemplateRecord> &templates, int state, const std::vector<float> &model)
{
    puts("funtion QivAutoLearnInit is called");
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -2;
    }
    return Guarded("QivAutoLearnInit", -2, [&]() { return handle->InitLearner(templates, state, model); });
}

int QivAutolearnSetParameter(QivAutoLearnHandle handle, const std::string &param)
{
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -1;
    }
    puts("funtion QivAutolearnSetParameter is called2.");
    return Guarded("QivAutolearnSetParameter", -1, [&]() { return handle->AutoLearnSetParameter(param); });
}

int QivAutolearnWritePcm(QivAutoLearnHandle handle, const int16_t *data, int len, int dataType, float reserved)
{
    (void)reserved;
    if (len <= 0) {
        printf("data len is invalid:%d\n", len);
        return -4;
    }
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -5;
    }
    return Guarded("QivAutolearnWritePcm", -1, [&]() {
        // A private copy of the samples the engine takes (at most one buffer's worth); null stays null.
        std::shared_ptr<int16_t> copy;
        if (data != nullptr) {
            int samples = len < Tavrin::Qiv::PCM_BUFFER_SAMPLES ? len : Tavrin::Qiv::PCM_BUFFER_SAMPLES;
            size_t bytes = static_cast<size_t>(samples) * sizeof(int16_t);
            copy = MakeSharedArrayNoThrow<int16_t>(samples);
            if (copy && memcpy_s(copy.get(), bytes, data, bytes) != EOK) {
                copy.reset();
            }
        }
        return handle->AutoLearnWritePcm(copy.get(), len, dataType);
    });
}

int QivAutolearnProcess(QivAutoLearnHandle handle)
{
    puts("funtion QivAutolearnProcess is called");
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -7;
    }
    return Guarded("QivAutolearnProcess", -1, [&]() { return handle->AutoLearnProcess(); });
}

int QivAutolearnGetInfo(
    QivAutoLearnHandle handle, std::vector<TemplateRecord> *templates, int *state, std::vector<float> *model)
{
    puts("funtion QivAutolearnGetInfo is called");
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -8;
    }
    return Guarded("QivAutolearnGetInfo", -1, [&]() { return handle->AutoLearnGetInfo(templates, state, model); });
}

// Destroys each engine once, initialised or not; the handle of one destroyed already (or never made) is not touched.
int QivAutolearnRelease(QivAutoLearnHandle handle)
{
    bool live = handle != nullptr && Tavrin::Qiv::ClaimEngine(handle);
    printf("funtion QivAutolearnRelease is called1:%d.\n", live ? 0 : 1);
    if (handle == nullptr) {
        puts("qivLearnHandle is nullptr");
        return -9;
    }
    if (!live) {
        puts("funtion QivAutolearnRelease has called.");
        return -9;
    }
    int ret = Guarded("QivAutolearnRelease", -1, [&]() { return handle->AutoLearnRelease(); });
    delete handle;
    return ret;
}

}  // extern "C"
