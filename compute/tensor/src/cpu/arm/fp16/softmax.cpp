// NEON half-precision softmax and log-softmax along one axis (ARMv8.2-A FP16): eight fp16 lanes for the maximum,
// differences, sums and the strided division; the exponentials in single precision, two groups of four lanes per
// eight; the row kernels reduce and normalise in single precision.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include <cmath>
#include <vector>

#include "arm/fp32/activation_blocks_fp32.h"
#include "softmax_view.h"
#include "kernel_table.h"

using namespace qiv_neon_fp32;

namespace {

// e^x of eight halves: widened, the softmax exponential of single precision, narrowed.
inline float16x8_t vector_exp_fp16(float16x8_t x)
{
    float32x4_t lo = exp_ps_full(vcvt_f32_f16(vget_low_f16(x)));
    float32x4_t hi = exp_ps_full(vcvt_high_f32_f16(x));
    return vcombine_f16(vcvt_f16_f32(lo), vcvt_f16_f32(hi));
}

// The bit-level logarithm of eight halves, computed on their single-precision values, narrowed.
inline float16x8_t vector_log_fp16(float16x8_t x)
{
    float32x4_t lo = log_ps(vcvt_f32_f16(vget_low_f16(x)));
    float32x4_t hi = log_ps(vcvt_high_f32_f16(x));
    return vcombine_f16(vcvt_f16_f32(lo), vcvt_f16_f32(hi));
}

F32 row_max(const float16_t *x, U32 len)
{
    U32 j = 0;
    F32 m = static_cast<F32>(x[0]);
    if (len >= 8) {
        float16x8_t acc = vld1q_f16(x);
        for (j = 8; j + 8 <= len; j += 8) {
            acc = vmaxq_f16(acc, vld1q_f16(x + j));
        }
        m = static_cast<F32>(vmaxvq_f16(acc));
    }
    for (; j < len; j++) {
        F32 v = static_cast<F32>(x[j]);
        m = (v > m) ? v : m;
    }
    return m;
}

// The sum of e^(x - m): blocks of 8 with the difference in fp16, summed in fp16 lanes, the lanes widened and added
// (l0..l3 + l4..l7, then pairwise); the remaining values by expf in fp32. Each exponential is stored to `e` (rounded
// to fp16) when it is not null.
F32 row_exp_sum(const float16_t *x, U32 len, F32 m, float16_t *e)
{
    const float16x8_t vm = vdupq_n_f16(static_cast<float16_t>(m));
    float16x8_t acc = vdupq_n_f16(static_cast<float16_t>(0.0f));
    U32 j = 0;
    for (; j + 8 <= len; j += 8) {
        float16x8_t v = vector_exp_fp16(vsubq_f16(vld1q_f16(x + j), vm));
        if (e != nullptr) {
            vst1q_f16(e + j, v);
        }
        acc = vaddq_f16(acc, v);
    }
    float32x4_t pairs = vaddq_f32(vcvt_f32_f16(vget_low_f16(acc)), vcvt_high_f32_f16(acc));
    F32 sum = (vgetq_lane_f32(pairs, 0) + vgetq_lane_f32(pairs, 1)) +
        (vgetq_lane_f32(pairs, 2) + vgetq_lane_f32(pairs, 3));
    for (; j < len; j++) {
        F32 v = expf(static_cast<F32>(x[j]) - m);
        if (e != nullptr) {
            e[j] = static_cast<float16_t>(v);
        }
        sum += v;
    }
    return sum;
}

// y = fp16(fp32(a) + k) (SHIFT) or fp16(fp32(a) k) over n values, four lanes at a time in fp32.
template <bool SHIFT>
void shift_or_scale(const float16_t *a, U32 n, F32 k, float16_t *y)
{
    const float32x4_t vk = vdupq_n_f32(k);
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        float32x4_t v = vcvt_f32_f16(vld1_f16(a + j));
        vst1_f16(y + j, vcvt_f16_f32(SHIFT ? vaddq_f32(v, vk) : vmulq_f32(v, vk)));
    }
    for (; j < n; j++) {
        F32 v = static_cast<F32>(a[j]);
        y[j] = static_cast<float16_t>(SHIFT ? v + k : v * k);
    }
}

void softmax_row_fp16(const float16_t *input, U64 outer, U32 len, float16_t *output)
{
    for (U64 o = 0; o < outer; o++) {
        const float16_t *x = input + o * len;
        float16_t *y = output + o * len;
        F32 s = 1.0f / row_exp_sum(x, len, row_max(x, len), y);
        shift_or_scale<false>(y, len, s, y);
    }
}

void logsoftmax_row_fp16(const float16_t *input, U64 outer, U32 len, float16_t *output)
{
    for (U64 o = 0; o < outer; o++) {
        const float16_t *x = input + o * len;
        float16_t *y = output + o * len;
        F32 m = row_max(x, len);
        F32 c = -logf(row_exp_sum(x, len, m, nullptr)) - m;
        shift_or_scale<true>(x, len, c, y);
    }
}

