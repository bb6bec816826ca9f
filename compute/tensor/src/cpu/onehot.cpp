// One-hot encoding of the CPU operator layer: every I32 class index of the input becomes a run of `depth` values
// along a new dimension, the off value everywhere but the on value at the index. Also the unit's converter of float
// values into a tensor type.
#include <cmath>
#include <cstring>

#include "arm_cpu_info.h"
#include "cpu_functions.h"
#include "shape_index.h"

namespace {

// A float rounded toward zero, within [low, high]; NaN gives 0.
I64 toward_zero(F32 value, F64 low, F64 high)
{
    // NaN compares unequal to itself and would pass through both bounds below, after which its
    // conversion to an integer would be undefined.
    if (!(value == value)) {
        return 0;
    }
    // The bounds are compared in double precision because a single cannot hold 4294967295 or
    // 2147483647; it would round them up to 2^32 and 2^31, one past the range of the target type.
    F64 t = std::trunc(static_cast<F64>(value));
    if (t < low) {
        t = low;
    }
    if (t > high) {
        t = high;
    }
    return static_cast<I64>(t);
}

// Single to half precision bit by bit, truncating the mantissa.
U16 float_to_half_truncated(F32 value)
{
    U32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    U16 sign = static_cast<U16>((bits >> 16) & 0x8000u);
    U32 e = (bits >> 23) & 0xFFu;
    U32 mantissa = bits & 0x7FFFFFu;
    // An exponent field of 255 means infinity or NaN. A NaN stays a NaN but loses its payload, an
    // infinity keeps its sign.
    if (e == 255) {
        return static_cast<U16>(sign | (mantissa != 0 ? 0x7E00u : 0x7C00u));
    }
    // The smallest half subnormal is 2^-24 (e = 103). Smaller magnitudes become a signed zero
    // here; without this exit the shift in the last line could pass 31 bits, which is undefined.
    if (e == 0 || e < 102) {
        return sign;
    }
    // 143 - 112 is 31, the exponent field of infinity in half precision, so values from 2^16
    // upwards become infinity.
    if (e >= 143) {
        return static_cast<U16>(sign | 0x7C00u);
    }
    // Normal range: the exponent bias moves from 127 to 15, a difference of 112. For 1.0, e = 127
    // gives 15 << 10 = 0x3C00.
    if (e >= 113) {
        return static_cast<U16>(sign | ((e - 112) << 10) | (mantissa >> 13));
    }
    // Subnormal range: the implicit leading one is made explicit and shifted down to units of
    // 2^-24. For 2^-15, e = 112 and 0x800000 >> 14 = 0x200, which is 512 * 2^-24.
    return static_cast<U16>(sign | ((mantissa | 0x800000u) >> (126 - e)));
}

}  // namespace

// Converts count values one by one. Only DT_I8 applies scale. The 8-bit types keep the low byte of
// the truncated value, so they wrap (300 becomes 44 as U8, 200 becomes -56 as I8), while the
// 32-bit types stop at the ends of their range.
void convert_from_float(DataType dataType, const F32 *src, void *dst, I32 count, F32 scale)
{
    for (I32 i = 0; i < count; i++) {
        F32 x = src[i];
        switch (dataType) {
            // The bounds lie just inside the 64-bit range, so the conversion to I64 is defined
            // even for an infinity before the mask takes the low byte.
            case DT_U8: static_cast<U8 *>(dst)[i] = static_cast<U8>(toward_zero(x, -9.2e18, 9.2e18) & 0xFF); break;
            case DT_I8:
                static_cast<INT8 *>(dst)[i] = static_cast<INT8>(toward_zero(x * scale, -9.2e18, 9.2e18) & 0xFF);
                break;
            case DT_U32: static_cast<U32 *>(dst)[i] = static_cast<U32>(toward_zero(x, 0.0, 4294967295.0)); break;
            case DT_I32:
                static_cast<I32 *>(dst)[i] = static_cast<I32>(toward_zero(x, -2147483648.0, 2147483647.0));
                break;
            case DT_F16:
            case DT_F16_8Q:
                static_cast<U16 *>(dst)[i] = cpu_supports_fp16() ? F16(x).bits() : float_to_half_truncated(x);
                break;
            case DT_F32: static_cast<F32 *>(dst)[i] = x; break;
            default: UNI_PLAIN_ERROR("[ERROR] can not transform float to %s.\n", DataTypeName[dataType]);
        }
    }
}

