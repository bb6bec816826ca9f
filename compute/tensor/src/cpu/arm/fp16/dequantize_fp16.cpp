// NEON half-precision dequantisation (built for armv8.2-a+fp16; the checks in arm/dequantize_checked.h).
#include <arm_neon.h>

#include "arm/dequantize_checked.h"
#include "arm/fp16/dequantize_pooling_fp16.h"

// Turns int8 or int32 values into half-precision floats by multiplying with a scale, optionally
// adding a bias that repeats along the int32 data. DequantizeF16 hands dequantize_checked the
// kernels and value types, and dequantize_fp16 only forwards to it. The int32 bias kernel picks
// one of two loops by bias length; both build on half4, scale4 and store4. Those helpers view F16
// storage as 16-bit lanes, which relies on the size asserted here.
static_assert(sizeof(F16) == 2, "F16 holds the 16 bits of one half-precision value");

namespace {

inline float16x4_t half4(const F16 *p)
{
    return vreinterpret_f16_u16(vld1_u16(reinterpret_cast<const uint16_t *>(p)));
}

// (fp16)((fp32)x * s) of four int32 values.
inline float16x4_t scale4(const I32 *input, float32x4_t s)
{
    return vcvt_f16_f32(vmulq_f32(vcvtq_f32_s32(vld1q_s32(input)), s));
}

inline void store4(F16 *p, float16x4_t v)
{
    vst1_u16(reinterpret_cast<uint16_t *>(p), vreinterpret_u16_f16(v));
}

// A bias whose length is a multiple of 4: every value takes (fp16)p + bias in half precision.
void dequantize_int32_bias4(const I32 *input, U32 len, F32 s, const F16 *bias, U32 biasLen, F16 *output)
{
    const float32x4_t vs = vdupq_n_f32(s);
    U32 k = 0;
    for (U32 i = 0; i < len; i += 4) {
        store4(output + i, vadd_f16(scale4(input + i, vs), half4(bias + k)));
        k += 4;
        // k follows the output through the bias: with biasLen 8 it goes 0, 4, 0, 4. The equality
        // test catches the wrap only because biasLen is a non-zero multiple of 4.
        if (k == biasLen) {
            k = 0;
        }
    }
}

// Any other bias length, run by run: groups of four in half precision while four remain, the rest in F32.
void dequantize_int32_bias_runs(const I32 *input, U32 len, F32 s, const F16 *bias, U32 biasLen, F16 *output)
{
    const float32x4_t vs = vdupq_n_f32(s);
    // Each pass covers a whole bias run without checking len again, so len must be a multiple of
    // biasLen. With biasLen 6 and len 12 the runs start at 0 and 6, and in each the vector loop
    // takes j 0 to 3 and the scalar loop 4 and 5.
    for (U32 start = 0; start < len; start += biasLen) {
        U32 j = 0;
        for (; j + 4 <= biasLen; j += 4) {
            store4(output + start + j, vadd_f16(scale4(input + start + j, vs), half4(bias + j)));
        }
        for (; j < biasLen; j++) {
            F32 p = static_cast<F32>(input[start + j]) * s;
            output[start + j] = F16(p + static_cast<F32>(bias[j]));
        }
    }
}

struct DequantizeF16 {
    typedef F16 T;
    typedef F16 B;
    static void int8(const INT8 *input, U32 len, F32 s, F16 *output)
    {
        const float16_t s16 = static_cast<float16_t>(s);
        const float16x8_t vs = vdupq_n_f16(s16);
        U32 i = 0;
        for (; i + 16 <= len; i += 16) {
            int8x16_t x = vld1q_s8(input + i);
            float16x8_t lo = vmulq_f16(vcvtq_f16_s16(vmovl_s8(vget_low_s8(x))), vs);
            float16x8_t hi = vmulq_f16(vcvtq_f16_s16(vmovl_high_s8(x)), vs);
            vst1q_u16(reinterpret_cast<uint16_t *>(output + i), vreinterpretq_u16_f16(lo));
            vst1q_u16(reinterpret_cast<uint16_t *>(output + i + 8), vreinterpretq_u16_f16(hi));
        }
        // The tail reuses the scale already rounded to half, so a value meets the same factor
        // inside a block or after it: 0.1 becomes 0.0999755859375 in both. An int8 times an 11-bit
        // significand is exact in F32, which leaves a single rounding.
        const F32 s32 = static_cast<F32>(s16);
        for (; i < len; i++) {
            output[i] = F16(static_cast<F32>(input[i]) * s32);
        }
    }
    static void int32(const I32 *input, U32 len, F32 s, F16 *output)
    {
        const float32x4_t vs = vdupq_n_f32(s);
        U32 i = 0;
        for (; i + 4 <= len; i += 4) {
            store4(output + i, scale4(input + i, vs));
        }
        for (; i < len; i++) {
            output[i] = F16(static_cast<F32>(input[i]) * s);
        }
    }
    static void int32_bias(const I32 *input, U32 len, F32 s, const F16 *bias, U32 biasLen, F16 *output)
    {
        if (biasLen % 4 == 0) {
            dequantize_int32_bias4(input, len, s, bias, biasLen, output);
        } else {
            dequantize_int32_bias_runs(input, len, s, bias, biasLen, output);
        }
    }
};

}  // namespace

Status dequantize_fp16(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return dequantize_checked<DequantizeF16>(inputDesc, input, scale, biasDesc, bias, output);
}
