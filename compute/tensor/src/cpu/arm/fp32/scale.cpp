// fp32 scale: y = alpha x + beta along one axis, as a fused multiply-add.
#include <arm_neon.h>

#include <cmath>

#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/scale_loops.h"

namespace {

// Supplies the arithmetic that scale_fp32 passes to scale_by_axis, in overloads chosen by argument
// type: V for four lanes, T for one value. The operations cover the cases of both factors, one of
// them or none.
struct ScaleF32 {
    typedef F32 T;
    typedef float32x4_t V;
    static constexpr bool kSameRounding = true;
    static constexpr U32 W = 4;
    static T zero()
    {
        return 0.0f;
    }
    static V load(const T *p)
    {
        return vld1q_f32(p);
    }
    static V dup(T v)
    {
        return vdupq_n_f32(v);
    }
    static void store(T *p, V v)
    {
        vst1q_f32(p, v);
    }
    static V both(V x, V a, V b)
    {
        // The intrinsic takes the addend first, so this is b + x * a: x = 2, a = 3 and b = 1 give
        // 7.
        return vfmaq_f32(b, x, a);
    }
    static T both(T x, T a, T b)
    {
        // One rounding, as in the vector form, so a value does not depend on whether it falls in a
        // block.
        return std::fma(a, x, b);
    }
    static V alpha(V x, V a)
    {
        return vmulq_f32(x, a);
    }
    static T alpha(T x, T a)
    {
        return a * x;
    }
    static V beta(V x, V b)
    {
        return vaddq_f32(x, b);
    }
    static V copy(V x)
    {
        return x;
    }
    static T copy(T x)
    {
        return x;
    }
    static T beta(T x, T b)
    {
        return x + b;
    }
};

}  // namespace

Status scale_fp32(const F32 *input, I32 axisArg, I32 nDims, const F32 *alpha, const F32 *beta, U32 outer, U32 axisLen,
    U32 inner, U32 inputAxisLen, F32 *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // A null alpha or beta is passed on, since their presence selects the form.
    if (!scale_by_axis<ScaleF32>(
            true, input, axisArg, nDims, alpha, beta, outer, axisLen, inner, inputAxisLen, output)) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    return SUCCESS;
}
