// int32 scale: y = alpha x + beta along one axis, a wrapping multiply-add.
#include <arm_neon.h>

#include "arm/int32/operator_kernels_int32.h"
#include "arm/scale_loops.h"

namespace {

// Supplies the int32 operations with which the shared scale_by_axis template does the scaling;
// scale_int32 itself only checks the input and output pointers and reports an axis that the
// template refuses. The arithmetic operations come in a vector and a scalar form that wrap alike,
// so a value does not depend on which form computes it.
struct ScaleI32 {
    typedef I32 T;
    typedef int32x4_t V;
    static constexpr bool kSameRounding = true;
    static constexpr U32 W = 4;
    static T zero()
    {
        return 0;
    }
    static V load(const T *p)
    {
        return vld1q_s32(p);
    }
    static V dup(T v)
    {
        return vdupq_n_s32(v);
    }
    static void store(T *p, V v)
    {
        vst1q_s32(p, v);
    }
    static V both(V x, V a, V b)
    {
        // The accumulator comes first in this intrinsic: the result is b + a x.
        return vmlaq_s32(b, a, x);
    }
    static T both(T x, T a, T b)
    {
        // Signed overflow would be undefined, so the sum is formed in unsigned arithmetic: a = x =
        // 65536 and b = 5 give 2^32 + 5, which wraps to 5 as in a vector lane.
        return static_cast<I32>(static_cast<U32>(a) * static_cast<U32>(x) + static_cast<U32>(b));
    }
    static V alpha(V x, V a)
    {
        return vmulq_s32(x, a);
    }
    static T alpha(T x, T a)
    {
        return static_cast<I32>(static_cast<U32>(a) * static_cast<U32>(x));
    }
    static V beta(V x, V b)
    {
        return vaddq_s32(x, b);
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
        return static_cast<I32>(static_cast<U32>(x) + static_cast<U32>(b));
    }
};

}  // namespace

Status scale_int32(const I32 *input, I32 axisArg, I32 nDims, const I32 *alpha, const I32 *beta, U32 outer, U32 axisLen,
    U32 inner, U32 inputAxisLen, I32 *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (!scale_by_axis<ScaleI32>(
            false, input, axisArg, nDims, alpha, beta, outer, axisLen, inner, inputAxisLen, output)) {
        UNI_ERROR_LOG("axis (%d) is not supported by scale int32. \n", axisArg);
    }
    return SUCCESS;
}
