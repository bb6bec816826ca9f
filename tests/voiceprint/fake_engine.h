// A test double of the inference engine's C interface (c_api.h) for the voiceprint tests. It serves a
// configurable network (inputs, outputs, the first output's values), records every call and what the caller
// handed in, and reports protocol errors as test failures. Not thread-safe: the engine is driven from one thread.
#ifndef QIV_TESTS_FAKE_ENGINE_H
#define QIV_TESTS_FAKE_ENGINE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "c_api.h"

namespace fake_engine {

struct TensorInfo {
    std::string name;
    int n = 0;
    int c = 0;
    int h = 0;
    int w = 0;
    DATA_TYPE dt = TYPE_F32;
    DATA_FORMAT df = FORMAT_NCHW;
};

// max(1, n) * max(1, c) * max(1, h) * max(1, w)
size_t ElementCount(const TensorInfo &t);
size_t ElementBytes(DATA_TYPE dt);

struct Config {
    std::vector<TensorInfo> inputs;   // default: "feat" n=1, c=40, h=400 (fp32)
    std::vector<TensorInfo> outputs;  // default: "embedding" n=1, c=192 (fp32)
    std::vector<float> firstOutput;   // values of the first output (padded with zeros, cut to its size; rounded to
                                      // half precision for a TYPE_F16 output)
    std::string modelFile;            // the model file: its mapping is looked up at PrepareModel and RunModel
    bool createReturnsNull = false;
    std::function<void()> onRun;  // called inside RunModel, after the inputs were read
};

struct Record {
    std::vector<std::string> calls;
    std::string imageHead;                        // the first bytes of the image at CreateModelWithFileStreamSize
    size_t imageLength = 0;                       // the length given with it
    bool imageReadableAtPrepare = false;          // the image still holds those bytes at PrepareModel
    bool mappedAtPrepare = false;                 // the model file was mapped during PrepareModel
    bool mappedAtRun = true;                      // the model file was mapped during RunModel
    std::vector<std::vector<uint8_t>> runInputs;  // bytes of each input buffer at RunModel
    std::vector<std::string> runInputNames;
    int runs = 0;
    int liveModels = 0;
    int liveResults = 0;
};

Config &config();
Record &record();
// Back to the default network; clears the record.
void Reset();

// Whether the calling thread is inside one of the fake's functions (whose own allocations are not the
// library's: tests that make allocations fail leave them alone).
bool InsideEngine();

// Whether a mapping of the file (by its canonical path) appears in /proc/self/maps.
bool IsMapped(const std::string &path);

}  // namespace fake_engine

#endif
