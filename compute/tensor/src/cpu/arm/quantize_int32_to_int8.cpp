// NEON requantisation of int32 values to int8 codes with a fixed-point multiplier.
#include <arm_neon.h>

#include "arm/arm_functions.h"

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

namespace {

// Low bytes of the 16 rounded products: FCVTAS rounds to nearest with ties away from zero, saturates to the 32-bit
// range and gives 0 for a NaN, as the scalar rule does; the two narrowings (the even halves, then the even bytes, of
// little-endian lanes) keep the low 8 bits.
inline void store_codes16(float32x4_t a, float32x4_t b, float32x4_t c, float32x4_t d, INT8 *output)
{
    int16x8_t lo = vuzp1q_s16(vreinterpretq_s16_s32(vcvtaq_s32_f32(a)), vreinterpretq_s16_s32(vcvtaq_s32_f32(b)));
    int16x8_t hi = vuzp1q_s16(vreinterpretq_s16_s32(vcvtaq_s32_f32(c)), vreinterpretq_s16_s32(vcvtaq_s32_f32(d)));
    vst1q_s8(output, vuzp1q_s8(vreinterpretq_s8_s16(lo), vreinterpretq_s8_s16(hi)));
}

}  // namespace

U32 scale_round_f32_arm(const F32 *input, INT8 *output, U32 len, F32 scale)
{
    U32 i = 0;
    for (; i + 16 <= len; i += 16) {
        store_codes16(vmulq_n_f32(vld1q_f32(input + i), scale), vmulq_n_f32(vld1q_f32(input + i + 4), scale),
            vmulq_n_f32(vld1q_f32(input + i + 8), scale), vmulq_n_f32(vld1q_f32(input + i + 12), scale), output + i);
    }
    return i;
}

U32 scale_round_f16_arm(const U16 *input, INT8 *output, U32 len, F32 scale)
{
    U32 i = 0;
    for (; i + 16 <= len; i += 16) {
        uint16x8_t h0 = vld1q_u16(input + i);
        uint16x8_t h1 = vld1q_u16(input + i + 8);
        // FCVTL widens exactly (subnormals, infinities; a NaN stays a NaN and gives the code 0).
        float32x4_t a = vcvt_f32_f16(vreinterpret_f16_u16(vget_low_u16(h0)));
        float32x4_t b = vcvt_f32_f16(vreinterpret_f16_u16(vget_high_u16(h0)));
        float32x4_t c = vcvt_f32_f16(vreinterpret_f16_u16(vget_low_u16(h1)));
        float32x4_t d = vcvt_f32_f16(vreinterpret_f16_u16(vget_high_u16(h1)));
        store_codes16(
            vmulq_n_f32(a, scale), vmulq_n_f32(b, scale), vmulq_n_f32(c, scale), vmulq_n_f32(d, scale), output + i);
    }
    return i;
}
