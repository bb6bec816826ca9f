// The little-core form of a 16-byte vector load: the low 8 bytes with a vector load, the high 8 bytes through a
// general register, then inserted into the vector's upper half (the in-order little core issues these alongside its
// arithmetic). The kernels' little-core variants load their operands this way.
//
// Everything here has internal linkage and needs no instruction-set extension.
#ifndef QIV_COMPUTE_BLAS_ARM_SPLIT_LOAD_H
#define QIV_COMPUTE_BLAS_ARM_SPLIT_LOAD_H

#include <arm_neon.h>

#include <cstdint>

namespace {

inline __attribute__((always_inline)) uint64x2_t arm_load_in_halves(const void *p)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(p);
    uint8x8_t low = vld1_u8(bytes);
    // Through a general register: the compiler would otherwise merge the two halves into one 16-byte load.
    uint64_t high;
    __asm__("ldr %x0, %1" : "=r"(high) : "m"(*reinterpret_cast<const uint64_t *>(bytes + 8)));
    uint64x2_t v = vcombine_u64(vreinterpret_u64_u8(low), vdup_n_u64(0));
    return vsetq_lane_u64(high, v, 1);
}

}  // namespace

#endif