// Works in two steps: the whole output is filled with the off value, then one on value is written
// for each input index. Indices are checked only during the second step, so a bad index is found
// after the output has already been changed.
Status onehot_cpu(TensorDesc inputDesc, const void *input, OneHotParamSpec p, TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt != DT_I32 || (outputDesc.dt != DT_F32 && outputDesc.dt != DT_F16)) {
        return NOT_SUPPORTED;
    }
    U32 n = inputDesc.nDims;
    // The output has one dimension more than the input and must still fit a descriptor, hence n
    // stays below DIM_LEN.
    CHECK_REQUIREMENT(n >= 1 && n < DIM_LEN);
    if (p.depth < 1) {
        UNI_ERROR_LOG("one-hot: the depth %d must be at least 1.\n", p.depth);
    }
    U32 d = shape_axis_index(n, p.axis);
    // The output is the input with the depth dimension inserted at d.
    bool fits = outputDesc.nDims == n + 1 && outputDesc.dims[d] == static_cast<U32>(p.depth);
    // Input dimensions below d keep their position and the others move up by one. With n = 2 and d
    // = 1, output dimension 0 must match input dimension 0 and output dimension 2 must match input
    // dimension 1.
    for (U32 i = 0; fits && i < n; i++) {
        fits = outputDesc.dims[i < d ? i : i + 1] == inputDesc.dims[i];
    }
    if (!fits) {
        UNI_ERROR_LOG("one-hot: the output %s is not the input %s with a depth of %d.\n",
            tensorDescToString(outputDesc).c_str(), tensorDescToString(inputDesc).c_str(), p.depth);
    }
    // dims[0] varies fastest in memory, so inner is the distance between two neighbouring depth
    // positions. An input of dims {4, 5} with depth 3 at d = 1 gives an output {4, 3, 5}: inner =
    // 4, outer = 5, total = 60.
    U64 inner = dims_product(outputDesc, 0, d);
    U64 outer = dims_product(outputDesc, d + 1, outputDesc.nDims);
    U64 total = tensorNumElements64(outputDesc);
    U64 depth = static_cast<U64>(p.depth);
    const I32 *classes = static_cast<const I32 *>(input);
    // Both values in the same half-precision rounding.
    bool half = outputDesc.dt == DT_F16;
    U16 off16 = F16(p.offValue).bits(), on16 = F16(p.onValue).bits();
    for (U64 i = 0; i < total; i++) {
        if (half) {
            static_cast<U16 *>(output)[i] = off16;
        } else {
            static_cast<F32 *>(output)[i] = p.offValue;
        }
    }
    for (U64 o = 0; o < outer; o++) {
        for (U64 k = 0; k < inner; k++) {
            // The index is widened to 64 bits before depth is added. A negative index counts from
            // the end: with depth 10, -1 selects position 9.
            I64 c = classes[o * inner + k];
            if (c < 0) {
                c += p.depth;
            }
            if (c < 0 || c >= p.depth) {
                UNI_ERROR_LOG(
                    "one-hot: the index %d lies outside [-%d, %d).\n", classes[o * inner + k], p.depth, p.depth);
            }
            // The depth position lies between the outer and inner coordinates. With inner = 4,
            // depth = 3, o = 2, k = 1 and c = 2, at is (2 * 3 + 2) * 4 + 1 = 33.
            U64 at = (o * depth + static_cast<U64>(c)) * inner + k;
            if (half) {
                static_cast<U16 *>(output)[at] = on16;
            } else {
                static_cast<F32 *>(output)[at] = p.onValue;
            }
        }
    }
    return SUCCESS;
}
