// Bounds-checked memory copy and fill.
#ifndef QIV_SECUREC_H
#define QIV_SECUREC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;

#define EOK 0
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef ERANGE
#define ERANGE 34
#endif
#define EOVERLAP 54
#define EINVAL_AND_RESET (EINVAL | 128)
#define ERANGE_AND_RESET (ERANGE | 128)
#define EOVERLAP_AND_RESET (EOVERLAP | 128)

// Largest destination size accepted (2 GiB - 1).
#define SECUREC_MEM_MAX_LEN ((size_t)0x7fffffffUL)

// Copies count bytes of src to dest, whose size is destMax. Returns EOK, or non-zero when dest or src is
// null, destMax is 0 or above SECUREC_MEM_MAX_LEN, count exceeds destMax, or the areas overlap; on the last
// three (with a usable dest) the destination is cleared to destMax bytes. Never writes past destMax.
errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

// Fills count bytes of dest, whose size is destMax, with c. Returns EOK, or non-zero when dest is null,
// destMax is 0 or above SECUREC_MEM_MAX_LEN, or count exceeds destMax (then destMax bytes are filled).
errno_t memset_s(void *dest, size_t destMax, int c, size_t count);

#ifdef __cplusplus
}
#endif

#endif
