// The loops shared by the ARM softmax and log-softmax kernels: a row kernel for the innermost axis, a strided kernel
// (a running maximum and sum for every position inside the axis) for the others.
//
// Ops supplies the element type T, the vector V of W elements and its operations (load, store, dup, max, add, sub,
// div, exp, log), reduce_max(V) and lane_sum(V) to single precision, widen(T) -> F32 and narrow(F32) -> T, and for
// the row normalisation over four single-precision lanes load4(const T *) -> float32x4_t and store4(T *, float32x4_t).
// Single-precision values are widened and narrowed by identities; half-precision values keep their vector arithmetic
// in fp16 lanes, and every scalar step runs in single precision, rounded once when stored.
//
// Everything here has internal linkage, so the half-precision unit (built for ARMv8.2-A FP16) and the baseline units
// each keep their own copy and the linker can never hand one unit's code to the other.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_SOFTMAX_KERNELS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_SOFTMAX_KERNELS_H

#include <arm_neon.h>

#include <cmath>
#include <vector>

#include "data_type.h"
#include "error.h"
#include "softmax_view.h"

namespace {

// The largest of the row: lane-wise over the blocks of W, the lanes reduced, then the remaining values in order
// (all of them, from x[0], when the row is shorter than W).
template <typename Ops>
F32 softmax_row_max(const typename Ops::T *x, U32 len)
{
    constexpr U32 W = Ops::W;
    U32 j = 0;
    F32 m = Ops::widen(x[0]);
    if (len >= W) {
        typename Ops::V acc = Ops::load(x);
        for (j = W; j + W <= len; j += W) {
            acc = Ops::max(acc, Ops::load(x + j));
        }
        m = Ops::reduce_max(acc);
    }
    for (; j < len; j++) {
        F32 v = Ops::widen(x[j]);
        m = (v > m) ? v : m;
    }
    return m;
}

// The sum of e^(x - m) over the row, each exponential stored to `e` when it is not null: blocks of W by the vector
// exponential, summed lane-wise and reduced by Ops::lane_sum, then the remaining values by expf in single precision,
// in order.
template <typename Ops>
F32 softmax_row_exp_sum(const typename Ops::T *x, U32 len, F32 m, typename Ops::T *e)
{
    typedef typename Ops::V V;
    constexpr U32 W = Ops::W;
    const V vm = Ops::dup(Ops::narrow(m));
    V acc = Ops::dup(Ops::narrow(0.0f));
    U32 j = 0;
    for (; j + W <= len; j += W) {
        V v = Ops::exp(Ops::sub(Ops::load(x + j), vm));
        if (e != nullptr) {
            Ops::store(e + j, v);
        }
        acc = Ops::add(acc, v);
    }
    F32 sum = Ops::lane_sum(acc);
    for (; j < len; j++) {
        F32 v = expf(Ops::widen(x[j]) - m);
        if (e != nullptr) {
            e[j] = Ops::narrow(v);
        }
        sum += v;
    }
    return sum;
}

// y = a + k (SHIFT) or a k over n values in single precision, four lanes at a time, each result narrowed once.
template <typename Ops, bool SHIFT>
void softmax_shift_or_scale(const typename Ops::T *a, U32 n, F32 k, typename Ops::T *y)
{
    constexpr U32 Q = 4;
    const float32x4_t vk = vdupq_n_f32(k);
    U32 j = 0;
    for (; j + Q <= n; j += Q) {
        float32x4_t v = Ops::load4(a + j);
        Ops::store4(y + j, SHIFT ? vaddq_f32(v, vk) : vmulq_f32(v, vk));
    }
    for (; j < n; j++) {
        F32 v = Ops::widen(a[j]);
        y[j] = Ops::narrow(SHIFT ? v + k : v * k);
    }
}

template <typename Ops>
void softmax_row(const typename Ops::T *input, U64 outer, U32 len, typename Ops::T *output)
{
    for (U64 o = 0; o < outer; o++) {
        const typename Ops::T *x = input + o * len;
        typename Ops::T *y = output + o * len;
        F32 s = 1.0f / softmax_row_exp_sum<Ops>(x, len, softmax_row_max<Ops>(x, len), y);
        softmax_shift_or_scale<Ops, false>(y, len, s, y);
    }
}

template <typename Ops>
void logsoftmax_row(const typename Ops::T *input, U64 outer, U32 len, typename Ops::T *output)
{
    for (U64 o = 0; o < outer; o++) {
        const typename Ops::T *x = input + o * len;
        typename Ops::T *y = output + o * len;
        F32 m = softmax_row_max<Ops>(x, len);
        F32 c = -logf(softmax_row_exp_sum<Ops>(x, len, m, nullptr)) - m;
        softmax_shift_or_scale<Ops, true>(x, len, c, y);
    }
}

// The running maximum and sum of e^(x - max) of every inner position of one outer slice; the exponentials are
// stored to `y` when it is not null.
template <typename Ops>
void softmax_strided_max_sum(
    const typename Ops::T *x, U32 len, U32 inner, typename Ops::T *maxRow, typename Ops::T *sumRow, typename Ops::T *y)
{
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    constexpr U32 W = Ops::W;
    for (U32 i = 0; i < inner; i++) {
        maxRow[i] = x[i];
        sumRow[i] = Ops::narrow(0.0f);
    }
    for (U32 j = 1; j < len; j++) {
        const T *xj = x + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + W <= inner; i += W) {
            Ops::store(maxRow + i, Ops::max(Ops::load(maxRow + i), Ops::load(xj + i)));
        }
        for (; i < inner; i++) {
            maxRow[i] = (xj[i] > maxRow[i]) ? xj[i] : maxRow[i];
        }
    }
    for (U32 j = 0; j < len; j++) {
        const T *xj = x + static_cast<U64>(j) * inner;
        T *yj = (y == nullptr) ? nullptr : y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + W <= inner; i += W) {
            V e = Ops::exp(Ops::sub(Ops::load(xj + i), Ops::load(maxRow + i)));
            if (yj != nullptr) {
                Ops::store(yj + i, e);
            }
            Ops::store(sumRow + i, Ops::add(Ops::load(sumRow + i), e));
        }
        for (; i < inner; i++) {
            F32 e = expf(Ops::widen(xj[i]) - Ops::widen(maxRow[i]));
            if (yj != nullptr) {
                yj[i] = Ops::narrow(e);
            }
            sumRow[i] = Ops::narrow(Ops::widen(sumRow[i]) + e);
        }
    }
}

