// Fuzz target: a model image of any bytes taken through the whole C interface, the way the network runner drives
// it: created with its length, its inputs queried, prepared with the model's own input shapes capped to a small
// size (a fuzzed shape cannot ask for gigabytes), all results allocated, run twice on the same input bytes (the
// outputs must be identical byte for byte, so NaNs compare by their bits), the results freed and the model
// destroyed.
//
// A refused image ends in the fatal log. Here the fatal hook throws back to this target instead of ending the
// process, the handles made so far are released, and the next input goes on; production builds install no hook
// and end the process as always. Anything else (a read or write outside a buffer, undefined behaviour, a leak,
// outputs that differ between the two runs) is a finding.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocator.h"
#include "c_api.h"
#include "c_api_io.h"
#include "error.h"

namespace {

struct FatalEnd {};
void throw_fatal()
{
    throw FatalEnd();
}

const int kMaxInputs = 16;
const uint64_t kMaxExtent = 1024;       // per dimension
const uint64_t kMaxElements = 1 << 15;  // per input: 128 KiB of fp32
// A model may ask for tensors of any size (pads, repeats, broadcasts): a larger block is refused like an exhausted
// heap, so that the fuzzer's memory budget holds.
const size_t kMaxBlock = static_cast<size_t>(64) << 20;

cpu_set_t g_affinity;
bool g_affinity_saved = false;

// Caps the five extents of one input: each to kMaxExtent, then the largest halved until the product of the
// extents (0 counted as 1) is at most kMaxElements. Returns that product: enough elements for any rank.
uint64_t cap_extents(int *extents[5])
{
    for (int k = 0; k < 5; k++) {
        uint64_t v = static_cast<uint32_t>(*extents[k]);
        *extents[k] = static_cast<int>(std::min(v, kMaxExtent));
    }
    for (;;) {
        uint64_t product = 1;
        int largest = 0;
        for (int k = 0; k < 5; k++) {
            product *= std::max(*extents[k], 1);
            if (*extents[k] > *extents[largest]) {
                largest = k;
            }
        }
        if (product <= kMaxElements) {
            return product;
        }
        *extents[largest] /= 2;
    }
}

// Deterministic input bytes that are small finite values of the input's type.
std::vector<uint8_t> input_bytes(uint64_t elements, DATA_TYPE dt)
{
    std::vector<uint8_t> bytes(elements * 4);
    uint32_t state = 12345;
    for (uint64_t i = 0; i < elements; i++) {
        state = state * 1103515245u + 12345u;
        uint32_t r = (state >> 16) & 0x3ff;
        if (dt == TYPE_F32) {
            float v = (static_cast<float>(r) - 512.0f) / 256.0f;
            memcpy(&bytes[i * 4], &v, 4);
        } else if (dt == TYPE_F16) {
            uint16_t h = static_cast<uint16_t>(0x3000 + (r & 0x7ff)) | static_cast<uint16_t>((r & 1) << 15);
            memcpy(&bytes[i * 2], &h, 2);
        } else {
            uint32_t v = r % 7;
            memcpy(&bytes[i * 4], &v, 4);
        }
    }
    return bytes;
}

// The bytes of every output after a run.
std::vector<std::vector<uint8_t>> outputs_of(ResultHandle result)
{
    int count = GetNumOutputsFromResultHandle(result);
    std::vector<std::vector<uint8_t>> outputs;
    if (count <= 0) {
        return outputs;
    }
    std::vector<void *> data(count);
    std::vector<uint64_t> bytes(count);
    GetOutputDataFromResultHandle(result, count, data.data());
    GetOutputDataSizeFromResultHandle(result, count, bytes.data());
    for (int i = 0; i < count; i++) {
        const uint8_t *p = static_cast<const uint8_t *>(data[i]);
        if (p == nullptr && bytes[i] > 0) {
            fprintf(stderr, "output %d of %llu bytes has no data after a run\n", i, (unsigned long long)bytes[i]);
            abort();
        }
        outputs.emplace_back(p, p + (p == nullptr ? 0 : bytes[i]));
    }
    return outputs;
}

struct Session {
    ModelHandle model = nullptr;
    ResultHandle result = nullptr;

