// The element steps the portable fp32/fp16 kernels share: a value widened to single precision, and a single-precision
// result narrowed (rounded once to half precision for F16) to the element type or stored as it. Internal linkage:
// each kernel unit that includes this header gets its own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_WIDEN_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_WIDEN_GENERAL_H

#include "data_type.h"

namespace {

inline F32 widen(F32 v)
{
    return v;
}
inline F32 widen(F16 v)
{
    return static_cast<F32>(v);
}

template <typename T>
inline T narrow(F32 v);
template <>
inline F32 narrow<F32>(F32 v)
{
    return v;
}
template <>
inline F16 narrow<F16>(F32 v)
{
    return F16(v);
}

inline void store(F32 *p, F32 v)
{
    *p = narrow<F32>(v);
}
inline void store(F16 *p, F32 v)
{
    *p = narrow<F16>(v);
}

}  // namespace

#endif
