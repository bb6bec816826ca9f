// The zero padding of one DF_NCHWC8 half-precision image and the input and output tile transforms of the Winograd
// F(4x4, 3x3) convolution (ARMv8.2 half-precision arithmetic; included by the units built with it only). One vector holds
// the 8 channels of one channel block at one position; the lanes never mix.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP16_WINOGRAD_TRANSFORMS_FP16_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP16_WINOGRAD_TRANSFORMS_FP16_H

#include <arm_neon.h>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"

// The 1-D input transform (rows of B^T) of x0 … x5, in this grouping: y0 = fma(fma(x4 + 4 x0), -5 x2), y1 = a + b,
// y2 = b - a (a = x3 - 4 x1, b = x4 - 4 x2, each one fused multiply-add), y3 = (e + e) + (x4 - x2), y4 = (x4 - x2) -
// (e + e) (e = x3 - x1), y5 = fma(fma(x5 + 4 x1), -5 x3).
inline __attribute__((always_inline)) void winograd_input_1d(const float16x8_t x[6], float16x8_t y[6])
{
    const float16x8_t a = vfmaq_n_f16(x[3], x[1], -4), b = vfmaq_n_f16(x[4], x[2], -4);
    const float16x8_t d31 = vsubq_f16(x[3], x[1]), d42 = vsubq_f16(x[4], x[2]);
    const float16x8_t twice = vaddq_f16(d31, d31);
    y[0] = vfmaq_n_f16(vfmaq_n_f16(x[4], x[0], 4), x[2], -5);
    y[1] = vaddq_f16(a, b);
    y[2] = vsubq_f16(b, a);
    y[3] = vaddq_f16(twice, d42);
    y[4] = vsubq_f16(d42, twice);
    y[5] = vfmaq_n_f16(vfmaq_n_f16(x[5], x[1], 4), x[3], -5);
}

// The 1-D output transform (rows of A^T) of x0 … x5: z0 = x0 + (s1 + s2), z1 = d1 + 2 d2, z2 = s1 + 4 s2, z3 = (d1 +
// 8 d2) + x5 (s1 = x1 + x2, s2 = x3 + x4, d1 = x1 - x2, d2 = x3 - x4; the products fused).
inline __attribute__((always_inline)) void winograd_output_1d(const float16x8_t x[6], float16x8_t z[4])
{
    const float16x8_t s1 = vaddq_f16(x[1], x[2]), s2 = vaddq_f16(x[3], x[4]);
    const float16x8_t d1 = vsubq_f16(x[1], x[2]), d2 = vsubq_f16(x[3], x[4]);
    z[0] = vaddq_f16(x[0], vaddq_f16(s1, s2));
    z[1] = vfmaq_n_f16(d1, d2, 2);
    z[2] = vfmaq_n_f16(s1, s2, 4);
    z[3] = vaddq_f16(vfmaq_n_f16(d1, d2, 8), x[5]);
}

// The column pass of a 6x6 tile transform: oneD(x, y) applied down every column c of d (x[r] = d[r][c]) gives
// u[i][c] = y[i] (Y rows per column).
template <int Y, typename V, typename OneD>
inline __attribute__((always_inline)) void winograd_column_pass(const V d[6][6], OneD oneD, V u[][6])
{
#pragma GCC unroll 6
    for (U32 c = 0; c < 6; c++) {
        V x[6], y[6];
#pragma GCC unroll 6
        for (U32 r = 0; r < 6; r++) {
            x[r] = d[r][c];
        }
        oneD(x, y);
#pragma GCC unroll 6
        for (U32 i = 0; i < Y; i++) {
            u[i][c] = y[i];
        }
    }
}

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
