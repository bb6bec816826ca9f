// fp32 element-wise kernel: four lanes per block, then one element at a time.
#include <arm_neon.h>

#include "arm/eltwise_blocks.h"
#include "arm/fp32/operator_kernels_fp32.h"

namespace {

// Supplies the single-precision operations that eltwise_fp32 hands to eltwise_blocks as a template
// argument. Four lanes go through load or dup, then combine, then store, while step does the same
// arithmetic on single values. Both switch on the same mode numbers, so a change to one needs the
// same change in the other.
struct EltwiseF32 : EltwiseOwnTypeAcc<F32> {
    typedef F32 T;
    typedef float32x4_t V;
    static constexpr U32 W = 4;
    // This list must agree with the switches below: their default case multiplies, so an unlisted
    // mode such as 2 would come out there as a product.
    static bool supported(I32 mode)
    {
        return mode == 0 || mode == 1 || mode == 3 || mode == 4 || mode == 5 || mode == 8;
    }
    static V load(const T *p)
    {
        return vld1q_f32(p);
    }
    static V dup(const T *p)
    {
        return vld1q_dup_f32(p);
    }
    static void store(T *p, V v)
    {
        vst1q_f32(p, v);
    }
    static V combine(V a, V b, I32 mode)
    {
        switch (mode) {
            case 0: return vaddq_f32(a, b);
            case 1: return vmaxq_f32(a, b);
            // The order of the operands matters here and in the quotient: a is the left one.
            case 4: return vsubq_f32(a, b);
            case 5: return vdivq_f32(a, b);
            default: return vmulq_f32(a, b);  // 3, 8
        }
    }
    static Acc step(Acc a, Acc b, I32 mode)
    {
        switch (mode) {
            case 0: return a + b;
            case 1: return (b > a) ? b : a;
            case 4: return a - b;
            case 5: return a / b;
            default: return a * b;  // 3, 8
        }
    }
};

}  // namespace

Status eltwise_fp32(std::vector<void *> input, std::vector<I32> inputSize, U32 num, U32 len, void *output, I32 mode)
{
    return eltwise_blocks<EltwiseF32>(input, inputSize, num, len, output, mode);
}