void strided_max_sum(const float16_t *x, U32 len, U32 inner, float16_t *maxRow, float16_t *sumRow, float16_t *y)
{
    for (U32 i = 0; i < inner; i++) {
        maxRow[i] = x[i];
        sumRow[i] = static_cast<float16_t>(0.0f);
    }
    for (U32 j = 1; j < len; j++) {
        const float16_t *xj = x + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 8 <= inner; i += 8) {
            vst1q_f16(maxRow + i, vmaxq_f16(vld1q_f16(maxRow + i), vld1q_f16(xj + i)));
        }
        for (; i < inner; i++) {
            maxRow[i] = (xj[i] > maxRow[i]) ? xj[i] : maxRow[i];
        }
    }
    for (U32 j = 0; j < len; j++) {
        const float16_t *xj = x + static_cast<U64>(j) * inner;
        float16_t *yj = (y == nullptr) ? nullptr : y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 8 <= inner; i += 8) {
            float16x8_t e = vector_exp_fp16(vsubq_f16(vld1q_f16(xj + i), vld1q_f16(maxRow + i)));
            if (yj != nullptr) {
                vst1q_f16(yj + i, e);
            }
            vst1q_f16(sumRow + i, vaddq_f16(vld1q_f16(sumRow + i), e));
        }
        for (; i < inner; i++) {
            F32 e = expf(static_cast<F32>(xj[i]) - static_cast<F32>(maxRow[i]));
            if (yj != nullptr) {
                yj[i] = static_cast<float16_t>(e);
            }
            sumRow[i] = static_cast<float16_t>(static_cast<F32>(sumRow[i]) + e);
        }
    }
}

// y = e / sum over every position j of the axis, the exponentials e already in y.
void divide_by_sums(U32 len, U32 inner, const float16_t *sumRow, float16_t *y)
{
    for (U32 j = 0; j < len; j++) {
        float16_t *yj = y + static_cast<U64>(j) * inner;
        U32 i = 0;
        for (; i + 8 <= inner; i += 8) {
            vst1q_f16(yj + i, vdivq_f16(vld1q_f16(yj + i), vld1q_f16(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = yj[i] / sumRow[i];
        }
    }
}

// y = x - (max + ln sum) over every position j of the axis; the offset replaces the sum in sumRow: the bit-level
// logarithm over blocks of 8, logf for the rest.
void subtract_log_sums(const float16_t *x, U32 len, U32 inner, const float16_t *maxRow, float16_t *sumRow, float16_t *y)
{
    U32 i = 0;
    for (; i + 8 <= inner; i += 8) {
        vst1q_f16(sumRow + i, vaddq_f16(vld1q_f16(maxRow + i), vector_log_fp16(vld1q_f16(sumRow + i))));
    }
    for (; i < inner; i++) {
        sumRow[i] = static_cast<float16_t>(logf(static_cast<F32>(sumRow[i])) + static_cast<F32>(maxRow[i]));
    }
    for (U32 j = 0; j < len; j++) {
        const float16_t *xj = x + static_cast<U64>(j) * inner;
        float16_t *yj = y + static_cast<U64>(j) * inner;
        for (i = 0; i + 8 <= inner; i += 8) {
            vst1q_f16(yj + i, vsubq_f16(vld1q_f16(xj + i), vld1q_f16(sumRow + i)));
        }
        for (; i < inner; i++) {
            yj[i] = xj[i] - sumRow[i];
        }
    }
}

// Softmax (log-softmax when LOG) of every outer slice along an axis whose positions lie `inner` apart.
template <bool LOG>
void softmax_strided_fp16(const float16_t *input, U64 outer, U32 len, U32 inner, float16_t *output)
{
    std::vector<float16_t> rows(2 * static_cast<size_t>(inner), static_cast<float16_t>(0.0f));
    float16_t *maxRow = rows.data();
    float16_t *sumRow = maxRow + inner;
    for (U64 o = 0; o < outer; o++) {
        const float16_t *x = input + o * len * inner;
        float16_t *y = output + o * len * inner;
        strided_max_sum(x, len, inner, maxRow, sumRow, LOG ? nullptr : y);
        if (LOG) {
            subtract_log_sums(x, len, inner, maxRow, sumRow, y);
        } else {
            divide_by_sums(len, inner, sumRow, y);
        }
    }
}

template <bool LOG>
Status softmax_any_fp16(TensorDesc inputDesc, const void *inputData, I32 axis, void *outputData)
{
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    const float16_t *input = static_cast<const float16_t *>(inputData);
    float16_t *output = static_cast<float16_t *>(outputData);
    SoftmaxView view = softmax_view(inputDesc, axis);
    if (view.outer == 0) {
        return SUCCESS;
    }
    CHECK_REQUIREMENT(view.len <= 0xFFFFFFFFull && view.inner <= 0xFFFFFFFFull);
    // Computed on an NCHW copy, written in NCHW order, where the channels lie 8 apart in blocks.
    std::vector<U8> nchw;
    const float16_t *source = static_cast<const float16_t *>(softmax_source(inputDesc, input, view, &nchw));
    const U32 len = static_cast<U32>(view.len);
    const U32 inner = static_cast<U32>(view.inner);
    if (inner == 1) {
        (LOG ? logsoftmax_row_fp16 : softmax_row_fp16)(source, view.outer, len, output);
    } else {
        softmax_strided_fp16<LOG>(source, view.outer, len, inner, output);
    }
    return SUCCESS;
}

}  // namespace

Status softmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_any_fp16<false>(inputDesc, input, axis, output);
}

Status logsoftmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    return softmax_any_fp16<true>(inputDesc, input, axis, output);
}
