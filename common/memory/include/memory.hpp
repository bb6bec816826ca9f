// The abstract memory of a tensor: a descriptor, a byte capacity and a shared byte buffer.
#ifndef QIV_COMMON_MEMORY_MEMORY_HPP
#define QIV_COMMON_MEMORY_MEMORY_HPP

#include <memory>
#include <string>

#include "error.h"
#include "tensor_desc.h"

// Kind of memory: 1 is CPU memory, the only kind that exists; every other value stands for GPU memory.
typedef enum MemoryType : I32 {
    CPUMem = 1,
    OCLMem = 2,
    OCLMemImg = 3,
} MemoryType;

// Callback record of copy_with_callback: `function(user_data)` is called after the copy.
typedef struct MemoryCallback {
    void (*function)(void *user_data);
    void *user_data;
} MemoryCallback;

class Memory {
public:
    virtual ~Memory() = default;

    virtual MemoryType memory_type() const = 0;

    // A new memory with a copy of the descriptor (not marked); with `allocate` it gets a buffer of its own of
    // bytes() bytes (none for 0). The contents are never copied.
    virtual std::shared_ptr<Memory> clone(bool allocate = true) const = 0;

    // Replaces the descriptor; when the new byte count exceeds the capacity, the memory is no longer allocated.
    virtual void resize(TensorDesc desc) = 0;

    // Gives the memory a buffer of at least bytes() bytes (only grows; contents not kept when it grows).
    virtual void alloc() = 0;

    // Shares the other memory's buffer (no copy).
    virtual Status reuse(Memory *other) = 0;

    // Copies bytes from `other` into this memory.
    virtual Status copy_from(Memory *other, bool blocking = true) = 0;

    // Copies this memory into `destination` through its copy_from, then calls `callback` when it is not null.
    virtual Status copy_with_callback(
        Memory *destination, bool blocking = true, void *extra = nullptr, MemoryCallback *callback = nullptr) = 0;

    // tensorNumElements / tensorNumBytes of the descriptor.
    virtual U32 length() const = 0;
    virtual U32 bytes() const = 0;

    // Writes the byte capacity of the buffer to *out.
    virtual void capacity(U32 *out) const = 0;

    // "desc: <descriptor> data:" with up to `num` values divided by `factor`, then " sum: " and the sum.
    virtual std::string string(U32 num, F32 factor) const = 0;

    // The element at index i, converted to float.
    virtual F32 element(U32 index) const = 0;

    virtual TensorDesc get_desc() const = 0;

    // Run-time shape mark: set by mark(), never cleared.
    virtual bool marked() const = 0;
    virtual void mark() = 0;
};

#endif
