// Pieces shared by the ARMv8 fp32 convolution kernels: the fused activations, the zero-padding of one image and the
// 4 x 4 register transpose of the tile packers.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_CONVOLUTION_FP32_BLOCKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_CONVOLUTION_FP32_BLOCKS_H

#include <arm_neon.h>

#include <utility>

#include "arm/fp32/activation_blocks_fp32.h"
#include "data_type.h"
#include "parameter_spec.h"

namespace qiv_conv_fp32 {

// The activations a kernel fuses: max(x, slope x) (AM_Relu, as the portable kernels define it), min(max(x, 0), 6)
// (AM_Relu6), x min(max(x + 3, 0), 6) / 6 (AM_HSwish) and the reciprocal-estimate sigmoid (AM_Sigmoid).
enum FusedSet : U32 { FUSE_RELU = 1, FUSE_HSWISH = 2, FUSE_SIGMOID = 4 };

struct FusedActivation {
    ActivationMode mode;
    float32x4_t slope;

    explicit FusedActivation(const ActivationParamSpec &p) : mode(p.mode), slope(vdupq_n_f32(p.value[0])) {}

    // Whether the mode is one of AM_None, AM_Relu, AM_Relu6 and those of `set`.
    static bool supported(const ActivationParamSpec &p, U32 set)
    {
        switch (p.mode) {
            case AM_None:
            case AM_Relu:
            case AM_Relu6: return true;
            case AM_HSwish: return (set & FUSE_HSWISH) != 0;
            case AM_Sigmoid: return (set & FUSE_SIGMOID) != 0;
            default: return false;
        }
    }

    inline __attribute__((always_inline)) float32x4_t operator()(float32x4_t v) const
    {
        switch (mode) {
            case AM_Relu: return vmaxq_f32(v, vmulq_f32(v, slope));
            case AM_Relu6: return vminq_f32(vmaxq_f32(v, vdupq_n_f32(0.0f)), vdupq_n_f32(6.0f));
            case AM_HSwish: {
                float32x4_t c =
                    vminq_f32(vmaxq_f32(vaddq_f32(v, vdupq_n_f32(3.0f)), vdupq_n_f32(0.0f)), vdupq_n_f32(6.0f));
                return vdivq_f32(vmulq_f32(v, c), vdupq_n_f32(6.0f));
            }
            case AM_Sigmoid: return qiv_neon_fp32::sigmoid_ps(v);
            default: return v;
        }
    }
};

// Rows 0 .. 3 (each 4 floats at src + r * stride) transposed: out[c] = (row0[c], row1[c], row2[c], row3[c]).
inline __attribute__((always_inline)) void transpose4(
    const F32 *r0, const F32 *r1, const F32 *r2, const F32 *r3, float32x4_t out[4])
{
    float32x4_t a = vld1q_f32(r0), b = vld1q_f32(r1), c = vld1q_f32(r2), d = vld1q_f32(r3);
    float32x4_t t0 = vtrn1q_f32(a, b), t1 = vtrn2q_f32(a, b), t2 = vtrn1q_f32(c, d), t3 = vtrn2q_f32(c, d);
    out[0] = vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(t0), vreinterpretq_f64_f32(t2)));
    out[1] = vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(t1), vreinterpretq_f64_f32(t3)));
    out[2] = vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(t0), vreinterpretq_f64_f32(t2)));
    out[3] = vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(t1), vreinterpretq_f64_f32(t3)));
}

template <int J, U32 P>
inline __attribute__((always_inline)) void fma_pixel(
    float32x4_t (&acc)[P][2], float32x4_t f0, float32x4_t f1, const float32x4_t (&x)[P / 4])
{
    acc[J][0] = vfmaq_laneq_f32(acc[J][0], f0, x[J / 4], J % 4);
    acc[J][1] = vfmaq_laneq_f32(acc[J][1], f1, x[J / 4], J % 4);
}

template <U32 P, int... J>
inline __attribute__((always_inline)) void fma_pixels(float32x4_t (&acc)[P][2], float32x4_t f0, float32x4_t f1,
    const float32x4_t (&x)[P / 4], std::integer_sequence<int, J...>)
{
    (fma_pixel<J, P>(acc, f0, f1, x), ...);
}

// The P accumulator pairs set to the bias, and stored as P pixels of 8 values, each index a constant so that the
// accumulators stay in registers through the product loop.
template <U32 P, int... J>
inline __attribute__((always_inline)) void set_pixels(
    float32x4_t (&acc)[P][2], float32x4_t b0, float32x4_t b1, std::integer_sequence<int, J...>)
{
    ((acc[J][0] = b0, acc[J][1] = b1), ...);
}

template <U32 P, typename Activate, int... J>
inline __attribute__((always_inline)) void store_pixels(
    const float32x4_t (&acc)[P][2], F32 *out, Activate activate, std::integer_sequence<int, J...>)
{
    ((vst1q_f32(out + 8 * J, activate(acc[J][0])), vst1q_f32(out + 8 * J + 4, activate(acc[J][1]))), ...);
}

