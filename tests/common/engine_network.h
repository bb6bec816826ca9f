// Runs a model image through the engine's C interface with any number of inputs and returns every output: the
// operator tests' way of checking a network end to end. Inputs are raw bytes in the model input's element type, in
// the model's input order, at the shapes the model declares (or at the shapes given). The calling thread's core pin
// is restored afterwards.
#ifndef QIV_TESTS_COMMON_ENGINE_NETWORK_H
#define QIV_TESTS_COMMON_ENGINE_NETWORK_H

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "c_api.h"

namespace enginetest {

struct TensorData {
    std::string name;
    int n = 0, c = 0, t = 0, h = 0, w = 0;  // as the interface reports them (unused dimensions 0)
    DATA_TYPE dt = TYPE_F32;
    DATA_FORMAT df = FORMAT_NCHW;
    std::vector<uint8_t> bytes;

    std::vector<float> floats() const
    {
        std::vector<float> v(bytes.size() / sizeof(float));
        if (!v.empty()) {
            std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
        }
        return v;
    }
};

template <typename T>
std::vector<uint8_t> raw_bytes(const std::vector<T> &values)
{
    std::vector<uint8_t> b(values.size() * sizeof(T));
    if (!b.empty()) {
        std::memcpy(b.data(), values.data(), b.size());
    }
    return b;
}

struct Shape5D {
    int n = 0, c = 0, t = 0, h = 0, w = 0;
};

// Creates, queries, prepares (at the model's own input shapes, or at `shapes` when given, one per input), runs
// `runs` times and returns the outputs of the last run. The thread's affinity is given back as soon as the model
// exists (creating pins the thread; the model keeps the class it chose).
inline std::vector<TensorData> run_network(const std::vector<uint8_t> &image,
    const std::vector<std::vector<uint8_t>> &inputs, const std::vector<Shape5D> &shapes = {}, int runs = 1)
{
    cpu_set_t saved;
    sched_getaffinity(0, sizeof(saved), &saved);
    ModelHandle model = CreateModelWithFileStreamSize(
        reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    sched_setaffinity(0, sizeof(saved), &saved);
    int count = GetNumInputsFromModel(model);
    std::vector<std::vector<char>> nameBuffers(count, std::vector<char>(128));
    std::vector<char *> names(count);
    for (int i = 0; i < count; i++) {
        names[i] = nameBuffers[i].data();
    }
    std::vector<int> n(count), c(count), t(count), h(count), w(count);
    std::vector<DATA_TYPE> dt(count);
    std::vector<DATA_FORMAT> df(count);
    GetInputDataInfoFromModel5D(
        model, count, names.data(), n.data(), c.data(), t.data(), h.data(), w.data(), dt.data(), df.data());
    for (size_t i = 0; i < shapes.size() && i < (size_t)count; i++) {
        n[i] = shapes[i].n;
        c[i] = shapes[i].c;
        t[i] = shapes[i].t;
        h[i] = shapes[i].h;
        w[i] = shapes[i].w;
    }
    PrepareModel5D(model, count, names.data(), n.data(), c.data(), t.data(), h.data(), w.data(), dt.data(), df.data());
    ResultHandle result = AllocAllResultHandle(model);
    int outputs = GetNumOutputsFromResultHandle(result);
    std::vector<std::vector<uint8_t>> data = inputs;
    data.resize(count);
    std::vector<void *> inputPointers(count);
    for (int i = 0; i < count; i++) {
        inputPointers[i] = data[i].data();
    }
    for (int r = 0; r < runs; r++) {
        RunModel(model, result, count, names.data(), inputPointers.data());
    }
    std::vector<std::vector<char>> outNameBuffers(outputs, std::vector<char>(128));
    std::vector<char *> outNames(outputs);
    for (int i = 0; i < outputs; i++) {
        outNames[i] = outNameBuffers[i].data();
    }
    std::vector<int> on(outputs), oc(outputs), ot(outputs), oh(outputs), ow(outputs);
    std::vector<DATA_TYPE> odt(outputs);
    std::vector<DATA_FORMAT> odf(outputs);
    GetOutputDataInfoFromResultHandle5D(result, outputs, outNames.data(), on.data(), oc.data(), ot.data(), oh.data(),
        ow.data(), odt.data(), odf.data());
    std::vector<void *> outData(outputs);
    GetOutputDataFromResultHandle(result, outputs, outData.data());
    std::vector<uint64_t> bytes(outputs);
    GetOutputDataSizeFromResultHandle(result, outputs, bytes.data());
    std::vector<TensorData> out(outputs);
    for (int i = 0; i < outputs; i++) {
        out[i].name = outNames[i];
        out[i].n = on[i];
        out[i].c = oc[i];
        out[i].t = ot[i];
        out[i].h = oh[i];
        out[i].w = ow[i];
        out[i].dt = odt[i];
        out[i].df = odf[i];
        const uint8_t *p = static_cast<const uint8_t *>(outData[i]);
        out[i].bytes.assign(p, p + bytes[i]);
    }
    FreeResultHandle(result);
    DestroyModel(model);
    return out;
}

// The output of that name; a test failure (and the first output) when there is none.
inline const TensorData &output_named(const std::vector<TensorData> &outputs, const std::string &name)
{
    for (const TensorData &t : outputs) {
        if (t.name == name) {
            return t;
        }
    }
    ADD_FAILURE() << "no output " << name;
    return outputs.at(0);
}

}  // namespace enginetest

#endif
