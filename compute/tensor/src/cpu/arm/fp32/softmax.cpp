// NEON single-precision softmax and log-softmax along one axis: a row kernel for the innermost axis, a strided
// kernel (a running maximum and sum for every position inside the axis) for the others.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include <cmath>
#include <vector>

#include "arm/fp32/activation_blocks_fp32.h"
#include "softmax_view.h"
#include "kernel_table.h"

using namespace qiv_neon_fp32;

namespace {

// The largest of the row: lane-wise over the blocks of 4, the lanes reduced, then the remaining values in order
// (all of them, from x[0], when the row is shorter than 4).
F32 row_max(const F32 *x, U32 len)
{
    U32 j = 0;
    F32 m = x[0];
    if (len >= 4) {
        float32x4_t acc = vld1q_f32(x);
        for (j = 4; j + 4 <= len; j += 4) {
            acc = vmaxq_f32(acc, vld1q_f32(x + j));
        }
        m = vmaxvq_f32(acc);
    }
    for (; j < len; j++) {
        m = (x[j] > m) ? x[j] : m;
    }
    return m;
}

// The sum of e^(x - m) over the row, each exponential stored to `e` when it is not null: blocks of 4 by the vector
// exponential, summed lane-wise and reduced (l0 + l1) + (l2 + l3), then the remaining values by expf, in order.
F32 row_exp_sum(const F32 *x, U32 len, F32 m, F32 *e)
{
    const float32x4_t vm = vdupq_n_f32(m);
    float32x4_t acc = vdupq_n_f32(0.0f);
    U32 j = 0;
    for (; j + 4 <= len; j += 4) {
        float32x4_t v = exp_ps_full(vsubq_f32(vld1q_f32(x + j), vm));
        if (e != nullptr) {
            vst1q_f32(e + j, v);
        }
        acc = vaddq_f32(acc, v);
    }
    F32 sum = (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
    for (; j < len; j++) {
        F32 v = expf(x[j] - m);
        if (e != nullptr) {
            e[j] = v;
        }
        sum += v;
    }
    return sum;
}

void softmax_row_fp32(const F32 *input, U64 outer, U32 len, F32 *output)
{
    for (U64 o = 0; o < outer; o++) {
        const F32 *x = input + o * len;
        F32 *y = output + o * len;
        F32 s = 1.0f / row_exp_sum(x, len, row_max(x, len), y);
        const float32x4_t vs = vdupq_n_f32(s);
        U32 j = 0;
        for (; j + 4 <= len; j += 4) {
            vst1q_f32(y + j, vmulq_f32(vld1q_f32(y + j), vs));
        }
        for (; j < len; j++) {
            y[j] = y[j] * s;
        }
    }
}

void logsoftmax_row_fp32(const F32 *input, U64 outer, U32 len, F32 *output)
{
    for (U64 o = 0; o < outer; o++) {
        const F32 *x = input + o * len;
        F32 *y = output + o * len;
        F32 m = row_max(x, len);
        F32 c = -logf(row_exp_sum(x, len, m, nullptr)) - m;
        const float32x4_t vc = vdupq_n_f32(c);
        U32 j = 0;
        for (; j + 4 <= len; j += 4) {
            vst1q_f32(y + j, vaddq_f32(vld1q_f32(x + j), vc));
        }
        for (; j < len; j++) {
            y[j] = x[j] + c;
        }
    }
}

// The running maximum and sum of e^(x - max) of every inner position of one outer slice; the exponentials are
// stored to `y` when it is not null.
void strided_max_sum(const F32 *x, U32 len, U32 inner, F32 *maxRow, F32 *sumRow, F32 *y)
{
    for (U32 i = 0; i < inner; i++) {
        maxRow[i] = x[i];
        sumRow[i] = 0.0f;
    }
    for (U32 j = 1; j < len; j++) {
        const F32 *xj = x + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 4 <= inner; i += 4) {
            vst1q_f32(maxRow + i, vmaxq_f32(vld1q_f32(maxRow + i), vld1q_f32(xj + i)));
        }
        for (; i < inner; i++) {
            maxRow[i] = (xj[i] > maxRow[i]) ? xj[i] : maxRow[i];
        }
    }
    for (U32 j = 0; j < len; j++) {
        const F32 *xj = x + static_cast<U64>(j) * inner;
        F32 *yj = (y == nullptr) ? nullptr : y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 4 <= inner; i += 4) {
            float32x4_t e = exp_ps_full(vsubq_f32(vld1q_f32(xj + i), vld1q_f32(maxRow + i)));
            if (yj != nullptr) {
                vst1q_f32(yj + i, e);
            }
            vst1q_f32(sumRow + i, vaddq_f32(vld1q_f32(sumRow + i), e));
        }
        for (; i < inner; i++) {
            F32 e = expf(xj[i] - maxRow[i]);
            if (yj != nullptr) {
                yj[i] = e;
            }
            sumRow[i] += e;
        }
    }
}

