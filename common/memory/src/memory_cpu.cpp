// CPU memory.
#include "memory_cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps a tensor's descriptor apart from the shared byte buffer behind it, so a shape can change
// without touching memory. resize swaps the descriptor and clears the allocated flag when the
// capacity is too small; alloc then supplies the block. reuse and adopt_buffer take over an
// existing block instead, and copy_from moves bytes between two. A block is freed when its last
// shared_ptr goes, so memories sharing one may end in either order.
CpuMemory::CpuMemory() : capacitySize(0), buffer(nullptr), desc(tensor0d()), allocated(false), mark_flag(false) {}

CpuMemory::~CpuMemory() = default;

MemoryType CpuMemory::memory_type() const
{
    return CPUMem;
}

std::shared_ptr<Memory> CpuMemory::clone(bool allocate) const
{
    auto memory = std::make_shared<CpuMemory>();
    memory->resize(desc);
    if (allocate) {
        memory->alloc();
    }
    return memory;
}

void CpuMemory::resize(TensorDesc newDesc)
{
    desc = newDesc;
    // With a capacity of 64, a 32-byte descriptor leaves the flag as it is and a 100-byte one
    // clears it. The old buffer stays held either way.
    if (bytes() > capacitySize) {
        allocated = false;
    }
}

void CpuMemory::alloc()
{
    if (!allocated) {
        // A descriptor whose byte count does not fit 32 bits would wrap to a smaller buffer than its data.
        U64 exact = tensorNumBytes64(desc);
        if (exact != static_cast<U64>(bytes())) {
            cpu_memory_alloc_failed(static_cast<size_t>(exact));
        }
        U32 size = bytes();
        // The flag can be clear while the block is large enough, as after growing to 100 bytes and
        // back to 32 with 64 held; the block is then kept. Passing this test also means size is
        // not 0, which cpu_memory_alloc would refuse.
        if (size > capacitySize) {
            void *block = cpu_memory_alloc(size);
            buffer = std::shared_ptr<U8>(static_cast<U8 *>(block), cpu_memory_free);
            capacitySize = size;
        }
    }
    allocated = true;
}

Status CpuMemory::reuse(Memory *other)
{
    if (other == nullptr) {
        return NULL_POINTER;
    }
    if (other->memory_type() != CPUMem) {
        return copy_from(other, true);
    }
    U32 otherCapacity = 0;
    other->capacity(&otherCapacity);
    // The exact byte count: a descriptor whose count wraps 32 bits does not fit a buffer of its wrapped size.
    if (otherCapacity < tensorNumBytes64(desc)) {
        cpu_memory_reuse_too_small();
    }
    CpuMemory *cpu = static_cast<CpuMemory *>(other);
    if (cpu->buffer != buffer) {
        buffer = cpu->buffer;
        allocated = true;
    }
    // The capacity is that of the shared block, not of this descriptor: sharing 64 bytes for a
    // 16-byte tensor lets it later resize up to 64 without a new block.
    capacitySize = otherCapacity;
    return SUCCESS;
}

Status CpuMemory::copy_from(Memory *other, bool)
{
    if (!allocated) {
        alloc();
    }
    if (other == nullptr) {
        return NULL_POINTER;
    }
    if (other->memory_type() != CPUMem) {
        return NOT_SUPPORTED;
    }
    CpuMemory *source = static_cast<CpuMemory *>(other);
    U32 own = bytes();
    U32 theirs = source->bytes();
    // The smaller side decides: 16 bytes here and 8 there copy 8, and the remaining 8 keep their
    // old contents.
    U32 size = std::min(own, theirs);
    if (size == 0) {
        size = std::max(own, theirs);
    }
    // Never beyond either buffer (possible only when one side's bytes() is 0 while it still holds a buffer).
    size = std::min(size, std::min(capacitySize, source->capacitySize));
    if (buffer == nullptr || source->buffer == nullptr || buffer == source->buffer || size == 0) {
        return SUCCESS;
    }
    std::memcpy(buffer.get(), source->buffer.get(), size);
    return SUCCESS;
}

Status CpuMemory::copy_with_callback(Memory *destination, bool blocking, void *, MemoryCallback *callback)
{
    if (destination == nullptr) {
        return NULL_POINTER;
    }
    Status status = destination->copy_from(this, blocking);
    // The callback runs even when the copy failed; only the returned status tells.
    if (callback != nullptr && callback->function != nullptr) {
        callback->function(callback->user_data);
    }
    return status;
}

U32 CpuMemory::length() const
{
    return tensorNumElements(desc);
}

U32 CpuMemory::bytes() const
{
    return tensorNumBytes(desc);
}

void CpuMemory::capacity(U32 *out) const
{
    if (out != nullptr) {
        *out = capacitySize;
    }
}

std::string CpuMemory::string(U32 num, F32 factor) const
{
    U32 e = dataTypeBytes(desc.dt);
    U32 limit = (e == 0) ? 0 : capacitySize / e;
    std::string text = "desc: " + tensorDescToString(desc) + " data:";
    char number[64];
    if (num != 0 && e <= capacitySize) {
        for (U32 i = 0; i < num && i < limit; i++) {
            if (i % 8 == 0) {
                text += "\n";
            }
            snprintf(number, sizeof(number), "%f ", element(i) / factor);
            text += number;
        }
    }
    double sum = 0;
    // The sum covers the descriptor's elements that fit the buffer, however few values num let
    // through above.
    U32 count = std::min(length(), limit);
    for (U32 i = 0; i < count; i++) {
        sum += static_cast<F32>(element(i) / factor);
    }
    snprintf(number, sizeof(number), " sum: %f", sum);
    text += number;
    return text;
}

F32 CpuMemory::element(U32 index) const
{
    U32 e = dataTypeBytes(desc.dt);
    F32 value = 0;
    if (e == 0) {
        transformToFloat(desc.dt, nullptr, &value, 1, 1.0f);  // ends the process for a type without a size
        return value;
    }
    // The product is taken in 64 bits so a large index cannot wrap past the test. With 4-byte
    // values, index 3 needs a capacity of 16.
    CHECK_REQUIREMENT(buffer != nullptr && (static_cast<U64>(index) + 1) * e <= capacitySize);
    transformToFloat(desc.dt, buffer.get() + static_cast<size_t>(index) * e, &value, 1, 1.0f);
    return value;
}

TensorDesc CpuMemory::get_desc() const
{
    return desc;
}

bool CpuMemory::marked() const
{
    return mark_flag;
}

void CpuMemory::mark()
{
    mark_flag = true;
}

void *CpuMemory::get_ptr() const
{
    return buffer.get();
}

std::shared_ptr<U8> CpuMemory::get_shared_ptr() const
{
    return buffer;
}

void CpuMemory::adopt_buffer(std::shared_ptr<U8> newBuffer)
{
    if (newBuffer != buffer) {
        buffer = std::move(newBuffer);
        allocated = true;
        // The capacity comes from the descriptor, so resize must come first and the buffer must
        // really hold bytes() bytes.
        capacitySize = bytes();
    }
}

bool CpuMemory::is_allocated() const
{
    return allocated;
}
