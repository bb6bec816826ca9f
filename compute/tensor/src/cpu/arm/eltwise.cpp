// ARM element-wise dispatcher and the integer element-wise kernels.
#include <arm_neon.h>

#include "arm/eltwise_blocks.h"
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm_cpu_info.h"
#include "arm/operators_arm.h"

namespace {

// Combines several input arrays element by element, folding each further input into the running
// result from left to right, so mode 4 gives in0 - in1 - in2. eltwise_arm picks the kernel by
// element type and checks the input lists before calling it. The 32-bit and byte kernels run the
// shared loop eltwise_blocks with the operation sets defined here. Their load, dup, combine and
// store handle whole vectors, while widen, step and narrow handle the elements left over, so both
// paths must agree on every mode.
struct EltwiseI32 {
    typedef I32 T;
    typedef int32x4_t V;
    typedef U32 Acc;  // wrapping arithmetic
    static constexpr U32 W = 4;
    static bool supported(I32 mode)
    {
        return mode == 0 || mode == 1 || mode == 3 || mode == 4;
    }
    static V load(const T *p)
    {
        return vld1q_s32(p);
    }
    static V dup(const T *p)
    {
        return vld1q_dup_s32(p);
    }
    static void store(T *p, V v)
    {
        vst1q_s32(p, v);
    }
    // eltwise_blocks refuses unsupported modes before it combines two inputs, so the default case
    // can only be mode 4.
    static V combine(V a, V b, I32 mode)
    {
        switch (mode) {
            case 0: return vaddq_s32(a, b);
            case 1: return vmaxq_s32(a, b);
            case 3: return vmulq_s32(a, b);
            default: return vsubq_s32(a, b);  // 4
        }
    }
    // Unsigned arithmetic wraps as the vector instructions do, where signed overflow would be
    // undefined: 2147483647 + 1 narrows to -2147483648.
    static Acc widen(T v)
    {
        return static_cast<U32>(v);
    }
    static T narrow(Acc v)
    {
        return static_cast<I32>(v);
    }
    static Acc step(Acc a, Acc b, I32 mode)
    {
        switch (mode) {
            case 0: return a + b;
            // The comparison needs the signed values: as U32, -1 is 4294967295 and would beat 3.
            case 1: return (static_cast<I32>(b) > static_cast<I32>(a)) ? b : a;
            case 3: return a * b;
            default: return a - b;  // 4
        }
    }
};

struct EltwiseU8 : EltwiseOwnTypeAcc<U8> {
    typedef U8 T;
    typedef uint8x16_t V;
    static constexpr U32 W = 16;
    static bool supported(I32 mode)
    {
        return mode == 8 || mode == 9 || mode == 10;
    }
    static V load(const T *p)
    {
        return vld1q_u8(p);
    }
    static V dup(const T *p)
    {
        return vld1q_dup_u8(p);
    }
    static void store(T *p, V v)
    {
        vst1q_u8(p, v);
    }
    static V combine(V a, V b, I32 mode)
    {
        switch (mode) {
            case 8: return vandq_u8(a, b);
            case 9: return vorrq_u8(a, b);
            default: return veorq_u8(a, b);  // 10
        }
    }
    // The operands promote to int, hence the casts back; 12 and 10 give 8, 14 and 6 in modes 8, 9
    // and 10.
    static Acc step(Acc a, Acc b, I32 mode)
    {
        switch (mode) {
            case 8: return static_cast<U8>(a & b);
            case 9: return static_cast<U8>(a | b);
            default: return static_cast<U8>(a ^ b);  // 10
        }
    }
};

// Every input the kernels read (input 0 always) needs a list entry and a positive period: the periods come from
// tensor shapes, and a period of 0 would divide by zero.
void check_eltwise_inputs(const std::vector<void *> &input, const std::vector<I32> &inputSize, U32 num, U32 len)
{
    // Nothing is read for an empty output, so empty lists pass.
    if (len == 0) {
        return;
    }
    // The loop reads input 0 even when num is 0.
    U32 used = (num > 0) ? num : 1;
    CHECK_REQUIREMENT(used <= input.size() && used <= inputSize.size());
    for (U32 j = 0; j < used; j++) {
        CHECK_REQUIREMENT(inputSize[j] > 0);
    }
}

}  // namespace

Status eltwise_i32(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    return eltwise_blocks<EltwiseI32>(input, inputSize, num, len, output, mode);
}

Status eltwise_u8(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    return eltwise_blocks<EltwiseU8>(input, inputSize, num, len, output, mode);
}

Status eltwise_arm(DataType dt, std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output,
    I32 mode, Arch arch)
{
    typedef Status (*EltwiseKernel)(std::vector<void *>, std::vector<I32>, U32, U32, void *, I32);
    EltwiseKernel kernel = nullptr;
    switch (dt) {
        case DT_F32: kernel = eltwise_fp32; break;
        case DT_F16:
            if (!arm_features(arch).fp16) {
                return NOT_SUPPORTED;
            }
            kernel = eltwise_fp16;
            break;
        case DT_I32: kernel = eltwise_i32; break;
        case DT_U8: kernel = eltwise_u8; break;
        default: return NOT_SUPPORTED;
    }
    // Must precede the kernel, which takes e modulo inputSize[j] without testing it.
    check_eltwise_inputs(input, inputSize, num, len);
    return kernel(input, inputSize, num, len, output, mode);
}
