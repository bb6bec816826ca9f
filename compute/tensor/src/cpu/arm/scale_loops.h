// The loops of the scale kernels: vectors of Ops::W lanes (4 for fp32 and int32, 8 for fp16), then one element at a
// time.
//
// Ops supplies T, V, W, kSameRounding (whether the vector and the single-element formulas give the same bits), load,
// dup, store, zero and the element formula in its four forms, for vectors and for single
// elements: both(x, a, b) = a x + b, alpha(x, a) = a x, beta(x, b) = x + b and copy(x) (neither coefficient given).
// Internal linkage: every unit keeps its own copy, so the half-precision unit (built for ARMv8.2-A FP16) never shares
// code with the baseline units.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_SCALE_LOOPS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_SCALE_LOOPS_H

#include "data_type.h"
#include "error.h"

namespace {

enum ScaleTerms { SCALE_BOTH, SCALE_ALPHA, SCALE_BETA, SCALE_COPY };

// The formula of one form; a coefficient the form does not use is never read (its pointer may be null).
template <typename Ops, ScaleTerms Terms>
struct ScaleFormula {
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    static constexpr bool kAlpha = (Terms == SCALE_BOTH || Terms == SCALE_ALPHA);
    static constexpr bool kBeta = (Terms == SCALE_BOTH || Terms == SCALE_BETA);
    template <typename X>
    static X apply(X x, X a, X b)
    {
        switch (Terms) {
            case SCALE_BOTH: return Ops::both(x, a, b);
            case SCALE_ALPHA: return Ops::alpha(x, a);
            case SCALE_BETA: return Ops::beta(x, b);
            default: return Ops::copy(x);
        }
    }
    static T coefficient(bool used, const T *c, size_t k)
    {
        return used ? c[k] : Ops::zero();
    }
    static V coefficients(bool used, const T *c, size_t k)
    {
        return used ? Ops::load(c + k) : Ops::dup(Ops::zero());
    }
};

// For i < outer, j < axisLen, k < inner, flat: y = f(x, alpha[j], beta[j]). A broadcast input holds one value per
// (i, k), the same for every j.
template <typename Ops, ScaleTerms Terms>
void scale_general_loop(const typename Ops::T *input, const typename Ops::T *alpha, const typename Ops::T *beta,
    U32 outer, U32 axisLen, U32 inner, bool broadcastInput, typename Ops::T *output)
{
    typedef ScaleFormula<Ops, Terms> F;
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    for (U32 i = 0; i < outer; i++) {
        for (U32 j = 0; j < axisLen; j++) {
            T a = F::coefficient(F::kAlpha, alpha, j);
            T b = F::coefficient(F::kBeta, beta, j);
            V va = Ops::dup(a);
            V vb = Ops::dup(b);
            size_t base = (static_cast<size_t>(i) * axisLen + j) * inner;
            const T *x = broadcastInput ? input + static_cast<size_t>(i) * inner : input + base;
            T *y = output + base;
            U32 k = 0;
            for (; k + Ops::W <= inner; k += Ops::W) {
                Ops::store(y + k, F::apply(Ops::load(x + k), va, vb));
            }
            for (; k < inner; k++) {
                y[k] = F::apply(x[k], a, b);
            }
        }
    }
}

// Rows of axisLen values, outer x inner of them: y[k] = f(x[k], alpha[k], beta[k]). A broadcast input holds one
// value per row.
template <typename Ops, ScaleTerms Terms>
void scale_rows_loop(const typename Ops::T *input, const typename Ops::T *alpha, const typename Ops::T *beta, U32 outer,
    U32 axisLen, U32 inner, bool broadcastInput, typename Ops::T *output)
{
    typedef ScaleFormula<Ops, Terms> F;
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    size_t rows = static_cast<size_t>(outer) * inner;
    for (size_t r = 0; r < rows; r++) {
        T *y = output + r * axisLen;
        const T *x = input + (broadcastInput ? r : r * axisLen);
        U32 k = 0;
        if (broadcastInput) {
            V vx = Ops::dup(x[0]);
            for (; k + Ops::W <= axisLen; k += Ops::W) {
                V va = F::coefficients(F::kAlpha, alpha, k);
                Ops::store(y + k, F::apply(vx, va, F::coefficients(F::kBeta, beta, k)));
            }
            for (; k < axisLen; k++) {
                y[k] = F::apply(x[0], F::coefficient(F::kAlpha, alpha, k), F::coefficient(F::kBeta, beta, k));
            }
            continue;
        }
        for (; k + Ops::W <= axisLen; k += Ops::W) {
            V va = F::coefficients(F::kAlpha, alpha, k);
            Ops::store(y + k, F::apply(Ops::load(x + k), va, F::coefficients(F::kBeta, beta, k)));
        }
        for (; k < axisLen; k++) {
            y[k] = F::apply(x[k], F::coefficient(F::kAlpha, alpha, k), F::coefficient(F::kBeta, beta, k));
        }
    }
}

// For i < outer, channel block c < axisLen / 8, position q < inner: the 8 consecutive values of (i, c, q) take
// alpha and beta [8c .. 8c + 7], loaded once per block.
template <typename Ops, ScaleTerms Terms>
void scale_nchwc8_loop(const typename Ops::T *input, const typename Ops::T *alpha, const typename Ops::T *beta,
    U32 outer, U32 axisLen, U32 inner, bool broadcastInput, typename Ops::T *output)
{
    (void)broadcastInput;
    typedef ScaleFormula<Ops, Terms> F;
    typedef typename Ops::V V;
    constexpr U32 kParts = 8 / Ops::W;
    U32 blocks = axisLen / 8;
    for (U32 i = 0; i < outer; i++) {
        for (U32 c = 0; c < blocks; c++) {
            V a[kParts], b[kParts];
            for (U32 l = 0; l < kParts; l++) {
                a[l] = F::coefficients(F::kAlpha, alpha, c * 8 + l * Ops::W);
                b[l] = F::coefficients(F::kBeta, beta, c * 8 + l * Ops::W);
            }
            size_t base = (static_cast<size_t>(i) * blocks + c) * inner * 8;
            for (U32 q = 0; q < inner; q++) {
                for (U32 l = 0; l < kParts; l++) {
                    size_t e = base + static_cast<size_t>(q) * 8 + l * Ops::W;
                    Ops::store(output + e, F::apply(Ops::load(input + e), a[l], b[l]));
                }
            }
        }
    }
}

enum ScaleLoop { SCALE_LOOP_GENERAL, SCALE_LOOP_ROWS, SCALE_LOOP_NCHWC8 };

template <typename Ops, ScaleTerms Terms>
void scale_loop(ScaleLoop loop, const typename Ops::T *input, const typename Ops::T *alpha, const typename Ops::T *beta,
    U32 outer, U32 axisLen, U32 inner, bool broadcastInput, typename Ops::T *output)
{
    switch (loop) {
        case SCALE_LOOP_GENERAL:
            // One value per position along the axis (inner = 1) is a row of coefficients: vectors along the axis,
            // where that cannot change a result.
            if (Ops::kSameRounding && inner == 1 && !broadcastInput) {
                scale_rows_loop<Ops, Terms>(input, alpha, beta, outer, axisLen, 1, false, output);
            } else {
                scale_general_loop<Ops, Terms>(input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
            }
            break;
        case SCALE_LOOP_ROWS:
            scale_rows_loop<Ops, Terms>(input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
            break;
        default:
            scale_nchwc8_loop<Ops, Terms>(input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
            break;
    }
}

// Runs one loop in the form that the given coefficients select.
template <typename Ops>
void scale_run(ScaleLoop loop, const typename Ops::T *input, const typename Ops::T *alpha, const typename Ops::T *beta,
    U32 outer, U32 axisLen, U32 inner, bool broadcastInput, typename Ops::T *output)
{
    if (alpha != nullptr && beta != nullptr) {
        scale_loop<Ops, SCALE_BOTH>(loop, input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
    } else if (alpha != nullptr) {
        scale_loop<Ops, SCALE_ALPHA>(loop, input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
    } else if (beta != nullptr) {
        scale_loop<Ops, SCALE_BETA>(loop, input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
    } else {
        scale_loop<Ops, SCALE_COPY>(loop, input, alpha, beta, outer, axisLen, inner, broadcastInput, output);
    }
}

// The loop of an axis: axisArg < 2 or axisLen = 1 the general form, nDims - 1 the innermost axis, nDims (where
// channelBlocks) the DF_NCHWC8 channel blocks. An input shorter along the axis (inputAxisLen 1) holds one value
// that serves the whole axis; any other length, and channel blocks that are not whole blocks of 8 or read a shorter
// input, end the process. Returns false, writing nothing, for an axis without a form.
template <typename Ops>
bool scale_by_axis(bool channelBlocks, const typename Ops::T *input, I32 axisArg, I32 nDims,
    const typename Ops::T *alpha, const typename Ops::T *beta, U32 outer, U32 axisLen, U32 inner, U32 inputAxisLen,
    typename Ops::T *output)
{
    U32 ic = inputAxisLen;
    U32 oc = axisLen;
    ScaleLoop loop;
    if (static_cast<U32>(axisArg) < 2u || axisLen == 1) {
        loop = SCALE_LOOP_GENERAL;
    } else if (axisArg == nDims - 1) {
        loop = SCALE_LOOP_ROWS;
    } else if (channelBlocks && axisArg == nDims) {
        CHECK_REQUIREMENT(axisLen % 8 == 0 && ic == oc);
        loop = SCALE_LOOP_NCHWC8;
    } else {
        return false;
    }
    if (ic != 1) {
        CHECK_REQUIREMENT(ic == oc);
    }
    scale_run<Ops>(loop, input, alpha, beta, outer, axisLen, inner, ic != oc, output);
    return true;
}

}  // namespace

#endif
