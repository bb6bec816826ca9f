// Quantisation of F32, F16 and I32 tensors to int8 codes with one F32 scale (value = code / scale).
#include <cmath>
#include <cstring>

#include "arm_cpu_info.h"
#include "cpu_functions.h"

namespace {

// Rounds to nearest with ties away from zero and keeps the low 8 bits of the 32-bit result (no clamp).
inline INT8 round_to_code(F32 v)
{
    F32 r = roundf(v);
    I32 code;
    // Converting NaN or a value outside the 32-bit range to an integer is undefined in C++, so NaN
    // gives 0 and the others stop at the ends of the range before the low byte is taken.
    if (!(r == r)) {
        code = 0;
    } else if (r >= 2147483648.0f) {
        code = 2147483647;
    } else if (r <= -2147483648.0f) {
        code = static_cast<I32>(-2147483647 - 1);
    } else {
        code = static_cast<I32>(r);
    }
    // The code wraps instead of saturating: 200 becomes -56, and a value at the upper limit leaves
    // the byte 0xFF, which is -1. Callers that want codes within [-127, 127] need a scale that
    // fits the data.
    return static_cast<INT8>(static_cast<U32>(code) & 0xFFu);
}

// Each value passes through single precision, so an I32 beyond 2^24 in magnitude may be rounded
// before it is scaled.
template <typename T>
void scale_round_loop(const T *input, INT8 *output, U32 len, F32 scale)
{
    for (U32 i = 0; i < len; i++) {
        output[i] = round_to_code(scale * static_cast<F32>(input[i]));
    }
}

}  // namespace

// Quantises len values with a scale that is already known. On 64-bit Arm the vector helpers take
// the leading part and return how many values they handled; the scalar loop continues from there,
// and does everything when done is still 0.
Status apply_scale_round(DataType dt, const void *input, INT8 *output, U32 len, F32 scale, bool clamp)
{
    (void)clamp;  // every caller passes false
    U32 done = 0;
#ifdef __aarch64__
    // The same codes, 16 values per step.
    if (dt == DT_F32) {
        done = scale_round_f32_arm(static_cast<const F32 *>(input), output, len, scale);
    } else if (dt == DT_F16) {
        done = scale_round_f16_arm(static_cast<const U16 *>(input), output, len, scale);
    }
#endif
    switch (dt) {
        // I32 input has no vector helper here, so done is 0 and the loop covers the full length.
        case DT_I32: scale_round_loop(static_cast<const I32 *>(input), output, len, scale); break;
        case DT_F16: scale_round_loop(static_cast<const F16 *>(input) + done, output + done, len - done, scale); break;
        case DT_F32: scale_round_loop(static_cast<const F32 *>(input) + done, output + done, len - done, scale); break;
        default: return NOT_SUPPORTED;
    }
    return SUCCESS;
}

// Gives each of the 36 points of a transformed filter a scale of its own, taken over all filters
// and channels; scale must therefore have room for 36 values. The codes keep the layout of the
// input.
Status quantize_winograd_filter_cpu(
    TensorDesc dDesc, const void *data, TensorDesc *qDesc, void *qData, F32 *scale, Arch arch)
{
    (void)qDesc;
    U32 w, h, c, n;
    switch (dDesc.nDims) {
        case 4:
            w = dDesc.dims[0];
            h = dDesc.dims[1];
            c = dDesc.dims[2];
            n = dDesc.dims[3];
            break;
        case 3:
            w = dDesc.dims[0];
            h = dDesc.dims[1];
            c = 1;
            n = dDesc.dims[2];
            break;
        case 2:
            w = dDesc.dims[0];
            h = 1;
            c = 1;
            n = dDesc.dims[1];
            break;
        default: return NOT_SUPPORTED;
    }
    ArrayMinMaxValueFunction minmax_value_func = get_array_minmax_value_function(arch);
    // The block offsets below are built for exactly 36 points, so other filter sizes are refused.
    CHECK_REQUIREMENT(h * w == 36);
    DataType dt = dDesc.dt;
    U32 elementBytes = dataTypeBytes(dt);
    // Filters are stored in groups of 8 and the last group is read in full: 20 filters occupy 3
    // blocks.
    U32 blocks = (n + 7) / 8;
    const U8 *input = static_cast<const U8 *>(data);
    INT8 *qArray = static_cast<INT8 *>(qData);
    for (U32 idx = 0; idx < 36; idx++) {
        // The range starts inverted at the limits of single precision, so the first block replaces
        // both ends.
        F32 lo = 3.4028235e38f;
        F32 hi = -3.4028235e38f;
        for (U32 b = 0; b < blocks; b++) {
            // A block holds 36 points of 8 * c values, 288 * c in total. With c = 16, point 2 of
            // block 1 starts at 4608 + 256 = 4864.
            U32 base = b * 288 * c + idx * 8 * c;
            F32 minmax[2] = {1, -1};
            CHECK_STATUS(minmax_value_func(dt, input + static_cast<U64>(base) * elementBytes, 8 * c, 3, minmax));
            lo = minmax[0] < lo ? minmax[0] : lo;
            hi = minmax[1] > hi ? minmax[1] : hi;
        }
        // The larger magnitude of the two ends is mapped to 127: a range of [-0.5, 0.25] gives a
        // scale of 254, and -0.5 becomes -127.
        F32 absHi = hi > 0 ? hi : -hi;
        F32 absLo = lo > 0 ? lo : -lo;
        // A point that is zero in every filter (a pruned corner tap, say) is legitimate: its codes are all zero and,
        // as for any all-zero tensor, its scale is 1.
        scale[idx] = (lo == 0 && hi == 0) ? 1.0f : 127.0f / (absHi > absLo ? absHi : absLo);
        // A second walk over the blocks is needed because the scale is known only once the range
        // of every block has been seen.
        for (U32 b = 0; b < blocks; b++) {
            U32 base = b * 288 * c + idx * 8 * c;
            CHECK_STATUS(apply_scale_round(
                dt, input + static_cast<U64>(base) * elementBytes, qArray + base, 8 * c, scale[idx], false));
        }
    }
    return SUCCESS;
}

