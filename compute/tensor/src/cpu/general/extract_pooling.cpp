// Portable statistics pooling.
//
// Per feature the frames are summed in increasing order from +0.0, in single precision, without fused
// multiply-add. The sums of neighbouring features are independent, so they run side by side in vector lanes (one
// lane per feature); every lane performs exactly the scalar sequence of additions of its feature.
#include "extract_pooling_general.h"

#include <cmath>
#include <cstring>

namespace {

typedef F32 Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const F32 *x)
{
    Vec4 v;
    std::memcpy(&v, x, sizeof(v));
    return v;
}
inline Vec4 load4(const F16 *x)
{
    Vec4 v = {float(x[0]), float(x[1]), float(x[2]), float(x[3])};
    return v;
}

inline void store_value(F32 *dst, F32 v)
{
    *dst = v;
}
inline void store_value(F16 *dst, F32 v)
{
    *dst = F16(v);
}

// Adds frames [t0, t1) to the sums and sums of squares of 4 * NV neighbouring features, kept in registers for the
// run of frames; x points to frame 0 of the first feature, rows are F elements apart.
template <int NV, typename T>
inline void accumulate_features(const T *x, size_t F, I32 t0, I32 t1, F32 *sum, F32 *sum2)
{
    Vec4 s[NV], q[NV];
#pragma GCC unroll 8
    for (int k = 0; k < NV; k++) {
        std::memcpy(&s[k], sum + 4 * k, sizeof(Vec4));
        std::memcpy(&q[k], sum2 + 4 * k, sizeof(Vec4));
    }
    for (I32 t = t0; t < t1; t++) {
        const T *row = x + (size_t)t * F;
#pragma GCC unroll 8
        for (int k = 0; k < NV; k++) {
            const Vec4 v = load4(row + 4 * k);
            s[k] += v;
            q[k] += v * v;
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < NV; k++) {
        std::memcpy(sum + 4 * k, &s[k], sizeof(Vec4));
        std::memcpy(sum2 + 4 * k, &q[k], sizeof(Vec4));
    }
}

template <typename T>
inline void accumulate_feature(const T *x, size_t F, I32 t0, I32 t1, F32 *sum, F32 *sum2)
{
    F32 s = *sum, q = *sum2;
    for (I32 t = t0; t < t1; t++) {
        const F32 v = float(x[(size_t)t * F]);
        s += v;
        q += v * v;
    }
    *sum = s;
    *sum2 = q;
}

// Means (and standard deviations) of `count` features from their sums.
template <typename T>
inline void finish_features(
    const F32 *sum, const F32 *sum2, U32 count, F32 r, bool includeVariance, F32 varianceFloor, T *meanOut, T *stdOut)
{
    for (U32 k = 0; k < count; k++) {
        const F32 mean = r * sum[k];
        store_value(meanOut + k, mean);
        if (includeVariance) {
            const F32 a = r * sum2[k];
            const F32 b = mean * mean;
            const F32 var = a - b;
            const F32 sd = (var < varianceFloor) ? sqrtf(varianceFloor) : sqrtf(var);
            store_value(stdOut + k, sd);
        }
    }
}

// The frames are walked in tiles: a chunk of features (sums on the stack) times a run of frames, within which strips
// of 16 features keep their sums in registers. Each feature still adds its frames one by one in increasing order.
template <typename T>
void extract_pooling_kernel(
    const T *input, const ExtractPoolingParamSpec &p, U32 F, U32 frames, U32 W, U32 n, U64 B, T *output)
{
    constexpr U32 kChunkFeatures = 1024;
    constexpr I64 kChunkFrames = 16;
    const U32 L = static_cast<U32>(p.num_log_count);
    const bool includeVariance = (p.include_variance != 0);
    F32 sum[kChunkFeatures], sum2[kChunkFeatures];
    for (U64 b = 0; b < B; b++) {
        const T *sequence = input + (size_t)b * frames * F;
        for (U32 j = 0; j < n; j++) {
            const I32 start = p.forward_indexes[2 * j];
            const I32 end = p.forward_indexes[2 * j + 1];
            const F32 c = p.counts[j];
            T *row = output + ((size_t)b * n + j) * W;
            if (L >= 1) {
                const F32 logCount = logf(c);
                for (U32 k = 0; k < L; k++) {
                    store_value(row + k, logCount);
                }
            }
            const F32 r = 1.0f / c;
            for (U32 f0 = 0; f0 < F; f0 += kChunkFeatures) {
                const U32 nf = (F - f0 < kChunkFeatures) ? F - f0 : kChunkFeatures;
                std::memset(sum, 0, sizeof(F32) * nf);
                std::memset(sum2, 0, sizeof(F32) * nf);
                const T *x = sequence + f0;
                for (I64 t0 = start; t0 < end; t0 += kChunkFrames) {
                    const I32 t1 = static_cast<I32>((t0 + kChunkFrames < end) ? t0 + kChunkFrames : end);
                    U32 f = 0;
                    for (; f + 16 <= nf; f += 16) {
                        accumulate_features<4>(x + f, F, static_cast<I32>(t0), t1, sum + f, sum2 + f);
                    }
                    for (; f + 4 <= nf; f += 4) {
                        accumulate_features<1>(x + f, F, static_cast<I32>(t0), t1, sum + f, sum2 + f);
                    }
                    for (; f < nf; f++) {
                        accumulate_feature(x + f, F, static_cast<I32>(t0), t1, sum + f, sum2 + f);
                    }
                }
                T *stdOut = includeVariance ? row + L + F + f0 : nullptr;
                finish_features(sum, sum2, nf, r, includeVariance, p.variance_floor, row + L + f0, stdOut);
            }
        }
    }
}

}  // namespace

