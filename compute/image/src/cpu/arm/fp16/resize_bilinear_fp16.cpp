// NEON half-precision bilinear resize of 8-channel blocks (built for armv8.2-a+fp16).
#include <arm_neon.h>

#include "arm/image_arm.h"
#include "cpu_feature_probe.h"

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
    U32 K = s.oc / 8;
    for (U32 n = 0; n < s.on; n++) {
        for (U32 k = 0; k < K; k++) {
            const F16 *plane = input + (U64)(n * (s.ic / 8) + k) * s.ih * s.iw * 8;
            for (U32 y = 0; y < s.oh; y++) {
                const BilinearTap &r = rows[y];
                const F16 *row0 = plane + (U64)r.i0 * s.iw * 8;
                const F16 *row1 = plane + (U64)r.i1 * s.iw * 8;
                for (U32 x = 0; x < s.ow; x++) {
                    const BilinearTap &c = columns[x];
                    float16x8_t w00 = weight8(r.w0 * c.w0);
                    float16x8_t w01 = weight8(r.w0 * c.w1);
                    float16x8_t w10 = weight8(r.w1 * c.w0);
                    float16x8_t w11 = weight8(r.w1 * c.w1);
                    float16x8_t v = vmulq_f16(load8(row0 + c.i0 * 8), w00);
                    v = vfmaq_f16(v, load8(row0 + c.i1 * 8), w01);
                    v = vfmaq_f16(v, load8(row1 + c.i0 * 8), w10);
                    v = vfmaq_f16(v, load8(row1 + c.i1 * 8), w11);
                    vst1q_u16(reinterpret_cast<uint16_t *>(output), vreinterpretq_u16_f16(v));
                    output += 8;
                }
            }
        }
    }
}
