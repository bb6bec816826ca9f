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

// The half-precision loop of resize_bilinear_arm (built for armv8.2-a+fp16): the output's blocks in order, from the
// row taps (s.oh of them) and the column taps (s.ow).
void resize_bilinear_blocks_fp16(
    const ResizeShapes &s, const BilinearTap *rows, const BilinearTap *columns, const F16 *input, F16 *output);

#endif