// y = e / sum over every position j of the axis, the exponentials e already in y.
template <typename Ops>
void softmax_divide_by_sums(U32 len, U32 inner, const typename Ops::T *sumRow, typename Ops::T *y)
{
    constexpr U32 W = Ops::W;
    for (U32 j = 0; j < len; j++) {
        typename Ops::T *yj = y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + W <= inner; i += W) {
            Ops::store(yj + i, Ops::div(Ops::load(yj + i), Ops::load(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = yj[i] / sumRow[i];
        }
    }
}

// y = x - (max + ln sum) over every position j of the axis; the offset replaces the sum in sumRow: the bit-level
// logarithm over blocks of W, logf in single precision for the rest.
template <typename Ops>
void softmax_subtract_log_sums(const typename Ops::T *x, U32 len, U32 inner, const typename Ops::T *maxRow,
    typename Ops::T *sumRow, typename Ops::T *y)
{
    typedef typename Ops::T T;
    constexpr U32 W = Ops::W;
    U32 i = 0;
    for (; i + W <= inner; i += W) {
        Ops::store(sumRow + i, Ops::add(Ops::load(maxRow + i), Ops::log(Ops::load(sumRow + i))));
    }
    for (; i < inner; i++) {
        sumRow[i] = Ops::narrow(Ops::widen(maxRow[i]) + logf(Ops::widen(sumRow[i])));
    }
    for (U32 j = 0; j < len; j++) {
        const T *xj = x + static_cast<U64>(j) * inner;
        T *yj = y + static_cast<U64>(j) * inner;
        for (i = 0; i + W <= inner; i += W) {
            Ops::store(yj + i, Ops::sub(Ops::load(xj + i), Ops::load(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = xj[i] - sumRow[i];
        }
    }
}

// Softmax (log-softmax when LOG) of every outer slice along an axis whose positions lie `inner` apart.
template <typename Ops, bool LOG>
void softmax_strided(const typename Ops::T *input, U64 outer, U32 len, U32 inner, typename Ops::T *output)
{
    typedef typename Ops::T T;
    std::vector<T> rows(2 * static_cast<size_t>(inner), Ops::narrow(0.0f));
    T *maxRow = rows.data();
    T *sumRow = maxRow + inner;
    for (U64 o = 0; o < outer; o++) {
        const T *x = input + o * len * inner;
        T *y = output + o * len * inner;
        softmax_strided_max_sum<Ops>(x, len, inner, maxRow, sumRow, LOG ? nullptr : y);
        if (LOG) {
            softmax_subtract_log_sums<Ops>(x, len, inner, maxRow, sumRow, y);
        } else {
            softmax_divide_by_sums<Ops>(len, inner, sumRow, y);
        }
    }
}

template <typename Ops, bool LOG>
Status softmax_any(TensorDesc inputDesc, const void *inputData, I32 axis, void *outputData)
{
    typedef typename Ops::T T;
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    const T *input = static_cast<const T *>(inputData);
    T *output = static_cast<T *>(outputData);
    SoftmaxView view = softmax_view(inputDesc, axis);
    if (view.outer == 0) {
        return SUCCESS;
    }
    // The kernels count positions in 32 bits.
    CHECK_REQUIREMENT(view.len <= 0xFFFFFFFFull && view.inner <= 0xFFFFFFFFull);
    // The blocked channels lie 8 apart: such an input is computed on an NCHW copy and written in NCHW order.
    std::vector<U8> nchw;
    const T *source = static_cast<const T *>(softmax_source(inputDesc, input, view, &nchw));
    const U32 len = static_cast<U32>(view.len);
    const U32 inner = static_cast<U32>(view.inner);
    if (inner == 1) {
        (LOG ? logsoftmax_row<Ops> : softmax_row<Ops>)(source, view.outer, len, output);
    } else {
        softmax_strided<Ops, LOG>(source, view.outer, len, inner, output);
    }
    return SUCCESS;
}

}  // namespace

#endif
