/*
 * Turns a padding mask into an additive attention bias, repeated for every head. The entry point
 * checks both shapes and picks the element type from the output, then the kernel derives a valid
 * length from each batch item's mask row. That length splits each head's query rows into masked
 * copies and rows filled wholly with the bias.
 */
#include "attention_general.h"
#include "widen_general.h"

namespace {

template <typename T>
Status attention_kernel(const T *input, TensorDesc outputDesc, T *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    U32 B = outputDesc.dims[3];
    U32 N = outputDesc.dims[2];
    U32 F = outputDesc.dims[1];
    U32 S = outputDesc.dims[0];
    if (S == 0 || B == 0) {
        return SUCCESS;
    }
    const F32 fill = -10000.0f;
    for (U32 b = 0; b < B; b++) {
        const T *mask = input + static_cast<size_t>(b) * S;
        // The valid length of item b: its mask row summed in single precision, truncated (negative and NaN
        // give 0).
        F32 sum = 0.0f;
        for (U32 k = 0; k < S; k++) {
            sum += widen(mask[k]);
        }
        U32 v = 0;
        // Written as a positive test so that NaN falls through to 0. Sums of 2^32 or more
        // saturate, because converting them to U32 would be undefined.
        if (sum > 0.0f) {
            v = (sum >= 4294967296.0f) ? 0xFFFFFFFFu : static_cast<U32>(sum);
        }
        U32 g = (v < F) ? v : F;
        for (U32 h = 0; h < N; h++) {
            // The size_t cast comes first so the whole offset product is computed in that type,
            // not in 32 bits.
            T *block = output + (static_cast<size_t>(b) * N + h) * F * S;
            for (U32 q = 0; q < F; q++) {
                T *row = block + static_cast<size_t>(q) * S;
                if (q < g) {
                    for (U32 k = 0; k < S; k++) {
                        // With mask 1 1 0 0 and F = 3, g is 2: rows 0 and 1 get zero, zero,
                        // -10000, -10000, and row 2 is all -10000.
                        store(row + k, (1.0f - widen(mask[k])) * fill);
                    }
                } else {
                    for (U32 k = 0; k < S; k++) {
                        store(row + k, fill);
                    }
                }
            }
        }
    }
    return SUCCESS;
}

}  // namespace

Status attention_general(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output)
{
    CHECK_REQUIREMENT(tensorIs2d(inputDesc));
    CHECK_REQUIREMENT(tensorIs4d(outputDesc));
    if (outputDesc.dt != DT_F32 && outputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    // The output's columns and batch come from the operator's record; the mask must hold them.
    CHECK_REQUIREMENT(inputDesc.dims[0] == outputDesc.dims[0] && inputDesc.dims[1] >= outputDesc.dims[3]);
    // The mask is read as the output's type, so the caller must supply it in that type.
    if (outputDesc.dt == DT_F32) {
        return attention_kernel(static_cast<const F32 *>(input), outputDesc, static_cast<F32 *>(output));
    }
    return attention_kernel(static_cast<const F16 *>(input), outputDesc, static_cast<F16 *>(output));
}
