// int8 convolution dispatch of the ARM backend: checks, the conversion of an input that is not channel-blocked, the
// input scale of float data, and the GEMM or Winograd kernel of the class from its kernel table.

#include <arm_neon.h>

#include <cmath>
#include <limits>

#include "arm/int8/convolution_int8.h"
#include "arm/convolution_table.h"
#include "tensor_transpose.h"

namespace {

// Checks a convolution call, brings its input into DF_NCHWC8 where needed and hands over to the
// kernel that the table holds for the given arch. The scratch layouts are computed in one place as
// running offsets, and the byte counts the dispatcher demands come from the same functions, so an
// area must be changed there and in its kernel together. The scale and requantisation helpers are
// not called by the dispatcher; they hold the rules that turn float data and int32 results into
// int8 codes.
U32 round_up8(U32 x)
{
    return (x + 7) / 8 * 8;
}

bool int8_activation(ActivationMode mode)
{
    return mode == AM_None || mode == AM_Relu || mode == AM_Relu6;
}

}  // namespace

U64 int8_scratch_align(U64 bytes)
{
    // For example 24 bytes become 39 / 16 x 16 = 32.
    return (bytes + 15) / 16 * 16;
}

Int8GemmScratch int8_gemm_scratch(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec p)
{
    const U64 ic8 = round_up8(inputDesc.dims[2]);
    const U64 ih = inputDesc.dims[1], iw = inputDesc.dims[0];
    const U64 taps = static_cast<U64>(filterDesc.dims[0]) * filterDesc.dims[1];
    Int8GemmScratch s;
    s.padded = 0;
    // Each area starts where the previous one ends, so the order of these assignments is the
    // layout.
    s.packed = s.padded + int8_scratch_align(ic8 * (ih + p.pad_top + p.pad_bottom) * (iw + p.pad_left + p.pad_right));
    s.quantised = s.packed + int8_scratch_align(12 * taps * ic8);
    // An int8 input needs no quantised copy: the area is then empty and bias has the same offset.
    s.bias = s.quantised + (inputDesc.dt == DT_I8 ? 0 : int8_scratch_align(ic8 * ih * iw));
    s.results = s.bias + int8_scratch_align(4ull * outputDesc.dims[2]);
    s.total = s.results;
    if (outputDesc.dt == DT_I8) {
        // Unlike the areas for one image, this one covers the whole batch, because an output scale
        // chosen from the range of the results is known only after the last image.
        s.total = s.results + int8_scratch_align(4 * tensorNumElements64(outputDesc));
    }
    return s;
}

Int8WinogradScratch int8_winograd_scratch(TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec p)
{
    const U64 ic = inputDesc.dims[2], ih = inputDesc.dims[1], iw = inputDesc.dims[0];
    const U64 oh = outputDesc.dims[1], ow = outputDesc.dims[0];
    // The last term extends the image so that the output height becomes a multiple of 4. With ih =
    // oh = 10 and one row of padding on each side it adds 2, giving 14 rows: three tile rows that
    // advance by 4 and read 6.
    const U64 ihp = p.pad_top + ih + p.pad_bottom + ((oh + 3) / 4 * 4 - oh);
    const U64 iwp = p.pad_left + iw + p.pad_right + ((ow + 3) / 4 * 4 - ow);
    // Bytes per value: 2 is enough for float input because the dispatcher refuses DT_F32 on the
    // Winograd path.
    const U64 e = inputDesc.dt == DT_I8 ? 1 : 2;
    Int8WinogradScratch s;
    s.padded = 0;
    s.transformed = s.padded + int8_scratch_align(ic * ihp * iwp * e);
    s.quantised = s.transformed + int8_scratch_align(36 * 12 * ic * 2);
    s.results = s.quantised + int8_scratch_align(36 * 12 * ic + 32);
    s.bias = s.results + int8_scratch_align(36 * 12 * 8 * 2);
    s.staging = s.bias + int8_scratch_align(2ull * outputDesc.dims[2]);
    s.total = s.staging + (outputDesc.dt == DT_I8 ? int8_scratch_align(2 * tensorNumElements64(outputDesc)) : 0);
    return s;
}

