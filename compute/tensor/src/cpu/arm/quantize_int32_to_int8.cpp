// NEON requantisation of int32 values to int8 codes with a fixed-point multiplier.
#include <arm_neon.h>

#include "arm/arm_functions.h"
#include "cpu_feature_probe.h"

namespace {

// 16 codes: the high byte of each wrapping product x * K, in order (bits 31..24 of every 32-bit lane).
inline void integer_rule16(const I32 *input, int32x4_t k, INT8 *output)
{
    int8x16_t p0 = vreinterpretq_s8_s32(vmulq_s32(vld1q_s32(input), k));
    int8x16_t p1 = vreinterpretq_s8_s32(vmulq_s32(vld1q_s32(input + 4), k));
    int8x16_t p2 = vreinterpretq_s8_s32(vmulq_s32(vld1q_s32(input + 8), k));
    int8x16_t p3 = vreinterpretq_s8_s32(vmulq_s32(vld1q_s32(input + 12), k));
    // Odd bytes twice: byte 3 of every lane.
    vst1q_s8(output, vuzp2q_s8(vuzp2q_s8(p0, p1), vuzp2q_s8(p2, p3)));
}

// Codes of `count` values by the float rule: float(x) * f, clamped to [-127, 127], truncated toward zero.
void float_rule(const I32 *input, U32 count, F32 f, INT8 *output)
{
    for (U32 i = 0; i < count; i++) {
        F32 v = static_cast<F32>(input[i]) * f;
        v = (v > 127.0f) ? 127.0f : ((v < -127.0f) ? -127.0f : v);
        output[i] = static_cast<INT8>(v);
    }
}

}  // namespace

Status quantize_int32_to_int8_arm(U32 count4, const I32 *input, I32 K, INT8 *output, F32 f)
{
    const int32x4_t k = vdupq_n_s32(K);
    U32 i = 0;
    for (U32 chunk = 0; chunk < count4 / 28; chunk++) {
        for (U32 j = 0; j < 7; j++, i += 16) {
            integer_rule16(input + i, k, output + i);
        }
    }
    U32 r = count4 % 28;
    if (r % 4 >= 2) {
        float_rule(input + i, 8, f, output + i);
        i += 8;
        r -= 2;
    }
    for (U32 j = 0; j < r / 4; j++, i += 16) {
        integer_rule16(input + i, k, output + i);
    }
    // An odd count4 leaves one group of four, which takes the float rule.
    if (r % 4 == 1) {
        float_rule(input + i, 4, f, output + i);
    }
    return SUCCESS;
}
