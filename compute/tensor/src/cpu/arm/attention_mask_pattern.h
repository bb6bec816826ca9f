// The query x key visibility pattern of the attention-mask kernels (m = 1 where key j is hidden from query i) and
// their loop: y = x (1 - m) - maskValue m.
//
// Internal linkage, so the half-precision unit and the fp32 unit each keep their own copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_ATTENTION_MASK_PATTERN_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_ATTENTION_MASK_PATTERN_H

#include <vector>

#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

namespace {

// The scores: K = dims[0] keys, Q = dims[1] queries, count whole Q x K matrices (size values each). The scores need
// two dimensions, else the process ends.
struct AttentionMaskGeometry {
    U32 K, Q, size, count;
};

inline AttentionMaskGeometry attention_mask_geometry(TensorDesc inputDesc)
{
    CHECK_REQUIREMENT(inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN);
    AttentionMaskGeometry g;
    g.K = inputDesc.dims[0];
    g.Q = inputDesc.dims[1];
    g.size = g.Q * g.K;
    g.count = (g.size == 0) ? 0 : tensorNumElements(inputDesc) / g.size;
    return g;
}

// The Q x K pattern (row i, column j at i K + j). attentionLength < 0 hides nothing; otherwise every key is hidden
// except, in row i, the band clipped to [0, K): attentionLength > 0: max(K - Q - attentionLength + i, 0) to
// K - Q + i; attentionLength = 0 with sameLength: i to i + Q; without: 0 to Q + i (both ends included).
template <typename T>
std::vector<T> attention_mask_pattern(U32 Q, U32 K, I32 attentionLength, bool sameLength)
{
    size_t count = static_cast<size_t>(Q) * K;
    if (attentionLength < 0) {
        return std::vector<T>(count, static_cast<T>(0.0f));
    }
    std::vector<T> m(count, static_cast<T>(1.0f));
    for (I64 i = 0; i < static_cast<I64>(Q); i++) {
        I64 start, end;
        if (attentionLength > 0) {
            start = static_cast<I64>(K) - Q - attentionLength + i;
            end = static_cast<I64>(K) - Q + i;
        } else if (sameLength) {
            start = i;
            end = i + Q;
        } else {
            start = 0;
            end = Q + i;
        }
        start = (start < 0) ? 0 : start;
        end = (end >= static_cast<I64>(K)) ? static_cast<I64>(K) - 1 : end;
        for (I64 j = start; j <= end; j++) {
            m[static_cast<size_t>(i) * K + static_cast<size_t>(j)] = static_cast<T>(0.0f);
        }
    }
    return m;
}

// y = x (1 - m) - maskValue m over every query x key matrix: blocks of Ops::W by Ops::masked(kept, m, value) with
// kept = x (1 - m) and value = Ops::mask_value(maskValue), the rest in single precision, rounded once.
// Ops supplies T, V, W, load, store, dup, sub, mul, mask_value, masked, widen(T) -> F32 and narrow(F32) -> T.
template <typename Ops>
Status attention_mask_rows(TensorDesc inputDesc, const void *inputData, AttentionMaskParamSpec p, void *outputData)
{
    typedef typename Ops::T T;
    typedef typename Ops::V V;
    constexpr U32 W = Ops::W;
    if (nullptr == inputData || nullptr == outputData) {
        CHECK_STATUS(NULL_POINTER);
    }
    const T *input = static_cast<const T *>(inputData);
    T *output = static_cast<T *>(outputData);
    AttentionMaskGeometry g = attention_mask_geometry(inputDesc);
    U32 size = g.size;
    if (size == 0) {
        return SUCCESS;
    }
    std::vector<T> mask = attention_mask_pattern<T>(g.Q, g.K, p.attentionLength, p.sameLength != 0);
    const T *m = mask.data();
    F32 maskValue = p.maskValue;
    V one = Ops::dup(Ops::narrow(1.0f));
    V value = Ops::mask_value(maskValue);
    for (U32 c = 0; c < g.count; c++) {
        const T *x = input + static_cast<size_t>(c) * size;
        T *y = output + static_cast<size_t>(c) * size;
        U32 e = 0;
        for (; e + W <= size; e += W) {
            V vm = Ops::load(m + e);
            V kept = Ops::mul(Ops::load(x + e), Ops::sub(one, vm));
            Ops::store(y + e, Ops::masked(kept, vm, value));
        }
        for (; e < size; e++) {
            F32 mf = Ops::widen(m[e]);
            y[e] = Ops::narrow(Ops::widen(x[e]) * (1.0f - mf) - maskValue * mf);
        }
    }
    return SUCCESS;
}

}  // namespace

#endif