U64 convolution_int8_tmp_bytes(
    TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    if (!tensorIs4d(inputDesc) || !tensorIs4d(filterDesc) || !tensorIs4d(outputDesc)) {
        return 0;
    }
    U64 bytes = 0;
    TensorDesc blocked = inputDesc;
    blocked.dims[2] = round_up8(inputDesc.dims[2]);
    if (inputDesc.df != DF_NCHWC8) {
        bytes += int8_scratch_align(tensorNumBytes64(blocked));
    }
    // Measured on the rounded channel count, since the kernel receives the blocked descriptor
    // after a conversion.
    const Int8GemmScratch s = int8_gemm_scratch(blocked, filterDesc, outputDesc, convParamSpec);
    return bytes + s.total;
}

U64 convolution_winograd_int8_tmp_bytes(TensorDesc inputDesc, TensorDesc outputDesc, ConvolutionParamSpec convParamSpec)
{
    if (!tensorIs4d(inputDesc) || !tensorIs4d(outputDesc)) {
        return 0;
    }
    return int8_winograd_scratch(inputDesc, outputDesc, convParamSpec).total;
}

F32 int8_input_scale(DataType dt, const void *data, size_t count)
{
    F32 maximum = 0, minimum = 0;
    size_t i = 0;
    if (count >= 16) {
        // Starting both extremes at zero keeps zero inside the range, so the maximum is never
        // negative and the minimum never positive.
        float32x4_t hi = vdupq_n_f32(0), lo = hi;
        if (dt == DT_F16) {
            const __fp16 *h = reinterpret_cast<const __fp16 *>(data);
            for (; i + 16 <= count; i += 16) {
                const float16x8_t u = vld1q_f16(h + i), v = vld1q_f16(h + i + 8);
                const float32x4_t a = vcvt_f32_f16(vget_low_f16(u)), b = vcvt_high_f32_f16(u);
                const float32x4_t c = vcvt_f32_f16(vget_low_f16(v)), d = vcvt_high_f32_f16(v);
                hi = vmaxq_f32(hi, vmaxq_f32(vmaxq_f32(a, b), vmaxq_f32(c, d)));
                lo = vminq_f32(lo, vminq_f32(vminq_f32(a, b), vminq_f32(c, d)));
            }
        } else {
            const F32 *f = static_cast<const F32 *>(data);
            for (; i + 8 <= count; i += 8) {
                const float32x4_t a = vld1q_f32(f + i), b = vld1q_f32(f + i + 4);
                hi = vmaxq_f32(hi, vmaxq_f32(a, b));
                lo = vminq_f32(lo, vminq_f32(a, b));
            }
        }
        maximum = vmaxvq_f32(hi);
        minimum = vminvq_f32(lo);
    }
    // Takes what the vector loops left, or everything below 16 values: of 29 values the DT_F32
    // loop reads 24 and leaves 5, the DT_F16 loop reads 16 and leaves 13.
    for (; i < count; i++) {
        F32 v =
            (dt == DT_F16) ? static_cast<F32>(static_cast<const F16 *>(data)[i]) : static_cast<const F32 *>(data)[i];
        maximum = v > maximum ? v : maximum;
        minimum = v < minimum ? v : minimum;
    }
    // Without this case all-zero or empty data would reach the last return with a scale of 0.
    if (maximum == 0 && minimum == 0) {
        return 1.0f;
    }
    // DT_F16: half-precision quotients of half-precision operands (a binary32 quotient rounded to binary16 is the
    // correctly rounded binary16 quotient).
    const bool half = dt == DT_F16;
    auto quotient = [half](F32 bound, F32 v) {
        return half ? static_cast<F32>(F16(bound / static_cast<F32>(F16(v)))) : bound / v;
    };
    const F32 hi = maximum > 0 ? quotient(127.0f, maximum) : 0.0f;
    const F32 lo = minimum < 0 ? quotient(-127.0f, minimum) : 0.0f;
    // The smaller quotient keeps both ends within 127: a range of -4 to 2 gives 63.5 and 31.75,
    // and 31.75 maps -4 to -127. With values of one sign the other quotient is just the
    // placeholder 0 and must not enter the comparison.
    if (maximum > 0 && minimum < 0) {
        return hi < lo ? hi : lo;
    }
    return maximum > 0 ? hi : lo;
}

