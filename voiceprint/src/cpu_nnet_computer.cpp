/*
 * Runs the embedding network once per Compute call, from mapping the model file to copying out the
 * first output's leading values. Init only stores the path; Compute does the rest and needs it
 * first. The engine's counts, types and shapes are checked before the fixed tables and buffers
 * that depend on them are used. Clean-up hangs on scope guards, which run in reverse order of
 * declaration on every return, so the order in which Compute declares them is part of its logic.
 */
#include "cpu_nnet_computer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "make_shared_no_throw.h"
#include "qiv_constants.h"
#include "securec.h"

namespace Tavrin {
namespace Qiv {

namespace {

// realpath may write up to PATH_MAX bytes into a caller's buffer, which is 4096 on Linux, so this
// must not shrink.
constexpr int REAL_PATH_BYTES = 4096;

// Runs a clean-up step when the scope ends, on every path.
template <typename F>
class ScopeExit {
public:
    // Declare a guard only once its resource exists, since the action runs unconditionally.
    // Copying is disabled so that it runs once.
    explicit ScopeExit(F f) : action(std::move(f)) {}
    ~ScopeExit()
    {
        action();
    }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F action;
};

}  // namespace

std::shared_ptr<INnetComputer> CreateNnetComputer(int32_t type)
{
    (void)type;  // every kind is served by the CPU runner
    std::shared_ptr<INnetComputer> computer = MakeSharedNoThrow<CpuNnetComputer>();
    if (!computer) {
        puts("create free buffer queue fail, out of memory");
    }
    return computer;
}

// All or nothing: a refused count or a failed allocation leaves no buffers behind. Earlier buffers
// are freed first, so a repeated call does not leak. num is left to the caller.
bool NnetIoSpec::AllocNames(int count)
{
    FreeNames();
    if (count < 0 || count > NNET_IO_MAX) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        names[i] = new (std::nothrow) char[NNET_IO_NAME_BYTES]();
        if (names[i] == nullptr) {
            FreeNames();
            return false;
        }
    }
    return true;
}

// Walks the whole table rather than num entries, because num may not be set yet. Deleting a null
// pointer does nothing, and nulling each entry lets the destructor call this again.
void NnetIoSpec::FreeNames()
{
    for (char *&name : names) {
        delete[] name;
        name = nullptr;
    }
}

uint64_t NnetIoSpec::ElementCount(int i) const
{
    const int32_t dims[4] = {n[i], c[i], h[i], w[i]};
    uint64_t count = 1;
    for (int32_t d : dims) {
        // An extent of zero or less counts as 1, so dimensions 1, 40, 400, 0 give 16000 elements.
        uint64_t extent = d > 0 ? static_cast<uint64_t>(d) : 1;
        // Four 32-bit extents can exceed 64 bits. The count then saturates, which CheckInputs
        // rejects as larger than the values given.
        if (__builtin_mul_overflow(count, extent, &count)) {
            return UINT64_MAX;
        }
    }
    return count;
}

CpuNnetComputer::~CpuNnetComputer()
{
    initialised = false;
    modelPath.clear();
}

// Stores the path without opening the file. A second call returns -1 and keeps the first path.
int CpuNnetComputer::Init(const NnetComputerParam &param)
{
    if (initialised) {
        return -1;
    }
    modelPath = param.modelPath;
    initialised = true;
    return 0;
}

// Compute frees what it creates before it returns, so no engine resource is left to give back. The
// path and the initialised flag stay as they are.
void CpuNnetComputer::Release() {}

// Resolves symbolic links and relative parts, which requires the path to exist; an empty string
// means failure. A directory comes back with a trailing slash.
std::string CpuNnetComputer::RealPath(const std::string &path)
{
    char resolved[REAL_PATH_BYTES] = {0};
    if (realpath(path.c_str(), resolved) == nullptr) {
        printf("real path error: %d\n", errno);
        return std::string();
    }
    std::string result(resolved);
    struct stat st;
    if (stat(resolved, &st) == 0 && S_ISDIR(st.st_mode)) {
        result += "/";
    }
    return result;
}

// On success the descriptor and the mapping belong to file and are given back by CloseModelFile.
// On failure the descriptor is closed here and file is left untouched.
int CpuNnetComputer::OpenModelFile(const std::string &path, MappedModelFile *file)
{
    std::string realPath = RealPath(path);
    if (realPath.empty()) {
        puts("Set CreateModelFs Report Path error");
        return -1;
    }
    int fd = open(realPath.c_str(), O_RDONLY);
    if (fd < 0) {
        printf("[ERROR] Failed to open file, fd = %d .\n", -1);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        puts("[ERROR] Failed to get file size, ret = -1 .");
        close(fd);
        return -1;
    }
    size_t length = static_cast<size_t>(st.st_size);
    void *addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    // mmap reports failure with MAP_FAILED, not null. An empty model file ends here too, since a
    // mapping of length 0 is refused.
    if (addr == MAP_FAILED) {
        puts("[ERROR] Failed to mmap file .");
        close(fd);
        return -1;
    }
    file->fd = fd;
    file->addr = addr;
    file->length = length;
    return 0;
}

// Resets each field it has released, so a second call does nothing. Compute relies on this: it
// closes the file early and its guard calls this again.
void CpuNnetComputer::CloseModelFile(MappedModelFile *file)
{
    if (file->addr != nullptr) {
        munmap(file->addr, file->length);
        file->addr = nullptr;
        file->length = 0;
    }
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
}

size_t CpuNnetComputer::DataTypeBytes(DATA_TYPE type)
{
    switch (type) {
        case TYPE_F32: return 4;
        case TYPE_F16: return 2;
        case TYPE_I32: return 4;
        case TYPE_U32: return 4;
        default: return 0;
    }
}

// The entries of buffers must be null on entry: after a failed allocation FreeInputBuffers goes
// over all num entries, including those not reached yet.
bool CpuNnetComputer::AllocInputBuffers(const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX])
{
    for (int i = 0; i < inputs.num; i++) {
        size_t bytes = static_cast<size_t>(inputs.ElementCount(i)) * DataTypeBytes(inputs.dataType[i]);
        // malloc(0) may return null, which would look like running out of memory, so at least one
        // byte is requested.
        buffers[i] = malloc(bytes > 0 ? bytes : 1);
        if (buffers[i] == nullptr) {
            FreeInputBuffers(inputs, buffers);
            return false;
        }
    }
    return true;
}

