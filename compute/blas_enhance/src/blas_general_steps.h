// The per-element steps the portable matrix products share: an operand widened to single precision, and an output
// updated from its finished single-precision sum (fp32 adds; fp16 rounds once to half precision; int32 truncates
// toward zero, saturating). Included by the portable products' own units only (mmm_general.cpp, mvm_general.cpp):
// everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_GENERAL_STEPS_H
#define QIV_COMPUTE_BLAS_GENERAL_STEPS_H

#include <cstdint>

#include "data_type.h"

namespace {

#define BLAS_INLINE inline __attribute__((always_inline))

// int32 conversion of a single-precision value, rounding toward zero; values beyond the int32 range saturate.
BLAS_INLINE I32 blas_truncate_to_i32(F32 value)
{
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<I32>(value);
}

BLAS_INLINE F32 widen(F32 v)
{
    return v;
}
BLAS_INLINE F32 widen(F16 v)
{
    return static_cast<float>(v);
}
BLAS_INLINE F32 widen(INT8 v)
{
    return static_cast<F32>(v);
}

// The output update from a finished sum s.
BLAS_INLINE void update(F32 *c, F32 s)
{
    *c = s + *c;
}
BLAS_INLINE void update(F16 *c, F32 s)
{
    *c = F16(s + static_cast<float>(*c));
}
BLAS_INLINE void update(I32 *c, F32 s)
{
    *c = blas_truncate_to_i32(s + static_cast<F32>(*c));
}

}  // namespace

#endif
