// NEON half-precision GRU cell step (mode 2: the reset gate scales the previous h before the candidate's product;
// mode 3: it scales the product of the candidate's recurrent part).
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include <cstring>

#include "arm/fp16/activation_fp16.h"
#include "arm/fp16/rnn_cells_fp16.h"
#include "arm/rnn_cell_checks.h"

namespace {

// y = op(a, b) over n values in groups of 8 (the last one partial); y may be a or b.
template <typename Op>
void lanes_fp16(const float16_t *a, const float16_t *b, U32 n, float16_t *y, Op op)
{
    for (U32 j = 0; j < n; j += 8) {
        const U32 k = (n - j < 8) ? n - j : 8;
        store_lanes_fp16(y + j, op(load_lanes_fp16(a + j, k), load_lanes_fp16(b + j, k)), k);
    }
}

}  // namespace

Status gru_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    const RnnCellShape s = rnn_cell_checked_shape(xDesc, currentX, filterDesc, filter, biasDesc, bias, state,
        tmpBytes, tmp, rnnParamSpec, batchStrideH, hDesc, output, DT_F16);
    const U32 ix = s.ix, V = s.hidden, fk = s.fk;
    const float16_t *gateFilter = static_cast<const float16_t *>(filter[0]);
    const float16_t *candidateFilter = gateFilter + static_cast<size_t>(2) * V * fk;
    const float16_t *biasTable = static_cast<const float16_t *>(bias[0]);
    const float16_t *recurrentBias = (rnnParamSpec.mode == 3) ? static_cast<const float16_t *>(bias[1]) : nullptr;
    auto mul = [](float16x8_t a, float16x8_t b) { return vmulq_f16(a, b); };
    auto add = [](float16x8_t a, float16x8_t b) { return vaddq_f16(a, b); };
    auto sigmoid = [](float16x8_t a, float16x8_t) { return vector_sigmoid_fp16(a); };
    auto tanh = [](float16x8_t a, float16x8_t) { return vector_tanh_fp16(a); };
    for (U32 m = 0; m < s.batch; m++) {
        float16_t *hPrev = static_cast<float16_t *>(state) + static_cast<size_t>(m) * V;
        float16_t *out = static_cast<float16_t *>(output) + static_cast<size_t>(m) * batchStrideH;
        const float16_t *biasRow = biasTable + m * s.biasRow;
        const RnnCellRow row = rnn_cell_row(s, currentX, batchStrideX, hPrev, tmp, m, sizeof(float16_t));
        float16_t *v = static_cast<float16_t *>(row.v);
        float16_t *gate = static_cast<float16_t *>(row.gate);
        float16_t *z = gate;
        float16_t *r = gate + V;
        float16_t *c = gate + 2 * V;
        std::memcpy(gate, biasRow, 2 * static_cast<size_t>(V) * sizeof(float16_t));
        mvm_nkn32_fp16(2 * V, fk, gateFilter, v, gate);
        lanes_fp16(r, r, V, r, sigmoid);
        if (rnnParamSpec.mode == 3) {
            std::memcpy(c, recurrentBias, V * sizeof(float16_t));
            mvm_nkn32_fp16(V, V, candidateFilter + static_cast<size_t>(V) * ix, v + ix, c);
            lanes_fp16(r, c, V, c, mul);
            // v = b_n (+ the input part's product); candidate = v + u.
            std::memcpy(r, biasRow + 2 * V, V * sizeof(float16_t));
            if (ix > 0) {
                mvm_nkn32_fp16(V, ix, candidateFilter, v, r);
            }
            lanes_fp16(r, c, V, c, add);
        } else {
            // r h_prev: into the copy of h inside [x | h] when there is an input, else into the r block itself,
            // so the state row keeps h_prev for the update below.
            float16_t *resetH = (ix > 0) ? v + ix : r;
            lanes_fp16(r, hPrev, V, resetH, mul);
            std::memcpy(c, biasRow + 2 * V, V * sizeof(float16_t));
            mvm_nkn32_fp16(V, fk, candidateFilter, (ix > 0) ? v : resetH, c);
        }
        lanes_fp16(z, z, V, z, sigmoid);
        lanes_fp16(c, c, V, c, tanh);
        // h_new = (z h_prev) + ((1 - z) c), each step an fp16 operation.
        const float16x8_t one = vdupq_n_f16(static_cast<float16_t>(1.0f));
        for (U32 j = 0; j < V; j += 8) {
            const U32 k = (V - j < 8) ? V - j : 8;
            float16x8_t vz = load_lanes_fp16(z + j, k);
            float16x8_t zh = vmulq_f16(vz, load_lanes_fp16(hPrev + j, k));
            float16x8_t zc = vmulq_f16(vsubq_f16(one, vz), load_lanes_fp16(c + j, k));
            store_lanes_fp16(out + j, vaddq_f16(zh, zc), k);
        }
        std::memcpy(hPrev, out, V * sizeof(float16_t));
    }
    return SUCCESS;
}
