// The operand loads of the big-core and little-core half-precision kernels. The big-core form loads each 128-bit
// vector with one load; the little-core form loads it as two 64-bit halves (a 64-bit vector load for the low half, a
// 64-bit general-register load for the high half, then an insert into the vector), which suits the little core's
// load pipeline. Both load the same values.
//
// Include this header only in units compiled for ARMv8.2-A FP16; everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_FP16_LOADS_H
#define QIV_COMPUTE_BLAS_ARM_FP16_LOADS_H

#include <arm_neon.h>

#include "cpu/arm/arm_split_load.h"
#include "data_type.h"

namespace {

struct BigCoreLoads {
    static inline __attribute__((always_inline)) float16x8_t q(const float16_t *p)
    {
        return vld1q_f16(p);
    }
    static inline __attribute__((always_inline)) float16x4_t d(const float16_t *p)
    {
        return vld1_f16(p);
    }
};

struct LittleCoreLoads {
    static inline __attribute__((always_inline)) float16x8_t q(const float16_t *p)
    {
        return vreinterpretq_f16_u64(arm_load_in_halves(p));
    }
    static inline __attribute__((always_inline)) float16x4_t d(const float16_t *p)
    {
        return vld1_f16(p);
    }
};

inline const float16_t *as_half(const F16 *p)
{
    return reinterpret_cast<const float16_t *>(p);
}

inline float16_t *as_half(F16 *p)
{
    return reinterpret_cast<float16_t *>(p);
}

}  // namespace

#endif