void CpuNnetComputer::FreeInputBuffers(const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX])
{
    for (int i = 0; i < inputs.num; i++) {
        free(buffers[i]);
        buffers[i] = nullptr;
    }
}

// The inputs are taken back to back from one array, so their counts together must not exceed its
// length; CheckInputs ensures that. 32-bit integer inputs receive the bits unchanged, with no
// conversion from float.
void CpuNnetComputer::CopyInputs(const float *input, const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX])
{
    size_t offset = 0;
    for (int i = 0; i < inputs.num; i++) {
        size_t count = static_cast<size_t>(inputs.ElementCount(i));
        if (inputs.dataType[i] == TYPE_F16) {
            // A half-precision input gets the values rounded to half precision (to nearest, ties to even).
            NnetHalf *halves = static_cast<NnetHalf *>(buffers[i]);
            for (size_t k = 0; k < count; k++) {
                halves[k] = static_cast<NnetHalf>(input[offset + k]);
            }
        } else {
            size_t bytes = count * sizeof(float);
            (void)memcpy_s(buffers[i], bytes, input + offset, bytes);
        }
        // Counts values, not bytes, so a half-precision input also moves the source on by its full
        // count. After a first input of 16000 values the second starts at input[16000].
        offset += count;
    }
}

// Reads EMBEDDING_DIM values whatever the output's real size, and treats any type but TYPE_F16 as
// 32-bit floats, so CheckFirstOutput has to pass first.
void CpuNnetComputer::CopyEmbedding(const void *output, DATA_TYPE type, float *embedding)
{
    if (type == TYPE_F16) {
        const NnetHalf *halves = static_cast<const NnetHalf *>(output);
        for (int k = 0; k < EMBEDDING_DIM; k++) {
            embedding[k] = static_cast<float>(halves[k]);
        }
    } else {
        (void)memcpy_s(embedding, EMBEDDING_DIM * sizeof(float), output, EMBEDDING_DIM * sizeof(float));
    }
}

