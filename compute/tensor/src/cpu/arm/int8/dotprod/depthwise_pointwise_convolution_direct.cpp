// int8 depthwise convolution with an optional pointwise part (dot products): exact int32 depthwise sums, narrowed to
// int8 codes with one multiplier per image chosen from their range, the pointwise products, and the pointwise sums
// brought back to the depthwise scale exactly (rounded) before the pointwise bias.

#include "arm/int8/dotprod/convolution_gemm_int8.h"
#include "arm/convolution_table.h"

namespace {

// d x 2^24 / K rounded half away from zero, saturated to int32.
inline I32 restore(I32 a, I64 K)
{
    // The 64-bit product cannot overflow: an int32 times 2^24 stays within 2^55 in magnitude,
    // which leaves room for the K / 2 added next.
    const I64 num = static_cast<I64>(a) * (1ll << 24);
    // Integer division truncates toward zero, so half of K is added with the sign of num to round
    // halves outward. With K = 2130706, a = 126 gives 992 and a = -64 gives -504; with K = 2^24
    // the value comes back unchanged.
    const I64 q = (num >= 0 ? num + K / 2 : num - K / 2) / K;
    return q > INT32_MAX ? INT32_MAX : (q < INT32_MIN ? INT32_MIN : static_cast<I32>(q));
}

}  // namespace

