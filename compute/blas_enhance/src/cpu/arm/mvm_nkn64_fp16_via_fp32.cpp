// The half-precision DF_NKN64 matrix-vector kernel for every ARMv8 core, without the half-precision arithmetic of
// ARMv8.2-A: the same steps as mvm_nkn64_fp16 (fp16/mvm_nkn64.cpp), bit for bit, with baseline instructions only.
//
// Each half-precision fused step round_half(a·b + c) is computed on the values widened to single precision: the
// product a·b of two half-precision values is exact in single precision (22 significant bits); the sum s = a·b + c is
// rounded once, and its exact error e comes from the two-sum of Knuth. Where e is not zero and s has an even last
// bit, s moves one unit towards e, which rounds a·b + c to odd in single precision; converting that to half precision
// (round to nearest even) then gives the correctly rounded half-precision result, since single precision carries more
// than two bits beyond half precision. The accumulators stay widened; every value they hold is a half-precision value.
// Infinities and NaNs pass through as in the half-precision instruction (a NaN result stays a NaN; its payload may
// differ).

#include <arm_neon.h>

#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/blas_arm_table.h"

namespace {

// round_half(a·b + c) for half-precision values held in single precision, returned the same way.
inline __attribute__((always_inline)) float32x4_t half_fma(float32x4_t c, float32x4_t a, float32x4_t b)
{
    float32x4_t p = vmulq_f32(a, b);
    float32x4_t s = vaddq_f32(p, c);
    float32x4_t pc = vsubq_f32(s, p);
    float32x4_t e = vaddq_f32(vsubq_f32(p, vsubq_f32(s, pc)), vsubq_f32(c, pc));
    uint32x4_t bits = vreinterpretq_u32_f32(s);
    uint32x4_t inexact = vorrq_u32(vcltzq_f32(e), vcgtzq_f32(e));  // false for a NaN error (infinite s)
    uint32x4_t even = vceqzq_u32(vandq_u32(bits, vdupq_n_u32(1)));
    // One unit towards e: +1 on the magnitude when e has the sign of s, -1 otherwise.
    uint32x4_t opposite = vshrq_n_u32(veorq_u32(bits, vreinterpretq_u32_f32(e)), 31);
    uint32x4_t step = vsubq_u32(vdupq_n_u32(1), vshlq_n_u32(opposite, 1));
    bits = vaddq_u32(bits, vandq_u32(vandq_u32(inexact, even), step));
    return vcvt_f32_f16(vcvt_f16_f32(vreinterpretq_f32_u32(bits)));
}

inline __attribute__((always_inline)) float32x4_t widen_low(const F16 *p)
{
    return vcvt_f32_f16(vreinterpret_f16_u16(vld1_u16(reinterpret_cast<const uint16_t *>(p))));
}

inline __attribute__((always_inline)) float to_single(const F16 *p)
{
    return vgetq_lane_f32(vcvt_f32_f16(vreinterpret_f16_u16(vld1_dup_u16(reinterpret_cast<const uint16_t *>(p)))), 0);
}

inline __attribute__((always_inline)) void store_half(F16 *p, float v)
{
    vst1_lane_u16(reinterpret_cast<uint16_t *>(p), vreinterpret_u16_f16(vcvt_f16_f32(vdupq_n_f32(v))), 0);
}

// The fp16 row dot product of mvm_row_fp16, emulated.
void row_dot(U32 K, const F16 *row, const F16 *vector, F16 *result)
{
    U32 K8 = K / 8 * 8;
    float s = 0.0f;
    if (K >= 8) {
        float32x4_t low = vdupq_n_f32(0.0f), high = low;
        for (U32 k = 0; k < K8; k += 8) {
            low = half_fma(low, widen_low(row + k), widen_low(vector + k));
            high = half_fma(high, widen_low(row + k + 4), widen_low(vector + k + 4));
        }
        // ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)) in single precision.
        float32x4_t v = vaddq_f32(low, high);
        float32x4_t pairs = vpaddq_f32(v, v);
        s = vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1);
    }
    float value = to_single(result);
    value = vgetq_lane_f32(vcvt_f32_f16(vcvt_f16_f32(vdupq_n_f32(s + value))), 0);
    for (U32 k = K8; k < K; k++) {
        float p = to_single(vector + k) * to_single(row + k);
        value = vgetq_lane_f32(vcvt_f32_f16(vcvt_f16_f32(vdupq_n_f32(p + value))), 0);
    }
    store_half(result, value);
}

}  // namespace

void mvm_nkn64_fp16_via_fp32(U32 N, U32 K, const F16 *matrix, const F16 *vector, F16 *result)
{
    U32 q = 0;
    for (; q + 64 <= N; q += 64) {
        const F16 *panel = matrix + (size_t)q * K;
        float32x4_t acc[16];
#pragma GCC unroll 16
        for (U32 v = 0; v < 16; v++) {
            acc[v] = widen_low(result + q + 4 * v);
        }
        for (U32 k = 0; k < K; k++) {
            float32x4_t x = vdupq_n_f32(to_single(vector + k));
#pragma GCC unroll 16
            for (U32 v = 0; v < 16; v++) {
                acc[v] = half_fma(acc[v], widen_low(panel + 4 * v), x);
            }
            panel += 64;
        }
#pragma GCC unroll 16
        for (U32 v = 0; v < 16; v++) {
            vst1_u16(reinterpret_cast<uint16_t *>(result + q + 4 * v), vreinterpret_u16_f16(vcvt_f16_f32(acc[v])));
        }
    }
    for (U32 n = q; n < N; n++) {
        row_dot(K, matrix + (size_t)n * K, vector, result + n);
    }
}
