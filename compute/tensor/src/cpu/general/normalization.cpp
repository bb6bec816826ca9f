/*
 * Normalises each run of dims[0] consecutive values and then scales and shifts it per position.
 * The entry point selects the element type from the input descriptor and casts the untyped
 * pointers; the kernel makes three passes over a row, for the sum, the squared deviations and the
 * output. Rows share no state.
 */
#include "normalization_general.h"
#include "widen_general.h"

#include <cmath>
#include <cstring>

namespace {

template <typename T>
Status layer_normalization_kernel(
    TensorDesc inputDesc, const T *input, const T *alpha, const T *beta, TensorDesc outputDesc, T *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt != outputDesc.dt || inputDesc.df != outputDesc.df) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (inputDesc.nDims == 0) {
        return SUCCESS;
    }
    U32 C = inputDesc.dims[0];
    if (C == 0) {
        return SUCCESS;
    }
    // The outer dimensions are folded into one row count: dims {4, 3, 2} give 24 / 4 = 6 rows. The
    // division relies on the zero check above.
    U32 rows = tensorNumElements(inputDesc) / C;
    // 1e-6 in single precision (bit pattern 0x358637BD).
    const U32 epsBits = 0x358637BDu;
    F32 eps;
    std::memcpy(&eps, &epsBits, sizeof(eps));
    F32 count = static_cast<F32>(C);
    for (U32 r = 0; r < rows; r++) {
        const T *x = input + static_cast<size_t>(r) * C;
        T *y = output + static_cast<size_t>(r) * C;
        F32 sum = 0.0f;
        for (U32 k = 0; k < C; k++) {
            sum += widen(x[k]);
        }
        F32 mean = sum / count;
        F32 sq = 0.0f;
        for (U32 k = 0; k < C; k++) {
            F32 d = widen(x[k]) - mean;
            F32 d2 = d * d;
            sq += d2;
        }
        F32 var = sq / count;
        // eps keeps the divisor above zero when the values of a row are equal.
        F32 stddev = std::sqrt(var + eps);
        // x[k] is last read just before y[k] is written, so a row may be normalised in place. The
        // row {1, 3} has mean 2 and variance 1; with alpha 2 and beta 5 it becomes about {3, 7}.
        for (U32 k = 0; k < C; k++) {
            F32 d = widen(x[k]) - mean;
            F32 scaled = widen(alpha[k]) * d;
            F32 q = scaled / stddev;
            y[k] = narrow<T>(widen(beta[k]) + q);
        }
    }
    return SUCCESS;
}

}  // namespace

Status layer_normalization_general(
    TensorDesc inputDesc, const void *input, const void *alpha, const void *beta, TensorDesc outputDesc, void *output)
{
    switch (inputDesc.dt) {
        case DT_F32:
            return layer_normalization_kernel(inputDesc, static_cast<const F32 *>(input),
                static_cast<const F32 *>(alpha), static_cast<const F32 *>(beta), outputDesc,
                static_cast<F32 *>(output));
        case DT_F16:
            return layer_normalization_kernel(inputDesc, static_cast<const F16 *>(input),
                static_cast<const F16 *>(alpha), static_cast<const F16 *>(beta), outputDesc,
                static_cast<F16 *>(output));
        default: return NOT_SUPPORTED;
    }
}
