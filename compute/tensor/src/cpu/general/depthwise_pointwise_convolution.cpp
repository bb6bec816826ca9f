// Portable depthwise and depthwise-pointwise convolution.
#include "depthwise_pointwise_convolution_general.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "activation_template.h"
#include "convolution_general.h"

namespace {

// One multiply-add in the kernel's arithmetic.
inline F32 multiply_add(F32 acc, F32 a, F32 b)
{
    return acc + a * b;
}
inline F16 multiply_add(F16 acc, F16 a, F16 b)
{
    // Computes in float and rounds to half after every tap, so partial sums carry half precision
    // and the tap order matters.
    return F16(float(acc) + float(a) * float(b));
}
// 32-bit integer arithmetic, wrapping on overflow.
inline I32 multiply_add(I32 acc, INT8 a, INT8 b)
{
    // The product of two INT8 values is at most 16384 in magnitude and fits I32; only the addition
    // can overflow, and it is done in U32 where wrapping is defined. With acc = 5, a = -3 and b =
    // 4 the result is still -7 after the cast back.
    return static_cast<I32>(static_cast<U32>(acc) + static_cast<U32>(static_cast<I32>(a) * static_cast<I32>(b)));
}
// Serves the pointwise half of the INT8 kernel, where the intermediate is already I32 and the
// weights are INT8. Here the product itself can exceed 32 bits, so it is also formed in U32.
inline I32 multiply_add(I32 acc, I32 a, INT8 b)
{
    return static_cast<I32>(static_cast<U32>(acc) + static_cast<U32>(a) * static_cast<U32>(static_cast<I32>(b)));
}

// The final addition into the output element.
inline F32 add_to(F32 out, F32 v)
{
    return out + v;
}
inline F16 add_to(F16 out, F16 v)
{
    return F16(float(out) + float(v));
}
inline I32 add_to(I32 out, I32 v)
{
    return static_cast<I32>(static_cast<U32>(out) + static_cast<U32>(v));
}

// Offset of (n, c, y, x) in a tensor of C channels and H x W pixels, plain or DF_NCHWC8.
inline size_t pixel_offset(bool blocked, U64 n, U64 c, U64 y, U64 x, U64 C, U64 H, U64 W)
{
    // The block index c / 8 replaces the channel and c % 8 picks the value within the pixel; this
    // requires C to be a multiple of 8, which the typed entry checks for both tensors.
    if (blocked) {
        return (size_t)((((n * (C / 8) + c / 8) * H + y) * W + x) * 8 + c % 8);
    }
    return (size_t)(((n * C + c) * H + y) * W + x);
}

// Input row or column read by tap k for output position o. Stride 2, o = 3, dilation 2, k = 1 and
// pad 1 give 6 + 2 - 1 = 7. With o = 0 and k = 0 the unsigned difference wraps and the cast yields
// -1, so callers test for a negative value before comparing with the extent.
inline I32 tap_coordinate(U32 stride, U32 o, U32 dilation, U32 k, U32 pad)
{
    return static_cast<I32>(stride * o + dilation * k - pad);
}

// ---- fp32 depthwise half over channel blocks ----
//
// A DF_NCHWC8 input holds the 8 channels of a block side by side per pixel, and a tap is inside the input for all of
// them or for none: the sum of each channel (from its bias, over the taps inside the input in (kh, kw) order, one
// multiply then one add each) is computed for the 8 channels at once, for 4 pixels side by side where every tap of
// the 4 lies inside the row. The activation then follows per value as in the loop nest.

typedef F32 DepthwiseVector __attribute__((vector_size(8 * sizeof(F32))));

// acc = acc + x * f for the 8 lanes (x loaded from 8 consecutive values).
inline __attribute__((always_inline)) void multiply_add8(DepthwiseVector &acc, const F32 *x, const DepthwiseVector &f)
{
    // Loading through memcpy lets x start at any F32, with no need for the alignment of the vector
    // type.
    DepthwiseVector v;
    std::memcpy(&v, x, sizeof(v));
    acc = acc + v * f;
}

typedef I32 DepthwiseMask __attribute__((vector_size(8 * sizeof(I32))));

// The rectifier of activation_template on 8 lanes, in place: (a x > x) ? a x : x.
inline __attribute__((always_inline)) void rectify8(DepthwiseVector &x, const DepthwiseVector &slope)
{
    const DepthwiseVector ax = slope * x;
    // The comparison gives all ones in lanes where it holds and zero elsewhere, so the masks below
    // select whole bit patterns without a branch. With slope 0.5, x = -2 gives -1 > -2 and becomes
    // -1, while x = 3 gives 1.5 > 3, which is false, and stays 3. A NaN lane compares false and is
    // kept.
    const DepthwiseMask take = ax > x;
    DepthwiseMask axBits, xBits;
    std::memcpy(&axBits, &ax, sizeof(ax));
    std::memcpy(&xBits, &x, sizeof(x));
    const DepthwiseMask bits = (take & axBits) | (~take & xBits);
    std::memcpy(&x, &bits, sizeof(x));
}

// `store(c, h, w, value)` receives every activated value; when `blockedOutput` is not null (the image's DF_NCHWC8
// output) and the activation is none or the rectifier, the 8 values of a pixel are written there at once instead.
template <typename Store>
void depthwise_fp32_blocked(U64 n, U64 ic, U64 ih, U64 iw, const F32 *input, U64 fh, U64 fw, const F32 *dwFilter,
    const ConvolutionParamSpec &p, const F32 *dwBias, U64 oh, U64 ow, ActivationParamSpec activationDesc, Store store,
    F32 *blockedOutput)
{
    const bool none = (activationDesc.mode == AM_None), relu = (activationDesc.mode == AM_Relu);
    // Only these two modes have an 8-lane form here; any other activation is applied value by
    // value and handed to `store`, even when blockedOutput is given.
    const bool direct = (blockedOutput != nullptr) && (none || relu);
    DepthwiseVector slope;
    for (int j = 0; j < 8; j++) {
        slope[j] = activationDesc.value[0];
    }
    const U64 taps = fh * fw;
    // Holds the taps of the current block, one vector per tap with a lane per channel, and is
    // refilled for each block.
    std::vector<DepthwiseVector> filter(taps);
    // Output columns whose every tap column lies inside the input.
    U64 first = 0;
    // Tap columns grow with both w and kw, so testing the leftmost tap finds where the left edge
    // ends and testing the rightmost tap finds where the right edge begins. With stride 1, padding
    // 1, fw = 3 and iw = ow = 8, first is 1 and last is 7: columns 1 to 6 need no column checks.
    while (first < ow && tap_coordinate(p.stride_w, (U32)first, p.dilation_w, 0, p.pad_left) < 0) {
        first++;
    }
    U64 last = first;
    while (last < ow && tap_coordinate(p.stride_w, (U32)last, p.dilation_w, (U32)(fw - 1), p.pad_left) >= 0 &&
        (U64)tap_coordinate(p.stride_w, (U32)last, p.dilation_w, (U32)(fw - 1), p.pad_left) < iw) {
        last++;
    }
    for (U64 b = 0; b < ic / 8; b++) {
        // Filters are stored channel after channel, so the 8 values of one tap lie `taps` apart
        // and are gathered into one vector. With 9 taps, tap 4 of lane 2 in block 1 is dwFilter[10
        // * 9 + 4], element 94.
        for (U64 k = 0; k < taps; k++) {
            F32 lanes[8];
            for (U64 j = 0; j < 8; j++) {
                lanes[j] = dwFilter[(b * 8 + j) * taps + k];
            }
            std::memcpy(&filter[k], lanes, sizeof(lanes));
        }
        DepthwiseVector bias;
        std::memcpy(&bias, dwBias + b * 8, sizeof(bias));
        // Start of block b of image n, the same place pixel_offset gives for channel b * 8 at row
        // 0 and column 0.
        const F32 *plane = input + (n * (ic / 8) + b) * ih * iw * 8;
        // Takes one pixel's 8 finished sums. blockedOutput already points at the current image, so
        // the direct offset leaves n out; the other path splits the lanes and gives `store` the
        // absolute channel b * 8 + j.
        auto finish = [&](U64 h, U64 w, const DepthwiseVector &acc) {
            if (direct) {
                DepthwiseVector value = acc;
                if (relu) {
                    rectify8(value, slope);
                }
                std::memcpy(blockedOutput + ((b * oh + h) * ow + w) * 8, &value, sizeof(value));
                return;
            }
            F32 lanes[8];
            std::memcpy(lanes, &acc, sizeof(lanes));
            for (U64 j = 0; j < 8; j++) {
                F32 value = lanes[j];
                CHECK_STATUS(activation_template<F32>(activationDesc, value, &value));
                store(b * 8 + j, h, w, value);
            }
        };
        for (U64 h = 0; h < oh; h++) {
            // Computes one output column with a test on each tap, for the edges and for columns
            // left over from the groups of 4. Taps outside the input are skipped, which equals
            // padding with zeros.
            auto one = [&](U64 w) {
                DepthwiseVector acc = bias;
                for (U64 kh = 0; kh < fh; kh++) {
                    const I32 y = tap_coordinate(p.stride_h, (U32)h, p.dilation_h, (U32)kh, p.pad_top);
                    if (y < 0 || (U64)y >= ih) {
                        continue;
                    }
                    for (U64 kw = 0; kw < fw; kw++) {
                        const I32 x = tap_coordinate(p.stride_w, (U32)w, p.dilation_w, (U32)kw, p.pad_left);
                        if (x < 0 || (U64)x >= iw) {
                            continue;
                        }
                        multiply_add8(acc, plane + ((U64)y * iw + (U64)x) * 8, filter[kh * fw + kw]);
                    }
                }
                finish(h, w, acc);
            };
            U64 w = 0;
            for (; w < first && w < ow; w++) {
                one(w);
            }
            // Neighbouring output columns read input pixels stride_w apart, and each pixel is 8
            // values wide: stride 2 makes the step 16 values.
            const U64 step = (U64)p.stride_w * 8;
            // All 4 columns lie in [first, last), so the column tests can be left out; rows may
            // still fall outside and keep theirs. Each pixel has its own accumulator and adds its
            // taps in the same order as the single-column path. In the example of 8 columns, one
            // group covers columns 1 to 4 and the loop below does 5 to 7.
            for (; w + 4 <= last; w += 4) {
                DepthwiseVector a0 = bias, a1 = bias, a2 = bias, a3 = bias;
                for (U64 kh = 0; kh < fh; kh++) {
                    const I32 y = tap_coordinate(p.stride_h, (U32)h, p.dilation_h, (U32)kh, p.pad_top);
                    if (y < 0 || (U64)y >= ih) {
                        continue;
                    }
                    const F32 *row = plane + (U64)y * iw * 8;
                    for (U64 kw = 0; kw < fw; kw++) {
                        const DepthwiseVector f = filter[kh * fw + kw];
                        const F32 *x =
                            row + (U64)tap_coordinate(p.stride_w, (U32)w, p.dilation_w, (U32)kw, p.pad_left) * 8;
                        multiply_add8(a0, x, f);
                        multiply_add8(a1, x + step, f);
                        multiply_add8(a2, x + 2 * step, f);
                        multiply_add8(a3, x + 3 * step, f);
                    }
                }
                finish(h, w, a0);
                finish(h, w + 1, a1);
                finish(h, w + 2, a2);
                finish(h, w + 3, a3);
            }
            for (; w < ow; w++) {
                one(w);
            }
        }
    }
}

// The two halves for one element type: TI input and filters, T3 accumulators, biases, intermediate and output.
template <typename TI, typename T3>
void depthwise_pointwise_kernel(U64 in, U64 ic, U64 ih, U64 iw, bool inputBlocked, const TI *input, U64 fh, U64 fw,
    const TI *dwFilter, const TI *pwFilter, const ConvolutionParamSpec &convParamSpec, const T3 *dwBias,
    const T3 *pwBias, U32 tmpBytes, T3 *tmp, U64 oc, U64 oh, U64 ow, bool outputBlocked, T3 *output,
    ActivationParamSpec depthwiseActivationParamSpec, ActivationParamSpec pointwiseActivationParamSpec)
{
    // The intermediate holds one image and is overwritten for the next, so its size does not
    // depend on `in`. With ic = 32, a 10 x 10 output and 4-byte elements it needs 12800 bytes.
    // Without a pointwise filter tmp is not touched and may be smaller.
    if (pwFilter != nullptr) {
        CHECK_REQUIREMENT(tmpBytes >= ic * oh * ow * sizeof(T3));
    }
    const U64 plane = oh * ow;
    for (U64 n = 0; n < in; n++) {
        bool blockedDone = false;
        // The branch is discarded at compile time for other element types, whose pointers could
        // not be passed to the F32 routine.
        if constexpr (std::is_same<TI, F32>::value && std::is_same<T3, F32>::value) {
            if (inputBlocked && ic % 8 == 0) {
                depthwise_fp32_blocked(
                    n, ic, ih, iw, input, fh, fw, dwFilter, convParamSpec, dwBias, oh, ow, depthwiseActivationParamSpec,
                    [&](U64 c, U64 h, U64 w, F32 value) {
                        // The intermediate is stored plain, whatever the layout of input and
                        // output, because the pointwise loop indexes it by channel and flat pixel.
                        if (pwFilter != nullptr) {
                            tmp[c * plane + h * ow + w] = value;
                        } else {
                            output[pixel_offset(outputBlocked, n, c, h, w, ic, oh, ow)] = value;
                        }
                    },
                    (pwFilter == nullptr && outputBlocked) ? output + n * ic * plane : nullptr);
                blockedDone = true;
            }
        }
        // General path, one value at a time, for plain F32 input and for the F16 and INT8 kernels.
        // It writes to the same places as the blocked path, so the pointwise half works the same
        // after either.
        for (U64 c = 0; c < ic && !blockedDone; c++) {
            const TI *filter = dwFilter + c * fh * fw;
            for (U64 h = 0; h < oh; h++) {
                for (U64 w = 0; w < ow; w++) {
                    T3 acc = dwBias[c];
                    for (U64 kh = 0; kh < fh; kh++) {
                        const I32 y = tap_coordinate(
                            convParamSpec.stride_h, (U32)h, convParamSpec.dilation_h, (U32)kh, convParamSpec.pad_top);
                        if (y < 0 || (U64)y >= ih) {
                            continue;
                        }
                        for (U64 kw = 0; kw < fw; kw++) {
                            const I32 x = tap_coordinate(convParamSpec.stride_w, (U32)w, convParamSpec.dilation_w,
                                (U32)kw, convParamSpec.pad_left);
                            if (x < 0 || (U64)x >= iw) {
                                continue;
                            }
                            acc = multiply_add(
                                acc, input[pixel_offset(inputBlocked, n, c, y, x, ic, ih, iw)], filter[kh * fw + kw]);
                        }
                    }
                    T3 value = acc;
                    CHECK_STATUS(activation_template<T3>(depthwiseActivationParamSpec, value, &value));
                    if (pwFilter != nullptr) {
                        tmp[c * plane + h * ow + w] = value;
                    } else {
                        output[pixel_offset(outputBlocked, n, c, h, w, ic, oh, ow)] = value;
                    }
                }
            }
        }
        // Depthwise only: the results are already in the output, and there are no pointwise
        // weights to read.
        if (pwFilter == nullptr) {
            continue;
        }
        // Runs after all ic channels of the image are in tmp, since every output value mixes all
        // of them at one pixel. Weights are laid out as [o][c], ic per output channel.
        for (U64 o = 0; o < oc; o++) {
            const TI *weights = pwFilter + o * ic;
            for (U64 i = 0; i < plane; i++) {
                T3 acc = pwBias[o];
                for (U64 c = 0; c < ic; c++) {
                    acc = multiply_add(acc, tmp[c * plane + i], weights[c]);
                }
                T3 value = acc;
                CHECK_STATUS(activation_template<T3>(pointwiseActivationParamSpec, value, &value));
                // The plane is treated as a single row of oh * ow pixels, which leads to the same
                // offset as separate rows and columns. With oc = 16, oh = 2 and ow = 3, channel 10
                // at row 1, column 2 has i = 5 and lies at (6 + 5) * 8 + 2 = 90 when blocked.
                T3 &dst = output[pixel_offset(outputBlocked, n, o, 0, i, oc, 1, plane)];
                // The activation applies to the convolution result alone; what the output already
                // holds is added afterwards and is not activated.
                dst = add_to(dst, value);
            }
        }
    }
}

// The type, layout and four extents of the input, the depthwise filter and the output, read in this order; a
// descriptor that is not 4-D ends the process (the reads name their results as the callers do, so that the failed
// check reads the same).
struct DepthwiseShapes {
    // Callers unpack this struct with structured bindings, which match by position. Reordering,
    // adding or removing a member here means changing both binding lists too, and a swap of two
    // members of one type would still compile.
    DataType idt = DT_F32, fdt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NCHW, fdf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, ih = 0, iw = 0, fn = 0, fc = 0, fh = 0, fw = 0, on = 0, oc = 0, oh = 0, ow = 0;
};
DepthwiseShapes depthwise_shapes(TensorDesc inputDesc, TensorDesc dwFilterDesc, TensorDesc outputDesc)
{
    DepthwiseShapes s;
    // These references name members of s, so the reads below fill the returned struct directly.
    DataType &idt = s.idt, &fdt = s.fdt, &odt = s.odt;
    DataFormat &idf = s.idf, &fdf = s.fdf, &odf = s.odf;
    U32 &in = s.in, &ic = s.ic, &ih = s.ih, &iw = s.iw, &fn = s.fn, &fc = s.fc, &fh = s.fh, &fw = s.fw;
    U32 &on = s.on, &oc = s.oc, &oh = s.oh, &ow = s.ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(dwFilterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    return s;
}

// Checks shapes and the pointwise buffers before the kernel runs, as the kernel itself tests only
// the size of tmp.
template <typename TI, typename T3>
Status depthwise_pointwise_typed(TensorDesc inputDesc, const TI *input, TensorDesc dwFilterDesc, const TI *dwFilter,
    TensorDesc pwFilterDesc, const TI *pwFilter, const ConvolutionParamSpec &convParamSpec, const T3 *dwBias,
    const T3 *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, T3 *output,
    ActivationParamSpec depthwiseActivationParamSpec, ActivationParamSpec pointwiseActivationParamSpec)
{
    auto [idt, fdt, odt, idf, fdf, odf, in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow] =
        depthwise_shapes(inputDesc, dwFilterDesc, outputDesc);

    // Shapes come from model files: refuse the ones that would address outside the tensors.
    const bool inputBlocked = (idf == DF_NCHWC8);
    const bool outputBlocked = (odf == DF_NCHWC8);
    CHECK_REQUIREMENT(in <= on);
    // Only the product counts, so the filters may be described as ic x 1 or 1 x ic; 32 channels
    // pass with either. The kernel reads them as ic consecutive planes of fh x fw.
    CHECK_REQUIREMENT((U64)fn * fc >= ic);
    CHECK_REQUIREMENT(!inputBlocked || ic % 8 == 0);
    CHECK_REQUIREMENT(!outputBlocked || oc % 8 == 0);
    // Without a pointwise filter the depthwise results go straight to the output, so it needs room
    // for all ic channels, in whole blocks when it is blocked. With one, the output channels are
    // independent of ic.
    if (pwFilter == nullptr) {
        CHECK_REQUIREMENT(ic <= oc);
        CHECK_REQUIREMENT(!outputBlocked || ic % 8 == 0);
    } else {
        if (pwBias == nullptr || tmp == nullptr) {
            CHECK_STATUS(NULL_POINTER);
        }
        // Only the element count is compared; the kernel reads the weights as oc rows of ic values
        // whatever the descriptor's dimensions say.
        CHECK_REQUIREMENT(tensorNumElements(pwFilterDesc) >= (U64)oc * ic);
    }

    depthwise_pointwise_kernel<TI, T3>(in, ic, ih, iw, inputBlocked, input, fh, fw, dwFilter, pwFilter, convParamSpec,
        dwBias, pwBias, tmpBytes, static_cast<T3 *>(tmp), oc, oh, ow, outputBlocked, output,
        depthwiseActivationParamSpec, pointwiseActivationParamSpec);
    return SUCCESS;
}

}  // namespace

// Gives the size of the depthwise intermediate for one image, which the kernel later checks
// against tmpBytes. The value does not depend on whether a pointwise half follows.
Status depthwise_pointwise_convolution_infer_forward_tmp_bytes_general(TensorDesc inputDesc, TensorDesc dwFilterDesc,
    TensorDesc pwFilterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec, U32 dwAlg, U32 *bytes)
{
    (void)pwFilterDesc;
    (void)convParamSpec;
    (void)dwAlg;
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    auto [idt, fdt, odt, idf, fdf, odf, in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow] =
        depthwise_shapes(inputDesc, dwFilterDesc, outputDesc);
    // INT8 filters accumulate in I32, so their intermediate takes 4 bytes per element. For ic = 32
    // and a 14 x 14 output, both INT8 and F32 need 32 * 196 * 4 = 25088 bytes.
    const U32 elementBytes = (fdt == DT_I8) ? 4u : dataTypeBytes(fdt);
    *bytes = ic * oh * ow * elementBytes;
    return SUCCESS;
}

Status depthwise_pointwise_convolution_general(TensorDesc inputDesc, const void *input, const void *eltwiseInput,
    TensorDesc dwFilterDesc, const void *dwFilter, TensorDesc pwFilterDesc, const void *pwFilter,
    ConvolutionParamSpec convParamSpec, TensorDesc dwBiasDesc, const void *dwBias, TensorDesc pwBiasDesc,
    const void *pwBias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec depthwiseActivationParamSpec, ActivationParamSpec pointwiseActivationParamSpec)
{
    (void)dwBiasDesc;
    (void)pwBiasDesc;
    // The pointwise filter, pointwise bias and tmp are not tested here because they may be null in
    // a depthwise-only call; the typed function tests the last two once a pointwise filter is
    // given.
    if (input == nullptr || dwFilter == nullptr || dwBias == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // Must come before the kernels, since the pointwise half adds to the output's contents. A
    // depthwise-only run assigns its results and overwrites them.
    convolution_general_fill_output(eltwiseInput, outputDesc, output);
    switch (inputDesc.dt) {
        case DT_F32:
            return depthwise_pointwise_typed<F32, F32>(inputDesc, static_cast<const F32 *>(input), dwFilterDesc,
                static_cast<const F32 *>(dwFilter), pwFilterDesc, static_cast<const F32 *>(pwFilter), convParamSpec,
                static_cast<const F32 *>(dwBias), static_cast<const F32 *>(pwBias), tmpBytes, tmp, outputDesc,
                static_cast<F32 *>(output), depthwiseActivationParamSpec, pointwiseActivationParamSpec);
        case DT_F16:
            return depthwise_pointwise_typed<F16, F16>(inputDesc, static_cast<const F16 *>(input), dwFilterDesc,
                static_cast<const F16 *>(dwFilter), pwFilterDesc, static_cast<const F16 *>(pwFilter), convParamSpec,
                static_cast<const F16 *>(dwBias), static_cast<const F16 *>(pwBias), tmpBytes, tmp, outputDesc,
                static_cast<F16 *>(output), depthwiseActivationParamSpec, pointwiseActivationParamSpec);
        // INT8 input and filters go with I32 biases, intermediate and output; the floating-point
        // cases use one type throughout.
        case DT_I8:
            return depthwise_pointwise_typed<INT8, I32>(inputDesc, static_cast<const INT8 *>(input), dwFilterDesc,
                static_cast<const INT8 *>(dwFilter), pwFilterDesc, static_cast<const INT8 *>(pwFilter), convParamSpec,
                static_cast<const I32 *>(dwBias), static_cast<const I32 *>(pwBias), tmpBytes, tmp, outputDesc,
                static_cast<I32 *>(output), depthwiseActivationParamSpec, pointwiseActivationParamSpec);
        default: return NOT_SUPPORTED;
    }
}

Status depthwise_convolution_general(TensorDesc inputDesc, const void *input, TensorDesc dwFilterDesc,
    const void *dwFilter, ConvolutionParamSpec convParamSpec, TensorDesc biasDesc, const void *bias, U32 tmpBytes,
    void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec depthwiseActivationParamSpec)
{
    // Required by the shared entry but not used for any value: the null pointwise filter passed
    // below ends each image after the depthwise half. Zeroing keeps the record from being copied
    // with indeterminate contents.
    ActivationParamSpec pointwiseActivationParamSpec;
    std::memset(&pointwiseActivationParamSpec, 0, sizeof(pointwiseActivationParamSpec));
    return depthwise_pointwise_convolution_general(inputDesc, input, nullptr, dwFilterDesc, dwFilter, tensor0d(),
        nullptr, convParamSpec, biasDesc, bias, tensor0d(), nullptr, tmpBytes, tmp, outputDesc, output,
        depthwiseActivationParamSpec, pointwiseActivationParamSpec);
}