namespace {

// The limits the runner is built for: inputs of the four element types (32-bit values, or floats rounded to half
// precision) that together take no more than the values given, and a first output of at least EMBEDDING_DIM
// single- or half-precision floats. Outside them the tables or buffers would be overrun.
int CheckInputs(const NnetIoSpec &inputs, int size)
{
    uint64_t total = 0;
    for (int i = 0; i < inputs.num; i++) {
        if (CpuNnetComputer::DataTypeBytes(inputs.dataType[i]) == 0) {
            printf("Nnet input %d data type is not supported: %d\n", i, static_cast<int>(inputs.dataType[i]));
            return -1;
        }
        uint64_t count = inputs.ElementCount(i);
        // Testing count alone first keeps total + count from wrapping when count is saturated.
        // With 16000 values given, inputs of 10000 and 7000 pass one by one but fail together at
        // 17000. Values left over are accepted.
        if (count > static_cast<uint64_t>(size) || total + count > static_cast<uint64_t>(size)) {
            printf("Nnet input size is invalid, input: %d, values given: %d\n", i, size);
            return -1;
        }
        total += count;
    }
    return 0;
}

int CheckFirstOutput(const NnetIoSpec &outputs)
{
    // Entry 0 of the tables describes an output only when there is at least one.
    if (outputs.num < 1) {
        puts("Nnet output is invalid, model has no output");
        return -1;
    }
    uint64_t count = outputs.ElementCount(0);
    bool floats = outputs.dataType[0] == TYPE_F32 || outputs.dataType[0] == TYPE_F16;
    if (!floats || count < static_cast<uint64_t>(EMBEDDING_DIM)) {
        printf("Nnet output is invalid, type: %d, size: %llu\n", static_cast<int>(outputs.dataType[0]),
            static_cast<unsigned long long>(count));
        return -1;
    }
    return 0;
}

}  // namespace

