// The loop shared by the ARM attention bias kernels: the 0/1 mask of every batch element becomes its rows of
// (1 - mask) -10000, copied to every row below that element's valid length and to every head; the other rows are
// -10000. Blocks of Ops::W in the element type, the remaining columns in single precision, rounded once.
//
// Ops supplies T, V, W, load, store, dup, sub, mul, widen(T) -> F32, narrow(F32) -> T and
// row_sum(const T *, U32) -> F32.
//
// Everything here has internal linkage, so the half-precision unit (built for ARMv8.2-A FP16) and the baseline units
// each keep their own copy and the linker can never hand one unit's code to the other.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_ATTENTION_BIAS_ROWS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_ATTENTION_BIAS_ROWS_H

#include <cstring>

#include "data_type.h"
#include "error.h"

namespace {

constexpr F32 kMaskedBias = -10000.0f;

// The valid length: the sum truncated toward zero and limited to [0, limit] (NaN gives 0).
inline I32 attention_valid_rows(F32 sum, I32 limit)
{
    if (!(sum > 0.0f)) {
        return 0;
    }
    return (sum >= static_cast<F32>(limit)) ? limit : static_cast<I32>(sum);
}

template <typename Ops>
Status attention_bias_rows(
    I32 batch, I32 numHeads, I32 fromSequenceLength, I32 toSequenceLength, const void *inputData, void *outputData)
{
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    constexpr U32 W = Ops::W;
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (batch <= 0 || numHeads <= 0 || fromSequenceLength <= 0 || toSequenceLength <= 0) {
        return SUCCESS;
    }
    const T *input = static_cast<const T *>(inputData);
    T *output = static_cast<T *>(outputData);
    size_t columns = static_cast<size_t>(toSequenceLength);
    size_t headSize = static_cast<size_t>(fromSequenceLength) * columns;
    V one = Ops::dup(Ops::narrow(1.0f));
    V bias = Ops::dup(Ops::narrow(kMaskedBias));
    T restBias = Ops::narrow(kMaskedBias);
    for (I32 b = 0; b < batch; b++) {
        const T *mask = input + static_cast<size_t>(b) * columns;
        // Every batch element has the valid length of its own mask row.
        I32 valid = attention_valid_rows(Ops::row_sum(mask, static_cast<U32>(toSequenceLength)), fromSequenceLength);
        T *head = output + static_cast<size_t>(b) * numHeads * headSize;
        if (valid > 0) {
            size_t c = 0;
            for (; c + W <= columns; c += W) {
                Ops::store(head + c, Ops::mul(Ops::sub(one, Ops::load(mask + c)), bias));
            }
            for (; c < columns; c++) {
                head[c] = Ops::narrow((1.0f - Ops::widen(mask[c])) * kMaskedBias);
            }
            for (I32 r = 1; r < valid; r++) {
                memcpy(head + r * columns, head, columns * sizeof(T));
            }
        }
        T *rest = head + static_cast<size_t>(valid) * columns;
        size_t restCount = static_cast<size_t>(fromSequenceLength - valid) * columns;
        size_t k = 0;
        for (; k + W <= restCount; k += W) {
            Ops::store(rest + k, bias);
        }
        for (; k < restCount; k++) {
            rest[k] = restBias;
        }
        for (I32 h = 1; h < numHeads; h++) {
            memcpy(head + h * headSize, head, headSize * sizeof(T));
        }
    }
    return SUCCESS;
}

}  // namespace

#endif
