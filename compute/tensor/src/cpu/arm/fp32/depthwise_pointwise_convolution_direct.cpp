// ARMv8 fp32 direct depthwise convolution with an optional pointwise (1x1) part. The depthwise part keeps 16
// accumulators (8 pixels x 8 lanes) and reads the DF_NCHWC8 filter 8 lanes at a time; its results are packed by
// pixel group ([channel][pixel]) so that the pointwise part, 8 output channels x 8 pixels in 16 accumulators, reads
// them sequentially with the DF_NHWCN8 filter. Pixel groups: 8 while 8 remain, then 4, then single pixels.

#include <arm_neon.h>

#include "arm/fp32/convolution_fp32_blocks.h"
#include "arm/convolution_table.h"

using qiv_conv_fp32::FusedActivation;

namespace {

// The depthwise sums of block b for the k pixels from p, activated, as k pairs of vectors in acc.
template <U32 k>
inline void depthwise_group(const F32 *padded, const F32 *filter, const F32 *bias, U32 p, U32 ow, U32 iw_p, U32 fh,
    U32 fw, const ConvolutionParamSpec &c, const FusedActivation &act, float32x4_t (&acc)[k][2])
{
    const F32 *src[k];
    for (U32 j = 0; j < k; j++) {
        // A group may wrap over the end of an output row, so each pixel gets its own source
        // pointer. With ow = 5, p = 3 and k = 4 the pixels (y, x) are (0,3), (0,4), (1,0) and
        // (1,1).
        const U32 y = (p + j) / ow, x = (p + j) % ow;
        src[j] = padded + (static_cast<size_t>(y) * c.stride_h * iw_p + static_cast<size_t>(x) * c.stride_w) * 8;
        // Starting from the bias means the sum is complete after the last tap and can go straight
        // into the activation.
        acc[j][0] = vld1q_f32(bias);
        acc[j][1] = vld1q_f32(bias + 4);
    }
    for (U32 ky = 0; ky < fh; ky++) {
        for (U32 kx = 0; kx < fw; kx++) {
            const float32x4_t f0 = vld1q_f32(filter), f1 = vld1q_f32(filter + 4);
            // The pointer is a by-value parameter, so the next pixel group starts again at the
            // block's first tap.
            filter += 8;
            // The tap's distance from a pixel's first tap is the same for all k pixels. With iw_p
            // = 10 and dilation 1, tap (1, 2) lies (10 + 2) * 8 = 96 floats on.
            const size_t tap =
                (static_cast<size_t>(ky) * c.dilation_h * iw_p + static_cast<size_t>(kx) * c.dilation_w) * 8;
            for (U32 j = 0; j < k; j++) {
                // The product is lane by lane, so the 8 channels of a block never mix.
                acc[j][0] = vfmaq_f32(acc[j][0], f0, vld1q_f32(src[j] + tap));
                acc[j][1] = vfmaq_f32(acc[j][1], f1, vld1q_f32(src[j] + tap + 4));
            }
        }
    }
    for (U32 j = 0; j < k; j++) {
        acc[j][0] = act(acc[j][0]);
        acc[j][1] = act(acc[j][1]);
    }
}

}  // namespace

