// Portable direct convolution: fp32, fp16, int8 and binary kernels over one loop nest.
#include "convolution_general.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "activation_template.h"
#include "cpu_functions.h"
#include "blas_general.h"
#include "convolution_types.h"

namespace {

// Channel block of a layout: 8 or 16 for the blocked layouts, 1 (plain) for every other value.
inline U32 channel_block(DataFormat df)
{
    return (df == DF_NCHWC8) ? 8u : ((df == DF_NCHWC16) ? 16u : 1u);
}

// Element offset of (n, c, t, y, x) in a tensor of C channels, T x H x W, channel block e (1 = plain).
inline size_t element_offset(U32 n, U32 c, U32 t, U32 y, U32 x, U32 C, U32 T, U32 H, U32 W, U32 e)
{
    return (((((size_t)n * (C / e) + c / e) * T + t) * H + y) * W + x) * e + c % e;
}

// A coordinate stride * o + dilation * k - pad in signed 32-bit (wrapping) arithmetic.
inline I32 tap_coordinate(U32 stride, U32 o, U32 dilation, U32 k, U32 pad)
{
    return static_cast<I32>(stride * o + dilation * k - pad);
}

// Finishing steps: the accumulated sum of one output channel to the value handed to the activation.
template <typename T4, typename TB>
struct AddBias {
    const TB *bias;
    T4 operator()(T4 acc, U32 o) const
    {
        return T4(float(acc) + float(bias[o]));
    }
};

// fp16(factor * acc + bias[o]) with a fixed factor (int8) or one factor per channel (binary).
struct ScaleAndAddBias {
    F16 factor;
    const F16 *factors;  // per output channel when not null
    const F16 *bias;
    F16 operator()(F16 acc, U32 o) const
    {
        F16 f = factors ? factors[o] : factor;
        return F16(float(f) * float(acc) + float(bias[o]));
    }
};

// ---- fp32 over register tiles ----
//
// The fp32 loop nest computes each output's sum over its taps (c, kt, kh, kw) in ascending order from zero, one
// multiply then one add per tap. The tiled form keeps that order for every output and only computes several outputs
// at once: a panel holds the taps of up to 6 output pixels of one row (padding taps as 0, read from a zero-bordered
// copy of the group's input channels), and the matrix library's register tile multiplies it by a strip of the
// group's filters (output channels side by side), accumulating each (pixel, channel) sum in its own lane in tap
// order. The bias, the activation and the sum with the fill then follow per value as in the loop nest.

constexpr U32 kTileRows = 6;

// The extent of one axis of the zero-bordered copy: what the windows of `out` outputs reach, or the input after its
// leading padding, whichever is larger (out and kernel at least 1).
U64 bordered_extent(U32 stride, U32 out, U32 dilation, U32 kernel, U32 input, U32 padBefore)
{
    return std::max((U64)stride * (out - 1) + (U64)dilation * (kernel - 1) + 1, (U64)input + padBefore);
}

// The tiled form serves a 4-D fp32 convolution whose padded copies and panels stay small enough to index in 32 bits.
bool tiled_convolution_fits(U32 fc, U32 fh, U32 fw, U32 oh, U32 ow, const ConvolutionParamSpec &p, U32 ih, U32 iw)
{
    if (p.pad_before != 0 || oh == 0 || ow == 0 || fh == 0 || fw == 0 || fc == 0) {
        return false;
    }
    const U64 paddedRows = bordered_extent(p.stride_h, oh, p.dilation_h, fh, ih, p.pad_top);
    const U64 paddedColumns = bordered_extent(p.stride_w, ow, p.dilation_w, fw, iw, p.pad_left);
    return paddedRows * paddedColumns * fc <= (1ull << 28) && (U64)fc * fh * fw <= (1ull << 20);
}

void convolution_fp32_tiled(TensorDesc inputDesc, const F32 *input, const F32 *filter, const ConvolutionParamSpec &p,
    const F32 *bias, U32 fc, U32 fh, U32 fw, U32 oc, U32 oh, U32 ow, U32 L, F32 *output,
    ActivationParamSpec activationDesc)
{
    U32 in = inputDesc.dims[3], ic = inputDesc.dims[2], ih = inputDesc.dims[1], iw = inputDesc.dims[0];
    const U32 e = channel_block(inputDesc.df);
    MmmGeneralTileKernel tile = nullptr;
    U32 NR = 0;
    matrix_matrix_multiply_general_tile(&tile, &NR);
    const U32 group = p.group, ocPerGroup = oc / group;
    const U32 K = fc * fh * fw;
    // The zero-bordered copy: row r, column x of channel c hold input (r - pad_top, x - pad_left).
    const U32 PH = (U32)bordered_extent(p.stride_h, oh, p.dilation_h, fh, ih, p.pad_top);
    const U32 PW = (U32)bordered_extent(p.stride_w, ow, p.dilation_w, fw, iw, p.pad_left);
    const U32 strips = (ocPerGroup + NR - 1) / NR;
    std::vector<F32> padded((size_t)fc * PH * PW);
    std::vector<F32> packedFilter((size_t)strips * K * NR);
    std::vector<U32> tapOffset(K);
    std::vector<F32> panel((size_t)K * kTileRows);
    std::vector<F32> sums((size_t)kTileRows * NR);
    std::vector<size_t> outputBase(oc);
    const U32 mode = static_cast<U32>(activationDesc.mode);
    const F32 slope = activationDesc.value[0];
    for (U32 c = 0, k = 0; c < fc; c++) {
        for (U32 kh = 0; kh < fh; kh++) {
            for (U32 kw = 0; kw < fw; kw++, k++) {
                tapOffset[k] = (c * PH + kh * p.dilation_h) * PW + kw * p.dilation_w;
            }
        }
    }
    for (U32 g = 0; g < group; g++) {
        // The group's filters, NR output channels side by side per tap (zero columns past the group's channels).
        std::fill(packedFilter.begin(), packedFilter.end(), 0.0f);
        for (U32 j = 0; j < ocPerGroup; j++) {
            const F32 *f = filter + (size_t)(g * ocPerGroup + j) * K;
            F32 *strip = packedFilter.data() + (size_t)(j / NR) * K * NR + j % NR;
            for (U32 k = 0; k < K; k++) {
                strip[(size_t)k * NR] = f[k];
            }
        }
        for (U32 n = 0; n < in; n++) {
            std::fill(padded.begin(), padded.end(), 0.0f);
            for (U32 c = 0; c < fc; c++) {
                for (U32 y = 0; y < ih; y++) {
                    F32 *row = padded.data() + ((size_t)c * PH + y + p.pad_top) * PW + p.pad_left;
                    const F32 *src = input + element_offset(n, g * fc + c, 0, y, 0, ic, 1, ih, iw, e);
                    for (U32 x = 0; x < iw; x++) {
                        row[x] = src[(size_t)x * e];
                    }
                }
            }
            // Element offsets of output channel o at pixel 0 of image n; pixel i lies L elements further per pixel.
            for (U32 o = 0; o < oc; o++) {
                outputBase[o] = element_offset(n, o, 0, 0, 0, oc, 1, oh, ow, L);
            }
            for (U32 h = 0; h < oh; h++) {
                for (U32 w0 = 0; w0 < ow; w0 += kTileRows) {
                    const U32 R = std::min(kTileRows, ow - w0);
                    const F32 *origin = padded.data() + (size_t)h * p.stride_h * PW + (size_t)w0 * p.stride_w;
                    if (p.stride_w == 1 && R == kTileRows) {
                        for (U32 k = 0; k < K; k++) {
                            const F32 *tap = origin + tapOffset[k];
                            F32 *a = panel.data() + (size_t)k * kTileRows;
                            for (U32 r = 0; r < kTileRows; r++) {
                                a[r] = tap[r];
                            }
                        }
                    } else {
                        for (U32 k = 0; k < K; k++) {
                            const F32 *tap = origin + tapOffset[k];
                            F32 *a = panel.data() + (size_t)k * R;
                            for (U32 r = 0; r < R; r++) {
                                a[r] = tap[(size_t)r * p.stride_w];
                            }
                        }
                    }
                    for (U32 s = 0; s < strips; s++) {
                        tile(K, R,
                            {panel.data(), R, 1, packedFilter.data() + (size_t)s * K * NR, sums.data(), NR, false,
                                false, nullptr, nullptr, 0, nullptr});
                        const U32 channels = std::min(NR, ocPerGroup - s * NR);
                        const U32 o0 = g * ocPerGroup + s * NR;
                        const size_t *base = outputBase.data() + o0;
                        const F32 *stripBias = bias + o0;
                        for (U32 r = 0; r < R; r++) {
                            const size_t pixel = ((size_t)h * ow + w0 + r) * L;
                            const F32 *rowSums = sums.data() + (size_t)r * NR;
                            for (U32 j = 0; j < channels; j++) {
                                typedef F32 T4;
                                T4 value = rowSums[j] + stripBias[j];
                                if (mode == AM_Relu) {
                                    // The rectifier of activation_template, written out.
                                    const F32 scaled = slope * value;
                                    value = (scaled > value) ? scaled : value;
                                } else if (mode != AM_None) {
                                    CHECK_STATUS(activation_template<T4>(activationDesc, value, &value));
                                }
                                T4 &dst = output[base[j] + pixel];
                                dst = dst + value;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The loop nest shared by all kernels. TI input, TF filter, T4 accumulator and output. With addToOutput the activated
// value is added to the output element (which holds the fill); otherwise it is stored.
template <typename TI, typename TF, typename T4, typename Finish>
Status convolution_kernel(TensorDesc inputDesc, const TI *input, TensorDesc filterDesc, const TF *filter,
    const ConvolutionParamSpec &convParamSpec, TensorDesc outputDesc, T4 *output, ActivationParamSpec activationDesc,
    TI paddingValue, Finish finish, bool addToOutput)
{
    DataType idt = DT_F32, fdt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NCHW, fdf = DF_NCHW, odf = DF_NCHW;
    U32 in = 0, ic = 0, it = 1, ih = 0, iw = 0;
    U32 fn = 0, fc = 0, ft = 1, fh = 0, fw = 0;
    U32 on = 0, oc = 0, ot = 1, oh = 0, ow = 0;
    if (tensorIs4d(inputDesc)) {
        CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
        CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
        CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    } else if (tensorIs5d(inputDesc)) {
        CHECK_STATUS(tensor5dGet(inputDesc, &idt, &idf, &in, &ic, &it, &ih, &iw));
        CHECK_STATUS(tensor5dGet(filterDesc, &fdt, &fdf, &fn, &fc, &ft, &fh, &fw));
        CHECK_STATUS(tensor5dGet(outputDesc, &odt, &odf, &on, &oc, &ot, &oh, &ow));
    } else {
        return NOT_SUPPORTED;
    }
    CHECK_REQUIREMENT(fdf == DF_NCHW);

    // Shapes come from model files: refuse the ones that would address outside the tensors.
    const U32 group = convParamSpec.group;
    CHECK_REQUIREMENT(group > 0);
    const U32 ocPerGroup = oc / group;
    CHECK_REQUIREMENT(oc == 0 || ocPerGroup > 0);
    const U64 channelsRead = (oc == 0) ? 0 : (U64)((oc - 1) / ocPerGroup + 1) * fc;
    CHECK_REQUIREMENT(channelsRead <= ic);
    CHECK_REQUIREMENT(oc <= fn);
    CHECK_REQUIREMENT(in <= on);
    const U32 e = channel_block(idf);
    const U32 L = channel_block(odf);
    CHECK_REQUIREMENT(ic % e == 0);
    CHECK_REQUIREMENT(oc % L == 0);

    if constexpr (std::is_same<TI, F32>::value && std::is_same<TF, F32>::value && std::is_same<T4, F32>::value) {
        if (addToOutput && tensorIs4d(inputDesc) && paddingValue == 0.0f &&
            tiled_convolution_fits(fc, fh, fw, oh, ow, convParamSpec, ih, iw)) {
            convolution_fp32_tiled(inputDesc, input, filter, convParamSpec, finish.bias, fc, fh, fw, oc, oh, ow, L,
                output, activationDesc);
            return SUCCESS;
        }
    }
    const size_t taps = (size_t)fc * ft * fh * fw;
    for (U32 n = 0; n < in; n++) {
        for (U32 o = 0; o < oc; o++) {
            const U32 g = o / ocPerGroup;
            const U32 c0 = g * fc;
            for (U32 t = 0; t < ot; t++) {
                for (U32 h = 0; h < oh; h++) {
                    for (U32 w = 0; w < ow; w++) {
                        T4 acc = T4(0.0f);
                        const TF *f = filter + (size_t)o * taps;
                        for (U32 c = c0; c < c0 + fc; c++) {
                            for (U32 kt = 0; kt < ft; kt++) {
                                const I32 z = tap_coordinate(
                                    convParamSpec.stride_t, t, convParamSpec.dilation_t, kt, convParamSpec.pad_before);
                                for (U32 kh = 0; kh < fh; kh++) {
                                    const I32 y = tap_coordinate(
                                        convParamSpec.stride_h, h, convParamSpec.dilation_h, kh, convParamSpec.pad_top);
                                    for (U32 kw = 0; kw < fw; kw++, f++) {
                                        const I32 x = tap_coordinate(convParamSpec.stride_w, w,
                                            convParamSpec.dilation_w, kw, convParamSpec.pad_left);
                                        TI tap = paddingValue;
                                        if (z >= 0 && (U32)z < it && y >= 0 && (U32)y < ih && x >= 0 && (U32)x < iw) {
                                            tap = input[element_offset(n, c, z, y, x, ic, it, ih, iw, e)];
                                        }
                                        acc = T4(float(acc) + float(tap) * float(*f));
                                    }
                                }
                            }
                        }
                        T4 value = finish(acc, o);
                        CHECK_STATUS(activation_template<T4>(activationDesc, value, &value));
                        T4 &dst = output[element_offset(n, o, t, h, w, oc, ot, oh, ow, L)];
                        dst = addToOutput ? T4(float(dst) + float(value)) : value;
                    }
                }
            }
        }
    }
    return SUCCESS;
}

Status convolution_int8(TensorDesc inputDesc, const void *input, TensorDesc filterDesc, const INT8 *filter,
    const ConvolutionParamSpec &convParamSpec, F32 *scaleCells, const F16 *bias, void *tmp, TensorDesc outputDesc,
    void *output, ActivationParamSpec activationDesc)
{
    CHECK_REQUIREMENT(outputDesc.dt == DT_I8 || outputDesc.dt == DT_F16);
    const bool int8Output = (outputDesc.dt == DT_I8);
    if (scaleCells == nullptr || (tmp == nullptr && (inputDesc.dt != DT_I8 || int8Output))) {
        CHECK_STATUS(NULL_POINTER);
    }
    const ConvolutionInt8Scales scales = convolution_int8_scales(scaleCells);
    F32 scaleI = *scales.input;
    const INT8 *inputI8 = static_cast<const INT8 *>(input);
    TensorDesc qDesc = inputDesc;
    U8 *freeTmp = static_cast<U8 *>(tmp);
    if (inputDesc.dt != DT_I8) {
        qDesc.dt = DT_I8;
        CHECK_STATUS(quantize_cpu(inputDesc, input, &qDesc, tmp, &scaleI, CPU_GENERAL));
        inputI8 = static_cast<const INT8 *>(tmp);
        freeTmp += tensorNumBytes(qDesc);
    }
    const F32 factor = 1.0f / (scaleI * *scales.filter);
    F16 *tmpOutput = int8Output ? reinterpret_cast<F16 *>(freeTmp) : static_cast<F16 *>(output);
    ScaleAndAddBias finish{F16(factor), nullptr, bias};
    Status status = convolution_kernel<INT8, INT8, F16>(qDesc, inputI8, filterDesc, filter, convParamSpec, outputDesc,
        tmpOutput, activationDesc, (INT8)0, finish, !int8Output);
    if (status != SUCCESS) {
        return status;
    }
    if (int8Output) {
        TensorDesc tmpDesc = outputDesc;
        tmpDesc.dt = DT_F16;
        CHECK_STATUS(quantize_cpu(tmpDesc, tmpOutput, &outputDesc, output, scales.output, CPU_GENERAL));
    }
    return SUCCESS;
}

Status convolution_binary(TensorDesc inputDesc, const F16 *input, TensorDesc filterDesc, const BIN8 *filter,
    const ConvolutionParamSpec &convParamSpec, const F16 *scale, const F16 *bias, TensorDesc outputDesc, F16 *output,
    ActivationParamSpec activationDesc)
{
    if (scale == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    CHECK_REQUIREMENT(inputDesc.dt == DT_F16 && outputDesc.dt == DT_F16);
    const bool bin01 = (filterDesc.dt == DT_BIN01);
    const U32 inputCount = tensorNumElements(inputDesc);
    const U32 filterCount = tensorNumElements(filterDesc);
    // The filter holds tensorNumBytes(filterDesc) = count / 8 bytes: only whole bytes can be unpacked.
    CHECK_REQUIREMENT(filterCount % 8 == 0);
    std::vector<I16> inputBits(inputCount, 0);
    std::vector<I16> filterBits(filterCount, 0);
    for (U32 i = 0; i < inputCount; i++) {
        const float v = float(input[i]);
        if (bin01) {
            inputBits[i] = (v >= 0.5f) ? 1 : 0;
        } else {
            inputBits[i] = (v >= 0.0f) ? 1 : -1;
        }
    }
    const I16 clearBit = bin01 ? 0 : -1;
    for (U32 i = 0; i < filterCount; i++) {
        const bool set = (filter[i / 8] >> (7 - i % 8)) & 1u;
        filterBits[i] = set ? 1 : clearBit;
    }
    ScaleAndAddBias finish{F16(0.0f), scale, bias};
    return convolution_kernel<I16, I16, F16>(inputDesc, inputBits.data(), filterDesc, filterBits.data(), convParamSpec,
        outputDesc, output, activationDesc, clearBit, finish, true);
}

}  // namespace

void convolution_general_fill_output(const void *eltwiseInput, TensorDesc outputDesc, void *output)
{
    const U32 outputBytes = tensorNumBytes(outputDesc);
    if (eltwiseInput != nullptr) {
        if (eltwiseInput != output) {
            std::memmove(output, eltwiseInput, outputBytes);
        }
    } else {
        std::memset(output, 0, outputBytes);
    }
}

Status convolution_general(TensorDesc inputDesc, const void *input, const void *eltwiseInput, TensorDesc filterDesc,
    const void *filter, ConvolutionParamSpec convParamSpec, TensorDesc scaleDesc, void *scale, TensorDesc biasDesc,
    const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output, ActivationParamSpec activationDesc)
{
    (void)scaleDesc;
    (void)biasDesc;
    (void)tmpBytes;
    if (input == nullptr || filter == nullptr || bias == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    convolution_general_fill_output(eltwiseInput, outputDesc, output);

    switch (filterDesc.dt) {
        case DT_F32: {
            CHECK_REQUIREMENT(inputDesc.dt == DT_F32 && outputDesc.dt == DT_F32);
            AddBias<F32, F32> finish{static_cast<const F32 *>(bias)};
            return convolution_kernel<F32, F32, F32>(inputDesc, static_cast<const F32 *>(input), filterDesc,
                static_cast<const F32 *>(filter), convParamSpec, outputDesc, static_cast<F32 *>(output), activationDesc,
                0.0f, finish, true);
        }
        case DT_F16: {
            CHECK_REQUIREMENT(inputDesc.dt == DT_F16 && outputDesc.dt == DT_F16);
            AddBias<F16, F16> finish{static_cast<const F16 *>(bias)};
            return convolution_kernel<F16, F16, F16>(inputDesc, static_cast<const F16 *>(input), filterDesc,
                static_cast<const F16 *>(filter), convParamSpec, outputDesc, static_cast<F16 *>(output), activationDesc,
                F16(0.0f), finish, true);
        }
        case DT_I8:
            return convolution_int8(inputDesc, input, filterDesc, static_cast<const INT8 *>(filter), convParamSpec,
                static_cast<F32 *>(scale), static_cast<const F16 *>(bias), tmp, outputDesc, output, activationDesc);
        case DT_BIN01:
        case DT_BIN11:
            return convolution_binary(inputDesc, static_cast<const F16 *>(input), filterDesc,
                static_cast<const BIN8 *>(filter), convParamSpec, static_cast<const F16 *>(scale),
                static_cast<const F16 *>(bias), outputDesc, static_cast<F16 *>(output), activationDesc);
        default: return NOT_SUPPORTED;
    }
}