// y = e / sum over every position j of the axis, the exponentials e already in y.
void divide_by_sums(U32 len, U32 inner, const F32 *sumRow, F32 *y)
{
    for (U32 j = 0; j < len; j++) {
        F32 *yj = y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 4 <= inner; i += 4) {
            vst1q_f32(yj + i, vdivq_f32(vld1q_f32(yj + i), vld1q_f32(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = yj[i] / sumRow[i];
        }
    }
}

// y = x - (max + ln sum) over every position j of the axis; the offset replaces the sum in sumRow: the bit-level
// logarithm over blocks of 4, logf for the rest.
void subtract_log_sums(const F32 *x, U32 len, U32 inner, const F32 *maxRow, F32 *sumRow, F32 *y)
{
    U32 i = 0;
    for (; i + 4 <= inner; i += 4) {
        vst1q_f32(sumRow + i, vaddq_f32(vld1q_f32(maxRow + i), log_ps(vld1q_f32(sumRow + i))));
    }
    for (; i < inner; i++) {
        sumRow[i] = maxRow[i] + logf(sumRow[i]);
    }
    for (U32 j = 0; j < len; j++) {
        const F32 *xj = x + static_cast<U64>(j) * inner;
        F32 *yj = y + static_cast<U64>(j) * inner;
        for (i = 0; i + 4 <= inner; i += 4) {
            vst1q_f32(yj + i, vsubq_f32(vld1q_f32(xj + i), vld1q_f32(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = xj[i] - sumRow[i];
        }
    }
}

// Softmax (log-softmax when LOG) of every outer slice along an axis whose positions lie `inner` apart.
template <bool LOG>
void softmax_strided_fp32(const F32 *input, U64 outer, U32 len, U32 inner, F32 *output)
{
    std::vector<F32> rows(2 * static_cast<size_t>(inner), 0.0f);
    F32 *maxRow = rows.data();
    F32 *sumRow = maxRow + inner;
    for (U64 o = 0; o < outer; o++) {
        const F32 *x = input + o * len * inner;
        F32 *y = output + o * len * inner;
        strided_max_sum(x, len, inner, maxRow, sumRow, LOG ? nullptr : y);
        if (LOG) {
            subtract_log_sums(x, len, inner, maxRow, sumRow, y);
        } else {
            divide_by_sums(len, inner, sumRow, y);
        }
    }
}

template <bool LOG>
Status softmax_any_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, F32 *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    SoftmaxView view = softmax_view(inputDesc, axis);
    if (view.outer == 0) {
        return SUCCESS;
    }
    // The kernels count positions in 32 bits.
    CHECK_REQUIREMENT(view.len <= 0xFFFFFFFFull && view.inner <= 0xFFFFFFFFull);
    // The blocked channels lie 8 apart: such an input is computed on an NCHW copy and written in NCHW order.
    std::vector<U8> nchw;
    const F32 *source = static_cast<const F32 *>(softmax_source(inputDesc, input, view, &nchw));
    const U32 len = static_cast<U32>(view.len);
    const U32 inner = static_cast<U32>(view.inner);
    if (inner == 1) {
        (LOG ? logsoftmax_row_fp32 : softmax_row_fp32)(source, view.outer, len, output);
    } else {
        softmax_strided_fp32<LOG>(source, view.outer, len, inner, output);
    }
    return SUCCESS;
}

}  // namespace

Status softmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return softmax_any_fp32<false>(inputDesc, input, axis, output);
}

Status logsoftmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return softmax_any_fp32<true>(inputDesc, input, axis, output);
}
