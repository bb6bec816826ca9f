// NEON half-precision array activation (built for armv8.2-a+fp16).
#include "arm/fp16/activation_fp16.h"

#include <cmath>
#include <cstring>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/fp32/activation_fp32.h"

// Applies one activation function to an array of half-precision values. activation_fp16 runs whole
// blocks of eight through run_blocks with a vector formula chosen by the mode, then computes the
// elements left over one at a time from single-precision inputs. The exponential stays in half
// precision, while tanh, sigmoid and the logarithm widen each half of the vector to single
// precision and round the result back. Loads and stores move raw 16-bit patterns, which is why the
// element size is asserted here.
static_assert(sizeof(F16) == 2, "F16 holds the 16 bits of one half-precision value");

namespace {

inline float16x8_t bits_f16(uint16_t bits)
{
    return vreinterpretq_f16_u16(vdupq_n_u16(bits));
}

inline float16x8_t load8(const F16 *p)
{
    return vreinterpretq_f16_u16(vld1q_u16(reinterpret_cast<const uint16_t *>(p)));
}

inline void store8(F16 *p, float16x8_t v)
{
    vst1q_u16(reinterpret_cast<uint16_t *>(p), vreinterpretq_u16_f16(v));
}

// e^x in half precision: t = min(x, 11.09375); n = trunc(t / ln2); r = t - n ln2 (fused); the degree-7
// polynomial with fused steps; the exponent raised by n with saturating 16-bit operations; n < -14 gives 0.
inline float16x8_t exp_ph(float16x8_t x)
{
    // The cap is exactly 16 · 0.693359375, so any larger x gives n = 16 and r = 0, the largest
    // exponent step the result can take.
    const float16x8_t t = vminq_f16(x, bits_f16(0x498Cu));                    // 11.09375
    const int16x8_t n = vcvtq_s16_f16(vmulq_f16(t, bits_f16(0x3DC5u)));       // 1.4423828125
    const float16x8_t r = vfmsq_f16(t, vcvtq_f16_s16(n), bits_f16(0x398Cu));  // 0.693359375
    const float16x8_t r2 = vmulq_f16(r, r);
    const float16x8_t r4 = vmulq_f16(r2, r2);
    // The polynomial is evaluated in pairs: a + r2·b holds the terms up to r^3, and r4·(c + r2·d)
    // those from r^4 to r^7.
    const float16x8_t a = vaddq_f16(bits_f16(0x3C00u), r);
    const float16x8_t b = vfmaq_f16(bits_f16(0x3800u), bits_f16(0x3155u), r);
    const float16x8_t c = vfmaq_f16(bits_f16(0x2955u), bits_f16(0x2045u), r);
    const float16x8_t d = vfmaq_f16(bits_f16(0x15C9u), bits_f16(0x0A6Au), r);
    const float16x8_t e = vfmaq_f16(c, r2, d);
    float16x8_t p = vfmaq_f16(a, r2, b);
    p = vfmaq_f16(p, r4, e);
    // A half value keeps its exponent above 10 mantissa bits, so adding n << 10 multiplies p by
    // 2^n. For x = 1, n = 1 and r = 0.306640625, p is about 1.359 and the result about 2.718. At
    // the cap p = 1, and 0x3C00 + 0x4000 = 0x7C00 is infinity. Saturation keeps a very negative n
    // from wrapping round to a positive pattern before the underflow mask clears the lane.
    const int16x8_t bits = vqaddq_s16(vreinterpretq_s16_f16(p), vqshlq_n_s16(n, 10));
    const uint16x8_t underflow = vcltq_s16(n, vdupq_n_s16(-14));
    return vbslq_f16(underflow, vdupq_n_f16(0), vreinterpretq_f16_s16(bits));
}

// ln y of eight half lanes by the single-precision logarithm, rounded back to half.
inline float16x8_t log_ph(float16x8_t y)
{
    const float32x4_t lo = qiv_neon_fp32::log_ps(vcvt_f32_f16(vget_low_f16(y)));
    const float32x4_t hi = qiv_neon_fp32::log_ps(vcvt_high_f32_f16(y));
    // The first conversion fills lanes 0 to 3 and the second appends lanes 4 to 7, which keeps the
    // input order.
    return vcvt_high_f16_f32(vcvt_f16_f32(lo), hi);
}

// min(max(x + 3, 0), 6) on eight half lanes.
inline float16x8_t clip6_plus3(float16x8_t x)
{
    return vminq_f16(vmaxq_f16(vaddq_f16(x, vdupq_n_f16(3)), vdupq_n_f16(0)), vdupq_n_f16(6));
}

// Covers elements 0 to 8 · blocks - 1 and leaves the rest to the caller. Each block is loaded
// before its result is stored, so output may be the same array as input.
template <typename Block>
void run_blocks(const F16 *input, F16 *output, U32 blocks, Block block)
{
    for (U32 b = 0; b < blocks; b++) {
        store8(output + 8 * b, block(load8(input + 8 * b)));
    }
}

// One remaining GELU value: the portable formula with the half-precision constant of sqrt(2 / pi), u rounded to
// half before the exponential, t and (t + 1) / 2 rounded to half.
F16 gelu_remaining_value(F32 x)
{
    const F32 cube = powf(x, 3.0f);
    const F32 u = static_cast<F32>((static_cast<F64>(cube) * 0.044715 + static_cast<F64>(x)) * 0.7978515625);
    const F16 uh(u);
    // This is tanh(u) written as 1 - 2 / (e^(2u) + 1); when the exponential overflows to infinity
    // the quotient is 0 and t is 1. For x = 1, u is about 0.834, t about 0.682 and the returned
    // value about 0.841.
    const F16 t(static_cast<F32>(1.0 - 2.0 / (std::exp(2.0 * static_cast<F64>(static_cast<F32>(uh))) + 1.0)));
    const F16 g(static_cast<F32>((static_cast<F64>(static_cast<F32>(t)) + 1.0) * 0.5));
    return F16(static_cast<F32>(g) * x);
}

}  // namespace