I32 int8_clamp_bound(F32 outputScale, F32 inputScale, F32 filterScale)
{
    // Results carry the scale inputScale x filterScale, so q is the factor from a result to its
    // output code. Scales 2, 4 and 8 (output, input, filter) give q = 0.0625 and a bound of 127 /
    // 0.0625 = 2032.
    const F32 q = (outputScale / inputScale) / filterScale;
    const double t = std::trunc(127.0 / static_cast<double>(q));
    // The negated test also catches a NaN, which would pass a plain t < 1.
    if (!(t >= 1.0)) {
        return 1;
    }
    // The limit is applied before the cast, because converting a double beyond the int32 range is
    // undefined.
    return t > 2147483647.0 ? 2147483647 : static_cast<I32>(t);
}

Int8Requantisation int8_requantisation_clamped(I32 T, F32 outputScale, F32 inputScale, F32 filterScale)
{
    Int8Requantisation r;
    // The constant is 127 x 2^24, so a result equal to T lands on code 127 in the top byte. T =
    // 2032 gives K = 2^20, and 2032 x 2^20 still fits in an int32. T must not be zero;
    // int8_clamp_bound returns at least 1.
    r.K = 2130706432 / T;
    r.K = r.K < 1 ? 1 : r.K;
    r.zero = false;
    r.S = (outputScale / inputScale) / filterScale;
    r.outputScale = outputScale;
    return r;
}

Int8Requantisation int8_requantisation_range(I32 maximum, I32 minimum, F32 inputScale, F32 filterScale)
{
    Int8Requantisation r;
    I32 T;
    F32 d;
    r.zero = maximum == 0 && minimum == 0;
    if (r.zero) {
        r.K = 0;
        r.S = 1.0f;
        r.outputScale = inputScale * filterScale;
        return r;
    }
    if (maximum >= 1 && minimum < 0) {
        const U32 k1 = 2130706432u / static_cast<U32>(maximum);
        // Negating in unsigned arithmetic also covers the minimum -2^31, whose magnitude has no
        // int32 form; its quotient is 0 and is raised to 1 below.
        const U32 k2 = 2130706432u / (0u - static_cast<U32>(minimum));
        // The smaller multiplier belongs to the larger magnitude and so keeps both ends in range.
        // For 1016 and -2032 the multipliers are 2^21 and 2^20; the second is taken, with T =
        // -2032.
        if (k1 < k2) {
            r.K = static_cast<I32>(k1);
            T = maximum;
            d = 127.0f;
        } else {
            r.K = static_cast<I32>(k2);
            T = minimum;
            d = -127.0f;
        }
    } else if (maximum >= 1) {
        r.K = 2130706432 / maximum;
        T = maximum;
        d = 127.0f;
    } else {
        // With minimum <= maximum and not both zero, the minimum is negative here, so the divisor
        // is not zero.
        r.K = static_cast<I32>(2130706432u / (0u - static_cast<U32>(minimum)));
        T = minimum;
        d = -127.0f;
    }
    r.K = r.K < 1 ? 1 : r.K;  // results beyond 127 x 2^24 keep a multiplier of 1 (their top byte)
    // d and T share their sign, so S is positive: -127 / -2032 = 0.0625.
    r.S = static_cast<F32>(static_cast<double>(d) / static_cast<double>(T));
    r.outputScale = (inputScale * filterScale) * r.S;
    return r;
}