// Handles each image on its own: pad it, compute int32 depthwise sums and track their range, then,
// if pwFilter is given, derive K, narrow the sums to codes and run the pointwise tiles. K never
// leaves the image's iteration, because restore undoes it before pwBias is added; pwBias must
// therefore be in the scale of the depthwise sums. The output is int32 in both cases, and without
// pwFilter it is the depthwise sums themselves.
Status depthwise_pointwise_convolution_direct_int8(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter, ConvolutionParamSpec p,
    TensorDesc /*dwBiasDesc*/, const void *dwBias, TensorDesc /*pwBiasDesc*/, const void *pwBias, U32 /*tmpBytes*/,
    void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec dwActivation, ActivationParamSpec pwActivation)
{
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    const bool pointwise = pwFilter != nullptr;
    if (fdf != DF_NCHWC8 || (pointwise && pwFilterDesc.df != DF_NCHWN8C4)) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (ic % 8 != 0 || oc % 8 != 0 || (!pointwise && oc != ic) || on != in) {
        return NOT_MATCH;
    }
    const ActivationMode dwMode = dwActivation.mode, pwMode = pwActivation.mode;
    if ((dwMode != AM_None && dwMode != AM_Relu) || (pointwise && pwMode != AM_None && pwMode != AM_Relu)) {
        return NOT_SUPPORTED;
    }
    const U32 ihp = ih + p.pad_top + p.pad_bottom, iwp = iw + p.pad_left + p.pad_right;
    const size_t plane = static_cast<size_t>(ihp) * iwp, pixels = static_cast<size_t>(oh) * ow;
    U8 *scratch = static_cast<U8 *>(tmp);
    INT8 *padded = reinterpret_cast<INT8 *>(scratch);
    const U64 paddedBytes = int8_scratch_align(static_cast<U64>(ic) * plane);
    INT8 *codes = reinterpret_cast<INT8 *>(scratch + paddedBytes);
    // Scratch holds the padded image, then the codes, then the sums, each sized for one image and
    // reused by the next. Without a pointwise part there are no codes, and the sums go straight
    // into the output.
    I32 *sums = reinterpret_cast<I32 *>(scratch + paddedBytes + (pointwise ? int8_scratch_align(ic * pixels) : 0));
    if (!pointwise) {
        sums = static_cast<I32 *>(output);
    }
    const INT8 *w = static_cast<const INT8 *>(dwFilter);
    const I32 *bias = static_cast<const I32 *>(dwBias);
    U32 zero = 0;
    for (U32 n = 0; n < in; n++) {
        // The border keeps these zeros, so padding adds nothing to a sum and the kernel loops need
        // no edge tests.
        memset(padded, 0, static_cast<size_t>(ic) * plane);
        const INT8 *image = static_cast<const INT8 *>(input) + static_cast<size_t>(n) * ic * ih * iw;
        for (U32 b = 0; b < ic / 8; b++) {
            for (U32 y = 0; y < ih; y++) {
                // With pad_left = pad_top = 1 and iw = 4, iwp is 6 and the first input row lands
                // at byte (1 x 6 + 1) x 8 = 56.
                memcpy(padded + ((b * ihp + y + p.pad_top) * static_cast<size_t>(iwp) + p.pad_left) * 8,
                    image + (static_cast<size_t>(b) * ih + y) * iw * 8, static_cast<size_t>(iw) * 8);
            }
        }
        // Depthwise sums of image n, DF_NCHWC8; their range.
        I32 *d = sums + (pointwise ? 0 : static_cast<size_t>(n) * ic * pixels);
        // Starting from the opposite extremes lets the first sums replace both, so the range is
        // that of the real values and need not contain 0.
        int32x4_t runMax = vdupq_n_s32(INT32_MIN), runMin = vdupq_n_s32(INT32_MAX);
        for (U32 b = 0; b < ic / 8; b++) {
            const int32x4_t b0 = vld1q_s32(bias + b * 8), b1 = vld1q_s32(bias + b * 8 + 4);
            for (U32 y = 0; y < oh; y++) {
                for (U32 x = 0; x < ow; x++) {
                    int32x4_t a0 = b0, a1 = b1;
                    for (U32 kh = 0; kh < fh; kh++) {
                        // Coordinates are already those of the padded image, so no padding is
                        // subtracted: y = 3, stride 2, kh = 1 and dilation 1 read padded row 7.
                        const INT8 *row = padded +
                            ((b * ihp + y * p.stride_h + kh * p.dilation_h) * static_cast<size_t>(iwp) +
                                x * p.stride_w) *
                                8;
                        const INT8 *wr = w + (static_cast<size_t>(b) * fh + kh) * fw * 8;
                        for (U32 kw = 0; kw < fw; kw++) {
                            const int16x8_t xv = vmovl_s8(vld1_s8(row + static_cast<size_t>(kw) * p.dilation_w * 8));
                            const int16x8_t wv = vmovl_s8(vld1_s8(wr + kw * 8));
                            // Each lane is one channel and is accumulated separately; the 16-bit
                            // factors are multiplied into 32-bit lanes, so no product is rounded
                            // or cut.
                            a0 = vmlal_s16(a0, vget_low_s16(xv), vget_low_s16(wv));
                            a1 = vmlal_high_s16(a1, xv, wv);
                        }
                    }
                    // The clamp comes before the range update, so negative sums that Relu removes
                    // do not shrink K: sums in [-4000, 1000] are scaled for 1000, not for 4000.
                    if (dwMode == AM_Relu) {
                        a0 = vmaxq_s32(a0, vdupq_n_s32(0));
                        a1 = vmaxq_s32(a1, vdupq_n_s32(0));
                    }
                    runMax = vmaxq_s32(runMax, vmaxq_s32(a0, a1));
                    runMin = vminq_s32(runMin, vminq_s32(a0, a1));
                    I32 *o = d + ((static_cast<size_t>(b) * oh + y) * ow + x) * 8;
                    vst1q_s32(o, a0);
                    vst1q_s32(o + 4, a1);
                }
            }
        }
        if (!pointwise) {
            continue;
        }
        // Codes: the sums themselves when they fit [-127, 127], else bits 24..31 of d x K.
        const I32 M = vmaxvq_s32(runMax), m = vminvq_s32(runMin);
        I64 K = 1 << 24;
        if (!(M < 128 && m > -128)) {
            // 2130706432 is 127 x 2^24, so the largest product has a top byte of at most 127. For
            // M = 1000 and m = -500, k1 = 2130706 and k2 = 4261412; the smaller one keeps both
            // ends in range. A side without values of its sign gets the largest U32 and drops out.
            const U32 k1 = M >= 1 ? 2130706432u / static_cast<U32>(M) : 0xFFFFFFFFu;
            const U32 k2 = m < 0 ? 2130706432u / (0u - static_cast<U32>(m)) : 0xFFFFFFFFu;
            K = k1 < k2 ? k1 : k2;
        }
        const size_t total = static_cast<size_t>(ic) * pixels;
        for (size_t i = 0; i < total; i++) {
            // The top byte of the two's complement product rounds down: with K = 2130706, 1000
            // becomes 126 and -500 becomes -64.
            codes[i] =
                static_cast<INT8>(static_cast<U32>(static_cast<uint32_t>(d[i]) * static_cast<uint32_t>(K)) >> 24);
        }
        // Pointwise: the GEMM tile over the codes (a 1 x 1 filter, the pixels of a tile adjacent).
        const I32 *pb = static_cast<const I32 *>(pwBias);
        I32 *out = static_cast<I32 *>(output) + static_cast<size_t>(n) * oc * pixels;
        for (size_t first = 0; first < pixels;) {
            const size_t left = pixels - first;
            // Only a remainder below 4 leaves a tile partly filled: 27 pixels run as 12, 12 and 3,
            // and 30 as 12, 12, 4 and 2.
            const U32 tile = left >= 12 ? 12 : (left >= 8 ? 8 : 4);
            const U32 count = left < tile ? static_cast<U32>(left) : tile;
            const INT8 *src = codes + first * 8;
            INT8 *packedTile = nullptr;
            // Room for 64 channel blocks of 4 pixels, that is 512 input channels.
            INT8 lastTile[8 * 4 * 64];
            if (count < tile) {
                // A last tile of 1 to 3 pixels: 4 slots per channel block, the last pixel repeated.
                if (ic / 8 > 64) {
                    return NOT_SUPPORTED;
                }
                for (U32 g = 0; g < ic / 8; g++) {
                    for (U32 j = 0; j < 4; j++) {
                        // Three pixels fill the slots as 0, 1, 2, 2; the repeated slot is computed
                        // but not stored, since the output loop stops at count.
                        memcpy(lastTile + (g * 4 + j) * 8,
                            codes + (g * pixels + first + (j < count ? j : count - 1)) * 8, 8);
                    }
                }
                packedTile = lastTile;
            }
            for (U32 ob = 0; ob < oc / 8; ob++) {
                int32x4_t acc[24];
                // One output block takes 32 filter bytes (8 outputs x 4 inputs) per group of 4
                // input channels, so 128 bytes for ic = 16.
                const INT8 *fb = static_cast<const INT8 *>(pwFilter) + static_cast<size_t>(ob) * (ic / 4) * 32;
                if (packedTile != nullptr) {
                    // Channel blocks lie 4 pixels apart in lastTile but a whole plane apart in
                    // codes, hence the different second argument below.
                    tile_products<1, false>(packedTile, 4, &zero, fb, ic / 8, 1, acc);
                } else if (tile == 12) {
                    tile_products<3, false>(src, pixels, &zero, fb, ic / 8, 1, acc);
                } else if (tile == 8) {
                    tile_products<2, false>(src, pixels, &zero, fb, ic / 8, 1, acc);
                } else {
                    tile_products<1, false>(src, pixels, &zero, fb, ic / 8, 1, acc);
                }
                for (U32 j = 0; j < count; j++) {
                    I32 *o = out + ((static_cast<size_t>(ob) * pixels) + first + j) * 8;
                    for (U32 l = 0; l < 8; l++) {
                        // Each pixel owns two vectors of four output channels: j = 2, l = 5 reads
                        // lane 1 of acc[5].
                        const I32 a = reinterpret_cast<const I32 *>(&acc[2 * j + l / 4])[l % 4];
                        // The sum is formed in 64 bits so that it can be saturated instead of
                        // wrapping; Relu follows because it applies to the biased value.
                        I64 v = static_cast<I64>(restore(a, K)) + pb[ob * 8 + l];
                        v = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v);
                        if (pwMode == AM_Relu && v < 0) {
                            v = 0;
                        }
                        o[l] = static_cast<I32>(v);
                    }
                }
            }
            first += count;
        }
    }
    return SUCCESS;
}
