// The CPU allocator.
#include "allocator.h"

#include <atomic>
#include <cstdlib>

namespace {
// No heap supplies a block this large; refusing it up front keeps the failure a fatal message on every build
// (sanitizer allocators abort on such requests instead of returning null).
constexpr size_t kLargestBlock = static_cast<size_t>(1) << 40;
std::atomic<size_t> g_largest_block(kLargestBlock);
}  // namespace

void cpu_memory_set_block_limit(size_t bytes)
{
    g_largest_block.store((bytes == 0 || bytes > kLargestBlock) ? kLargestBlock : bytes);
}

void *cpu_memory_alloc(size_t bytes)
{
    if (bytes == 0) {
        cpu_memory_alloc_zero();
    }
    void *block = bytes <= g_largest_block.load() ? malloc(bytes) : nullptr;
    if (block == nullptr) {
        cpu_memory_alloc_failed(bytes);
    }
    return block;
}

void cpu_memory_free(void *pointer)
{
    if (pointer != nullptr) {
        free(pointer);
    }
}
