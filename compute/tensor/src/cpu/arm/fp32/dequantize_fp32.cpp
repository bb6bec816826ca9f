// NEON single-precision dequantisation.
#include <arm_neon.h>

#include "arm/fp32/dequantize_pooling_fp32.h"
#include "cpu_feature_probe.h"

namespace {

void dequantize_int8(const INT8 *input, U32 len, F32 f, F32 *output)
{
    const float32x4_t vf = vdupq_n_f32(f);
    U32 i = 0;
    for (; i + 8 <= len; i += 8) {
        int16x8_t x = vmovl_s8(vld1_s8(input + i));
        vst1q_f32(output + i, vmulq_f32(vcvtq_f32_s32(vmovl_s16(vget_low_s16(x))), vf));
        vst1q_f32(output + i + 4, vmulq_f32(vcvtq_f32_s32(vmovl_high_s16(x)), vf));
    }
    for (; i < len; i++) {
        output[i] = static_cast<F32>(input[i]) * f;
    }
}

// Elements [0, len) of one run; bias null: no bias.
void dequantize_int32_run(const I32 *input, U32 len, F32 f, const F32 *bias, F32 *output)
{
    const float32x4_t vf = vdupq_n_f32(f);
    U32 i = 0;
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

}  // namespace

Status dequantize_fp32(TensorDesc inputDesc, const void *input, const F32 *scale, TensorDesc biasDesc, const void *bias,
    TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    if (nullptr == input || nullptr == scale || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    const U32 len = tensorNumElements(inputDesc);
    const U32 biasLength = tensorNumElements(biasDesc);
    const F32 f = 1.0f / scale[0];
    F32 *out = static_cast<F32 *>(output);
    switch (inputDesc.dt) {
        case DT_I8:
            CHECK_REQUIREMENT(biasLength == 0);
            dequantize_int8(static_cast<const INT8 *>(input), len, f, out);
            return SUCCESS;
        case DT_I32: {
            const I32 *in = static_cast<const I32 *>(input);
            const U32 biasLen = biasLength;
            if (biasLen == 0) {
                dequantize_int32_run(in, len, f, nullptr, out);
                return SUCCESS;
            }
            const F32 *biasPtr = static_cast<const F32 *>(bias);
            CHECK_REQUIREMENT(nullptr != biasPtr);
            CHECK_REQUIREMENT(len % biasLen == 0);
            for (U32 start = 0; start < len; start += biasLen) {
                dequantize_int32_run(in + start, biasLen, f, biasPtr, out + start);
            }
            return SUCCESS;
        }
        default: return NOT_SUPPORTED;
    }
}
