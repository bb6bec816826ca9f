// Runs a model image through the engine's C interface in the order the voiceprint runner uses, and returns the
// first output. The calling thread's core pin is restored afterwards.
#ifndef QIV_TESTS_E2E_ENGINE_RUNNER_H
#define QIV_TESTS_E2E_ENGINE_RUNNER_H

#include <sched.h>

#include <functional>
#include <string>
#include <vector>

#include "c_api.h"

// Holds what one run leaves behind: a copy of the first output's floats, its four dimensions and
// its name. run_engine fills it by querying the model's inputs, preparing with those same shapes,
// allocating a result handle, running, and copying before the handles are freed, so the struct
// owns its data.
struct EngineOutput {
    std::vector<float> values;
    int n = 0, c = 0, h = 0, w = 0;
    std::string name;
};

// `afterPrepare` runs between PrepareModel and RunModel (for example to unmap the image).
inline EngineOutput run_engine(const char *image, size_t length, const std::vector<float> &input,
    const std::function<void()> &afterPrepare = nullptr)
{
    // The mask is read before the model is created, since creation pins the thread; a later read
    // would save the pinned mask.
    cpu_set_t saved;
    sched_getaffinity(0, sizeof(saved), &saved);
    ModelHandle model = CreateModelWithFileStreamSize(image, length, AFFINITY_HIGH_PERFORMANCE, nullptr);
    int count = GetNumInputsFromModel(model);
    std::vector<std::vector<char>> nameBuffers(count, std::vector<char>(128));
    // These pointers refer into nameBuffers, so neither that vector nor its buffers may be resized
    // while names is in use.
    std::vector<char *> names(count);
    for (int i = 0; i < count; i++) {
        names[i] = nameBuffers[i].data();
    }
    std::vector<int> n(count), c(count), h(count), w(count);
    std::vector<DATA_TYPE> dt(count);
    std::vector<DATA_FORMAT> df(count);
    GetInputDataInfoFromModel(model, count, names.data(), n.data(), c.data(), h.data(), w.data(), dt.data(), df.data());
    PrepareModel(model, count, names.data(), n.data(), c.data(), h.data(), w.data(), dt.data(), df.data());
    ResultHandle result = AllocAllResultHandle(model);
    int outputs = GetNumOutputsFromResultHandle(result);
    std::vector<std::vector<char>> outNameBuffers(outputs, std::vector<char>(128));
    std::vector<char *> outNames(outputs);
    for (int i = 0; i < outputs; i++) {
        outNames[i] = outNameBuffers[i].data();
    }
    std::vector<int> on(outputs), oc(outputs), oh(outputs), ow(outputs);
    std::vector<DATA_TYPE> odt(outputs);
    std::vector<DATA_FORMAT> odf(outputs);
    GetOutputDataInfoFromResultHandle(
        result, outputs, outNames.data(), on.data(), oc.data(), oh.data(), ow.data(), odt.data(), odf.data());
    // An empty function is skipped; calling it would throw std::bad_function_call.
    if (afterPrepare) {
        afterPrepare();
    }
    // RunModel takes non-const pointers, so it gets a copy. The array has one entry, so the model
    // must have exactly one input.
    std::vector<float> data = input;
    void *inputs[1] = {data.data()};
    RunModel(model, result, count, names.data(), inputs);
    std::vector<void *> outData(outputs);
    GetOutputDataFromResultHandle(result, outputs, outData.data());
    std::vector<uint64_t> bytes(outputs);
    GetOutputDataSizeFromResultHandle(result, outputs, bytes.data());
    EngineOutput out;
    const float *first = static_cast<const float *>(outData[0]);
    // The size is in bytes: 16 bytes give 4 values. The first output must therefore hold fp32.
    out.values.assign(first, first + bytes[0] / sizeof(float));
    out.n = on[0];
    out.c = oc[0];
    out.h = oh[0];
    out.w = ow[0];
    out.name = outNames[0];
    FreeResultHandle(result);
    DestroyModel(model);
    sched_setaffinity(0, sizeof(saved), &saved);
    return out;
}

#endif
