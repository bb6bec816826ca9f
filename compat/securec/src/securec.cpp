/*
 * Checks sizes and pointers in a fixed order before calling plain memcpy or memset, so a bad
 * destMax is reported ahead of a null dest and nothing is written until both pass.
 */
#include "securec.h"

#include <cstdint>
#include <cstring>

extern "C" errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (destMax == 0 || destMax > SECUREC_MEM_MAX_LEN) {
        return ERANGE;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    if (src == nullptr) {
        memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    // A null src with count 0 never gets here; it has already cleared dest.
    if (count == 0 || dest == src) {
        return EOK;
    }
    uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    uintptr_t s = reinterpret_cast<uintptr_t>(src);
    // Touching areas pass: with d = 100 and count = 8, s = 108 is accepted, s = 107 is not. The
    // reset also zeroes the source bytes that lie inside dest.
    if ((d < s && d + count > s) || (s < d && s + count > d)) {
        memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    memcpy(dest, src, count);
    return EOK;
}

extern "C" errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (destMax == 0 || destMax > SECUREC_MEM_MAX_LEN) {
        return ERANGE;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    // With destMax 4 and count 10, four bytes become c, not zero as in memcpy_s, and the result is
    // 34 | 128 = 162.
    if (count > destMax) {
        memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    memset(dest, c, count);
    return EOK;
}
