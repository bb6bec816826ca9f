// The remainder code that both half-precision matrix-matrix kernels share: the 8-row and 4-row remainder tiles and
// the scalar corner. Compiled for ARMv8.2-A FP16; reached only from mmm_fp16_A55 and mmm_fp16_A76.
#include <arm_fp16.h>
#include <arm_neon.h>

#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp16/fp16_loads.h"

namespace {

// A panel column of H rows (8: one vector of eight halves, 4: one of four).
template <typename V>
inline __attribute__((always_inline)) V load_rows(const float16_t *p);
template <>
inline __attribute__((always_inline)) float16x8_t load_rows<float16x8_t>(const float16_t *p)
{
    return vld1q_f16(p);
}
template <>
inline __attribute__((always_inline)) float16x4_t load_rows<float16x4_t>(const float16_t *p)
{
    return vld1_f16(p);
}

inline __attribute__((always_inline)) float16x8_t fma_n(float16x8_t acc, float16x8_t a, float16_t b)
{
    return vfmaq_n_f16(acc, a, b);
}
inline __attribute__((always_inline)) float16x4_t fma_n(float16x4_t acc, float16x4_t a, float16_t b)
{
    return vfma_n_f16(acc, a, b);
}
inline __attribute__((always_inline)) void store_rows(float16_t *p, float16x8_t v)
{
    vst1q_f16(p, v);
}
inline __attribute__((always_inline)) void store_rows(float16_t *p, float16x4_t v)
{
    vst1_f16(p, v);
}

// H rows by MInner columns; V is the vector type of H halves.
template <typename V, U32 H>
void remainder_tile(U32 MInner, U32 N, U32 K, const float16_t *a, const float16_t *b, float16_t *c)
{
    V acc[3] = {V{}, V{}, V{}};
    for (U32 k = 0; k < K; k++) {
        V av = load_rows<V>(a);
        for (U32 j = 0; j < MInner; j++) {
            acc[j] = fma_n(acc[j], av, b[j]);
        }
        a += H;
        b += MInner;
    }
    for (U32 j = 0; j < MInner; j++) {
        float16_t sums[H];
        store_rows(sums, acc[j]);
        for (U32 r = 0; r < H; r++) {
            float16_t *out = c + (size_t)r * N + j;
            *out = vaddh_f16(sums[r], *out);
        }
    }
}

}  // namespace

void mmm_fp16_remainder(U32 rows, U32 MInner, U32 N, U32 K, const F16 *a, const F16 *b, F16 *c)
{
    if (rows == 8) {
        CHECK_REQUIREMENT(MInner < 4);
        remainder_tile<float16x8_t, 8>(MInner, N, K, as_half(a), as_half(b), as_half(c));
    } else {
        CHECK_REQUIREMENT(MInner < 4);
        remainder_tile<float16x4_t, 4>(MInner, N, K, as_half(a), as_half(b), as_half(c));
    }
}

void mmm_fp16_corner(U32 MInner, U32 K, const F16 *a, U32 aStride, const F16 *b, F16 *c)
{
    const float16_t *av = as_half(a), *bv = as_half(b);
    float16_t *cv = as_half(c);
    for (U32 j = 0; j < MInner; j++) {
        float16_t value = cv[j];
        for (U32 k = 0; k < K; k++) {
            float p = (float)av[(size_t)k * aStride] * (float)bv[(size_t)k * MInner + j];
            float s = p + (float)value;
            value = (float16_t)s;
        }
        cv[j] = value;
    }
}
