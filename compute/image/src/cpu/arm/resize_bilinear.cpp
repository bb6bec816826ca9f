// NEON bilinear resize of 8-channel blocks.
#include <arm_neon.h>

#include <vector>

#include "image_arm.h"

namespace {

void resize_bilinear_blocks_fp32(
    const ResizeShapes &s, const BilinearTap *rows, const BilinearTap *columns, const F32 *input, F32 *output)
{
    resize_bilinear_walk_blocks(s, rows, columns, input, output,
        [](const F32 *a00, const F32 *a01, const F32 *a10, const F32 *a11, F32 p00, F32 p01, F32 p10, F32 p11,
            F32 *out) {
            float32x4_t w00 = vdupq_n_f32(p00);
            float32x4_t w01 = vdupq_n_f32(p01);
            float32x4_t w10 = vdupq_n_f32(p10);
            float32x4_t w11 = vdupq_n_f32(p11);
            for (U32 half = 0; half < 8; half += 4) {
                float32x4_t v = vmulq_f32(vld1q_f32(a00 + half), w00);
                v = vfmaq_f32(v, vld1q_f32(a01 + half), w01);
                v = vfmaq_f32(v, vld1q_f32(a10 + half), w10);
                v = vfmaq_f32(v, vld1q_f32(a11 + half), w11);
                vst1q_f32(out + half, v);
            }
        });
}

}  // namespace

Status resize_bilinear_arm(
    TensorDesc inputDesc, const void *input, ResizeParamSpec p, TensorDesc outputDesc, void *output)
{
    resize_check_trans_mode(p.trans_mode);
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        UNI_ERROR_LOG("Resize currently not support %s.\n", DataTypeName[inputDesc.dt]);
    }
    ResizeShapes s = resize_kernel_shapes(inputDesc, input, outputDesc, output);
    if (!s.inputBlocked || !s.outputBlocked || s.odt != s.idt) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (s.empty) {
        return SUCCESS;
    }
    std::vector<BilinearTap> rows(s.oh), columns(s.ow);
    for (U32 y = 0; y < s.oh; y++) {
        rows[y] = resize_bilinear_tap(y, s.ih, s.oh, p.trans_mode);
    }
    for (U32 x = 0; x < s.ow; x++) {
        columns[x] = resize_bilinear_tap(x, s.iw, s.ow, p.trans_mode);
    }
    if (s.idt == DT_F32) {
        resize_bilinear_blocks_fp32(
            s, rows.data(), columns.data(), static_cast<const F32 *>(input), static_cast<F32 *>(output));
    } else {
        resize_bilinear_blocks_fp16(
            s, rows.data(), columns.data(), static_cast<const F16 *>(input), static_cast<F16 *>(output));
    }
    return SUCCESS;
}
