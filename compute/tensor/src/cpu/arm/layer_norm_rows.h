// The loops shared by the ARM layer normalisation kernels over the innermost dimension: the statistics in single
// precision, the blocks of Ops::W normalised in the element type with a fused scale and shift, the remaining
// positions in single precision, rounded once.
//
// Ops supplies T, V, W, load, store, dup, sub, div, fma(a, b, c) = a + b c, load4(const T *) -> float32x4_t (four
// values widened), widen(T) -> F32, narrow(F32) -> T and row_sum(const T *, U32) -> F32.
//
// Everything here has internal linkage, so the half-precision unit (built for ARMv8.2-A FP16) and the baseline units
// each keep their own copy and the linker can never hand one unit's code to the other.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_LAYER_NORM_ROWS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_LAYER_NORM_ROWS_H

#include <arm_neon.h>

#include <cmath>

#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

namespace {

// 1e-6 in single precision.
constexpr F32 kLayerNormEpsilon = 1e-6f;

// Sum of (x - mean)^2 in single precision: blocks of 4 add ((d0^2 + d1^2) + (d2^2 + d3^2)) to the running sum, then
// the remaining squares one at a time.
template <typename Ops>
F32 layer_norm_squared_deviation(const typename Ops::T *x, U32 n, F32 mean)
{
    float32x4_t vmean = vdupq_n_f32(mean);
    F32 sum = 0.0f;
    U32 k = 0;
    for (; k + 4 <= n; k += 4) {
        float32x4_t d = vsubq_f32(Ops::load4(x + k), vmean);
        float32x4_t sq = vmulq_f32(d, d);
        sum += (vgetq_lane_f32(sq, 0) + vgetq_lane_f32(sq, 1)) + (vgetq_lane_f32(sq, 2) + vgetq_lane_f32(sq, 3));
    }
    for (; k < n; k++) {
        F32 d = Ops::widen(x[k]) - mean;
        sum += d * d;
    }
    return sum;
}

template <typename Ops>
Status layer_normalization_rows(
    const TensorDesc &inputDesc, const void *inputData, const void *alphaData, const void *betaData, void *outputData)
{
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    constexpr U32 W = Ops::W;
    if (nullptr == inputData || nullptr == alphaData || nullptr == betaData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.nDims == 0 || inputDesc.dims[0] == 0) {
        return SUCCESS;
    }
    const T *input = static_cast<const T *>(inputData);
    const T *alpha = static_cast<const T *>(alphaData);
    const T *beta = static_cast<const T *>(betaData);
    T *output = static_cast<T *>(outputData);
    U32 width = inputDesc.dims[0];
    U32 rows = tensorNumElements(inputDesc) / width;
    F32 count = static_cast<F32>(width);
    for (U32 r = 0; r < rows; r++) {
        const T *x = input + static_cast<size_t>(r) * width;
        T *y = output + static_cast<size_t>(r) * width;
        F32 mean = Ops::row_sum(x, width) / count;
        F32 var = layer_norm_squared_deviation<Ops>(x, width, mean) / count;
        F32 stddev = std::sqrt(var + kLayerNormEpsilon);
        V vmean = Ops::dup(Ops::narrow(mean));
        V vstd = Ops::dup(Ops::narrow(stddev));
        U32 k = 0;
        for (; k + W <= width; k += W) {
            V t = Ops::div(Ops::sub(Ops::load(x + k), vmean), vstd);
            Ops::store(y + k, Ops::fma(Ops::load(beta + k), t, Ops::load(alpha + k)));
        }
        for (; k < width; k++) {
            F32 d = Ops::widen(x[k]) - mean;
            y[k] = Ops::narrow((Ops::widen(alpha[k]) * d) / stddev + Ops::widen(beta[k]));
        }
    }
    return SUCCESS;
}

}  // namespace

#endif
