// The zero padding of one DF_NCHWC8 half-precision image and the input and output tile transforms of the Winograd
// F(4x4, 3x3) convolution (ARMv8.2 half-precision arithmetic; included by the fp16 units only). One vector holds
// the 8 channels of one channel block at one position; the lanes never mix.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_WINOGRAD_TRANSFORMS_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_WINOGRAD_TRANSFORMS_FP16_H

#include <arm_neon.h>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// V = B^T d B of the 6x6 tile d (entry 6r + c at *in[6r + c]) to *out[6i + j], in half precision.
void winograd_input_transform_fp16(F16 *const out[36], const F16 *const in[36]);

// Y = A^T M A of the 6x6 tile M (entry 6r + c at *Ow[6r + c]), plus the 8 biases at b, through the fused
// activation, to *O[4i + j] for the rows and columns inside the output: 4 - pad_h_mod_4 rows in the last tile row
// (h = lastTileRow), 4 - pad_w_mod_4 columns in the last tile column. AM_None, AM_Relu (max(v, 0)), AM_Relu6 and
// AM_Sigmoid inline; every other mode the array activation knows through it; NOT_SUPPORTED, with nothing written,
// for a mode it does not know.
Status trans_O_4x4_3x3_fp16(const F16 *const Ow[36], F16 *const O[16], const F16 *b, U32 h, U32 w, U32 pad_h_mod_4,
    U32 pad_w_mod_4, U32 lastTileRow, U32 lastTileColumn, ActivationParamSpec activationDesc);

#endif