    // Runs the model on fresh copies of the input bytes (a run may write into its inputs) and returns the outputs.
    std::vector<std::vector<uint8_t>> run(Io &in, const std::vector<std::vector<uint8_t>> &inputs)
    {
        std::vector<std::vector<uint8_t>> buffers = inputs;
        std::vector<void *> data(buffers.size());
        for (size_t i = 0; i < buffers.size(); i++) {
            data[i] = buffers[i].data();
        }
        RunModel(this->model, this->result, static_cast<int>(data.size()), in.names.data(), data.data());
        return outputs_of(this->result);
    }

    void drive(const std::vector<uint8_t> &image)
    {
        this->model = CreateModelWithFileStreamSize(
            reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
        int count = GetNumInputsFromModel(this->model);
        if (count < 0 || count > kMaxInputs) {
            return;
        }
        Io in(count);
        GetInputDataInfoFromModel5D(this->model, count, in.names.data(), in.n.data(), in.c.data(), in.t.data(),
            in.h.data(), in.w.data(), in.dt.data(), in.df.data());
        std::vector<std::vector<uint8_t>> inputs(count);
        for (int i = 0; i < count; i++) {
            int *extents[5] = {&in.n[i], &in.c[i], &in.t[i], &in.h[i], &in.w[i]};
            inputs[i] = input_bytes(cap_extents(extents), in.dt[i]);
        }
        PrepareModel5D(this->model, count, in.names.data(), in.n.data(), in.c.data(), in.t.data(), in.h.data(),
            in.w.data(), in.dt.data(), in.df.data());
        this->result = AllocAllResultHandle(this->model);
        std::vector<std::vector<uint8_t>> first = this->run(in, inputs);
        std::vector<std::vector<uint8_t>> second = this->run(in, inputs);
        if (first != second) {
            fprintf(stderr, "two runs on the same inputs gave different outputs\n");
            abort();
        }
        int outputs = GetNumOutputsFromResultHandle(this->result);
        Io out(outputs);
        GetOutputDataInfoFromResultHandle5D(this->result, outputs, out.names.data(), out.n.data(), out.c.data(),
            out.t.data(), out.h.data(), out.w.data(), out.dt.data(), out.df.data());
    }

    // Releases what was made, also after a refused step; a refusal while releasing is caught too.
    void release()
    {
        if (this->result != nullptr) {
            try {
                FreeResultHandle(this->result);
            } catch (const FatalEnd &) {
            }
            this->result = nullptr;
        }
        if (this->model != nullptr) {
            try {
                DestroyModel(this->model);
            } catch (const FatalEnd &) {
            }
            this->model = nullptr;
        }
    }
};

// Creating a model pins this thread to the last processor it may run on, so fuzzing processes that may run anywhere
// would all fuzz on the same one. A process allowed more than one processor starts itself again through
// scripts/one_core.sh, which gives it a processor of its own; so does each process that the parent of -fork=N
// starts, while that parent (which runs no input itself) stays where it is. Returns only when the process stays.
void take_own_processor(int argc, char **argv)
{
    if (!g_affinity_saved || CPU_COUNT(&g_affinity) <= 1) {
        return;
    }
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "-fork=", 6) == 0 && atoi(argv[i] + 6) > 0) {
            return;
        }
    }
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return;
    }
    self[length] = '\0';
    std::vector<char *> args;
    args.push_back(const_cast<char *>(QIV_ONE_CORE));
    args.push_back(self);
    for (int i = 1; i < argc; i++) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execv(QIV_ONE_CORE, args.data());
    fprintf(stderr, "fuzz_c_api: cannot start %s; fuzzing on the processors given\n", QIV_ONE_CORE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    cpu_memory_set_block_limit(kMaxBlock);
    CPU_ZERO(&g_affinity);
    g_affinity_saved = sched_getaffinity(0, sizeof(g_affinity), &g_affinity) == 0;
    take_own_processor(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qiv_set_fatal_hook(throw_fatal);
    // An exact-size heap copy, so that any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    if (image.empty()) {
        return 0;
    }
    Session session;
    try {
        session.drive(image);
    } catch (const FatalEnd &) {
    }
    session.release();
    // Creating a model pins this thread to one core; give the next input (and the machine) all of them back.
    if (g_affinity_saved) {
        sched_setaffinity(0, sizeof(g_affinity), &g_affinity);
    }
    return 0;
}
