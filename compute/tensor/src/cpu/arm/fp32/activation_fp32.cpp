// NEON single-precision array activation.
#include "arm/fp32/activation_fp32.h"

#include <arm_neon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activation_template.h"
#include "arm/fp32/activation_blocks_fp32.h"

using namespace qiv_neon_fp32;

namespace {

// A NaN comes back as NaN, because both comparisons with it are false and std::max and std::min
// then return their first argument.
inline F32 clip6(F32 y)
{
    return std::min(std::max(y, 0.0f), 6.0f);
}

// min(max(x + 3, 0), 6) on four lanes.
inline float32x4_t clip6_plus3(float32x4_t x)
{
    return vminq_f32(vmaxq_f32(vaddq_f32(x, vdupq_n_f32(3.0f)), vdupq_n_f32(0.0f)), vdupq_n_f32(6.0f));
}

// Runs `block` on every whole block of four values.
template <typename Block>
void run_blocks(const F32 *input, F32 *output, U32 blocks, Block block)
{
    for (U32 b = 0; b < blocks; b++) {
        vst1q_f32(output + 4 * b, block(vld1q_f32(input + 4 * b)));
    }
}

}  // namespace

// Serves the values left over after the last block of four. Modes with a case here use their own
// formula and the rest fall through to the portable activate, including a ReLU whose slope is not
// 0.
F32 activation_remaining_value_fp32(const ActivationParamSpec &p, F32 x)
{
    const F32 a = p.value[0];
    switch (static_cast<U32>(p.mode)) {
        case AM_Relu:
            if (a == 0.0f) {
                return (x <= 0.0f) ? 0.0f : x;
            }
            break;
        // Multiplies before dividing, while the block version divides the clipped factor first, so
        // the two can differ in the last bit. For x = 1 both give about 0.6667, from 4 / 6.
        case AM_HSwish: return (x * clip6(x + 3.0f)) / 6.0f;
        case AM_Mish: {
            // If expf overflows to infinity, the logarithm is infinite too and tanh gives 1, so a
            // large x such as 100 is returned as itself.
            const F64 s = std::log(static_cast<F64>(expf(x)) + 1.0);
            return static_cast<F32>(static_cast<F64>(x) * std::tanh(s));
        }
        case AM_Greater: return (x > 1.0f) ? 1.0f : 0.0f;
        default: break;
    }
    F32 r = 0.0f;
    qiv_activation::activate(p, x, &r);
    return r;
}

