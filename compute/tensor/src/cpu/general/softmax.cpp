// Portable softmax and log-softmax.
#include "softmax_general.h"

#include <cmath>
#include <vector>

#include "softmax_view.h"

namespace {

inline void store_value(F32 *dst, F32 v)
{
    *dst = v;
}
inline void store_value(F16 *dst, F32 v)
{
    *dst = F16(v);
}

// Every row (o, i) of `len` elements `inner` apart, starting at o * len * inner + i.
template <typename T, bool LOG>
void softmax_rows(const T *input, size_t outer, size_t len, size_t inner, T *output)
{
    // With outer 2, len 3 and inner 4, row (1, 2) starts at 1 * 3 * 4 + 2 = 14 and covers elements
    // 14, 18 and 22.
    for (size_t o = 0; o < outer; o++) {
        for (size_t i = 0; i < inner; i++) {
            const size_t base = o * len * inner + i;
            const T *x = input + base;
            T *y = output + base;
            // The maximum starts from the first element, so a row must have a len of at least 1.
            F32 maxValue = float(x[0]);
            for (size_t k = 1; k < len; k++) {
                const F32 v = float(x[k * inner]);
                if (v > maxValue) {
                    maxValue = v;
                }
            }
            // For finite input, subtracting the maximum keeps every exponent at or below 0 and
            // makes the largest element contribute 1, so the sum cannot be 0. A row {1000, 1000}
            // gives 1 + 1 and results of 0.5, where expf(1000) would overflow.
            F32 sum = 0.0f;
            if (LOG) {
                for (size_t k = 0; k < len; k++) {
                    sum += expf(float(x[k * inner]) - maxValue);
                }
                // Subtracting in the log domain keeps elements far below the maximum finite: their
                // expf underflows to 0, and the logarithm of that would be minus infinity.
                const F32 lse = maxValue + logf(sum);
                for (size_t k = 0; k < len; k++) {
                    store_value(y + k * inner, float(x[k * inner]) - lse);
                }
            } else {
                // y holds the unscaled exponentials until sum is complete. x[k] is read before
                // y[k] is written, which lets both share a buffer. For F16 the stored value is
                // already rounded, while sum takes the unrounded one.
                for (size_t k = 0; k < len; k++) {
                    const F32 e = expf(float(x[k * inner]) - maxValue);
                    sum += e;
                    store_value(y + k * inner, e);
                }
                const F32 r = 1.0f / sum;
                for (size_t k = 0; k < len; k++) {
                    store_value(y + k * inner, float(y[k * inner]) * r);
                }
            }
        }
    }
}

template <typename T, bool LOG>
Status softmax_typed(TensorDesc inputDesc, const T *input, I32 axis, T *output)
{
    const SoftmaxView view = softmax_view(inputDesc, axis);
    if (view.outer == 0) {
        return SUCCESS;  // no elements
    }
    // Channels lie 8 apart in blocks: compute from an NCHW copy, written in NCHW order.
    std::vector<U8> converted;
    // converted has to outlive softmax_rows, because source may point into it.
    const T *source = static_cast<const T *>(softmax_source(inputDesc, input, view, &converted));
    softmax_rows<T, LOG>(source, (size_t)view.outer, (size_t)view.len, (size_t)view.inner, output);
    return SUCCESS;
}

template <bool LOG>
Status softmax_dispatch(TensorDesc inputDesc, const void *input, I32 axis, void *output)
{
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    if (input == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt == DT_F32) {
        return softmax_typed<F32, LOG>(inputDesc, static_cast<const F32 *>(input), axis, static_cast<F32 *>(output));
    }
    return softmax_typed<F16, LOG>(inputDesc, static_cast<const F16 *>(input), axis, static_cast<F16 *>(output));
}

}  // namespace

Status softmax_general(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_dispatch<false>(inputDesc, input, axis, output);
}

Status logsoftmax_general(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_dispatch<true>(inputDesc, input, axis, output);
}