// The P accumulator pairs activated into out: AM_None, AM_Relu and AM_Relu6 in registers, the others over the stored
// values.
template <U32 P>
inline __attribute__((always_inline)) void store_activated(
    const float32x4_t (&acc)[P][2], const FusedActivation &act, F32 *out)
{
    constexpr auto pixels = std::make_integer_sequence<int, (int)P>();
    switch (act.mode) {
        case AM_None:
            store_pixels<P>(
                acc, out, [](float32x4_t v) { return v; }, pixels);
            break;
        case AM_Relu: {
            const float32x4_t slope = act.slope;
            store_pixels<P>(
                acc, out, [slope](float32x4_t v) { return vmaxq_f32(v, vmulq_f32(v, slope)); }, pixels);
            break;
        }
        case AM_Relu6: {
            const float32x4_t zero = vdupq_n_f32(0.0f), six = vdupq_n_f32(6.0f);
            store_pixels<P>(
                acc, out, [zero, six](float32x4_t v) { return vminq_f32(vmaxq_f32(v, zero), six); }, pixels);
            break;
        }
        default:
            store_pixels<P>(
                acc, out, [](float32x4_t v) { return v; }, pixels);
            for (U32 i = 0; i < 8 * P; i += 4) {
                vst1q_f32(out + i, act(vld1q_f32(out + i)));
            }
            break;
    }
}

// One packed entry: the 8 filter values at f times the P pixels at x, added to the accumulators.
template <U32 P>
inline __attribute__((always_inline)) void entry_product(float32x4_t (&acc)[P][2], const F32 *f, const F32 *x)
{
    const float32x4_t f0 = vld1q_f32(f), f1 = vld1q_f32(f + 4);
    float32x4_t v[P / 4];
    for (U32 i = 0; i < P / 4; i++) {
        v[i] = vld1q_f32(x + 4 * i);
    }
    fma_pixels<P>(acc, f0, f1, v, std::make_integer_sequence<int, (int)P>());
}

// 8 output channels x P pixels (P = 12, 8, 4) over the D packed entries ([entry][P]) against the filter block f
// ([entry][8]), from the bias, two entries a loop step; out receives P pixels of 8 activated values.
template <U32 P>
inline void tile_product(U32 D, const F32 *f, const F32 *packed, const F32 *bias, const FusedActivation &act, F32 *out)
{
    float32x4_t acc[P][2];
    set_pixels<P>(acc, vld1q_f32(bias), vld1q_f32(bias + 4), std::make_integer_sequence<int, (int)P>());
    // The empty statement keeps the second entry's loads after the first entry's products, so that the operands of
    // one entry at a time (5 registers) sit beside the 24 accumulators without copies.
    const F32 *const pairsEnd = f + 16 * static_cast<size_t>(D / 2);
    for (; f != pairsEnd; f += 16, packed += 2 * P) {
        entry_product<P>(acc, f, packed);
        __asm__ volatile("" ::: "memory");
        entry_product<P>(acc, f + 8, packed + P);
    }
    if (D % 2 != 0) {
        entry_product<P>(acc, f, packed);
    }
    store_activated<P>(acc, act, out);
}

// 8 output channels x one pixel over the D entries of its column, two entries at a time.
inline void pixel_product(U32 D, const F32 *f, const F32 *column, const F32 *bias, const FusedActivation &act, F32 *out)
{
    float32x4_t a0 = vld1q_f32(bias), a1 = vld1q_f32(bias + 4);
    float32x4_t c0 = vdupq_n_f32(0.0f), c1 = vdupq_n_f32(0.0f);
    U32 e = 0;
    for (; e + 2 <= D; e += 2, f += 16) {
        a0 = vfmaq_n_f32(a0, vld1q_f32(f), column[e]);
        a1 = vfmaq_n_f32(a1, vld1q_f32(f + 4), column[e]);
        c0 = vfmaq_n_f32(c0, vld1q_f32(f + 8), column[e + 1]);
        c1 = vfmaq_n_f32(c1, vld1q_f32(f + 12), column[e + 1]);
    }
    if (e < D) {
        a0 = vfmaq_n_f32(a0, vld1q_f32(f), column[e]);
        a1 = vfmaq_n_f32(a1, vld1q_f32(f + 4), column[e]);
    }
    vst1q_f32(out, act(vaddq_f32(a0, c0)));
    vst1q_f32(out + 4, act(vaddq_f32(a1, c1)));
}

}  // namespace qiv_conv_fp32

// Image n of a DF_NCHWC8 input (ic8 blocks of it x ih x iw pixels of 8 floats) zero-padded by the record's six
// paddings into dst ([ic8][it_p][ih_p][iw_p][8]); returns dst, or the image in place when every padding is 0.
const F32 *pad_input_nchwc8_fp32(
    U32 n, U32 ic8, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst);

// The same for a DF_NCHW input of ic channels ([ic][it_p][ih_p][iw_p]).
const F32 *pad_input_nchw_fp32(
    U32 n, U32 ic, U32 it, U32 ih, U32 iw, const ConvolutionParamSpec &p, const F32 *input, F32 *dst);

#endif
