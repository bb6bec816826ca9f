// The NEON kernel of the image resize library (the ARM kinds, AArch64 builds).
#ifndef QIV_COMPUTE_IMAGE_CPU_ARM_IMAGE_ARM_H
#define QIV_COMPUTE_IMAGE_CPU_ARM_IMAGE_ARM_H

#include "data_type.h"
#include "error.h"
#include "image_cpu.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Bilinear resize of a DF_NCHWC8 tensor into a DF_NCHWC8 tensor of the same type, one 8-channel block per output
// position: DT_F32 with single-precision fused multiply-adds, DT_F16 with half-precision ones (the caller checks
// that the processor kind has the half-precision arithmetic). Another input type, trans_mode above 3, shapes that
// are not 4-D or layouts that are not DF_NCHWC8 end the process.
Status resize_bilinear_arm(
    TensorDesc inputDesc, const void *input, ResizeParamSpec p, TensorDesc outputDesc, void *output);

// The walk both loops of resize_bilinear_arm share, over a DF_NCHWC8 input and output of element type T: for every
// output block in order, blend(a00, a01, a10, a11, p00, p01, p10, p11, out) with the 8-channel source blocks aYX at
// row tap r.iY and column tap c.iX of the output position, the weight products pYX = r.wY * c.wX in single
// precision, and the output block. Of internal linkage, so that each unit keeps its own copy: the half-precision
// unit's is built for armv8.2-a+fp16 and must not stand in for the baseline unit's.
template <typename T, typename Blend>
static inline void resize_bilinear_walk_blocks(
    const ResizeShapes &s, const BilinearTap *rows, const BilinearTap *columns, const T *input, T *output, Blend blend)
{
    U32 K = s.oc / 8;
    for (U32 n = 0; n < s.on; n++) {
        for (U32 k = 0; k < K; k++) {
            const T *plane = input + (U64)(n * (s.ic / 8) + k) * s.ih * s.iw * 8;
            for (U32 y = 0; y < s.oh; y++) {
                const BilinearTap &r = rows[y];
                const T *row0 = plane + (U64)r.i0 * s.iw * 8;
                const T *row1 = plane + (U64)r.i1 * s.iw * 8;
                for (U32 x = 0; x < s.ow; x++) {
                    const BilinearTap &c = columns[x];
                    blend(row0 + c.i0 * 8, row0 + c.i1 * 8, row1 + c.i0 * 8, row1 + c.i1 * 8, r.w0 * c.w0, r.w0 * c.w1,
                        r.w1 * c.w0, r.w1 * c.w1, output);
                    output += 8;
                }
            }
        }
    }
}

// The half-precision loop of resize_bilinear_arm (built for armv8.2-a+fp16): the output's blocks in order, from the
// row taps (s.oh of them) and the column taps (s.ow).
void resize_bilinear_blocks_fp16(
    const ResizeShapes &s, const BilinearTap *rows, const BilinearTap *columns, const F16 *input, F16 *output);

#endif
