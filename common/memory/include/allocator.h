// The CPU allocator behind CPU memory. Blocks are uninitialised; nothing is zero-filled.
#ifndef QIV_COMMON_MEMORY_ALLOCATOR_H
#define QIV_COMMON_MEMORY_ALLOCATOR_H

#include <cstddef>

#include "error.h"

// Returns a new uninitialised block of `bytes` bytes. A count of 0 or an exhausted heap ends the process with
// "CPU memory alloc 0 bytes failed. " or "CPU memory alloc %lu bytes failed. ".
void *cpu_memory_alloc(size_t bytes);

// Frees a block from cpu_memory_alloc; null is ignored.
void cpu_memory_free(void *pointer);

// Test hook: the largest block cpu_memory_alloc hands out, for a fuzzer whose process has a memory budget (a model
// may ask for any tensor size); a larger request ends like an exhausted heap. 0 restores the default.
void cpu_memory_set_block_limit(size_t bytes);

// The two fatal lines of cpu_memory_alloc (they name this header as their source).
[[noreturn]] inline void cpu_memory_alloc_failed(size_t bytes)
{
    UNI_ERROR_LOG("CPU memory alloc %lu bytes failed. \n", static_cast<unsigned long>(bytes));
}
[[noreturn]] inline void cpu_memory_alloc_zero()
{
    UNI_ERROR_LOG("CPU memory alloc 0 bytes failed. \n");
}

#endif
