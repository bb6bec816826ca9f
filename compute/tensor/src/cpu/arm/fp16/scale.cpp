// fp16 scale: y = alpha x + beta along one axis; blocks of 8 in fp16 (fused when both coefficients are given), the
// remaining elements in fp32 rounded once.
#include <arm_neon.h>

#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/scale_loops.h"

namespace {

struct ScaleF16 {
    typedef float16_t T;
    typedef float16x8_t V;
    static constexpr bool kSameRounding = false;
    static constexpr U32 W = 8;
    static T zero()
    {
        return static_cast<T>(0.0f);
    }
    static V load(const T *p)
    {
        return vld1q_f16(p);
    }
    static V dup(T v)
    {
        return vdupq_n_f16(v);
    }
    static void store(T *p, V v)
    {
        vst1q_f16(p, v);
    }
    static V both(V x, V a, V b)
    {
        return vfmaq_f16(b, x, a);
    }
    static T both(T x, T a, T b)
    {
        return static_cast<T>(static_cast<F32>(b) + static_cast<F32>(a) * static_cast<F32>(x));
    }
    static V alpha(V x, V a)
    {
        return vmulq_f16(x, a);
    }
    static T alpha(T x, T a)
    {
        return static_cast<T>(0.0f + static_cast<F32>(a) * static_cast<F32>(x));
    }
    // With alpha absent the sum is an fp16 addition, x + 0 when beta is absent too.
    static V beta(V x, V b)
    {
        return vaddq_f16(x, b);
    }
    static T beta(T x, T b)
    {
        return static_cast<T>(static_cast<F32>(x) + static_cast<F32>(b));
    }
    static V copy(V x)
    {
        return vaddq_f16(x, dup(zero()));
    }
    static T copy(T x)
    {
        return beta(x, zero());
    }
};

}  // namespace

Status scale_fp16(const void *input, I32 axis, I32 nDims, const void *alpha, const void *beta, I32 on, I32 ic,
    I32 elementsPerChannel, I32 inputAxisLen, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto count = [](I32 v) { return (v > 0) ? static_cast<U32>(v) : 0u; };
    bool done = scale_by_axis<ScaleF16>(true, static_cast<const float16_t *>(input), axis, nDims,
        static_cast<const float16_t *>(alpha), static_cast<const float16_t *>(beta), count(on), count(ic),
        count(elementsPerChannel), count(inputAxisLen), static_cast<float16_t *>(output));
    return done ? SUCCESS : NOT_SUPPORTED;
}