// Returns -8 for unusable arguments and -1 for the other failures. outSize may already be set when
// a late step fails, so only the return code tells whether out holds a result.
int CpuNnetComputer::Compute(const std::shared_ptr<float> &input, int size, std::shared_ptr<float> *out, int *outSize)
{
    if (!initialised) {
        return -1;
    }
    if (size <= 0 || !input || out == nullptr || outSize == nullptr) {
        return -8;
    }
    printf("modelPath ------path:%s\n", modelPath.c_str());

    MappedModelFile file;
    if (OpenModelFile(modelPath, &file) != 0) {
        puts("[ERROR] CreateModelFs failed. ");
        return -1;
    }
    // Captures file by reference, so it sees the fields that the early close below has reset and
    // does not unmap twice.
    ScopeExit closeFile([&file]() { CloseModelFile(&file); });
    // The sized form of CreateModelWithFileStream: the engine checks every offset in the image against the
    // mapping's length, so a damaged model file cannot make it read past the mapped bytes.
    ModelHandle model = CreateModelWithFileStreamSize(
        static_cast<const char *>(file.addr), file.length, AFFINITY_HIGH_PERFORMANCE, nullptr);
    if (model == nullptr) {
        puts("[ERROR] CreateModelWithFileStream failed. ");
        return -1;
    }
    // Declared after the mapping, so the model is destroyed before an unprepared image is unmapped.
    ScopeExit destroyModel([model]() { DestroyModel(model); });

    NnetIoSpec inputs;
    int numInputs = GetNumInputsFromModel(model);
    // The engine is about to fill numInputs entries of tables that hold NNET_IO_MAX, so the count
    // is checked first.
    if (numInputs < 0 || numInputs > NNET_IO_MAX) {
        printf("Nnet model inputs number is invalid: %d, max: %d\n", numInputs, NNET_IO_MAX);
        return -1;
    }
    if (!inputs.AllocNames(numInputs)) {
        puts("Nnet name buffer allocation failed");
        return -1;
    }
    inputs.num = numInputs;
    GetInputDataInfoFromModel(
        model, numInputs, inputs.names, inputs.n, inputs.c, inputs.h, inputs.w, inputs.dataType, inputs.dataFormat);
    // Has to pass before the buffers are allocated and filled, because their sizes come from these
    // counts.
    if (CheckInputs(inputs, size) != 0) {
        return -1;
    }
    PrepareModel(
        model, numInputs, inputs.names, inputs.n, inputs.c, inputs.h, inputs.w, inputs.dataType, inputs.dataFormat);
    // With no inputs this prints zeros, since the tables start zeroed.
    printf("input shape: %d, %d, %d, %d, %d\n", inputs.n[0], inputs.c[0], inputs.h[0], inputs.w[0],
        static_cast<int>(inputs.dataFormat[0]));

    ResultHandle result = AllocAllResultHandle(model);
    // Declared after the model's guard, so the result handle is freed while the model still
    // exists.
    ScopeExit freeResult([result]() { FreeResultHandle(result); });
    NnetIoSpec outputs;
    int numOutputs = GetNumOutputsFromResultHandle(result);
    if (numOutputs < 0 || numOutputs > NNET_IO_MAX) {
        printf("Nnet model outputs number is invalid: %d, max: %d\n", numOutputs, NNET_IO_MAX);
        return -1;
    }
    if (!outputs.AllocNames(numOutputs)) {
        puts("Nnet name buffer allocation failed");
        return -1;
    }
    outputs.num = numOutputs;
    GetOutputDataInfoFromResultHandle(result, numOutputs, outputs.names, outputs.n, outputs.c, outputs.h, outputs.w,
        outputs.dataType, outputs.dataFormat);
    if (CheckFirstOutput(outputs) != 0) {
        return -1;
    }

    // Preparing has left nothing that refers to the mapped bytes.
    CloseModelFile(&file);

    printf("inputSpecs.length: %d\n", numInputs);
    void *inputBuffers[NNET_IO_MAX] = {};
    if (!AllocInputBuffers(inputs, inputBuffers)) {
        puts("Nnet input buffer allocation failed");
        return -1;
    }
    // Declared only after the allocation has succeeded; on failure AllocInputBuffers has already
    // freed its buffers.
    ScopeExit freeInputs([&inputs, &inputBuffers]() { FreeInputBuffers(inputs, inputBuffers); });
    CopyInputs(input.get(), inputs, inputBuffers);

    // Names and buffers share one index, so inputBuffers[i] holds the values for inputs.names[i].
    RunModel(model, result, numInputs, inputs.names, inputBuffers);
    void *outputData[NNET_IO_MAX] = {};
    // These pointers are not freed here. The embedding is copied out before the guard frees the
    // result handle.
    GetOutputDataFromResultHandle(result, numOutputs, outputData);

    *outSize = NNET_OUTPUT_SLOTS;
    printf("outXvectorSize: %d\n", NNET_OUTPUT_SLOTS);
    *out = MakeSharedArrayNoThrow<float>(NNET_OUTPUT_SLOTS);
    if (!*out) {
        puts("Cpu computer locate nnet buffer failed");
        return -1;
    }
    if (outputData[0] == nullptr) {
        puts("Nnet output data is null");
        // The new array is still uninitialised at this point, so it is dropped rather than handed
        // to the caller.
        out->reset();
        return -1;
    }
    float *dst = out->get();
    // Fills slots 0 to 191; the 88 behind them are then zeroed, because the new array holds
    // indeterminate values.
    CopyEmbedding(outputData[0], outputs.dataType[0], dst);
    (void)memset_s(dst + EMBEDDING_DIM, (NNET_OUTPUT_SLOTS - EMBEDDING_DIM) * sizeof(float), 0,
        (NNET_OUTPUT_SLOTS - EMBEDDING_DIM) * sizeof(float));
    // The guards now free the result handle and the input buffers, then destroy the model.
    return 0;
}

}  // namespace Qiv
}  // namespace Tavrin
