/*
 * Runs one step of an LSTM or GRU cell for a batch, built on a matrix-vector product over panels
 * of up to 32 rows. The entry point selects the element type, the kernel checks descriptors,
 * pointers and weight shapes, and the cell function then handles one batch row at a time. Each
 * cell joins input and previous output into a vector u, presets its gate values with the bias and
 * lets the product add to them. The state buffer carries the recurrence: it is read at the start
 * of a row and holds the new output at its end.
 */
#include "rnn_general.h"
#include "widen_general.h"

#include <cmath>
#include <cstring>

namespace {

// A double rounded to the nearest half (ties to even) in one step: round to single toward zero, mark an inexact
// result in the lowest bit (round to odd), then round that single to half. Single precision keeps 13 more bits
// than half, so the second rounding sees the true position of the value.
F16 half_from_double(double d)
{
    float f = static_cast<float>(d);
    if (std::isnan(d) || std::isinf(f)) {
        return F16(f);
    }
    // The cast rounds to nearest and may have moved away from zero; one step back gives the
    // truncated value.
    if (std::fabs(static_cast<double>(f)) > std::fabs(d)) {
        f = std::nextafter(f, 0.0f);
    }
    // Take d = 1 + 2^-11 + 2^-40, just above the midpoint between the halves 1 and 1 + 2^-10. The
    // single drops 2^-40 and would look like an exact tie, rounding to 1; the marked bit keeps it
    // above the midpoint, so it rounds to 1 + 2^-10.
    if (static_cast<double>(f) != d) {
        U32 bits;
        std::memcpy(&bits, &f, sizeof(bits));
        bits |= 1u;
        std::memcpy(&f, &bits, sizeof(f));
    }
    return F16(f);
}

// 1 / (1 + e^-v): the exponential in single precision, the sum and the quotient in double precision.
inline double sigmoid_double(F32 v)
{
    // The extremes need no special case: for v = -100 the exponential overflows to infinity and
    // the result is 0, and for large positive v it vanishes and the result is 1.
    F32 e = std::exp(-v);
    return 1.0 / (1.0 + static_cast<double>(e));
}
// Rounds the double once to the element type. Only the two specialisations below have a body.
template <typename T>
inline T sigmoid_round(F32 v);
template <>
inline F32 sigmoid_round<F32>(F32 v)
{
    return static_cast<F32>(sigmoid_double(v));
}
template <>
inline F16 sigmoid_round<F16>(F32 v)
{
    return half_from_double(sigmoid_double(v));
}

// Used for the LSTM gates, which stay in single precision for both element types until a result is
// stored.
inline F32 sigmoid_single(F32 v)
{
    return static_cast<F32>(sigmoid_double(v));
}

// Arithmetic of the GRU's element steps: single precision for F32, half precision for F16 (the F16 operators
// round after every operation).
template <typename T>
inline T one();
template <>
inline F32 one<F32>()
{
    return 1.0f;
}
template <>
inline F16 one<F16>()
{
    return F16(1.0f);
}

// LSTM zoneout mix (1 - z) * a + z * b, with a the new value (single precision) and b the previous one.
inline F32 zoneout_mix(F32 a, F32 b, F32 z, F32 *)
{
    F32 p1 = (1.0f - z) * a;
    F32 p2 = z * b;
    return p1 + p2;
}
// Each product computed in single precision and rounded to half; the two halves added in half precision.
inline F16 zoneout_mix(F32 a, F32 b, F32 z, F16 *)
{
    F16 p1 = F16((1.0f - z) * a);
    F16 p2 = F16(z * b);
    return p1 + p2;
}

// Adds to what *out already holds, so callers must preset it with a bias or zero. A half-precision
// element is rounded once here, after the whole row has been summed.
template <typename T>
inline void store_sum(T *out, F32 sum)
{
    *out = narrow<T>(widen(*out) + sum);
}
template <>
inline void store_sum<F32>(F32 *out, F32 sum)
{
    *out = *out + sum;
}

// A state row holds C cell values followed by H outputs. tmp must have room for the 4C gate
// values, plus X + H values for u when there is an input. Without projection C equals H, since the
// loop then writes C values to the output.
template <typename T>
void lstm_cell(U32 B, U32 X, U32 H, U32 C, U32 fn, U32 fk, const T *currentX, U32 batchStrideX, const T *filter0,
    const T *filter1, bool projection, const T *bias0, U32 S, T *state, T *tmp, const RNNParamSpec &p, U32 batchStrideH,
    T *currentH)
{
    const U32 R = 4 * C;
    const F32 zc = p.zoneoutCell;
    const F32 zo = p.zoneoutOutput;
    const F32 forgetBias = p.forgetBias;
    for (U32 b = 0; b < B; b++) {
        T *cState = state + static_cast<size_t>(b) * (C + H);
        T *hState = cState + C;
        T *hOut = currentH + static_cast<size_t>(b) * batchStrideH;
        const T *u;
        T *G;
        if (X > 0) {
            T *buf = tmp;
            std::memcpy(buf, currentX + static_cast<size_t>(b) * batchStrideX, X * sizeof(T));
            std::memcpy(buf + X, hState, H * sizeof(T));
            u = buf;
            G = tmp + X + H;
        } else {
            // With no input, the stored output itself serves as u; it is not written until the
            // gates have been used.
            u = hState;
            G = tmp;
        }
        // The product accumulates, so the bias is added simply by being there first.
        std::memcpy(G, bias0 + static_cast<size_t>(b) * R * S, R * sizeof(T));
        mvm_nkn32_rows_general<T>(fn, fk, filter0, u, G);

        // G holds four groups of C values: input gate, candidate, forget gate and output gate.
        // With C = 2, k = 1 reads slots 1, 3, 5 and 7.
        for (U32 k = 0; k < C; k++) {
            F32 i = sigmoid_single(widen(G[k]));
            F32 g = std::tanh(widen(G[C + k]));
            F32 f = sigmoid_single(widen(G[2 * C + k]) + forgetBias);
            F32 o = sigmoid_single(widen(G[3 * C + k]));
            F32 cPrev = widen(cState[k]);
            F32 gi = g * i;
            F32 cf = cPrev * f;
            F32 c = gi + cf;
            // Uses the new cell value before any zoneout mixing; the mix affects just what the
            // next step sees.
            F32 h = std::tanh(c) * o;
            if (zc == 0.0f) {
                cState[k] = narrow<T>(c);
            } else {
                // The null pointer is never read; its type selects the overload and with it the
                // rounding. With zc = 0.1, c = 2 and cPrev = 1 the stored cell is about 0.9 * 2 +
                // 0.1 * 1 = 1.9.
                cState[k] = zoneout_mix(c, cPrev, zc, static_cast<T *>(nullptr));
            }
            if (projection) {
                G[k] = narrow<T>(h);  // gate k is consumed: its slot keeps the cell output
            } else {
                hOut[k] = narrow<T>(h);
            }
        }
        if (projection) {
            // Clearing is required because the projection adds to hOut.
            std::memset(hOut, 0, H * sizeof(T));
            mvm_nkn32_rows_general<T>(H, C, filter1, G, hOut);
        }
        if (zo == 0.0f) {
            std::memcpy(hState, hOut, H * sizeof(T));
        } else {
            // The mixed value goes to the state alone; hOut keeps the unmixed output.
            for (U32 k = 0; k < H; k++) {
                hState[k] = zoneout_mix(widen(hOut[k]), widen(hState[k]), zo, static_cast<T *>(nullptr));
            }
        }
    }
}

// G holds three groups of H values: update gate, reset gate and candidate. tmp needs room for
// these 3H values, plus X + H for u when there is an input.
template <typename T>
void gru_cell(U32 B, U32 X, U32 H, U32 fk, const T *currentX, U32 batchStrideX, const T *filter0, const T *bias0,
    const T *bias1, U32 S, T *state, T *tmp, U32 mode, U32 batchStrideH, T *currentH)
{
    const U32 R = 3 * H;
    for (U32 b = 0; b < B; b++) {
        T *hState = state + static_cast<size_t>(b) * H;
        T *hOut = currentH + static_cast<size_t>(b) * batchStrideH;
        const T *biasRow = bias0 + static_cast<size_t>(b) * R * S;
        T *u;
        T *G;
        const T *hPrev;  // the previous output, wherever it survives step 4
        if (X > 0) {
            u = tmp;
            std::memcpy(u, currentX + static_cast<size_t>(b) * batchStrideX, X * sizeof(T));
            std::memcpy(u + X, hState, H * sizeof(T));
            G = tmp + X + H;
            hPrev = hState;
        } else {
            // u is the state itself in this case, and mode 2 overwrites it with reset-scaled
            // values, so the previous output is saved in hOut first.
            std::memcpy(hOut, hState, H * sizeof(T));
            u = hState;
            G = tmp;
            hPrev = hOut;
        }
        // Just the two gates are computed here; the candidate needs the finished reset gate.
        std::memcpy(G, biasRow, 2 * H * sizeof(T));
        mvm_nkn32_rows_general<T>(2 * H, fk, filter0, u, G);
        for (U32 k = 0; k < H; k++) {
            G[H + k] = sigmoid_round<T>(widen(G[H + k]));
        }
        T *n = G + 2 * H;
        // The candidate weights begin a fresh set of panels. With H = 20 the gates take 40 rows,
        // as panels of 32 and 8, and the candidate starts at element 40 * fk.
        const T *nFilter = filter0 + static_cast<size_t>(2) * H * fk;
        // Mode 2 applies the reset gate to the previous output before the product; mode 3 applies
        // it to the product and its separate bias afterwards.
        if (mode == 2) {
            T *uh = u + X;
            for (U32 k = 0; k < H; k++) {
                uh[k] = G[H + k] * hPrev[k];
            }
            std::memcpy(n, biasRow + 2 * H, H * sizeof(T));
            mvm_nkn32_rows_general<T>(H, fk, nFilter, u, n);
        } else {
            std::memcpy(n, bias1, H * sizeof(T));
            // In this mode the candidate weights are two separate matrices: H x X for the input,
            // followed by H x H for the previous output.
            mvm_nkn32_rows_general<T>(H, H, nFilter + static_cast<size_t>(H) * X, hState, n);
            for (U32 k = 0; k < H; k++) {
                n[k] = n[k] * G[H + k];
            }
            if (X > 0) {
                // a = bias + (input half) x, kept where u's copy of h_prev was (no longer read).
                T *a = u + X;
                std::memcpy(a, biasRow + 2 * H, H * sizeof(T));
                mvm_nkn32_rows_general<T>(H, X, nFilter, u, a);
                for (U32 k = 0; k < H; k++) {
                    n[k] = a[k] + n[k];
                }
            } else {
                for (U32 k = 0; k < H; k++) {
                    n[k] = n[k] + biasRow[2 * H + k];
                }
            }
        }
        for (U32 k = 0; k < H; k++) {
            G[k] = sigmoid_round<T>(widen(G[k]));
            n[k] = narrow<T>(std::tanh(widen(n[k])));
        }
        const T oneT = one<T>();
        // hPrev may be hOut, so slot k has to be read before it is written. With z = 0.25, a
        // previous output of 0.8 and a candidate of 0.5, the result is 0.2 + 0.375 = 0.575.
        for (U32 k = 0; k < H; k++) {
            T z = G[k];
            T zh = z * hPrev[k];
            T oneMinusZ = oneT - z;
            T zn = oneMinusZ * n[k];
            hOut[k] = zh + zn;
        }
        std::memcpy(hState, hOut, H * sizeof(T));
    }
}

template <typename T>
Status rnncell_kernel(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const void **bias, void *state, void *tmp, RNNParamSpec rnnParamSpec, U32 batchStrideX, U32 batchStrideH,
    TensorDesc hDesc, void *currentH)
{
    if (nullptr == filter || nullptr == bias || nullptr == state || nullptr == tmp || nullptr == currentH ||
        nullptr == filterDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType idt = DT_F32, fdt = DT_F32, odt = DT_F32;
    DataFormat idf = DF_NORMAL, fdf = DF_NORMAL, odf = DF_NORMAL;
    U32 in = 0, ix = 0, fn = 0, fk = 0, on = 0, oh = 0;
    CHECK_STATUS(tensor2dGet(xDesc, &idt, &idf, &in, &ix));
    CHECK_STATUS(tensor2dGet(filterDesc[0], &fdt, &fdf, &fn, &fk));
    CHECK_STATUS(tensor2dGet(hDesc, &odt, &odf, &on, &oh));
    if (fdf != DF_NKN32) {
        CHECK_STATUS(NOT_MATCH);
    }
    if (rnnParamSpec.activationMode != AM_TanH) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (odt != idt || fdt != idt) {
        CHECK_STATUS(NOT_MATCH);
    }
    U32 B = in;
    if (B == 0) {
        return SUCCESS;
    }
    // The record and the weight shapes come from the model file: they must agree before any buffer is indexed.
    I32 hiddenWidth = static_cast<I32>(rnnParamSpec.numOutput);
    // Also rejects counts that turn negative as I32. H divides batchStrideH below, so it must not
    // be zero.
    CHECK_REQUIREMENT(hiddenWidth > 0);
    U32 X = ix;
    U32 H = rnnParamSpec.numOutput;
    // Spacing of the bias rows, in units of one row. With H = 64, batchStrideH = 256 and two
    // directions, 256 / 64 = 4 is halved to 2, so batch b reads its bias at b * R * 2.
    U32 S = (batchStrideH / H) >> (rnnParamSpec.biDirection ? 1 : 0);
    const U64 matrixElements = static_cast<U64>(fn) * fk;
    // The gate matrix multiplies u = [x, h_prev]: it may not have more columns than u holds.
    CHECK_REQUIREMENT(static_cast<U64>(fk) <= static_cast<U64>(X) + H);
    const T *x = static_cast<const T *>(currentX);
    if (X > 0) {
        CHECK_REQUIREMENT(nullptr != currentX);
    }
    if (rnnParamSpec.mode == 1) {
        // Without cell units the cell is as wide as the output and filter[1] is not used.
        bool projection = rnnParamSpec.numCellUnits > 0;
        U32 C = projection ? static_cast<U32>(rnnParamSpec.numCellUnits) : H;
        // The gate matrix has one row per gate value: 4C rows.
        CHECK_REQUIREMENT(static_cast<U64>(fn) == static_cast<U64>(4) * C);
        if (projection) {
            CHECK_REQUIREMENT(nullptr != filter[1]);
        }
        lstm_cell<T>(B, X, H, C, fn, fk, x, batchStrideX, static_cast<const T *>(filter[0]),
            projection ? static_cast<const T *>(filter[1]) : nullptr, projection, static_cast<const T *>(bias[0]), S,
            static_cast<T *>(state), static_cast<T *>(tmp), rnnParamSpec, batchStrideH, static_cast<T *>(currentH));
    } else {
        // The three gate blocks must lie inside the gate matrix.
        U64 reads = static_cast<U64>(2) * H * fk;
        if (rnnParamSpec.mode == 2) {
            reads += static_cast<U64>(H) * fk;
        } else {
            // With H = 20, X = 10 and fk = 30 the gates need 1200 elements and the candidate 200 +
            // 400, together 1800, which a 60 x 30 matrix just holds. The 64-bit products cannot
            // wrap for such a comparison as 32-bit ones could.
            reads += static_cast<U64>(H) * X + static_cast<U64>(H) * H;
            CHECK_REQUIREMENT(nullptr != bias[1]);
        }
        CHECK_REQUIREMENT(reads <= matrixElements);
        gru_cell<T>(B, X, H, fk, x, batchStrideX, static_cast<const T *>(filter[0]), static_cast<const T *>(bias[0]),
            rnnParamSpec.mode == 3 ? static_cast<const T *>(bias[1]) : nullptr, S, static_cast<T *>(state),
            static_cast<T *>(tmp), rnnParamSpec.mode, batchStrideH, static_cast<T *>(currentH));
    }
    return SUCCESS;
}

}  // namespace

// Adds matrix * vector to out. vector must not overlap out: each panel reads the whole vector
// again after earlier panels have stored their rows.
template <typename T>
void mvm_nkn32_rows_general(U32 rows, U32 K, const T *matrix, const T *vector, T *out)
{
    for (U32 r0 = 0; r0 < rows; r0 += 32) {
        // A whole panel holds 32 rows; the last one holds the rows that remain, w values per column.
        U32 w = (rows - r0 < 32) ? rows - r0 : 32;
        // Earlier panels are all full, so r0 * K elements precede this one. For 40 rows and K = 10
        // the last panel starts at element 320 with w = 8, and its column 3 at 320 + 24 = 344.
        const T *panel = matrix + static_cast<size_t>(r0) * K;
        F32 sum[32];
        for (U32 j = 0; j < w; j++) {
            sum[j] = 0.0f;
        }
        for (U32 k = 0; k < K; k++) {
            F32 v = widen(vector[k]);
            const T *column = panel + static_cast<size_t>(k) * w;
            for (U32 j = 0; j < w; j++) {
                F32 prod = v * widen(column[j]);
                sum[j] += prod;
            }
        }
        T *o = out + r0;
        for (U32 j = 0; j < w; j++) {
            store_sum<T>(o + j, sum[j]);
        }
    }
}

// Takes whole panels: 2 panels mean 64 rows.
template <typename T>
void mvm_nkn32_general(U32 panels, U32 K, const T *matrix, const T *vector, T *out)
{
    mvm_nkn32_rows_general<T>(panels * 32, K, matrix, vector, out);
}

// The template bodies live in this source file, so other translation units link against these
// instances; a further element type needs its own line here.
template void mvm_nkn32_rows_general<F32>(U32, U32, const F32 *, const F32 *, F32 *);
template void mvm_nkn32_rows_general<F16>(U32, U32, const F16 *, const F16 *, F16 *);
template void mvm_nkn32_general<F32>(U32, U32, const F32 *, const F32 *, F32 *);
template void mvm_nkn32_general<F16>(U32, U32, const F16 *, const F16 *, F16 *);

Status rnncell_general(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *currentH)
{
    (void)biasDesc;
    (void)tmpBytes;
    // Filtering the modes here lets the kernel treat everything but mode 1 as a GRU.
    if (rnnParamSpec.mode != 1 && rnnParamSpec.mode != 2 && rnnParamSpec.mode != 3) {
        return NOT_SUPPORTED;
    }
    // The input's type selects the instance; the kernel then requires the gate weights and the
    // output to have the same type.
    switch (xDesc.dt) {
        case DT_F32:
            return rnncell_kernel<F32>(xDesc, currentX, filterDesc, filter, bias, state, tmp, rnnParamSpec,
                batchStrideX, batchStrideH, hDesc, currentH);
        case DT_F16:
            return rnncell_kernel<F16>(xDesc, currentX, filterDesc, filter, bias, state, tmp, rnnParamSpec,
                batchStrideX, batchStrideH, hDesc, currentH);
        default: return NOT_SUPPORTED;
    }
}
