// The CPU network runner: maps the network model file and drives the inference engine's C interface through
// one complete cycle per call (create, query inputs, prepare, allocate results, run, fetch, free, destroy).
// Nothing is kept between calls. Takes no lock; the engine must not be driven from two threads at once.
#ifndef QIV_CPU_NNET_COMPUTER_H
#define QIV_CPU_NNET_COMPUTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "c_api.h"
#include "nnet_computer.h"

namespace Tavrin {
namespace Qiv {

// IEEE half precision as the compiler has it (conversions from float round to nearest, ties to even).
#if defined(__aarch64__)
typedef __fp16 NnetHalf;
#else
typedef _Float16 NnetHalf;
#endif

// Entries of an input or output table.
constexpr int NNET_IO_MAX = 16;
// Bytes of each tensor-name buffer.
constexpr int NNET_IO_NAME_BYTES = 1024;

// The model's inputs or outputs as the engine reports them. Owns its name buffers.
struct NnetIoSpec {
    int32_t num = 0;
    char *names[NNET_IO_MAX] = {};
    int32_t n[NNET_IO_MAX] = {};
    int32_t c[NNET_IO_MAX] = {};
    int32_t h[NNET_IO_MAX] = {};
    int32_t w[NNET_IO_MAX] = {};
    DATA_TYPE dataType[NNET_IO_MAX] = {};
    DATA_FORMAT dataFormat[NNET_IO_MAX] = {};

    NnetIoSpec() = default;
    ~NnetIoSpec()
    {
        FreeNames();
    }
    NnetIoSpec(const NnetIoSpec &) = delete;
    NnetIoSpec &operator=(const NnetIoSpec &) = delete;

    // Allocates zeroed name buffers for count entries (count <= NNET_IO_MAX); false when out of memory.
    bool AllocNames(int count);
    void FreeNames();
    // max(1, n) * max(1, c) * max(1, h) * max(1, w) of entry i.
    uint64_t ElementCount(int i) const;
};

// The mapped model file.
struct MappedModelFile {
    int fd = -1;
    void *addr = nullptr;
    size_t length = 0;
};

class CpuNnetComputer : public INnetComputer {
public:
    CpuNnetComputer() = default;
    ~CpuNnetComputer() override;

    int Init(const NnetComputerParam &param) override;
    int Compute(const std::shared_ptr<float> &input, int size, std::shared_ptr<float> *out, int *outSize) override;
    void Release() override;

    static int OpenModelFile(const std::string &path, MappedModelFile *file);
    static void CloseModelFile(MappedModelFile *file);
    static std::string RealPath(const std::string &path);
    // Bytes per element of a DATA_TYPE (0 for an unknown one).
    static size_t DataTypeBytes(DATA_TYPE type);
    // One buffer per input of the element count and type the table gives; false when out of memory.
    static bool AllocInputBuffers(const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX]);
    static void FreeInputBuffers(const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX]);
    // Copies the input values, input by input, into the buffers: 32-bit values, or for a TYPE_F16 input the values
    // rounded to half precision.
    static void CopyInputs(const float *input, const NnetIoSpec &inputs, void *buffers[NNET_IO_MAX]);
    // The first EMBEDDING_DIM values of an output of `type` (TYPE_F32, or TYPE_F16 widened) as floats.
    static void CopyEmbedding(const void *output, DATA_TYPE type, float *embedding);

private:
    bool initialised = false;
    std::string modelPath;
};

}  // namespace Qiv
}  // namespace Tavrin

#endif
