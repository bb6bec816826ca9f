/*
 * Clamps a tensor's values as one flat run, so its layout does not matter. The entry point selects
 * a kernel overload by input type, and both share one scalar clamp in F32.
 */
#include "clip_general.h"

namespace {

inline F32 clip_value(F32 x, F32 lo, F32 hi)
{
    // The lower bound is applied first, so when lo exceeds hi the result is hi: x = 3, lo = 5, hi
    // = 2 gives 5, then 2.
    F32 y = (x > lo) ? x : lo;
    return (y < hi) ? y : hi;
}

void clip_kernel(const F32 *input, U32 len, F32 lo, F32 hi, F32 *output)
{
    for (U32 i = 0; i < len; i++) {
        output[i] = clip_value(input[i], lo, hi);
    }
}

void clip_kernel(const F16 *input, U32 len, F32 lo, F32 hi, F16 *output)
{
    for (U32 i = 0; i < len; i++) {
        output[i] = F16(clip_value(static_cast<F32>(input[i]), lo, hi));
    }
}

}  // namespace

Status clip_general(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output, ClipParamSpec p)
{
    (void)outputDesc;
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 len = tensorNumElements(inputDesc);
    if (inputDesc.dt == DT_F32) {
        clip_kernel(static_cast<const F32 *>(input), len, p.min, p.max, static_cast<F32 *>(output));
    } else {
        clip_kernel(static_cast<const F16 *>(input), len, p.min, p.max, static_cast<F16 *>(output));
    }
    return SUCCESS;
}
