#include "scale_general.h"

#include <cstring>
#include <type_traits>

namespace {

// y = alpha * x + beta with the absent coefficients left out, as the element formula says.
inline F32 scale_value(F32 x, const F32 *alpha, const F32 *beta, U32 c)
{
    if (alpha != nullptr) {
        return alpha[c] * x + (beta != nullptr ? beta[c] : 0.0f);
    }
    return (beta != nullptr ? beta[c] : 0.0f) + x;
}

inline F16 scale_value(F16 x, const F16 *alpha, const F16 *beta, U32 c)
{
    F32 v = static_cast<F32>(x);
    F32 r;
    if (alpha != nullptr) {
        r = static_cast<F32>(alpha[c]) * v + (beta != nullptr ? static_cast<F32>(beta[c]) : 0.0f);
    } else {
        r = (beta != nullptr ? static_cast<F32>(beta[c]) : 0.0f) + v;
    }
    return F16(r);
}

// 32-bit integer multiply and add, wrapping modulo 2^32.
inline I32 scale_value(I32 x, const I32 *alpha, const I32 *beta, U32 c)
{
    U32 v = static_cast<U32>(x);
    U32 r = (alpha != nullptr) ? static_cast<U32>(alpha[c]) * v : v;
    r += (beta != nullptr) ? static_cast<U32>(beta[c]) : 0u;
    return static_cast<I32>(r);
}

// Element (o, b, i, l) at ((o * blocks + b) * inner + i) * D + l takes coefficient b * D + l. With a broadcast
// input (one value per (o, i)), x is read at o * inner + i.
template <typename T>
void scale_blocked(const T *input, const T *alpha, const T *beta, U32 outer, U32 blocks, U32 inner, U32 D,
    bool broadcastInput, T *output)
{
    for (U32 o = 0; o < outer; o++) {
        for (U32 b = 0; b < blocks; b++) {
            for (U32 i = 0; i < inner; i++) {
                U32 base = ((o * blocks + b) * inner + i) * D;
                for (U32 l = 0; l < D; l++) {
                    T x = broadcastInput ? input[o * inner + i] : input[base + l];
                    output[base + l] = scale_value(x, alpha, beta, b * D + l);
                }
            }
        }
    }
}

// Rows of C values with both coefficients, eight channels at a time: each lane is its own element's
// alpha·x + beta (multiply, then add). Input and output may be the same array.
inline void scale_rows_f32(const F32 *input, const F32 *alpha, const F32 *beta, U32 rows, U32 C, F32 *output)
{
    typedef F32 V8 __attribute__((vector_size(32)));
    for (U32 r = 0; r < rows; r++) {
        const F32 *x = input + (size_t)r * C;
        F32 *y = output + (size_t)r * C;
        U32 k = 0;
        for (; k + 8 <= C; k += 8) {
            V8 xv, av, bv;
            memcpy(&xv, x + k, sizeof(V8));
            memcpy(&av, alpha + k, sizeof(V8));
            memcpy(&bv, beta + k, sizeof(V8));
            V8 p = av * xv;
            V8 v = p + bv;
            memcpy(y + k, &v, sizeof(V8));
        }
        for (; k < C; k++) {
            y[k] = scale_value(x[k], alpha, beta, k);
        }
    }
}

// Rows of C values; element (r, k) takes coefficient k. A broadcast input holds one value per row.
template <typename T>
void scale_rows(const T *input, const T *alpha, const T *beta, U32 rows, U32 C, bool broadcastInput, T *output)
{
    if constexpr (std::is_same<T, F32>::value) {
        if (!broadcastInput && alpha != nullptr && beta != nullptr) {
            scale_rows_f32(input, alpha, beta, rows, C, output);
            return;
        }
    }
    for (U32 r = 0; r < rows; r++) {
        for (U32 k = 0; k < C; k++) {
            T x = broadcastInput ? input[r] : input[r * C + k];
            output[r * C + k] = scale_value(x, alpha, beta, k);
        }
    }
}

// The input's own length along the output's axis a.
inline U32 input_axis_length(TensorDesc inputDesc, U32 a)
{
    // The descriptors come from shape inference over a model file: the axis must exist in the input too.
    CHECK_REQUIREMENT(a < inputDesc.nDims && inputDesc.nDims <= DIM_LEN);
    return inputDesc.dims[inputDesc.nDims - 1 - a];
}

template <typename T>
Status scale_kernel(TensorDesc inputDesc, const T *input, const T *alpha, const T *beta, ScaleParamSpec p,
    TensorDesc outputDesc, T *output)
{
    U32 n = outputDesc.nDims;
    if (n == 0) {
        return SUCCESS;
    }
    CHECK_REQUIREMENT(n <= DIM_LEN);
    U32 a = (n + static_cast<U32>(p.axis)) % n;
    U32 C = outputDesc.dims[n - 1 - a];
    U32 N = outputDesc.dims[n - 1];
    U32 total = tensorNumElements(outputDesc);

    if (C == 1) {
        // One coefficient for every element, in every layout.
        scale_rows(input, alpha, beta, total, 1, false, output);
        return SUCCESS;
    }
    if (a == 1) {
        if (N == 0 || C == 0) {
            return SUCCESS;
        }
        U32 D = (outputDesc.df == DF_NCHWC8) ? 8 : 1;
        // A blocked tensor holds whole blocks of 8 channels; anything else would leave channels unwritten.
        CHECK_REQUIREMENT(C % D == 0);
        U32 Cin = input_axis_length(inputDesc, a);
        bool broadcastInput = (Cin != C);
        if (broadcastInput) {
            // One input value per (n, inner) position, spread over the channels.
            CHECK_REQUIREMENT(Cin == 1 && D == 1);
        }
        U32 inner = total / (C * N);
        scale_blocked(input, alpha, beta, N, C / D, inner, D, broadcastInput, output);
        return SUCCESS;
    }
    if (a == 0) {
        // Along the outermost axis: slice c of total / C elements takes coefficient c.
        if (C == 0) {
            return SUCCESS;
        }
        CHECK_REQUIREMENT(input_axis_length(inputDesc, a) == C);
        scale_blocked(input, alpha, beta, 1, C, total / C, 1, false, output);
        return SUCCESS;
    }
    if (a == n - 1) {
        if (C == 0) {
            return SUCCESS;
        }
        U32 Cin = input_axis_length(inputDesc, a);
        bool broadcastInput = (Cin != C);
        if (broadcastInput) {
            // One input value per row, spread along the row.
            CHECK_REQUIREMENT(Cin == 1);
        }
        scale_rows(input, alpha, beta, total / C, C, broadcastInput, output);
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

}  // namespace

Status scale_general(TensorDesc inputDesc, const void *input, const void *alpha, const void *beta, ScaleParamSpec p,
    TensorDesc outputDesc, void *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (outputDesc.dt) {
        case DT_F32:
            return scale_kernel(inputDesc, static_cast<const F32 *>(input), static_cast<const F32 *>(alpha),
                static_cast<const F32 *>(beta), p, outputDesc, static_cast<F32 *>(output));
        case DT_F16:
            return scale_kernel(inputDesc, static_cast<const F16 *>(input), static_cast<const F16 *>(alpha),
                static_cast<const F16 *>(beta), p, outputDesc, static_cast<F16 *>(output));
        case DT_I32:
            return scale_kernel(inputDesc, static_cast<const I32 *>(input), static_cast<const I32 *>(alpha),
                static_cast<const I32 *>(beta), p, outputDesc, static_cast<I32 *>(output));
        default: return NOT_SUPPORTED;
    }
}