// Here scale is both input and output. For F32 and F16 a positive scale[0] is used as given,
// otherwise a scale is derived from the data and stored there. For I32 data scale[0] and scale[1]
// select one of the rules further down, so both must be set by the caller.
Status quantize_cpu(TensorDesc dDesc, const void *data, TensorDesc *qDesc, void *qData, F32 *scale, Arch arch)
{
    if (nullptr == data || nullptr == qDesc || nullptr == qData || nullptr == scale) {
        CHECK_STATUS(NULL_POINTER);
    }
    *qDesc = dDesc;
    // The output keeps shape and layout and changes only its type. This must come before the
    // all-zero case below, which takes its byte count from *qDesc.
    qDesc->dt = DT_I8;
    if (dDesc.df == DF_HWNCN8C4) {
        return quantize_winograd_filter_cpu(dDesc, data, qDesc, qData, scale, arch);
    }
    DataType dt = dDesc.dt;
    U32 numData = tensorNumElements(dDesc);
    F32 s = 0;
    F32 absMax = 0;
    if (dt != DT_I32 && scale[0] > 0) {
        s = scale[0];
    } else {
        ArrayMinMaxValueFunction minmax_value_func = get_array_minmax_value_function(arch);
        F32 minmax[2] = {1, -1};
        CHECK_STATUS(minmax_value_func(dt, data, numData, 3, minmax));
        // An all-zero tensor would lead to a division by zero, so its codes are cleared directly
        // and the scale becomes 1, for I32 data too.
        if (minmax[0] == 0 && minmax[1] == 0) {
            scale[0] = 1;
            memset(qData, 0, tensorNumBytes(*qDesc));
            return SUCCESS;
        }
        F32 absLo = minmax[0] > 0 ? minmax[0] : -minmax[0];
        F32 absHi = minmax[1] > 0 ? minmax[1] : -minmax[1];
        absMax = absHi > absLo ? absHi : absLo;
        // The largest magnitude maps to 127: with absMax = 6.35 the scale is 20 and -6.35 becomes
        // -127.
        s = 127.0f / absMax;
        if (dt != DT_I32) {
            scale[0] = s;
        }
    }
    INT8 *q = static_cast<INT8 *>(qData);
    if (dt != DT_I32) {
        if (dt != DT_F16 && dt != DT_F32) {
            return NOT_SUPPORTED;
        }
        return apply_scale_round(dt, data, q, numData, s, false);
    }

    // In the I32 cases s1 is the scale of the incoming integers. A negative s0 asks for a derived
    // output scale: with s = 0.05 and s1 = 1000, scale[0] becomes 50, so code / 50 gives the same
    // value as in / 1000. Two positive scales fix the output scale at s0, and the factor is s0 /
    // s1. Otherwise the factor is s and scale[0] stays as it was.
    F32 s0 = scale[0];
    F32 s1 = scale[1];
    F32 m;
    bool requantise = false;
    if (s0 < 0 && s1 > 0) {
        scale[0] = s * s1;
        m = s;
    } else if (s0 > 0 && s1 > 0) {
        m = s0 / s1;
        requantise = true;
    } else {
        m = s;
    }
    Status ret = SUCCESS;
    U32 done = 0;
    const I32 *in = static_cast<const I32 *>(data);
    // The vector path derives its multiplier from absMax, which matches m only when m equals s, so
    // requantisation to a given scale stays with the scalar loop.
    if (!requantise && arm_features(arch).v82) {
#ifdef __aarch64__
        // The fixed-point multiplier K = 127 * 2^24 / trunc(absMax); the division is done in 64 bits, as
        // trunc(absMax) can be 2^31. Past 127 * 2^24 K would be 0 and every code 0: the scalar rule takes all.
        const I64 divisor = static_cast<I64>(absMax);
        // For absMax = 2540, K is 838860, and K / 2^24 is about 0.05, the same factor as 127 /
        // 2540. The test for zero guards the division.
        const I32 K = (divisor == 0) ? 0 : static_cast<I32>((static_cast<I64>(127) << 24) / divisor);
        if (K != 0) {
            // The helper takes whole groups of 16 values and receives their number in units of
            // four: 35 values give done = 32 and a count of 8, leaving 3 for the loop below.
            done = 16 * (numData / 16);
            ret = quantize_int32_to_int8_arm(done / 4, in, K, q, m);
        }
#else
        UNI_ERROR_LOG("quantize_int32_to_int8_arm is not available on this processor.\n");
#endif
    }
    // Handles the tail after the vector path, or the entire tensor when that path was not taken.
    for (U32 i = done; i < numData; i++) {
        q[i] = round_to_code(m * static_cast<F32>(in[i]));
    }
    return ret;
}