Status depthwise_pointwise_convolution_direct_fp32(TensorDesc inputDesc, const F32 *input, TensorDesc dwFilterDesc,
    const F32 *dwFilter, TensorDesc pwFilterDesc, const F32 *pwFilter, ConvolutionParamSpec convParamSpec,
    TensorDesc /*dwBiasDesc*/, const F32 *dwBias, TensorDesc /*pwBiasDesc*/, const F32 *pwBias, U32 /*tmpBytes*/,
    void *tmp, TensorDesc outputDesc, F32 *output, ActivationParamSpec dwActivationParamSpec,
    ActivationParamSpec pwActivationParamSpec)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    const bool pointwise = pwFilter != nullptr;
    if (fdf != DF_NCHWC8 || (pointwise && pwFilterDesc.df != DF_NHWCN8)) {
        CHECK_STATUS(NOT_MATCH);
    }
    // Both activations are checked before anything is written.
    if (!FusedActivation::supported(dwActivationParamSpec, qiv_conv_fp32::FUSE_HSWISH) ||
        (pointwise && !FusedActivation::supported(pwActivationParamSpec, qiv_conv_fp32::FUSE_HSWISH))) {
        // The pointwise activation counts only when that part runs, so a depthwise-only call is
        // not refused because of it.
        return NOT_SUPPORTED;
    }
    const FusedActivation dwAct(dwActivationParamSpec), pwAct(pwActivationParamSpec);
    ConvolutionParamSpec p = convParamSpec;
    // The image is padded as a single plane (depth 1), so depth padding is cleared to keep the
    // result within the ic8 * plane floats reserved for it.
    p.pad_before = p.pad_after = 0;
    const U32 ic8 = ic / 8, oc8 = oc / 8, HW = oh * ow;
    const U32 ih_p = ih + p.pad_top + p.pad_bottom, iw_p = iw + p.pad_left + p.pad_right;
    const size_t plane = static_cast<size_t>(ih_p) * iw_p * 8;
    F32 *padArea = static_cast<F32 *>(tmp);
    // tmp holds the padded image first and then, for the pointwise part, ic * HW floats of
    // depthwise results. Both areas are reused for each image n.
    F32 *dwResult = padArea + ic8 * plane;
    for (U32 n = 0; n < in; n++) {
        const F32 *padded = pad_input_nchwc8_fp32(n, ic8, 1, ih, iw, p, input, padArea);
        F32 *out = output + static_cast<size_t>(n) * (pointwise ? oc8 : ic8) * HW * 8;
        for (U32 b = 0; b < ic8; b++) {
            const F32 *block = padded + b * plane;
            const F32 *filter = dwFilter + static_cast<size_t>(b) * fh * fw * 8;
            auto store = [&](auto width, U32 p0, const auto &acc) {
                constexpr U32 k = decltype(width)::value;
                for (U32 j = 0; j < k; j++) {
                    if (!pointwise) {
                        F32 *dst = out + (static_cast<size_t>(b) * HW + p0 + j) * 8;
                        vst1q_f32(dst, acc[j][0]);
                        vst1q_f32(dst + 4, acc[j][1]);
                    } else {
                        F32 lanes[8];
                        vst1q_f32(lanes, acc[j][0]);
                        vst1q_f32(lanes + 4, acc[j][1]);
                        // Each earlier pixel took ic floats, so a group starts at p0 * ic whatever
                        // the earlier group widths were. With ic = 16, p0 = 8, k = 8, b = 1 and j
                        // = 3, lane 0 goes to 128 + 64 + 3 = 195 and each further lane 8 floats
                        // later.
                        F32 *dst = dwResult + static_cast<size_t>(p0) * ic + (8 * b) * k + j;
                        for (U32 l = 0; l < 8; l++) {
                            dst[l * k] = lanes[l];
                        }
                    }
                }
            };
            U32 p0 = 0;
            for (; p0 + 8 <= HW; p0 += 8) {
                float32x4_t acc[8][2];
                depthwise_group<8>(block, filter, dwBias + 8 * b, p0, ow, iw_p, fh, fw, p, dwAct, acc);
                store(std::integral_constant<U32, 8>(), p0, acc);
            }
            // Fewer than 8 pixels remain, so one group of 4 is enough. HW = 23 splits into 8, 8, 4
            // and three single pixels.
            if (HW - p0 >= 4) {
                float32x4_t acc[4][2];
                depthwise_group<4>(block, filter, dwBias + 8 * b, p0, ow, iw_p, fh, fw, p, dwAct, acc);
                store(std::integral_constant<U32, 4>(), p0, acc);
                p0 += 4;
            }
            for (; p0 < HW; p0++) {
                float32x4_t acc[1][2];
                depthwise_group<1>(block, filter, dwBias + 8 * b, p0, ow, iw_p, fh, fw, p, dwAct, acc);
                store(std::integral_constant<U32, 1>(), p0, acc);
            }
        }
        // In this case store has already written the activated sums to the output.
        if (!pointwise) {
            continue;
        }
        const U32 D = ic8 * 8;
        U32 p0 = 0;
        // This split into 8, 4 and 1 must match the depthwise loops above: the group width is also
        // the stride inside the packed data, so reading a group at another width would mix pixels
        // and channels.
        for (; p0 + 8 <= HW; p0 += 8) {
            for (U32 ob = 0; ob < oc8; ob++) {
                // All ic channels of the group must be packed before this product, which is why
                // the pointwise loops run only after the loop over b has finished.
                qiv_conv_fp32::tile_product<8>(D, pwFilter + static_cast<size_t>(ob) * ic * 8,
                    dwResult + static_cast<size_t>(p0) * ic, pwBias + 8 * ob, pwAct,
                    out + (static_cast<size_t>(ob) * HW + p0) * 8);
            }
        }
        if (HW - p0 >= 4) {
            for (U32 ob = 0; ob < oc8; ob++) {
                qiv_conv_fp32::tile_product<4>(D, pwFilter + static_cast<size_t>(ob) * ic * 8,
                    dwResult + static_cast<size_t>(p0) * ic, pwBias + 8 * ob, pwAct,
                    out + (static_cast<size_t>(ob) * HW + p0) * 8);
            }
            p0 += 4;
        }
        for (; p0 < HW; p0++) {
            for (U32 ob = 0; ob < oc8; ob++) {
                // A group of one pixel is packed with stride 1, so its ic channel values lie next
                // to each other.
                qiv_conv_fp32::pixel_product(D, pwFilter + static_cast<size_t>(ob) * ic * 8,
                    dwResult + static_cast<size_t>(p0) * ic, pwBias + 8 * ob, pwAct,
                    out + (static_cast<size_t>(ob) * HW + p0) * 8);
            }
        }
    }
    return SUCCESS;
}
