// NEON half-precision bilinear resize of 8-channel blocks (built for armv8.2-a+fp16).
#include <arm_neon.h>

#include "arm/image_arm.h"

static_assert(sizeof(F16) == 2, "F16 holds the 16 bits of one half-precision value");

namespace {

inline float16x8_t load8(const F16 *p)
{
    return vreinterpretq_f16_u16(vld1q_u16(reinterpret_cast<const uint16_t *>(p)));
}

// The single-precision weight rounded to half precision (to nearest, ties to even) in every lane.
inline float16x8_t weight8(F32 w)
{
    return vdupq_n_f16((float16_t)w);
}

}  // namespace

void resize_bilinear_blocks_fp16(
    const ResizeShapes &s, const BilinearTap *rows, const BilinearTap *columns, const F16 *input, F16 *output)
{
    resize_bilinear_walk_blocks(s, rows, columns, input, output,
        [](const F16 *a00, const F16 *a01, const F16 *a10, const F16 *a11, F32 p00, F32 p01, F32 p10, F32 p11,
            F16 *out) {
            float16x8_t w00 = weight8(p00);
            float16x8_t w01 = weight8(p01);
            float16x8_t w10 = weight8(p10);
            float16x8_t w11 = weight8(p11);
            float16x8_t v = vmulq_f16(load8(a00), w00);
            v = vfmaq_f16(v, load8(a01), w01);
            v = vfmaq_f16(v, load8(a10), w10);
            v = vfmaq_f16(v, load8(a11), w11);
            vst1q_u16(reinterpret_cast<uint16_t *>(out), vreinterpretq_u16_f16(v));
        });
}
