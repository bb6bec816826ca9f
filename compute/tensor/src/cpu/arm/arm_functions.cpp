// NEON array helpers of the CPU operator layer.
#include "arm/arm_functions.h"

#include <arm_neon.h>

#include <cmath>
#include <cstring>

#include "arm/fp16/activation_fp16.h"
#include "arm/fp32/activation_fp32.h"
#include "general_functions.h"
#include "arm_cpu_info.h"

// Runs element-wise operations, reductions and activations over arrays in NEON blocks, then
// finishes the elements left over one at a time. The element-wise entries share one pattern: a
// block loop advances an index, and the portable helper receives pointers moved by that index with
// the remaining length. F16 data is widened to single-precision lanes on load and narrowed on
// store, so only the F16 activation kernel depends on the processor's half-precision arithmetic.
// Because blocks and leftovers may round or treat NaN differently, a result can depend on where an
// element falls relative to the last whole block.
static_assert(sizeof(F16) == 2, "F16 holds the 16 bits of one half-precision value");

namespace {

// ---- half precision on baseline instructions ----
//
// Half values travel in single-precision lanes. A sum, difference, product, quotient or maximum of two half values
// computed in single precision and rounded to half is exactly the half-precision result (single precision has more
// than twice the half mantissa plus two bits), so every half-precision operation below is exact.

inline const uint16_t *half_bits(const void *p)
{
    return static_cast<const uint16_t *>(p);
}

inline uint16_t *half_bits(void *p)
{
    return static_cast<uint16_t *>(p);
}

inline float32x4_t load4h(const void *p, I32 i)
{
    return vcvt_f32_f16(vreinterpret_f16_u16(vld1_u16(half_bits(p) + i)));
}

inline void store4h(void *p, I32 i, float32x4_t v)
{
    vst1_u16(half_bits(p) + i, vreinterpret_u16_f16(vcvt_f16_f32(v)));
}

// Eight half values widened: lo holds elements 0 to 3 and hi elements 4 to 7. Load and store keep
// that order, so lane k of hi is element k + 4.
struct Half8 {
    float32x4_t lo, hi;
};

inline Half8 load8h(const void *p, I32 i)
{
    float16x8_t h = vreinterpretq_f16_u16(vld1q_u16(half_bits(p) + i));
    return {vcvt_f32_f16(vget_low_f16(h)), vcvt_high_f32_f16(h)};
}

inline void store8h(void *p, I32 i, Half8 v)
{
    vst1q_u16(half_bits(p) + i, vreinterpretq_u16_f16(vcvt_high_f16_f32(vcvt_f16_f32(v.lo), v.hi)));
}

// v rounded to half precision (to nearest, ties to even), kept in single-precision lanes.
inline float32x4_t round_half(float32x4_t v)
{
    return vcvt_f32_f16(vcvt_f16_f32(v));
}

// b + q * g of half values with one rounding to half precision, as the fused half-precision multiply-add: the
// product is exact in double precision, the sum is rounded once to double, then to single precision by rounding to
// odd, which makes the final rounding to half correct.
inline float32x4_t fma_half(float32x4_t b, float32x4_t q, float32x4_t g)
{
    // vfmaq_f64 takes the addend first, so this computes b + q * g for the low two lanes; the next
    // statement does the high two.
    float64x2_t lo =
        vfmaq_f64(vcvt_f64_f32(vget_low_f32(b)), vcvt_f64_f32(vget_low_f32(q)), vcvt_f64_f32(vget_low_f32(g)));
    float64x2_t hi = vfmaq_f64(vcvt_high_f64_f32(b), vcvt_high_f64_f32(q), vcvt_high_f64_f32(g));
    return round_half(vcvtx_high_f32_f64(vcvtx_f32_f64(lo), hi));
}

// The index counts elements of T, not bytes, so T has to match the data type the caller is
// handling.
template <typename T>
inline const T *at(const void *p, I32 i)
{
    return static_cast<const T *>(p) + i;
}

template <typename T>
inline T *at(void *p, I32 i)
{
    return static_cast<T *>(p) + i;
}

inline F32 half_value(const void *p, I32 i)
{
    return static_cast<F32>(static_cast<const F16 *>(p)[i]);
}

// The number of elements covered by whole blocks of w.
inline I32 block_end(I32 len, I32 w)
{
    // For len 11 and w 4 this gives 11 - 3 = 8. A zero or negative length gives 0, so the block
    // loops that use it as their bound do not run.
    return (len <= 0) ? 0 : len - len % w;
}

// ---- element-wise helpers: blocks, then the portable helper on the remaining elements ----

template <typename Op>
void binary_helper(DataType dt, const void *a, const void *b, void *c, I32 len, Op op,
    void (*portable)(DataType, const void *, const void *, void *, I32))
{
    I32 i = 0;
    switch (dt) {
        case DT_F32:
            // Both inputs of a block are loaded before its result is stored, so c may be the same
            // array as a or b here.
            for (; i < block_end(len, 4); i += 4) {
                vst1q_f32(at<F32>(c, i), op(vld1q_f32(at<F32>(a, i)), vld1q_f32(at<F32>(b, i))));
            }
            // i now equals the block end, so the portable helper gets only the leftovers: for len
            // 10 it starts at element 8 with a length of 2. It is called even when nothing
            // remains.
            portable(dt, at<F32>(a, i), at<F32>(b, i), at<F32>(c, i), len - i);
            break;
        case DT_F16:
            for (; i < block_end(len, 8); i += 8) {
                Half8 x = load8h(a, i), y = load8h(b, i);
                // The op works on widened lanes and store8h does the single rounding to half, so
                // op must be one operation; a chain would need a rounding after each step.
                store8h(c, i, {op(x.lo, y.lo), op(x.hi, y.hi)});
            }
            portable(dt, at<F16>(a, i), at<F16>(b, i), at<F16>(c, i), len - i);
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
}

// Applies block to whole groups of four and reports through done how many elements were written,
// leaving the rest to the caller. Every type other than DT_F32 is read as F16, so callers reject
// other types first. An F16 block is computed entirely in single precision and rounded once on
// store, unlike the eight-wide helpers.
template <typename Block>
void f32_or_f16_unary_blocks(DataType dt, const void *input, void *output, I32 len, I32 *done, Block block)
{
    I32 i = 0;
    if (dt == DT_F32) {
        for (; i < block_end(len, 4); i += 4) {
            vst1q_f32(at<F32>(output, i), block(vld1q_f32(at<F32>(input, i))));
        }
    } else {
        for (; i < block_end(len, 4); i += 4) {
            store4h(output, i, block(load4h(input, i)));
        }
    }
    *done = i;
}

inline const void *offset(DataType dt, const void *p, I32 i)
{
    // Steps in bytes for code that knows the type only at run time. The index is widened before
    // the multiplication so that a large array does not overflow 32 bits.
    return static_cast<const U8 *>(p) + static_cast<size_t>(i) * dataTypeBytes(dt);
}

inline void *offset(DataType dt, void *p, I32 i)
{
    return static_cast<U8 *>(p) + static_cast<size_t>(i) * dataTypeBytes(dt);
}

// ---- reductions ----

template <typename T>
F32 sum_tail(const void *data, I32 from, I32 len, F32 sum)
{
    for (I32 i = from; i < len; i++) {
        sum += static_cast<F32>(static_cast<const T *>(data)[i]);
    }
    return sum;
}

// The F32 and F16 sums of the lane scheme.
F32 float_sum(DataType dt, const void *data, I32 len)
{
    I32 i = 0;
    if (dt == DT_F32) {
        float32x4_t acc = vdupq_n_f32(0.0f);
        for (; i < block_end(len, 4); i += 4) {
            acc = vaddq_f32(acc, vld1q_f32(at<F32>(data, i)));
        }
        // The lanes are added in pairs, (0+1)+(2+3). Floating-point addition is not associative,
        // so another order could change the last bits of the sum.
        F32 lanes =
            (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
        return sum_tail<F32>(data, i, len, lanes + 0.0f);
    }
    // Eight half-precision lane sums.
    float32x4_t lo = vdupq_n_f32(0.0f), hi = vdupq_n_f32(0.0f);
    // Each lane is rounded to half after every addition, so long sums lose small terms: a lane at
    // 2048 that receives 1 stays at 2048, since 2049 lies midway between two half values and ties
    // go to even. Only the folding of the lanes and the tail run in single precision.
    for (; i < block_end(len, 8); i += 8) {
        Half8 x = load8h(data, i);
        lo = round_half(vaddq_f32(lo, x.lo));
        hi = round_half(vaddq_f32(hi, x.hi));
    }
    float32x4_t pair = vaddq_f32(lo, hi);  // lane k: lane k + lane k + 4
    F32 lanes =
        (vgetq_lane_f32(pair, 0) + vgetq_lane_f32(pair, 1)) + (vgetq_lane_f32(pair, 2) + vgetq_lane_f32(pair, 3));
    return sum_tail<F16>(data, i, len, lanes + 0.0f);
}

// Elements [from, len) compared one by one with the running minimum and maximum (strictly).
template <typename T, typename A>
void minmax_tail(const void *data, I32 from, I32 len, A *lo, A *hi)
{
    // A NaN element fails both comparisons and is skipped. If the running values are already NaN,
    // they stay NaN for the same reason.
    for (I32 i = from; i < len; i++) {
        A v = static_cast<A>(static_cast<const T *>(data)[i]);
        if (v < *lo) {
            *lo = v;
        }
        if (v > *hi) {
            *hi = v;
        }
    }
}

inline float32x4_t load4(const F32 *p)
{
    return vld1q_f32(p);
}
inline int32x4_t load4(const I32 *p)
{
    return vld1q_s32(p);
}
inline float32x4_t lane_min(float32x4_t a, float32x4_t b)
{
    return vminq_f32(a, b);
}
inline int32x4_t lane_min(int32x4_t a, int32x4_t b)
{
    return vminq_s32(a, b);
}
inline float32x4_t lane_max(float32x4_t a, float32x4_t b)
{
    return vmaxq_f32(a, b);
}
inline int32x4_t lane_max(int32x4_t a, int32x4_t b)
{
    return vmaxq_s32(a, b);
}
inline F32 across_min(float32x4_t v)
{
    return vminvq_f32(v);
}
inline I32 across_min(int32x4_t v)
{
    return vminvq_s32(v);
}
inline F32 across_max(float32x4_t v)
{
    return vmaxvq_f32(v);
}
inline I32 across_max(int32x4_t v)
{
    return vmaxvq_s32(v);
}

// Minimum and maximum of F32 or I32 data: lane-wise over whole blocks of four, across the lanes, then the rest.
template <typename T>
void minmax_of(const void *data, I32 len, F32 *result)
{
    const T *p = static_cast<const T *>(data);
    // Reads element 0 without a check, so len must be at least 1; array_minmax_value_arm returns
    // earlier for an empty array.
    T lo = p[0], hi = p[0];
    I32 i = 1;
    // The first block seeds the lanes, so the loop starts at 4. For len 6 the loop body does not
    // run, the seed block is folded across its lanes, and the tail handles elements 4 and 5. Below
    // four elements, element 0 is the seed and the tail starts at 1.
    if (len >= 4) {
        auto vlo = load4(p), vhi = vlo;
        for (i = 4; i < block_end(len, 4); i += 4) {
            auto x = load4(p + i);
            vlo = lane_min(vlo, x);
            vhi = lane_max(vhi, x);
        }
        // The vector minimum and maximum pass a NaN on, whereas the tail skips it, so a NaN inside
        // a whole block reaches the result.
        lo = across_min(vlo);
        hi = across_max(vhi);
    }
    minmax_tail<T, T>(data, i, len, &lo, &hi);
    // I32 values are compared as integers and converted only here, so 16777217 is ordered
    // correctly against 16777216 although both convert to the same F32.
    result[0] = static_cast<F32>(lo);
    result[1] = static_cast<F32>(hi);
}

// The same for F16 data: lane-wise over whole blocks of eight (exact on the widened values), then the rest.
void minmax_of_half(const void *data, I32 len, F32 *result)
{
    F32 lo = half_value(data, 0), hi = lo;
    I32 i = 1;
    if (len >= 8) {
        Half8 first = load8h(data, 0);
        float32x4_t lo0 = first.lo, lo1 = first.hi, hi0 = first.lo, hi1 = first.hi;
        for (i = 8; i < block_end(len, 8); i += 8) {
            Half8 x = load8h(data, i);
            lo0 = vminq_f32(lo0, x.lo);
            lo1 = vminq_f32(lo1, x.hi);
            hi0 = vmaxq_f32(hi0, x.lo);
            hi1 = vmaxq_f32(hi1, x.hi);
        }
        // The two halves are merged lane by lane first, then reduced across the four remaining
        // lanes.
        lo = vminvq_f32(vminq_f32(lo0, lo1));
        hi = vmaxvq_f32(vmaxq_f32(hi0, hi1));
    }
    minmax_tail<F16, F32>(data, i, len, &lo, &hi);
    result[0] = lo;
    result[1] = hi;
}

// ---- int8 ReLU ----

void relu_int8(const INT8 *input, U32 len, INT8 *output)
{
    U32 i = 0;
    const int8x16_t zero = vdupq_n_s8(0);
    // A signed maximum with zero clears negative codes sixteen at a time. Each block is loaded
    // before it is stored, so input and output may be the same array.
    for (; i + 16 <= len; i += 16) {
        vst1q_s8(output + i, vmaxq_s8(vld1q_s8(input + i), zero));
    }
    for (; i < len; i++) {
        output[i] = (input[i] < 0) ? 0 : input[i];
    }
}

}  // namespace

// Integer arrays go wholly to the portable helper; F32 and F16 take fused blocks of four and leave
// the remainder to it.
void array_scale_arm(DataType dt, const void *input, void *output, I32 len, F32 alpha, F32 beta)
{
    if (dt == DT_I32 || dt == DT_U32) {
        array_scale_general(dt, input, output, len, alpha, beta);
        return;
    }
    if (dt != DT_F32 && dt != DT_F16) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    const float32x4_t a = vdupq_n_f32(alpha), b = vdupq_n_f32(beta);
    I32 done = 0;
    // The addend comes first in vfmaq_f32: this is b + x * a with a single rounding. For F16 the
    // result is then rounded again when it is narrowed.
    f32_or_f16_unary_blocks(dt, input, output, len, &done, [&](float32x4_t x) { return vfmaq_f32(b, x, a); });
    array_scale_general(dt, offset(dt, input, done), offset(dt, output, done), len - done, alpha, beta);
}

// Chooses a block formula for a few exact powers. For any other power done stays 0, and the
// closing portable call processes the whole array.
void array_power_arm(DataType dt, const void *input, void *output, I32 len, F32 power)
{
    if (dt == DT_I32 || dt == DT_U32) {
        array_power_general(dt, input, output, len, power);
        return;
    }
    if (dt != DT_F32 && dt != DT_F16) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (power == 1.0f) {
        // An in-place call with power 1 has nothing to do. The length test keeps a negative len
        // from turning into a huge size_t byte count.
        if (output != input && len > 0) {
            std::memcpy(output, input, static_cast<size_t>(len) * dataTypeBytes(dt));
        }
        return;
    }
    const float32x4_t one = vdupq_n_f32(1.0f);
    I32 done = 0;
    if (power == -1.0f) {
        f32_or_f16_unary_blocks(dt, input, output, len, &done, [&](float32x4_t x) { return vdivq_f32(one, x); });
    } else if (power == -0.5f) {
        // x^-0.5 is computed as 1 / sqrt(x): an input of 4 gives 1 / 2 = 0.5.
        f32_or_f16_unary_blocks(
            dt, input, output, len, &done, [&](float32x4_t x) { return vdivq_f32(one, vsqrtq_f32(x)); });
    } else if (power == 0.5f) {
        f32_or_f16_unary_blocks(dt, input, output, len, &done, [](float32x4_t x) { return vsqrtq_f32(x); });
    } else if (power == 2.0f) {
        f32_or_f16_unary_blocks(dt, input, output, len, &done, [](float32x4_t x) { return vmulq_f32(x, x); });
    } else if (power == 3.0f) {
        f32_or_f16_unary_blocks(
            dt, input, output, len, &done, [](float32x4_t x) { return vmulq_f32(x, vmulq_f32(x, x)); });
    }
    array_power_general(dt, offset(dt, input, done), offset(dt, output, done), len - done, power);
}

void array_mul_arm(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    auto op = [](float32x4_t x, float32x4_t y) { return vmulq_f32(x, y); };
    binary_helper(dt, a, b, c, len, op, array_mul_general);
}

void array_add_arm(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    auto op = [](float32x4_t x, float32x4_t y) { return vaddq_f32(x, y); };
    binary_helper(dt, a, b, c, len, op, array_add_general);
}

void array_max_arm(DataType dt, const void *a, const void *b, void *c, I32 len)
{
    // vmaxq_f32 returns NaN if either operand is NaN, while the comparison used after the blocks
    // yields b when a is NaN.
    auto op = [](float32x4_t x, float32x4_t y) { return vmaxq_f32(x, y); };
    binary_helper(dt, a, b, c, len, op, array_max_general);
}

void array_mul_and_add_arm(DataType dt, const void *a, const void *b, const void *c, void *output, I32 len)
{
    I32 i = 0;
    switch (dt) {
        case DT_F32:
            for (; i < block_end(len, 4); i += 4) {
                // Multiply and add stay separate instructions so that the product is rounded
                // before c is added; a fused form would give different last bits.
                float32x4_t product = vmulq_f32(vld1q_f32(at<F32>(a, i)), vld1q_f32(at<F32>(b, i)));
                vst1q_f32(at<F32>(output, i), vaddq_f32(product, vld1q_f32(at<F32>(c, i))));
            }
            break;
        case DT_F16:
            for (; i < block_end(len, 8); i += 8) {
                Half8 x = load8h(a, i), y = load8h(b, i), z = load8h(c, i);
                // The product is rounded to half here and the sum by store8h, which reproduces two
                // separate half-precision operations.
                float32x4_t lo = vaddq_f32(round_half(vmulq_f32(x.lo, y.lo)), z.lo);
                float32x4_t hi = vaddq_f32(round_half(vmulq_f32(x.hi, y.hi)), z.hi);
                store8h(output, i, {lo, hi});
            }
            break;
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    array_mul_and_add_general(dt, offset(dt, a, i), offset(dt, b, i), offset(dt, c, i), offset(dt, output, i), len - i);
}

Status array_minmax_value_arm(DataType dt, const void *data, I32 len, I32 mode, F32 *result)
{
    // Mode and type are checked before the length, so a bad request is reported even for an empty
    // array.
    if (mode < 1 || mode > 3 || (dt != DT_F32 && dt != DT_F16 && dt != DT_I32)) {
        return NOT_SUPPORTED;
    }
    if (len <= 0) {
        return SUCCESS;
    }
    F32 both[2];
    switch (dt) {
        case DT_I32: minmax_of<I32>(data, len, both); break;
        case DT_F32: minmax_of<F32>(data, len, both); break;
        default: minmax_of_half(data, len, both); break;
    }
    // Both extremes are always computed; the mode only decides which of them are written to
    // result.
    array_minmax_write_result(mode, both[0], both[1], result);
    return SUCCESS;
}

F32 array_sum_arm(DataType dt, const void *data, I32 len)
{
    switch (dt) {
        case DT_F32:
        case DT_F16: return float_sum(dt, data, len);
        case DT_I32:
        case DT_U32: {
            // 32-bit wrapping sums, converted once as a signed value.
            I32 i = 0;
            // Unsigned lanes make overflow wrap in a defined way, and the same bits serve signed
            // data: -1 and 3 add up to 2 modulo 2^32.
            uint32x4_t acc = vdupq_n_u32(0);
            for (; i < block_end(len, 4); i += 4) {
                acc = vaddq_u32(acc, vld1q_u32(at<U32>(data, i)));
            }
            U32 sum =
                (vgetq_lane_u32(acc, 0) + vgetq_lane_u32(acc, 1)) + (vgetq_lane_u32(acc, 2) + vgetq_lane_u32(acc, 3));
            for (; i < len; i++) {
                sum += *at<U32>(data, i);
            }
            // The wrapped total is read as signed for both integer types, so a total of 0xFFFFFFFF
            // returns -1.
            return static_cast<F32>(static_cast<I32>(sum));
        }
        default: CHECK_STATUS(NOT_SUPPORTED);
    }
    return 0;
}

// Divides the sum from float_sum in single precision, so an F16 mean inherits the rounding of the
// half-precision lanes.
F32 array_mean_arm(DataType dt, const void *data, I32 len)
{
    if (dt != DT_F32 && dt != DT_F16) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (len <= 0) {
        return 0;
    }
    return float_sum(dt, data, len) / static_cast<F32>(len);
}

F32 array_var_arm(DataType dt, const void *data, I32 len, F32 mean)
{
    if (dt != DT_F32 && dt != DT_F16) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (len <= 0) {
        return 0;
    }
    const float32x4_t m = vdupq_n_f32(mean);
    F32 sum = 0;
    I32 i = 0;
    // F16 data also advances by four here, because the differences and squares are kept in single
    // precision with no rounding to half. The mean is used exactly as passed in.
    for (; i < block_end(len, 4); i += 4) {
        float32x4_t x = (dt == DT_F32) ? vld1q_f32(at<F32>(data, i)) : load4h(data, i);
        float32x4_t d = vsubq_f32(x, m);
        float32x4_t sq = vmulq_f32(d, d);
        // Each block's squares are folded in pairs and then added to one scalar total, so the
        // accumulation order differs from the per-lane totals of float_sum.
        F32 block = (vgetq_lane_f32(sq, 0) + vgetq_lane_f32(sq, 1)) + (vgetq_lane_f32(sq, 2) + vgetq_lane_f32(sq, 3));
        sum += block;
    }
    for (; i < len; i++) {
        F32 x = (dt == DT_F32) ? *at<F32>(data, i) : half_value(data, i);
        F32 d = x - mean;
        sum += d * d;
    }
    return sum / static_cast<F32>(len);
}

// Subtracts the mean, divides by the deviation, then applies one gamma and one beta to the whole
// array. F32 blocks work in single precision, F16 blocks round to half after each step, and
// leftover elements are computed in single precision.
void array_norm_scale_arm(
    DataType dt, const void *input, void *output, I32 len, F32 mean, F32 var, const void *gamma, const void *beta)
{
    if (dt != DT_F32 && dt != DT_F16) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    const F32 eps = 1e-6f;
    // The added eps keeps the divisor above zero for constant data: var 0 gives a deviation of
    // about 0.001.
    const F32 stdValue = sqrtf(var + eps);
    const F32 g = (dt == DT_F32) ? *at<F32>(gamma, 0) : half_value(gamma, 0);
    const F32 b = (dt == DT_F32) ? *at<F32>(beta, 0) : half_value(beta, 0);
    I32 i = 0;
    if (dt == DT_F32) {
        const float32x4_t vm = vdupq_n_f32(mean), vs = vdupq_n_f32(stdValue);
        const float32x4_t vg = vdupq_n_f32(g), vb = vdupq_n_f32(b);
        for (; i < block_end(len, 4); i += 4) {
            float32x4_t q = vdivq_f32(vsubq_f32(vld1q_f32(at<F32>(input, i)), vm), vs);
            vst1q_f32(at<F32>(output, i), vfmaq_f32(vb, q, vg));
        }
    } else {
        // Mean and deviation rounded to half precision, then every step in half precision.
        const float32x4_t vm = round_half(vdupq_n_f32(mean)), vs = round_half(vdupq_n_f32(stdValue));
        const float32x4_t vg = vdupq_n_f32(g), vb = vdupq_n_f32(b);
        auto step = [&](float32x4_t x) {
            float32x4_t q = round_half(vdivq_f32(round_half(vsubq_f32(x, vm)), vs));
            // The quotient is already rounded to half, so only the final multiply-add is fused,
            // with one rounding.
            return fma_half(vb, q, vg);
        };
        for (; i < block_end(len, 8); i += 8) {
            Half8 x = load8h(input, i);
            store8h(output, i, {step(x.lo), step(x.hi)});
        }
    }
    // The tail uses the unrounded mean and deviation and multiplies by gamma before dividing, so
    // its last bits can differ from those of a block holding the same value.
    for (; i < len; i++) {
        F32 x = (dt == DT_F32) ? *at<F32>(input, i) : half_value(input, i);
        F32 y = (x - mean) * g;
        y = y / stdValue;
        y = y + b;
        if (dt == DT_F32) {
            *at<F32>(output, i) = y;
        } else {
            *at<F16>(output, i) = F16(y);
        }
    }
}

bool arm_processor_has_fp16()
{
    return arm_processor_features().fp16;
}

Status array_activation_arm(DataType dt, const void *input, U32 len, ActivationParamSpec p, void *output)
{
    switch (dt) {
        case DT_F32: return activation_fp32(static_cast<const F32 *>(input), len, p, static_cast<F32 *>(output));
        case DT_F16:
            // The check must come before the call: the F16 kernel uses half-precision instructions
            // that other ARMv8 cores do not have.
            if (!arm_processor_has_fp16()) {
                return NOT_SUPPORTED;
            }
            return activation_fp16(static_cast<const F16 *>(input), len, p, static_cast<F16 *>(output));
        case DT_I8:
            if (p.mode == AM_None) {
                if (input != output) {
                    // INT8 elements are one byte each, so len is also the byte count; memmove
                    // permits overlapping buffers.
                    std::memmove(output, input, len);
                }
                return SUCCESS;
            }
            // A nonzero slope would need arithmetic on negative codes, so it falls through to
            // NOT_SUPPORTED.
            if (p.mode == AM_Relu && p.value[0] == 0.0f) {
                relu_int8(static_cast<const INT8 *>(input), len, static_cast<INT8 *>(output));
                return SUCCESS;
            }
            return NOT_SUPPORTED;
        default: return array_activation_general(dt, input, len, p, output);
    }
}

void convert_f16_to_f32_arm(const U16 *input, F32 *output, U32 len)
{
    U32 i = 0;
    for (; i + 8 <= len; i += 8) {
        float16x8_t h = vreinterpretq_f16_u16(vld1q_u16(input + i));
        vst1q_f32(output + i, vcvt_f32_f16(vget_low_f16(h)));
        vst1q_f32(output + i + 4, vcvt_high_f32_f16(h));
    }
    for (; i < len; i++) {
        // The leftover value is copied to all four lanes and lane 0 is read back, so the tail uses
        // the same conversion instruction as the blocks and never reads beyond the input.
        output[i] = vget_lane_f32(vget_low_f32(vcvt_f32_f16(vreinterpret_f16_u16(vdup_n_u16(input[i])))), 0);
    }
}
