// CPU memory: a reference-counted byte buffer in ordinary process memory, the only Memory implementation.
#ifndef QIV_COMMON_MEMORY_MEMORY_CPU_HPP
#define QIV_COMMON_MEMORY_MEMORY_CPU_HPP

#include <memory>
#include <string>

#include "allocator.h"
#include "memory.hpp"

class CpuMemory final : public Memory {
public:
    CpuMemory();
    ~CpuMemory() override;

    MemoryType memory_type() const override;
    std::shared_ptr<Memory> clone(bool allocate = true) const override;
    void resize(TensorDesc desc) override;
    void alloc() override;
    Status reuse(Memory *other) override;
    Status copy_from(Memory *other, bool blocking = true) override;
    Status copy_with_callback(
        Memory *destination, bool blocking = true, void *extra = nullptr, MemoryCallback *callback = nullptr) override;
    U32 length() const override;
    U32 bytes() const override;
    void capacity(U32 *out) const override;
    std::string string(U32 num, F32 factor) const override;
    F32 element(U32 index) const override;
    TensorDesc get_desc() const override;
    bool marked() const override;
    void mark() override;

    // The raw buffer address (null while there is none).
    void *get_ptr() const;

    // The shared buffer itself.
    std::shared_ptr<U8> get_shared_ptr() const;

    // Takes `buffer` (keeping its deleter) when it is not the current one: allocated, capacity = bytes().
    void adopt_buffer(std::shared_ptr<U8> buffer);

    // True when the buffer is ready for the descriptor.
    bool is_allocated() const;

private:
    U32 capacitySize;
    std::shared_ptr<U8> buffer;
    TensorDesc desc;
    bool allocated;
    bool mark_flag;
};

// The fatal line of reuse with a smaller memory (it names this header as its source).
[[noreturn]] inline void cpu_memory_reuse_too_small()
{
    UNI_ERROR_LOG("Small CPU memory can not meet big CPU memory demand\n");
}

#endif
