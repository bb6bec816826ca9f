// The operand loads of the big-core and little-core int8 dot-product kernels. The big-core form loads each 16-byte
// operand with one load; the little-core form loads it as two 8-byte halves (arm_split_load.h), which the in-order
// little core issues alongside its dot products. Both load the same bytes.
//
// Include this header only in units compiled for ARMv8.2-A DotProd; everything here has internal linkage.
#ifndef QIV_COMPUTE_BLAS_ARM_INT8_LOADS_H
#define QIV_COMPUTE_BLAS_ARM_INT8_LOADS_H

#include <arm_neon.h>

#include "cpu/arm/arm_split_load.h"
#include "data_type.h"

namespace {

struct BigCoreInt8Loads {
    static inline __attribute__((always_inline)) int8x16_t q(const INT8 *p)
    {
        return vld1q_s8(p);
    }
};

struct LittleCoreInt8Loads {
    static inline __attribute__((always_inline)) int8x16_t q(const INT8 *p)
    {
        return vreinterpretq_s8_u64(arm_load_in_halves(p));
    }
};

}  // namespace

#endif
