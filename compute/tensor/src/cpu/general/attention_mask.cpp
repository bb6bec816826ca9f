/*
 * Applies a visibility pattern to attention scores, replacing hidden entries with the negated mask
 * value and keeping the others. The entry point dispatches on the input type, and the kernel walks
 * all Q x K blocks, asking one predicate about each query and key pair. The pattern depends only
 * on position, so it is the same in every block.
 */
#include "attention_general.h"
#include "widen_general.h"

namespace {

// 1 when key column j is hidden from query row i, else 0.
inline bool hidden(I64 i, I64 j, I64 Q, I64 K, I32 L, bool sameLength)
{
    if (L < 0) {
        return false;
    }
    if (L > 0) {
        // Queries align with the last Q keys, and each sees its own key plus up to L before it. Q
        // = 2, K = 5, L = 2, i = 0 gives a = 3 and lo = 1, so keys 1 to 3 are visible.
        I64 a = K - Q + i;
        I64 lo = a - L;
        if (lo < 0) {
            lo = 0;
        }
        return !(lo <= j && j <= a);
    }
    if (!sameLength) {
        return !(j <= Q + i);
    }
    return !(i <= j && j <= i + Q);
}

template <typename T>
Status attention_mask_kernel(TensorDesc inputDesc, const T *input, AttentionMaskParamSpec p, T *output)
{
    if (nullptr == input || nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // The query and key counts are dims[1] and dims[0]: the scores need two dimensions.
    CHECK_REQUIREMENT(inputDesc.nDims >= 2 && inputDesc.nDims <= DIM_LEN);
    U32 K = inputDesc.dims[0];
    U32 Q = inputDesc.dims[1];
    if (K == 0 || Q == 0) {
        return SUCCESS;
    }
    // The zero check above must precede these divisions.
    U32 blocks = tensorNumElements(inputDesc) / Q / K;
    bool sameLength = p.sameLength != 0;
    F32 maskValue = p.mask;
    for (U32 blk = 0; blk < blocks; blk++) {
        for (U32 i = 0; i < Q; i++) {
            size_t base = (static_cast<size_t>(blk) * Q + i) * K;
            for (U32 j = 0; j < K; j++) {
                F32 m = hidden(i, j, Q, K, p.attentionLength, sameLength) ? 1.0f : 0.0f;
                F32 kept = widen(input[base + j]) * (1.0f - m);
                // p.mask must be finite, since infinity times 0 would put NaN in visible entries.
                // A hidden 2.5 with p.mask 10000 becomes 0 - 10000.
                F32 masked = maskValue * m;
                store(output + base + j, kept - masked);
            }
        }
    }
    return SUCCESS;
}

}  // namespace

Status attention_mask_general(
    TensorDesc inputDesc, const void *input, AttentionMaskParamSpec p, TensorDesc outputDesc, void *output)
{
    (void)outputDesc;
    switch (inputDesc.dt) {
        case DT_F32:
            return attention_mask_kernel(inputDesc, static_cast<const F32 *>(input), p, static_cast<F32 *>(output));
        case DT_F16:
            return attention_mask_kernel(inputDesc, static_cast<const F16 *>(input), p, static_cast<F16 *>(output));
        default: return NOT_SUPPORTED;
    }
}
