// The four-lane single-precision building blocks of the NEON activation kernels: exponential, logarithm, sigmoid
// and hyperbolic tangent, each in a fixed order of operations (fused multiply-add only where named).
//
// The functions have internal linkage on purpose: the baseline and the half-precision units each compile their
// own copy for their own instruction-set level, so no copy built for ARMv8.2 can be picked by the linker for
// baseline code.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_ACTIVATION_BLOCKS_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_ACTIVATION_BLOCKS_FP32_H

#include <arm_neon.h>

namespace qiv_neon_fp32 {

// Constants by their bit patterns.
static inline float32x4_t bits_f32(uint32_t bits)
{
    return vreinterpretq_f32_u32(vdupq_n_u32(bits));
}

// e^x: t = min(x, 88.37626); n = trunc(t * log2(e)); r = t - n * ln2 (fused); a degree-7 polynomial in r, each
// step fused; the result's exponent raised by n with saturating integer operations; lanes with n < minExponent
// give 0.
static inline float32x4_t exp_ps_from(float32x4_t x, int32_t minExponent)
{
    const float32x4_t t = vminq_f32(x, bits_f32(0x42B0C0A5u));                    // 88.37626
    const int32x4_t n = vcvtq_s32_f32(vmulq_f32(t, bits_f32(0x3FB8AA3Bu)));       // 1.442695
    const float32x4_t r = vfmsq_f32(t, vcvtq_f32_s32(n), bits_f32(0x3F317218u));  // 0.6931472
    const float32x4_t r2 = vmulq_f32(r, r);
    const float32x4_t r4 = vmulq_f32(r2, r2);
    const float32x4_t a = vfmaq_f32(vdupq_n_f32(1.0f), bits_f32(0x3F800001u), r);      // 1 + 1.0000001 r
    const float32x4_t b = vfmaq_f32(bits_f32(0x3F00000Au), bits_f32(0x3E2AAA6Au), r);  // 0.5000006 + 0.1666657 r
    const float32x4_t c = vfmaq_f32(bits_f32(0x3D2AA390u), bits_f32(0x3C0897A6u), r);  // 0.04165989 + 0.008336937 r
    const float32x4_t d = vfmaq_f32(bits_f32(0x3AB91BCBu), bits_f32(0x394D4A8Bu), r);  // 0.0014122663 + 0.00019578 r
    const float32x4_t e = vfmaq_f32(c, r2, d);
    float32x4_t p = vfmaq_f32(a, r2, b);
    p = vfmaq_f32(p, r4, e);
    const int32x4_t bits = vqaddq_s32(vreinterpretq_s32_f32(p), vqshlq_n_s32(n, 23));
    const uint32x4_t underflow = vcltq_s32(n, vdupq_n_s32(minExponent));
    return vbslq_f32(underflow, vdupq_n_f32(0.0f), vreinterpretq_f32_s32(bits));
}

// The exponential of the activations and the recurrent cells: 0 once n falls below -14 (e^x below about 6e-5).
static inline float32x4_t exp_ps(float32x4_t x)
{
    return exp_ps_from(x, -14);
}

// The full-range exponential of softmax, log-softmax and the recurrent cells: 0 only once 2^n falls below the
// smallest normal power of two (n < -125, e^x below about 2.4e-38), so that every lane agrees with the math
// library's expf, which serves the values after the blocks, to the polynomial's error.
static inline float32x4_t exp_ps_full(float32x4_t x)
{
    return exp_ps_from(x, -125);
}

// ln y from the bit pattern of y (for y = e^x + 1 >= 1): m = the mantissa of y scaled into [0.5, 1);
// ln y = (bits(y) * 2^-23 - (124.22552 + 1.72588 / (m + 0.35208872) + 1.4980303 m)) * ln2. y = 0 gives -inf;
// y < 0 and NaN give NaN.
static inline float32x4_t log_ps(float32x4_t y)
{
    const uint32x4_t bits = vreinterpretq_u32_f32(y);
    const float32x4_t m =
        vreinterpretq_f32_u32(vorrq_u32(vandq_u32(bits, vdupq_n_u32(0x007FFFFFu)), vdupq_n_u32(0x3F000000u)));
    const float32x4_t u = vmulq_f32(vcvtq_f32_u32(bits), vdupq_n_f32(1.1920928955078125e-7f));  // 2^-23
    float32x4_t s =
        vaddq_f32(bits_f32(0x42F87377u), vdivq_f32(bits_f32(0x3FDCE9A3u), vaddq_f32(m, bits_f32(0x3EB444F9u))));
    s = vaddq_f32(s, vmulq_f32(bits_f32(0x3FBFBF75u), m));
    float32x4_t result = vmulq_f32(vsubq_f32(u, s), bits_f32(0x3F317218u));
    result = vbslq_f32(vceqq_f32(y, vdupq_n_f32(0.0f)), vdupq_n_f32(-__builtin_inff()), result);
    const uint32x4_t nonNegative = vcgeq_f32(y, vdupq_n_f32(0.0f));
    return vbslq_f32(nonNegative, result, vdupq_n_f32(__builtin_nanf("")));
}

// 1 / (1 + e^-x) by the processor's reciprocal estimate and one Newton-Raphson step, no division.
template <float32x4_t (*EXP)(float32x4_t) = exp_ps>
static inline float32x4_t sigmoid_ps(float32x4_t x)
{
    const float32x4_t d = vaddq_f32(vdupq_n_f32(1.0f), EXP(vnegq_f32(x)));
    const float32x4_t r0 = vrecpeq_f32(d);
    return vmulq_f32(r0, vrecpsq_f32(d, r0));
}

// 1 - 2 / (e^2x + 1) with a true division.
template <float32x4_t (*EXP)(float32x4_t) = exp_ps>
static inline float32x4_t tanh_ps(float32x4_t x)
{
    const float32x4_t e = EXP(vmulq_f32(vdupq_n_f32(2.0f), x));
    return vsubq_f32(vdupq_n_f32(1.0f), vdivq_f32(vdupq_n_f32(2.0f), vaddq_f32(e, vdupq_n_f32(1.0f))));
}

}  // namespace qiv_neon_fp32

#endif
