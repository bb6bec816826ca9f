// CPU memory, tensors and the CPU allocator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fatal_check.h"
#include "tensor.hpp"

namespace {

// Checks how a tensor's CPU memory behaves when it is resized, allocated, cloned, shared, copied
// and printed, and how the allocator refuses bad sizes. Tests get a tensor in one of two states:
// make_tensor_from_desc gives one with a buffer, while resize alone sets only the descriptor. The
// two helpers reach the concrete memory object and its capacity through the tensor's handle. The
// cast is unchecked, so it holds only for tensors whose memory is CPUMem. Failures under test end
// the process, so they run inside death-test macros that match the printed message.
std::shared_ptr<CpuMemory> cpu(const Tensor &t)
{
    return std::static_pointer_cast<CpuMemory>(t.get_memory());
}

U32 capacity_of(const Tensor &t)
{
    // The capacity comes back through the pointer and the status is ignored, so c starts at a
    // defined value.
    U32 c = 0;
    t.get_memory()->capacity(&c);
    return c;
}

TEST(CpuMemory, NewMemoryIsEmpty)
{
    Tensor t;
    EXPECT_EQ(t.get_memory()->memory_type(), CPUMem);
    EXPECT_EQ(capacity_of(t), 0u);
    EXPECT_EQ(cpu(t)->get_ptr(), nullptr);
    EXPECT_FALSE(cpu(t)->is_allocated());
    EXPECT_FALSE(t.get_memory()->marked());
    EXPECT_EQ(t.get_scale(), 0.0f);
    EXPECT_EQ(tensorDescToString(t.get_desc()), "dt:DT_U8 df:DF_NCHW dims:0");
}

TEST(CpuMemory, ZeroDimensionalAllocAllocatesNothing)
{
    Tensor t;
    t.alloc();
    // Allocated is a state of its own: a new tensor also has a null pointer and 0 bytes, yet
    // reports false until alloc runs.
    EXPECT_TRUE(cpu(t)->is_allocated());
    EXPECT_EQ(cpu(t)->get_ptr(), nullptr);
    EXPECT_EQ(t.bytes(), 0u);
}

TEST(CpuMemory, GrowingReplacesBufferShrinkingKeepsIt)
{
    Tensor t;
    t.resize(tensor1d(DT_F32, 4));
    t.alloc();
    void *first = cpu(t)->get_ptr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(capacity_of(t), 16u);
    t.resize(tensor1d(DT_F32, 2));
    EXPECT_TRUE(cpu(t)->is_allocated());  // still fits
    t.alloc();
    EXPECT_EQ(cpu(t)->get_ptr(), first);
    EXPECT_EQ(capacity_of(t), 16u);  // never shrinks
    // 16 bytes again, exactly the capacity kept from the first alloc, so the boundary counts as
    // fitting.
    t.resize(tensor1d(DT_F32, 4));
    EXPECT_TRUE(cpu(t)->is_allocated());
    t.resize(tensor1d(DT_F32, 8));
    // 8 values need 32 bytes and the buffer holds 16. The pointer stays non-null, so only
    // is_allocated tells that the buffer is too small.
    EXPECT_FALSE(cpu(t)->is_allocated());
    EXPECT_EQ(cpu(t)->get_ptr(), first);  // kept until the next alloc
    t.alloc();
    EXPECT_EQ(capacity_of(t), 32u);  // exactly the new byte count
    EXPECT_TRUE(cpu(t)->is_allocated());
}

TEST(CpuMemory, CloneNeverCopiesAndIsNotMarked)
{
    Tensor t = make_tensor_from_desc(tensor1d(DT_I32, 3));
    // Marked before cloning, so that the unmarked clone below shows the mark is not carried over.
    t.get_memory()->mark();
    t.set_scale(2.5f);
    Tensor c = t.clone(true);
    EXPECT_NE(cpu(c)->get_ptr(), cpu(t)->get_ptr());
    EXPECT_TRUE(cpu(c)->is_allocated());
    EXPECT_FALSE(c.get_memory()->marked());
    EXPECT_EQ(c.get_scale(), 2.5f);
    c.set_scale(1.0f);
    EXPECT_EQ(t.get_scale(), 2.5f);  // its own cell
    Tensor unallocated = t.clone(false);
    EXPECT_FALSE(cpu(unallocated)->is_allocated());
    EXPECT_EQ(cpu(unallocated)->get_ptr(), nullptr);
    Tensor empty;
    Tensor emptyClone = empty.clone(true);
    EXPECT_TRUE(cpu(emptyClone)->is_allocated());
    EXPECT_EQ(capacity_of(emptyClone), 0u);
    EXPECT_EQ(cpu(emptyClone)->get_ptr(), nullptr);
}

TEST(CpuMemory, CopiesShareMemoryAndScale)
{
    Tensor t = make_tensor_from_desc(tensor1d(DT_F32, 2));
    Tensor copy = t;
    copy.set_scale(3.0f);
    EXPECT_EQ(t.get_scale(), 3.0f);
    copy.resize(tensor1d(DT_F32, 1));
    // The descriptor is shared like the scale: resizing through one handle changes the other.
    // Independent tensors need clone.
    EXPECT_EQ(t.get_desc().dims[0], 1u);
}

TEST(CpuMemory, ReuseSharesBufferAndCapacity)
{
    Tensor big = make_tensor_from_desc(tensor1d(DT_U8, 64));
    Tensor t;
    t.resize(tensor1d(DT_U8, 64));
    // The demand comes from t's own descriptor, so resize goes first. 64 bytes offered for 64
    // needed is accepted; the next test offers 63 and is refused.
    ASSERT_EQ(t.get_memory()->reuse(big.get_memory().get()), SUCCESS);
    EXPECT_EQ(cpu(t)->get_ptr(), cpu(big)->get_ptr());
    EXPECT_EQ(capacity_of(t), 64u);
    EXPECT_TRUE(cpu(t)->is_allocated());
}

TEST(CpuMemory, ReuseOfSmallerMemoryIsFatal)
{
    Tensor small = make_tensor_from_desc(tensor1d(DT_U8, 63));
    Tensor t;
    t.resize(tensor1d(DT_U8, 64));
    EXPECT_FATAL({ t.get_memory()->reuse(small.get_memory().get()); },
        "memory_cpu\\.hpp:L[0-9]+ Small CPU memory can not meet big CPU memory demand");
}

TEST(CpuMemory, ReuseOfADescriptorWhoseBytesWrapIsFatal)
{
    // 2^30 + 16 fp32 values: 2^32 + 64 bytes, which 32 bits count as 64.
    Tensor small = make_tensor_from_desc(tensor1d(DT_U8, 64));
    Tensor t;
    t.resize(tensor1d(DT_F32, (1u << 30) + 16));
    // The wrapped count equals small's capacity, so a comparison using bytes() would accept the
    // buffer. The exit below shows that reuse does not rely on it.
    ASSERT_EQ(t.bytes(), 64u);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            t.get_memory()->reuse(small.get_memory().get());
        },
        ::testing::ExitedWithCode(1), "memory_cpu\\.hpp:L[0-9]+ Small CPU memory can not meet big CPU memory demand");
}