// Picks one vector formula per mode, runs it over the whole blocks and hands the rest to
// activation_remaining_value_fp32. Block and tail may use different approximations, so in the
// exponential-based modes the same x can give slightly different results depending on its
// position.
Status activation_fp32(const F32 *input, U32 len, ActivationParamSpec p, F32 *output)
{
    const U32 mode = static_cast<U32>(p.mode);
    if (mode > AM_Swish) {
        return NOT_SUPPORTED;
    }
    if (mode == AM_None) {
        if (input != output) {
            std::memmove(output, input, static_cast<size_t>(len) * sizeof(F32));
        }
        return SUCCESS;
    }
    // With len = 10 there are 2 blocks, covering indices 0 to 7, and the tail loop takes 8 and 9.
    // For AM_Log the count is 0, so the tail loop computes the whole array.
    const U32 blocks = (mode == AM_Log) ? 0 : len / 4;
    const F32 slope = p.value[0];
    const float32x4_t zero = vdupq_n_f32(0.0f);
    const float32x4_t one = vdupq_n_f32(1.0f);
    const float32x4_t six = vdupq_n_f32(6.0f);
    switch (mode) {
        case AM_Relu:
            // Slope 0 has its own branch because 0 * infinity is NaN, which the vector maximum
            // would pass on.
            if (slope == 0.0f) {
                run_blocks(input, output, blocks, [&](float32x4_t x) { return vmaxq_f32(x, zero); });
            } else {
                const float32x4_t s = vdupq_n_f32(slope);
                // Slope 0.1 turns -2 into max(-0.2, -2) = -0.2 and leaves 3 alone. A slope above 1
                // acts on the positive side instead: slope 2 turns 3 into 6 and leaves -3 alone.
                run_blocks(input, output, blocks, [&](float32x4_t x) { return vmaxq_f32(vmulq_f32(s, x), x); });
            }
            break;
        case AM_Relu6:
            run_blocks(input, output, blocks, [&](float32x4_t x) { return vminq_f32(vmaxq_f32(x, zero), six); });
            break;
        case AM_HSwish:
            run_blocks(
                input, output, blocks, [&](float32x4_t x) { return vmulq_f32(x, vdivq_f32(clip6_plus3(x), six)); });
            break;
        case AM_HSigmoid:
            run_blocks(input, output, blocks, [&](float32x4_t x) { return vdivq_f32(clip6_plus3(x), six); });
            break;
        case AM_Sigmoid: run_blocks(input, output, blocks, [](float32x4_t x) { return sigmoid_ps(x); }); break;
        case AM_TanH: run_blocks(input, output, blocks, [](float32x4_t x) { return tanh_ps(x); }); break;
        // Computes x * (tanh(k * (x + c * x^3)) + 1) / 2. For x = 1, u is about 0.8336 and the
        // result about 0.841. For x = -5 the exponential inside tanh_ps is flushed to 0, so t is
        // exactly -1 and the result is a zero.
        case AM_Gelu: {
            const float32x4_t c = bits_f32(0x3D372713u);  // 0.044715
            const float32x4_t k = bits_f32(0x3F4C422Au);  // 0.7978846
            const float32x4_t half = vdupq_n_f32(0.5f);
            run_blocks(input, output, blocks, [&](float32x4_t x) {
                const float32x4_t cube = vmulq_f32(x, vmulq_f32(x, x));
                const float32x4_t u = vmulq_f32(vaddq_f32(x, vmulq_f32(c, cube)), k);
                const float32x4_t t = tanh_ps(u);
                return vmulq_f32(x, vmulq_f32(vaddq_f32(t, one), half));
            });
            break;
        }
        case AM_Mish:
            run_blocks(input, output, blocks, [&](float32x4_t x) {
                // Adding one keeps the argument of log_ps at 1 or above, the range its
                // approximation is meant for, even where exp_ps has flushed to 0.
                const float32x4_t s = log_ps(vaddq_f32(exp_ps(x), one));
                return vmulq_f32(x, tanh_ps(s));
            });
            break;
        case AM_Greater:
            run_blocks(input, output, blocks, [&](float32x4_t x) { return vbslq_f32(vcgtq_f32(x, one), one, zero); });
            break;
        case AM_SoftPlus: {
            // Equals the clamp inside exp_ps. Above it the exponential stops growing and the
            // logarithm would stay near 88.4, so x itself is selected, which ln(e^x + 1) equals to
            // single precision there: x = 100 gives 100.
            const float32x4_t limit = bits_f32(0x42B0C0A5u);  // 88.37626
            run_blocks(input, output, blocks, [&](float32x4_t x) {
                const float32x4_t l = log_ps(vaddq_f32(exp_ps(x), one));
                return vbslq_f32(vcgtq_f32(x, limit), x, l);
            });
            break;
        }
        // Results below about 6e-5 become 0 in the blocks: x = -10 gives n = -14 and is kept, x =
        // -11 gives n = -15 and is flushed.
        case AM_Exp: run_blocks(input, output, blocks, [](float32x4_t x) { return exp_ps(x); }); break;
        case AM_Abs: run_blocks(input, output, blocks, [](float32x4_t x) { return vabsq_f32(x); }); break;
        case AM_Sign: {
            const float32x4_t minusOne = vdupq_n_f32(-1.0f);
            run_blocks(input, output, blocks, [&](float32x4_t x) {
                // Zeros of either sign and NaN fail both comparisons and give 0.
                return vbslq_f32(vcgtq_f32(x, zero), one, vbslq_f32(vcltq_f32(x, zero), minusOne, zero));
            });
            break;
        }
        case AM_HSwishNoDiv:
            run_blocks(input, output, blocks, [&](float32x4_t x) { return vmulq_f32(x, clip6_plus3(x)); });
            break;
        case AM_Not:
            run_blocks(input, output, blocks, [&](float32x4_t x) { return vbslq_f32(vcgtq_f32(x, zero), zero, one); });
            break;
        case AM_Neg: run_blocks(input, output, blocks, [](float32x4_t x) { return vnegq_f32(x); }); break;
        // All four branches compute x * sigmoid(a * x + b). The first three only skip a
        // multiplication by 1 or an addition of 0.
        case AM_Swish: {
            const F32 a = p.value[0];
            const F32 b = p.value[1];
            const float32x4_t va = vdupq_n_f32(a);
            const float32x4_t vb = vdupq_n_f32(b);
            if (a == 1.0f && b == 0.0f) {
                run_blocks(input, output, blocks, [](float32x4_t x) { return vmulq_f32(x, sigmoid_ps(x)); });
            } else if (b == 0.0f) {
                run_blocks(
                    input, output, blocks, [&](float32x4_t x) { return vmulq_f32(x, sigmoid_ps(vmulq_f32(va, x))); });
            } else if (a == 1.0f) {
                run_blocks(
                    input, output, blocks, [&](float32x4_t x) { return vmulq_f32(x, sigmoid_ps(vaddq_f32(x, vb))); });
            } else {
                run_blocks(input, output, blocks,
                    [&](float32x4_t x) { return vmulq_f32(x, sigmoid_ps(vaddq_f32(vmulq_f32(va, x), vb))); });
            }
            break;
        }
        // A mode that gets here with a nonzero block count would leave its first blocks * 4
        // outputs unwritten, so a new mode needs either a case above or a count of 0.
        default: break;  // AM_Log: no blocks
    }
    for (U32 i = blocks * 4; i < len; i++) {
        output[i] = activation_remaining_value_fp32(p, input[i]);
    }
    return SUCCESS;
}
