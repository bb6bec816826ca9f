// Half-precision direct convolution: DF_NCHWC8 input and output, DF_NCHWN16 filter, 16 output channels per step.
//
// Every output value is the half-precision sum, from +0, of its products by fused multiply-adds in the order (input
// block, tap row, tap column, input channel of the block); then the bias is added (one more rounding) and the
// activation applied. Taps are the record's dilations apart. Pixels are taken 8 at a time, each 16-channel panel as
// two halves of 8 channels (8 accumulators of eight halves, one input vector per pixel and tap, 8 filter vectors per
// tap multiplied by lane), the last P mod 8 pixels one at a time with the same order of operations, so any output
// height and width is computed. Operands of 128 bits
// are loaded as two 64-bit halves.
//
// Refused before anything is written (NOT_SUPPORTED): an input not in DF_NCHWC8 or whose channels are not whole
// blocks of 8, output channels that are not whole blocks of 16, an activation other than AM_None and AM_Relu.

#include <arm_neon.h>

#include "arm/fp16/convolution_fp16_blocks.h"
#include "arm/fp16/convolution_gemm_fp16.h"
#include "arm/convolution_table.h"

using qiv_conv_fp16::LoadHalves;

namespace {

struct DirectShape {
    U32 ic8, ih_p, iw_p, fh, fw, oc, oh, ow, sh, sw, dh, dw;
};

// The input pixel of output pixel q's first tap in the padded image (block 0).
inline size_t first_tap(const DirectShape &s, U32 q)
{
    return ((static_cast<size_t>(q / s.ow) * s.sh) * s.iw_p + static_cast<size_t>(q % s.ow) * s.sw) * 8;
}

// M pixels (8 or 1) at the padded offsets at[], the 8 channels of half h of filter panel w (16 per row): the sums,
// then the bias and the activation, stored at the pixels' output positions in block h from out.
template <U32 M>
inline __attribute__((always_inline)) void direct_tile(const DirectShape &s, const __fp16 *padded, const size_t at[M],
    const __fp16 *w, U32 h, const __fp16 *bias, ActivationMode mode, const U32 q[M], __fp16 *out)
{
    float16x8_t acc[M];
    const __fp16 *px[M];
    _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)
    {
        acc[i] = vdupq_n_f16(0);
        px[i] = padded + at[i];
    }
    const size_t blockIn = static_cast<size_t>(s.ih_p) * s.iw_p * 8;
    const size_t step = static_cast<size_t>(s.fh) * s.fw * 16;  // the next input channel
    const size_t rowStep = static_cast<size_t>(s.dh) * s.iw_p * 8, columnStep = static_cast<size_t>(s.dw) * 8;
    const __fp16 *f = w + 8 * h;
    for (U32 c = 0; c < s.ic8; c++, f += 7 * step) {
        for (U32 kh = 0; kh < s.fh; kh++) {
            size_t tap = c * blockIn + kh * rowStep;
            for (U32 kw = 0; kw < s.fw; kw++, tap += columnStep, f += 16) {
                float16x8_t x[M];
                _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)
                {
                    x[i] = LoadHalves::load(px[i] + tap);
                }
#define QIV_DIRECT_LANE(j)                                                                                             \
    {                                                                                                                  \
        const float16x8_t fj = LoadHalves::load(f + (j)*step);                                                         \
        _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)                                                            \
        {                                                                                                              \
            QIV_FMA_LANE(acc[i], fj, x[i], j);                                                                         \
        }                                                                                                              \
    }
                QIV_DIRECT_LANE(0)
                QIV_DIRECT_LANE(1)
                QIV_DIRECT_LANE(2)
                QIV_DIRECT_LANE(3)
                QIV_DIRECT_LANE(4)
                QIV_DIRECT_LANE(5)
                QIV_DIRECT_LANE(6)
                QIV_DIRECT_LANE(7)
#undef QIV_DIRECT_LANE
            }
        }
    }
    const size_t blockOut = static_cast<size_t>(s.oh) * s.ow * 8;
    const float16x8_t b = LoadHalves::load(bias + 8 * h);
    _Pragma("GCC unroll 8") for (U32 i = 0; i < M; i++)
    {
        vst1q_f16(out + h * blockOut + static_cast<size_t>(q[i]) * 8, qiv_conv_fp16::fused(mode, vaddq_f16(acc[i], b)));
    }
}

}  // namespace

Status convolution_direct_fp16(TensorDesc inputDesc, const F16 *input16, TensorDesc filterDesc, const F16 *filter16,
    ConvolutionParamSpec p, TensorDesc /*biasDesc*/, const F16 *bias16, U32 /*tmpBytes*/, void *tmp,
    TensorDesc outputDesc, F16 *output16, ActivationParamSpec activationDesc)
{
    const ArmConvShape shape = read_conv4d_shape(inputDesc, filterDesc, outputDesc, DF_NCHWN16);
    const U32 in = shape.in, ic = shape.ic, ih = shape.ih, iw = shape.iw, fh = shape.fh, fw = shape.fw;
    const U32 oc = shape.oc, oh = shape.oh, ow = shape.ow;
    if (inputDesc.df != DF_NCHWC8 || ic % 8 != 0 || oc % 16 != 0 ||
        !qiv_conv_fp16::fused_supported(activationDesc, false)) {
        return NOT_SUPPORTED;
    }
    const __fp16 *input = reinterpret_cast<const __fp16 *>(input16);
    const __fp16 *filter = reinterpret_cast<const __fp16 *>(filter16);
    const __fp16 *bias = reinterpret_cast<const __fp16 *>(bias16);
    __fp16 *output = reinterpret_cast<__fp16 *>(output16);
    ConvolutionParamSpec q = p;
    q.pad_before = q.pad_after = 0;
    const U32 dh = p.dilation_h == 0 ? 1 : p.dilation_h, dw = p.dilation_w == 0 ? 1 : p.dilation_w;
    const DirectShape s = {ic / 8, ih + p.pad_top + p.pad_bottom, iw + p.pad_left + p.pad_right, fh, fw, oc, oh, ow,
        p.stride_h, p.stride_w, dh, dw};
    const U32 P = oh * ow;
    const size_t filterPanel = static_cast<size_t>(ic) * fh * fw * 16;
    const size_t outImage = static_cast<size_t>(oc) * P;
    for (U32 n = 0; n < in; n++) {
        const __fp16 *padded = pad_input_nchwc8_fp16(n, ic / 8, 1, ih, iw, q, input, static_cast<__fp16 *>(tmp));
        __fp16 *out = output + n * outImage;
        for (U32 panel = 0; panel < oc / 16; panel++) {
            const __fp16 *w = filter + panel * filterPanel;
            __fp16 *o = out + static_cast<size_t>(panel) * 2 * P * 8;
            U32 pixel = 0;
            for (; pixel + 8 <= P; pixel += 8) {
                size_t at[8];
                U32 idx[8];
                for (U32 i = 0; i < 8; i++) {
                    idx[i] = pixel + i;
                    at[i] = first_tap(s, pixel + i);
                }
                for (U32 h = 0; h < 2; h++) {
                    direct_tile<8>(s, padded, at, w, h, bias + 16 * panel, activationDesc.mode, idx, o);
                }
            }
            for (; pixel < P; pixel++) {
                const size_t at[1] = {first_tap(s, pixel)};
                const U32 idx[1] = {pixel};
                for (U32 h = 0; h < 2; h++) {
                    direct_tile<1>(s, padded, at, w, h, bias + 16 * panel, activationDesc.mode, idx, o);
                }
            }
        }
    }
    return SUCCESS;
}