Status extract_pooling_general(
    TensorDesc inputDesc, const void *input, ExtractPoolingParamSpec p, TensorDesc outputDesc, void *output)
{
    if (input == nullptr || output == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.dt != DT_F32 && inputDesc.dt != DT_F16) {
        return NOT_SUPPORTED;
    }

    // The record and the shapes come from the model file: refuse what would address outside the tensors.
    CHECK_REQUIREMENT(inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN);
    CHECK_REQUIREMENT(outputDesc.nDims >= 2 && outputDesc.nDims <= DIM_LEN);
    const U32 F = inputDesc.dims[0];
    const U32 frames = inputDesc.dims[1];
    const U32 W = outputDesc.dims[0];
    const U32 numWindows = outputDesc.dims[1];
    U64 batches = 1;
    for (U32 i = 2; i < inputDesc.nDims; i++) {
        batches *= inputDesc.dims[i];
    }
    U64 outputBatches = 1;
    for (U32 i = 2; i < outputDesc.nDims; i++) {
        outputBatches *= outputDesc.dims[i];
    }
    CHECK_REQUIREMENT(numWindows <= 8);
    CHECK_REQUIREMENT(p.num_log_count >= 0);
    const U64 rowWidth = (U64)p.num_log_count + (U64)F * ((p.include_variance != 0) ? 2 : 1);
    CHECK_REQUIREMENT(rowWidth <= W);
    CHECK_REQUIREMENT(outputBatches >= batches);
    for (U32 j = 0; j < numWindows; j++) {
        const I32 start = p.forward_indexes[2 * j];
        const I32 end = p.forward_indexes[2 * j + 1];
        if (start < end) {
            CHECK_REQUIREMENT(start >= 0 && (U32)end <= frames);
        }
    }

    if (inputDesc.dt == DT_F32) {
        extract_pooling_kernel<F32>(
            static_cast<const F32 *>(input), p, F, frames, W, numWindows, batches, static_cast<F32 *>(output));
    } else {
        extract_pooling_kernel<F16>(
            static_cast<const F16 *>(input), p, F, frames, W, numWindows, batches, static_cast<F16 *>(output));
    }
    return SUCCESS;
}
