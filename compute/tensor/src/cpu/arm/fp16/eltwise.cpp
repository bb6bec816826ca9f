// fp16 element-wise kernel: blocks of 8 in half-precision vector arithmetic, the rest in fp32 rounded once.
#include <arm_neon.h>

#include "arm/eltwise_blocks.h"
#include "arm/fp16/operator_kernels_fp16.h"

namespace {

// Supplies eltwise_blocks with the load, arithmetic and store operations for combining fp16 inputs
// element by element. combine works on eight lanes at once, while widen, step and narrow carry
// single values through the same operation in fp32. eltwise_fp16 just instantiates the template.
struct EltwiseF16 {
    typedef float16_t T;
    typedef float16x8_t V;
    // Adding 2048, 1 and 1 in this type gives 2050, but successive fp16 additions in a block give
    // 2048, because 2049 rounds back to 2048 each time.
    typedef F32 Acc;
    static constexpr U32 W = 8;
    static bool supported(I32 mode)
    {
        // combine and step multiply for a mode they do not list, so a mode admitted here without
        // its own case there would silently become a product.
        return mode == 0 || mode == 1 || mode == 3 || mode == 4 || mode == 5 || mode == 8;
    }
    static V load(const T *p)
    {
        return vld1q_f16(p);
    }
    static V dup(const T *p)
    {
        return vld1q_dup_f16(p);
    }
    static void store(T *p, V v)
    {
        vst1q_f16(p, v);
    }
    static V combine(V a, V b, I32 mode)
    {
        switch (mode) {
            case 0: return vaddq_f16(a, b);
            case 1: return vmaxq_f16(a, b);
            case 4: return vsubq_f16(a, b);
            case 5: return vdivq_f16(a, b);
            default: return vmulq_f16(a, b);  // 3, 8
        }
    }
    static Acc widen(T v)
    {
        return static_cast<F32>(v);
    }
    static T narrow(Acc v)
    {
        return static_cast<T>(v);
    }
    static Acc step(Acc a, Acc b, I32 mode)
    {
        switch (mode) {
            case 0: return a + b;
            case 1: return (a < b) ? b : a;
            case 4: return a - b;
            case 5: return a / b;
            default: return a * b;  // 3, 8
        }
    }
};

}  // namespace

Status eltwise_fp16(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    return eltwise_blocks<EltwiseF16>(input, inputSize, num, len, output, mode);
}