// Widening half to single is exact, so apart from the error of tanh_ps itself the only rounding is
// the conversion back.
float16x8_t vector_tanh_fp16(float16x8_t x)
{
    const float32x4_t lo = qiv_neon_fp32::tanh_ps(vcvt_f32_f16(vget_low_f16(x)));
    const float32x4_t hi = qiv_neon_fp32::tanh_ps(vcvt_high_f32_f16(x));
    return vcvt_high_f16_f32(vcvt_f16_f32(lo), hi);
}

float16x8_t vector_sigmoid_fp16(float16x8_t x)
{
    const float32x4_t lo = qiv_neon_fp32::sigmoid_ps(vcvt_f32_f16(vget_low_f16(x)));
    const float32x4_t hi = qiv_neon_fp32::sigmoid_ps(vcvt_high_f32_f16(x));
    return vcvt_high_f16_f32(vcvt_f16_f32(lo), hi);
}

Status activation_fp16(const F16 *input, U32 len, ActivationParamSpec p, F16 *output)
{
    const U32 mode = static_cast<U32>(p.mode);
    // The cast to unsigned turns a negative mode into a large number, so this one comparison
    // refuses both ends of the range; it relies on AM_Swish being the highest mode handled.
    if (mode > AM_Swish) {
        return NOT_SUPPORTED;
    }
    if (mode == AM_None) {
        if (input != output) {
            // memmove permits the two ranges to overlap partly.
            std::memmove(output, input, static_cast<size_t>(len) * sizeof(F16));
        }
        return SUCCESS;
    }
    // With len = 19, two blocks cover elements 0 to 15 and the final loop takes 16 to 18; AM_Log
    // sends every element to that loop.
    const U32 blocks = (mode == AM_Log) ? 0 : len / 8;
    const float16x8_t zero = vdupq_n_f16(0);
    const float16x8_t one = vdupq_n_f16(1);
    const float16x8_t six = vdupq_n_f16(6);
    const F32 a = p.value[0];
    const F32 b = p.value[1];
    // The blocks use the two parameters rounded to half, whereas the final loop passes p on with
    // its single-precision values.
    const float16x8_t ah = vdupq_n_f16(static_cast<float16_t>(a));
    const float16x8_t bh = vdupq_n_f16(static_cast<float16_t>(b));
    switch (mode) {
        case AM_Relu:
            // A zero slope has its own case because 0 times infinity would give NaN; otherwise a =
            // 0.1 and x = -2 give max(-0.2, -2) = -0.2.
            if (a == 0.0f) {
                run_blocks(input, output, blocks, [&](float16x8_t x) { return vmaxq_f16(x, zero); });
            } else {
                run_blocks(input, output, blocks, [&](float16x8_t x) { return vmaxq_f16(vmulq_f16(ah, x), x); });
            }
            break;
        case AM_Relu6:
            run_blocks(input, output, blocks, [&](float16x8_t x) { return vminq_f16(vmaxq_f16(x, zero), six); });
            break;
        case AM_HSwish:
            run_blocks(
                input, output, blocks, [&](float16x8_t x) { return vmulq_f16(x, vdivq_f16(clip6_plus3(x), six)); });
            break;
        case AM_HSigmoid:
            run_blocks(input, output, blocks, [&](float16x8_t x) { return vdivq_f16(clip6_plus3(x), six); });
            break;
        case AM_Sigmoid: run_blocks(input, output, blocks, [](float16x8_t x) { return vector_sigmoid_fp16(x); }); break;
        case AM_TanH: run_blocks(input, output, blocks, [](float16x8_t x) { return vector_tanh_fp16(x); }); break;
        case AM_Gelu: {
            const float16x8_t c = bits_f16(0x29B9u);  // 0.044708251953125
            const float16x8_t k = bits_f16(0x3A62u);  // 0.7978515625
            const float16x8_t half = vdupq_n_f16(0.5);
            run_blocks(input, output, blocks, [&](float16x8_t x) {
                const float16x8_t cube = vmulq_f16(x, vmulq_f16(x, x));
                const float16x8_t u = vmulq_f16(vaddq_f16(x, vmulq_f16(c, cube)), k);
                const float16x8_t t = vector_tanh_fp16(u);
                return vmulq_f16(x, vmulq_f16(vaddq_f16(t, one), half));
            });
            break;
        }
        case AM_Mish:
            run_blocks(input, output, blocks, [&](float16x8_t x) {
                // s is ln(1 + e^x), and the result is x · tanh(s).
                const float16x8_t s = log_ph(vaddq_f16(exp_ph(x), one));
                return vmulq_f16(x, vector_tanh_fp16(s));
            });
            break;
        case AM_Greater:
            // The threshold is 1, not 0, and the comparison is strict: x = 1 gives 0.
            run_blocks(input, output, blocks, [&](float16x8_t x) { return vbslq_f16(vcgtq_f16(x, one), one, zero); });
            break;
        case AM_SoftPlus: {
            const float16x8_t limit = bits_f16(0x498Cu);  // 11.09375
            run_blocks(input, output, blocks, [&](float16x8_t x) {
                const float16x8_t l = log_ph(vaddq_f16(exp_ph(x), one));
                // Above the limit exp_ph has already reached infinity, so the lane takes x itself,
                // which ln(1 + e^x) equals to within half precision there.
                return vbslq_f16(vcgtq_f16(x, limit), x, l);
            });
            break;
        }
        case AM_Exp: run_blocks(input, output, blocks, [](float16x8_t x) { return exp_ph(x); }); break;
        case AM_Abs: run_blocks(input, output, blocks, [](float16x8_t x) { return vabsq_f16(x); }); break;
        case AM_Sign: {
            const float16x8_t minusOne = vdupq_n_f16(-1);
            run_blocks(input, output, blocks, [&](float16x8_t x) {
                // Both comparisons are false for zero and for NaN, so either gives 0.
                return vbslq_f16(vcgtq_f16(x, zero), one, vbslq_f16(vcltq_f16(x, zero), minusOne, zero));
            });
            break;
        }
        case AM_HSwishNoDiv:
            // Leaves out the division by 6, so x = 1 gives 4.
            run_blocks(input, output, blocks, [&](float16x8_t x) { return vmulq_f16(x, clip6_plus3(x)); });
            break;
        case AM_Not:
            // Only values above zero count as true; negative values give 1, as zero does.
            run_blocks(input, output, blocks, [&](float16x8_t x) { return vbslq_f16(vcgtq_f16(x, zero), zero, one); });
            break;
        case AM_Neg: run_blocks(input, output, blocks, [](float16x8_t x) { return vnegq_f16(x); }); break;
        case AM_Swish:
            // All four cases compute x · sigmoid(a·x + b); the first three drop a multiplication
            // by 1 or an addition of 0.
            if (a == 1.0f && b == 0.0f) {
                run_blocks(input, output, blocks, [](float16x8_t x) { return vmulq_f16(x, vector_sigmoid_fp16(x)); });
            } else if (b == 0.0f) {
                run_blocks(input, output, blocks,
                    [&](float16x8_t x) { return vmulq_f16(x, vector_sigmoid_fp16(vmulq_f16(ah, x))); });
            } else if (a == 1.0f) {
                run_blocks(input, output, blocks,
                    [&](float16x8_t x) { return vmulq_f16(x, vector_sigmoid_fp16(vaddq_f16(x, bh))); });
            } else {
                run_blocks(input, output, blocks,
                    [&](float16x8_t x) { return vmulq_f16(x, vector_sigmoid_fp16(vaddq_f16(vmulq_f16(ah, x), bh))); });
            }
            break;
        default: break;  // AM_Log: no blocks
    }
    for (U32 i = blocks * 8; i < len; i++) {
        const F32 x = static_cast<F32>(input[i]);
        // GELU has its own scalar form so that its intermediate values are rounded to half, as in
        // the blocks; the other modes round only the final result.
        if (mode == AM_Gelu) {
            output[i] = gelu_remaining_value(x);
        } else {
            output[i] = F16(activation_remaining_value_fp32(p, x));
        }
    }
    return SUCCESS;
}
