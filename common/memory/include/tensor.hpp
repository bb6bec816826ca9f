// Tensor: a value object sharing a Memory and a one-float quantisation scale cell. Copies share both.
#ifndef QIV_COMMON_MEMORY_TENSOR_HPP
#define QIV_COMMON_MEMORY_TENSOR_HPP

#include <memory>
#include <string>

#include "memory_cpu.hpp"

class Tensor {
public:
    // CPU memory (type 1): a new empty CpuMemory and a scale cell holding 0. Any other type ends the process with
    // "not support to create GPU Tensor".
    Tensor() : Tensor(CPUMem) {}
    explicit Tensor(MemoryType type)
    {
        if (type != CPUMem) {
            UNI_ERROR_LOG("not support to create GPU Tensor\n");
        }
        create_cpu_memory();
    }

    // A tensor whose memory is memory->clone(allocate) and whose scale cell is a new cell with the same value.
    Tensor clone(bool allocate = true) const;

    std::shared_ptr<Memory> get_memory() const
    {
        return memory;
    }
    TensorDesc get_desc() const
    {
        return memory->get_desc();
    }
    void resize(TensorDesc desc)
    {
        memory->resize(desc);
    }
    void alloc()
    {
        memory->alloc();
    }
    U32 bytes() const
    {
        return memory->bytes();
    }
    U32 length() const
    {
        return memory->length();
    }
    F32 get_scale() const
    {
        return *scalePtr;
    }
    void set_scale(F32 scale)
    {
        *scalePtr = scale;
    }
    std::shared_ptr<F32> get_scale_ptr() const
    {
        return scalePtr;
    }
    std::string string(U32 num, F32 factor = 1.0f) const
    {
        return memory->string(num, factor);
    }
    F32 element(U32 index) const
    {
        return memory->element(index);
    }

    std::shared_ptr<Memory> memory;
    std::shared_ptr<F32> scalePtr;

private:
    void create_cpu_memory();
};

// A new CPU tensor whose memory has been resized to `desc` and allocated (contents not initialised).
Tensor make_tensor_from_desc(TensorDesc desc);

#endif
