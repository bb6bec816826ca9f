/*
 * Serves the engine's C functions from plain heap objects, so that callers can be checked without
 * real inference. A model handle enters a set of live objects on creation, is prepared once, is
 * run together with a result handle, and leaves the set on destruction; result handles have a set
 * of their own. Each C function opens an EngineScope, logs its name, then looks its handle up
 * before using it. Tests steer the answers through config() and read what arrived through
 * record(), both process-wide, so Reset() belongs between tests. Output bytes live in the model,
 * hence results must be read before it is destroyed.
 */
#include "fake_engine.h"

#include "cpu_nnet_computer.h"  // NnetHalf

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace fake_engine {

namespace {

// How many leading bytes are copied at creation and compared again at PrepareModel. An image
// handed in must hold at least this many, because the copy does not consult the given length.
constexpr size_t IMAGE_HEAD_BYTES = 8;

// The image pointer is borrowed and counts from creation until PrepareModel, while imageHead is an
// own copy to compare it with. outputData holds one buffer per configured output and is rebuilt by
// each run, so pointers given out earlier end with the next RunModel or with DestroyModel.
struct FakeModel {
    const char *image = nullptr;
    std::string imageHead;
    bool prepared = false;
    std::vector<std::vector<uint8_t>> outputData;
};

// The model pointer does not own its target and may outlive it, so it has to be looked up in
// models() before it is followed. numOutputs is fixed at allocation; a later change of the
// configuration does not reach it.
struct FakeResult {
    FakeModel *model = nullptr;
    int numOutputs = 0;
    bool ran = false;
};

// Dimensions left at 0 count as one, so "feat" has 1 * 40 * 400 * 1 = 16000 elements. The output
// values rise from 0.01 to 1.92, all different, which makes a shifted or truncated copy visible.
Config defaultConfig()
{
    Config c;
    TensorInfo in;
    in.name = "feat";
    in.n = 1;
    in.c = 40;
    in.h = 400;
    c.inputs.push_back(in);
    TensorInfo out;
    out.name = "embedding";
    out.n = 1;
    out.c = 192;
    c.outputs.push_back(out);
    for (int i = 0; i < 192; i++) {
        c.firstOutput.push_back(0.01f * static_cast<float>(i + 1));
    }
    return c;
}

// A function-local static is built on first use, so the order in which source files initialise
// their globals does not matter.
Config &mutableConfig()
{
    static Config c = defaultConfig();
    return c;
}

Record &mutableRecord()
{
    static Record r;
    return r;
}

// Live handles stay reachable from here, so that a test that leaks one fails by count, not by crash.
std::set<FakeModel *> &models()
{
    static std::set<FakeModel *> m;
    return m;
}

std::set<FakeResult *> &results()
{
    static std::set<FakeResult *> r;
    return r;
}

// Compares the address with the live set and never follows an unknown pointer, so a stale or null
// handle becomes a test failure instead of a crash. The failure does not stop the test, so callers
// that go on to use the model must handle the null return.
FakeModel *AsModel(ModelHandle ih, const char *function)
{
    FakeModel *m = static_cast<FakeModel *>(ih);
    if (models().count(m) == 0) {
        ADD_FAILURE() << function << " received an unknown or destroyed ModelHandle";
        return nullptr;
    }
    return m;
}

FakeResult *AsResult(ResultHandle ir, const char *function)
{
    FakeResult *r = static_cast<FakeResult *>(ir);
    if (results().count(r) == 0) {
        ADD_FAILURE() << function << " received an unknown or freed ResultHandle";
        return nullptr;
    }
    return r;
}

// A depth rather than a flag, so that leaving a nested scope does not clear the outer one. Being
// per thread, it leaves allocations on other threads unmarked.
thread_local int insideEngine = 0;

// Marks the calling thread as inside the engine for the scope of one fake function.
struct EngineScope {
    EngineScope()
    {
        insideEngine++;
    }
    ~EngineScope()
    {
        insideEngine--;
    }
};

// Runs before the handle is checked, so rejected calls are logged too. The caller's EngineScope
// must already be open, because growing the list allocates and would otherwise count as an
// allocation of the library.
void Call(const char *name)
{
    mutableRecord().calls.push_back(name);
}

void FillInfo(const std::vector<TensorInfo> &tensors, int num, char **name, int *n, int *c, int *h, int *w,
    DATA_TYPE *dt, DATA_FORMAT *df, const char *function)
{
    if (num != static_cast<int>(tensors.size())) {
        ADD_FAILURE() << function << ": count " << num << " != " << tensors.size();
        return;
    }
    // With no tensors the arrays are not touched and may be null.
    if (num == 0) {
        return;
    }
    if (!name || !n || !c || !h || !w || !dt || !df) {
        ADD_FAILURE() << function << ": null array";
        return;
    }
    for (int i = 0; i < num; i++) {
        if (name[i] == nullptr) {
            ADD_FAILURE() << function << ": null name buffer " << i;
            return;
        }
        // The engine writes up to 128 bytes per name.
        std::memset(name[i], 'x', 128);
        // Names longer than 127 characters are cut. In that case strncpy writes no terminator, so
        // the next line sets it.
        std::strncpy(name[i], tensors[i].name.c_str(), 127);
        name[i][127] = '\0';
        n[i] = tensors[i].n;
        c[i] = tensors[i].c;
        h[i] = tensors[i].h;
        w[i] = tensors[i].w;
        dt[i] = tensors[i].dt;
        df[i] = tensors[i].df;
    }
}

}  // namespace

size_t ElementCount(const TensorInfo &t)
{
    // Zero and negative dimensions count as one: n=1, c=192, h=0, w=0 gives 192, not 0.
    auto d = [](int v) { return v > 0 ? static_cast<size_t>(v) : size_t(1); };
    return d(t.n) * d(t.c) * d(t.h) * d(t.w);
}

size_t ElementBytes(DATA_TYPE dt)
{
    return dt == TYPE_F16 ? 2 : 4;
}

Config &config()
{
    return mutableConfig();
}

Record &record()
{
    return mutableRecord();
}

// Assigns into the existing objects, so references from config() and record() stay valid. The live
// sets are not emptied: a handle leaked earlier is still recognised, but freeing it after the
// reset takes its count below zero.
void Reset()
{
    mutableConfig() = defaultConfig();
    mutableRecord() = Record();
}

bool InsideEngine()
{
    return insideEngine > 0;
}

bool IsMapped(const std::string &path)
{
    char resolved[4096];
    // The maps file lists absolute paths with links resolved, so the argument is brought to the
    // same form. A file that does not exist counts as not mapped.
    if (realpath(path.c_str(), resolved) == nullptr) {
        return false;
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const std::string target(resolved);
    while (std::getline(maps, line)) {
        // The path ends its line in the maps file, after addresses and permissions. The length
        // test comes first because the unsigned subtraction would wrap on a shorter line.
        if (line.size() >= target.size() && line.compare(line.size() - target.size(), target.size(), target) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace fake_engine

using namespace fake_engine;

extern "C" {

ModelHandle CreateModelWithFileStreamSize(
    const char *modelFileStream, size_t length, AFFINITY_TYPE affinity, const char *algorithmMapFileStream)
{
    EngineScope scope;
    Call("CreateModelWithFileStreamSize");
    record().imageLength = length;
    EXPECT_NE(modelFileStream, nullptr);
    EXPECT_EQ(affinity, AFFINITY_HIGH_PERFORMANCE);
    EXPECT_EQ(algorithmMapFileStream, nullptr);
    // The expectations above do not end the function, so a null stream has to be turned away here
    // before its first bytes are read.
    if (config().createReturnsNull || modelFileStream == nullptr) {
        return nullptr;
    }
    FakeModel *m = new FakeModel();
    m->image = modelFileStream;
    m->imageHead.assign(modelFileStream, IMAGE_HEAD_BYTES);
    record().imageHead = m->imageHead;
    models().insert(m);
    record().liveModels++;
    return m;
}

int GetNumInputsFromModel(ModelHandle ih)
{
    EngineScope scope;
    Call("GetNumInputsFromModel");
    // A bad handle is reported, yet the configured count is still returned.
    AsModel(ih, "GetNumInputsFromModel");
    return static_cast<int>(config().inputs.size());
}

void GetInputDataInfoFromModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    EngineScope scope;
    Call("GetInputDataInfoFromModel");
    AsModel(ih, "GetInputDataInfoFromModel");
    FillInfo(config().inputs, num_input, name, n, c, h, w, dt, df, "GetInputDataInfoFromModel");
}

void PrepareModel(
    ModelHandle ih, int num_input, char **name, int *n, int *c, int *h, int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    EngineScope scope;
    Call("PrepareModel");
    FakeModel *m = AsModel(ih, "PrepareModel");
    if (m == nullptr) {
        return;
    }
    EXPECT_FALSE(m->prepared) << "PrepareModel twice";
    const std::vector<TensorInfo> &inputs = config().inputs;
    EXPECT_EQ(num_input, static_cast<int>(inputs.size()));
    // Stops at the smaller count, so a wrong num_input, already reported, does not lead past
    // either list.
    for (int i = 0; i < num_input && i < static_cast<int>(inputs.size()); i++) {
        EXPECT_STREQ(name[i], inputs[i].name.c_str());
        EXPECT_EQ(n[i], inputs[i].n);
        EXPECT_EQ(c[i], inputs[i].c);
        EXPECT_EQ(h[i], inputs[i].h);
        EXPECT_EQ(w[i], inputs[i].w);
        EXPECT_EQ(dt[i], inputs[i].dt);
        EXPECT_EQ(df[i], inputs[i].df);
    }
    // The image must still be readable here; afterwards nothing refers to it.
    record().imageReadableAtPrepare = std::memcmp(m->image, m->imageHead.data(), IMAGE_HEAD_BYTES) == 0;
    // Without a configured file nothing is looked up and the record keeps its default.
    if (!config().modelFile.empty()) {
        record().mappedAtPrepare = IsMapped(config().modelFile);
    }
    m->image = nullptr;
    m->prepared = true;
}

ResultHandle AllocAllResultHandle(ModelHandle ih)
{
    EngineScope scope;
    Call("AllocAllResultHandle");
    FakeModel *m = AsModel(ih, "AllocAllResultHandle");
    FakeResult *r = new FakeResult();
    // With a bad model handle this is null; GetOutputDataFromResultHandle then refuses the result,
    // as null is not in the live set.
    r->model = m;
    r->numOutputs = static_cast<int>(config().outputs.size());
    results().insert(r);
    record().liveResults++;
    return r;
}

int GetNumOutputsFromResultHandle(ResultHandle ir)
{
    EngineScope scope;
    Call("GetNumOutputsFromResultHandle");
    FakeResult *r = AsResult(ir, "GetNumOutputsFromResultHandle");
    return r ? r->numOutputs : 0;
}

void GetOutputDataInfoFromResultHandle(ResultHandle ir, int num_outputs, char **outputNames, int *n, int *c, int *h,
    int *w, DATA_TYPE *dt, DATA_FORMAT *df)
{
    EngineScope scope;
    Call("GetOutputDataInfoFromResultHandle");
    AsResult(ir, "GetOutputDataInfoFromResultHandle");
    FillInfo(config().outputs, num_outputs, outputNames, n, c, h, w, dt, df, "GetOutputDataInfoFromResultHandle");
}

void RunModel(ModelHandle ih, ResultHandle ir, int num_input, char **name, void **data)
{
    EngineScope scope;
    Call("RunModel");
    FakeModel *m = AsModel(ih, "RunModel");
    FakeResult *r = AsResult(ir, "RunModel");
    if (m == nullptr || r == nullptr) {
        return;
    }
    EXPECT_TRUE(m->prepared) << "RunModel before PrepareModel";
    if (!config().modelFile.empty()) {
        record().mappedAtRun = IsMapped(config().modelFile);
    }
    const std::vector<TensorInfo> &inputs = config().inputs;
    EXPECT_EQ(num_input, static_cast<int>(inputs.size()));
    // Inputs of the latest run replace the earlier ones, whereas runs keeps adding up until
    // Reset().
    record().runInputs.clear();
    record().runInputNames.clear();
    for (int i = 0; i < num_input && i < static_cast<int>(inputs.size()); i++) {
        if (data[i] == nullptr) {
            ADD_FAILURE() << "RunModel: null data[" << i << "]";
            continue;
        }
        record().runInputNames.push_back(name[i]);
        // The size comes from the configured shape, not from the caller: the default input is read
        // as 16000 * 4 = 64000 bytes, which the buffer must hold.
        size_t bytes = ElementCount(inputs[i]) * ElementBytes(inputs[i].dt);
        const uint8_t *p = static_cast<const uint8_t *>(data[i]);
        record().runInputs.emplace_back(p, p + bytes);
    }
    record().runs++;
    m->outputData.clear();
    for (size_t o = 0; o < config().outputs.size(); o++) {
        size_t bytes = ElementCount(config().outputs[o]) * ElementBytes(config().outputs[o].dt);
        std::vector<uint8_t> buffer(bytes, 0);
        // Values are converted one by one to half precision here; the float branch below can copy
        // bytes. Both stop at the shorter of buffer and value list, leaving the rest zero.
        if (o == 0 && config().outputs[o].dt == TYPE_F16) {
            Tavrin::Qiv::NnetHalf *halves = reinterpret_cast<Tavrin::Qiv::NnetHalf *>(buffer.data());
            for (size_t i = 0; i < bytes / 2 && i < config().firstOutput.size(); i++) {
                halves[i] = static_cast<Tavrin::Qiv::NnetHalf>(config().firstOutput[i]);
            }
        } else if (o == 0) {
            size_t copy = std::min(bytes, config().firstOutput.size() * sizeof(float));
            std::memcpy(buffer.data(), config().firstOutput.data(), copy);
        }
        m->outputData.push_back(std::move(buffer));
    }
    r->ran = true;
    // Called once the outputs are stored, still inside the EngineScope, so allocations the
    // callback makes on this thread count as the engine's.
    if (config().onRun) {
        config().onRun();
    }
}

void GetOutputDataFromResultHandle(ResultHandle ir, int num_outputs, void **data)
{
    EngineScope scope;
    Call("GetOutputDataFromResultHandle");
    FakeResult *r = AsResult(ir, "GetOutputDataFromResultHandle");
    if (r == nullptr) {
        return;
    }
    EXPECT_TRUE(r->ran) << "GetOutputDataFromResultHandle before RunModel";
    EXPECT_EQ(num_outputs, r->numOutputs);
    // Compares the stored address without following it, since the model may already be deleted.
    if (models().count(r->model) == 0) {
        ADD_FAILURE() << "GetOutputDataFromResultHandle after DestroyModel";
        return;
    }
    for (int i = 0; i < num_outputs && i < static_cast<int>(r->model->outputData.size()); i++) {
        // Hands out a pointer into the model's buffer, not a copy; the caller must not free it.
        data[i] = r->model->outputData[i].data();
    }
}

void FreeResultHandle(ResultHandle ir)
{
    EngineScope scope;
    Call("FreeResultHandle");
    FakeResult *r = AsResult(ir, "FreeResultHandle");
    if (r == nullptr) {
        return;
    }
    // Leaves the set before the memory goes, so a second free of the same handle is reported
    // rather than carried out.
    results().erase(r);
    delete r;
    record().liveResults--;
}

void DestroyModel(ModelHandle ih)
{
    EngineScope scope;
    Call("DestroyModel");
    FakeModel *m = AsModel(ih, "DestroyModel");
    if (m == nullptr) {
        return;
    }
    // Results allocated for this model stay live and still need FreeResultHandle.
    models().erase(m);
    delete m;
    record().liveModels--;
}

}  // extern "C"