// Sizes in bytes, as the tensors are DT_U8; copied is the smaller of the other two.
struct CopyCase {
    U32 destination;
    U32 source;
    U32 copied;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CopyCase.
void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.destination << " from " << c.source;
}

class CopyFrom : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFrom, CopiesTheSmallerCount)
{
    Tensor src = make_tensor_from_desc(tensor1d(DT_U8, GetParam().source));
    std::vector<U8> pattern(GetParam().source);
    for (size_t i = 0; i < pattern.size(); i++) {
        // Values start at 1, so a zero-filled destination cannot pass.
        pattern[i] = static_cast<U8>(i + 1);
    }
    std::memcpy(cpu(src)->get_ptr(), pattern.data(), pattern.size());
    Tensor dst;
    dst.resize(tensor1d(DT_U8, GetParam().destination));
    ASSERT_EQ(dst.get_memory()->copy_from(src.get_memory().get()), SUCCESS);
    // dst had only a descriptor, so copy_from itself must have allocated the buffer read below.
    ASSERT_TRUE(cpu(dst)->is_allocated());
    U8 *out = static_cast<U8 *>(cpu(dst)->get_ptr());
    for (U32 i = 0; i < GetParam().copied; i++) {
        EXPECT_EQ(out[i], pattern[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyFrom, ::testing::Values(CopyCase{16, 64, 16}, CopyCase{64, 16, 16}, CopyCase{8, 8, 8}));

TEST(CpuMemory, CopyFromMemoryWithoutBufferCopiesNothing)
{
    Tensor src;
    src.resize(tensor1d(DT_U8, 8));  // never allocated
    Tensor dst = make_tensor_from_desc(tensor1d(DT_U8, 8));
    std::memset(cpu(dst)->get_ptr(), 7, 8);
    EXPECT_EQ(dst.get_memory()->copy_from(src.get_memory().get()), SUCCESS);
    EXPECT_EQ(static_cast<U8 *>(cpu(dst)->get_ptr())[0], 7);
}

TEST(CpuMemory, CopyFromStaysWithinBothBuffers)
{
    // The destination's descriptor has 0 bytes but it holds a 4-byte buffer; the larger count (64) must not be
    // copied past it.
    Tensor dst = make_tensor_from_desc(tensor1d(DT_U8, 4));
    dst.resize(tensor0d());
    Tensor src = make_tensor_from_desc(tensor1d(DT_U8, 64));
    std::memset(cpu(src)->get_ptr(), 5, 64);
    EXPECT_EQ(dst.get_memory()->copy_from(src.get_memory().get()), SUCCESS);
    // Index 3 is the last byte of the 4-byte buffer: the copy covered what both buffers hold, not
    // the descriptor's 0 bytes.
    EXPECT_EQ(static_cast<U8 *>(cpu(dst)->get_ptr())[3], 5);
}

int g_callbacks = 0;
void count_callback(void *data)
{
    // Adds instead of setting a flag, so a second call would show as 6 rather than 3.
    g_callbacks += *static_cast<int *>(data);
}

TEST(CpuMemory, CopyWithCallback)
{
    Tensor src = make_tensor_from_desc(tensor1d(DT_U8, 4));
    std::memset(cpu(src)->get_ptr(), 9, 4);
    Tensor dst = make_tensor_from_desc(tensor1d(DT_U8, 4));
    // The receiver is the source here and the argument the destination, the reverse of copy_from.
    EXPECT_EQ(src.get_memory()->copy_with_callback(dst.get_memory().get(), true, nullptr, nullptr), SUCCESS);
    EXPECT_EQ(static_cast<U8 *>(cpu(dst)->get_ptr())[2], 9);
    int three = 3;
    MemoryCallback cb = {count_callback, &three};
    g_callbacks = 0;
    EXPECT_EQ(src.get_memory()->copy_with_callback(dst.get_memory().get(), true, nullptr, &cb), SUCCESS);
    EXPECT_EQ(g_callbacks, 3);
}

TEST(CpuMemory, AdoptBufferKeepsItsDeleter)
{
    static U8 host[16];
    Tensor t;
    t.resize(tensor1d(DT_F32, 4));
    // The pointer carries no length, so the capacity of 16 comes from the descriptor, which must
    // be set first.
    cpu(t)->adopt_buffer(std::shared_ptr<U8>(host, [](U8 *) {}));
    EXPECT_EQ(cpu(t)->get_ptr(), host);
    EXPECT_TRUE(cpu(t)->is_allocated());
    EXPECT_EQ(capacity_of(t), 16u);
    t = Tensor();  // dropping the memory must not free the host buffer (the deleter does nothing)
    SUCCEED();
}

TEST(CpuMemory, TextForm)
{
    Tensor t = make_tensor_from_desc(tensor1df(DT_F32, DF_NCHW, 1));
    F32 v = 2.5f;
    std::memcpy(cpu(t)->get_ptr(), &v, 4);
    EXPECT_EQ(t.string(1, 1.0f), "desc: dt:DT_F32 df:DF_NCHW dims:1(1) data:\n2.500000  sum: 2.500000");
    // With no elements printed the sum is still 2.5, so it does not depend on the print count.
    EXPECT_EQ(t.string(0, 1.0f), "desc: dt:DT_F32 df:DF_NCHW dims:1(1) data: sum: 2.500000");
    Tensor n = make_tensor_from_desc(tensor1df(DT_I32, DF_NCHW, 9));
    for (I32 i = 0; i < 9; i++) {
        std::memcpy(static_cast<U8 *>(cpu(n)->get_ptr()) + 4 * i, &i, 4);
    }
    // Each value is divided by the scale 2, giving 0 to 4 in steps of 0.5 and a sum of 36 / 2 =
    // 18. A line break follows the eighth value.
    EXPECT_EQ(n.string(9, 2.0f),
        "desc: dt:DT_I32 df:DF_NCHW dims:1(9) data:\n0.000000 0.500000 1.000000 1.500000 2.000000 2.500000 3.000000 "
        "3.500000 \n4.000000  sum: 18.000000");
}

TEST(CpuMemory, ElementOutsideBufferIsFatal)
{
    Tensor t = make_tensor_from_desc(tensor1d(DT_F32, 2));
    F32 last = 3.5f;
    std::memcpy(static_cast<U8 *>(cpu(t)->get_ptr()) + 4, &last, 4);
    EXPECT_EQ(t.element(1), 3.5f);  // the last element is inside
    // Element 2 would end at byte (2 + 1) * 4 = 12, past the capacity of 8; element 1 ends exactly
    // at 8.
    EXPECT_FATAL(t.element(2),
        "memory_cpu\\.cpp:L[0-9]+ .*failed: Expected true = \\(buffer != nullptr && \\(static_cast<U64>\\(index\\) "
        "\\+ 1\\) \\* e <= capacitySize\\), but got false\\.");
    Tensor empty;
    empty.resize(tensor1d(DT_F32, 2));  // no buffer
    EXPECT_FATAL(empty.element(0), "memory_cpu\\.cpp:L[0-9]+ .*failed: Expected true = \\(buffer != nullptr");
}

TEST(Tensor, GpuTensorIsFatal)
{
    EXPECT_FATAL({ Tensor t(OCLMem); }, "tensor\\.hpp:L[0-9]+ not support to create GPU Tensor");
}

TEST(Allocator, ZeroBytesIsFatal)
{
    EXPECT_FATAL({ cpu_memory_alloc(0); }, "allocator\\.h:L[0-9]+ CPU memory alloc 0 bytes failed\\. ");
}

TEST(Allocator, ExhaustedHeapIsFatal)
{
    EXPECT_FATAL(
        { cpu_memory_alloc(static_cast<size_t>(1) << 50); }, "CPU memory alloc 1125899906842624 bytes failed\\. ");
    cpu_memory_free(nullptr);  // ignored
}

TEST(Allocator, DescriptorWhoseSizeWrapsIsNotAllocatedSmall)
{
    Tensor t;
    t.resize(tensor2df(DT_F32, DF_NORMAL, 65536, 16384));  // 2^32 bytes: wraps to 0 in 32 bits
    // The message carries the full 64-bit count. A wrapped count of 0 would instead succeed
    // without a buffer, as for a zero-dimensional tensor.
    EXPECT_FATAL({ t.alloc(); }, "CPU memory alloc 4294967296 bytes failed\\. ");
}

TEST(CpuMemory, ABlockLimitRefusesLargerBlocksLikeAnExhaustedHeap)
{
    // The limit is inclusive: 1024 bytes pass and 1025 are refused.
    cpu_memory_set_block_limit(1024);
    void *small = cpu_memory_alloc(1024);
    EXPECT_NE(small, nullptr);
    cpu_memory_free(small);
    EXPECT_FATAL(cpu_memory_alloc(1025), "CPU memory alloc 1025 bytes failed");
    // 0 lifts the limit. The setting outlasts the call, so leaving it in place could make later
    // allocations fail.
    cpu_memory_set_block_limit(0);
    void *large = cpu_memory_alloc(4096);
    EXPECT_NE(large, nullptr);
    cpu_memory_free(large);
}

}  // namespace
