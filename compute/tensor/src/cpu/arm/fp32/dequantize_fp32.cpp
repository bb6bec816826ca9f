// NEON single-precision dequantisation (the checks in arm/dequantize_checked.h).
#include <arm_neon.h>

#include "arm/dequantize_checked.h"
#include "arm/fp32/dequantize_pooling_fp32.h"

namespace {

// Elements [0, len) of one run; bias null: no bias.
void dequantize_int32_run(const I32 *input, U32 len, F32 f, const F32 *bias, F32 *output)
{
    const float32x4_t vf = vdupq_n_f32(f);
    U32 i = 0;
    // The bound i + 4 <= len keeps each load and store inside the run. With len = 10 the blocks
    // start at 0 and 4, and the scalar loop takes elements 8 and 9.
    for (; i + 4 <= len; i += 4) {
        float32x4_t y = vmulq_f32(vcvtq_f32_s32(vld1q_s32(input + i)), vf);
        if (bias != nullptr) {
            y = vaddq_f32(y, vld1q_f32(bias + i));
        }
        vst1q_f32(output + i, y);
    }
    for (; i < len; i++) {
        F32 y = static_cast<F32>(input[i]) * f;
        output[i] = (bias != nullptr) ? y + bias[i] : y;
    }
}

struct DequantizeF32 {
    typedef F32 T;
    typedef F32 B;
    static void int8(const INT8 *input, U32 len, F32 f, F32 *output)
    {
        const float32x4_t vf = vdupq_n_f32(f);
        U32 i = 0;
        for (; i + 8 <= len; i += 8) {
            // The bytes are widened with their sign in two steps, 8 to 16 and then 16 to 32 bits,
            // because the conversion to F32 takes 32-bit lanes.
            int16x8_t x = vmovl_s8(vld1_s8(input + i));
            vst1q_f32(output + i, vmulq_f32(vcvtq_f32_s32(vmovl_s16(vget_low_s16(x))), vf));
            // The upper half of x holds elements i + 4 to i + 7, hence the offset of 4 in the
            // output.
            vst1q_f32(output + i + 4, vmulq_f32(vcvtq_f32_s32(vmovl_high_s16(x)), vf));
        }
        for (; i < len; i++) {
            output[i] = static_cast<F32>(input[i]) * f;
        }
    }
    static void int32(const I32 *input, U32 len, F32 f, F32 *output)
    {
        dequantize_int32_run(input, len, f, nullptr, output);
    }
    // The bias added run by run.
    static void int32_bias(const I32 *input, U32 len, F32 f, const F32 *bias, U32 biasLen, F32 *output)
    {
        // Each run restarts the bias at its first value, so with biasLen = 4 element 9 gets
        // bias[1]. A run is biasLen long whatever is left, so len must be a whole multiple of
        // biasLen, and biasLen must be above 0 for the loop to advance.
        for (U32 start = 0; start < len; start += biasLen) {
            dequantize_int32_run(input + start, biasLen, f, bias, output + start);
        }
    }
};

}  // namespace

Status dequantize_fp32(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return dequantize_checked<DequantizeF32>(inputDesc, input, scale, biasDesc, bias, output);
}