Status convolution_int8(TensorDesc inputDesc, void *input, TensorDesc filterDesc, const void *filter,
    ConvolutionInt8Scales scales, ConvolutionParamSpec convParamSpec, ConvolutionAlgorithm algorithm,
    TensorDesc biasDesc, const void *bias, U32 tmpBytes, void *tmp, TensorDesc outputDesc, void *output,
    ActivationParamSpec activationDesc, Arch arch)
{
    if (tmp == nullptr || bias == nullptr || input == nullptr || filter == nullptr || output == nullptr ||
        scales.input == nullptr || scales.output == nullptr || scales.filter == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt, fdt, odt;
    DataFormat idf, fdf, odf;
    U32 in, ic, ih, iw, fn, fc, fh, fw, on, oc, oh, ow;
    CHECK_STATUS(tensor4dGet(inputDesc, &idt, &idf, &in, &ic, &ih, &iw));
    CHECK_STATUS(tensor4dGet(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw));
    CHECK_STATUS(tensor4dGet(outputDesc, &odt, &odf, &on, &oc, &oh, &ow));
    if (idt != DT_I8 && idt != DT_F16 && idt != DT_F32) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (fdt != DT_I8) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (odt != DT_I8 && odt != DT_F16 && odt != DT_F32) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (odf != DF_NCHWC8) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (ic != fc || fn != oc) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (biasDesc.dt != DT_F16 && biasDesc.dt != DT_F32) {
        CHECK_STATUS(NOT_MATCH);
    }
    // A channel-blocked input runs the algorithm's kernel; any other input is converted and runs the GEMM kernel.
    const bool winograd = algorithm == CONV_ALG_WINOGRAD && idf == DF_NCHWC8;
    if (algorithm != CONV_ALG_GEMM && algorithm != CONV_ALG_GEMM_ICNCHW && !winograd) {
        return NOT_SUPPORTED;
    }
    if (winograd &&
        (idt == DT_F32 || odt == DT_F32 || convParamSpec.stride_h != 1 || convParamSpec.stride_w != 1 ||
            convParamSpec.dilation_h > 1 || convParamSpec.dilation_w > 1)) {
        return NOT_SUPPORTED;  // the Winograd kernel computes stride-1 undilated layers of fp16 and int8 data only
    }
    // The codes of an int8 input do not reveal their scale, so it must be given; the negated
    // comparison refuses a NaN as well.
    if (!int8_activation(activationDesc.mode) || (idt == DT_I8 && !(*scales.input > 0))) {
        return NOT_SUPPORTED;
    }
    if (!IS_ARM(arch)) {
        return NOT_SUPPORTED;
    }
    const ArmConvolutionKernels &row = arm_convolution_kernels(arch);
    const ConvolutionInt8Kernel kernel = winograd ? row.conv_winograd_int8 : row.conv_gemm_int8;
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    // Winograd is chosen only for a blocked input, so its count has no part for a conversion.
    const U64 needed = winograd ? convolution_winograd_int8_tmp_bytes(inputDesc, outputDesc, convParamSpec)
                                : convolution_int8_tmp_bytes(inputDesc, filterDesc, outputDesc, convParamSpec);
    // Compared in 64 bits, so a large need cannot wrap and pass. It also guarantees that the
    // subtraction from tmpBytes below does not underflow.
    if (needed > tmpBytes) {
        CHECK_STATUS(NOT_MATCH);
    }
    // The converted input takes the front of the scratch and the kernel gets the rest, so input
    // must be set before tmp moves on. Three channels become eight here while filterDesc keeps its
    // own count; this comes after the check of ic against fc, which the rounded count would fail.
    if (idf != DF_NCHWC8) {
        TensorDesc prevDesc = inputDesc;
        inputDesc.df = DF_NCHWC8;
        inputDesc.dims[2] = round_up8(ic);
        CHECK_STATUS(transformNCHWToNCHWC8(prevDesc, input, inputDesc, tmp));
        const U64 bytes = int8_scratch_align(tensorNumBytes64(inputDesc));
        input = tmp;
        tmp = static_cast<U8 *>(tmp) + bytes;
        tmpBytes -= static_cast<U32>(bytes);
    }
    return kernel(inputDesc, input, scales.input, filterDesc, filter, scales.filter, convParamSpec, biasDesc, bias,
        tmpBytes, tmp, outputDesc, output, scales.output, activationDesc);
}
