// NEON single-precision LSTM cell step, and the DF_NKN32 panel product of the recurrent cells.
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include <cmath>
#include <cstring>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/fp32/rnn_cells_fp32.h"
#include "arm/rnn_cell_checks.h"

using namespace qiv_neon_fp32;

void mvm_nkn32_fp32(U32 rows, U32 K, const F32 *matrix, const F32 *v, F32 *y)
{
    U32 r0 = 0;
    for (; r0 + 32 <= rows; r0 += 32) {
        const F32 *w = matrix + static_cast<size_t>(r0) * K;
        F32 *out = y + r0;
        float32x4_t acc[8];
        for (int a = 0; a < 8; a++) {
            acc[a] = vld1q_f32(out + 4 * a);
        }
        for (U32 k = 0; k < K; k++, w += 32) {
            __builtin_prefetch(w + 1024, 0, 2);
            __builtin_prefetch(w + 256, 0, 3);
            const F32 vk = v[k];
            for (int a = 0; a < 8; a++) {
                acc[a] = vfmaq_n_f32(acc[a], vld1q_f32(w + 4 * a), vk);
            }
        }
        for (int a = 0; a < 8; a++) {
            vst1q_f32(out + 4 * a, acc[a]);
        }
    }
    if (r0 < rows) {
        // The last panel: w rows per column.
        const U32 width = rows - r0;
        const F32 *w = matrix + static_cast<size_t>(r0) * K;
        F32 *out = y + r0;
        for (U32 k = 0; k < K; k++) {
            const F32 vk = v[k];
            for (U32 j = 0; j < width; j++) {
                out[j] = std::fma(w[static_cast<size_t>(k) * width + j], vk, out[j]);
            }
        }
    }
}

F32 sigmoid_remaining_fp32(F32 x)
{
    return static_cast<F32>(1.0 / (1.0 + static_cast<F64>(expf(-x))));
}

namespace {

// z a + (1 - z) b as (a z) + (b (1 - z)): the zoneout mix of a previous value a and a new value b.
inline F32 zoneout(F32 previous, F32 fresh, F32 z, F32 keepFresh)
{
    return previous * z + fresh * keepFresh;
}

}  // namespace

Status lstm_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    const RnnCellShape s = rnn_cell_checked_shape(xDesc, currentX, filterDesc, filter, biasDesc, bias, state,
        tmpBytes, tmp, rnnParamSpec, batchStrideH, hDesc, output, DT_F32);
    const U32 H = s.hidden, C = s.cell;
    const bool projection = rnnParamSpec.numProjection > 0;
    const F32 zc = rnnParamSpec.zoneoutCell, zo = rnnParamSpec.zoneoutOutput;
    const F32 keepC = 1.0f - zc, keepO = 1.0f - zo;
    const F32 forgetBias = rnnParamSpec.forgetBias;
    const F32 *gateFilter = static_cast<const F32 *>(filter[0]);
    const F32 *projectionFilter = projection ? static_cast<const F32 *>(filter[1]) : nullptr;
    const F32 *biasTable = static_cast<const F32 *>(bias[0]);
    const float32x4_t vForget = vdupq_n_f32(forgetBias);
    for (U32 m = 0; m < s.batch; m++) {
        F32 *cState = static_cast<F32 *>(state) + static_cast<size_t>(m) * (C + H);
        F32 *hState = cState + C;
        F32 *out = static_cast<F32 *>(output) + static_cast<size_t>(m) * batchStrideH;
        const RnnCellRow row = rnn_cell_row(s, currentX, batchStrideX, hState, tmp, m, sizeof(F32));
        const F32 *v = static_cast<const F32 *>(row.v);
        F32 *gate = static_cast<F32 *>(row.gate);
        std::memcpy(gate, biasTable + m * s.biasRow, static_cast<size_t>(s.gates) * sizeof(F32));
        mvm_nkn32_fp32(s.gates, s.fk, gateFilter, v, gate);

        // The cell: h_cell goes to the output row, or to the consumed g block when it is projected. The stored cell
        // state is z c_prev + (1 - z) c_new, while h_cell is formed from the unmixed c_new.
        F32 *hCell = projection ? gate + C : out;
        U32 j = 0;
        for (; j + 4 <= C; j += 4) {
            float32x4_t i = sigmoid_ps<exp_ps_full>(vld1q_f32(gate + j));
            float32x4_t g = tanh_ps<exp_ps_full>(vld1q_f32(gate + C + j));
            float32x4_t f = sigmoid_ps<exp_ps_full>(vaddq_f32(vld1q_f32(gate + 2 * C + j), vForget));
            float32x4_t o = sigmoid_ps<exp_ps_full>(vld1q_f32(gate + 3 * C + j));
            float32x4_t cPrev = vld1q_f32(cState + j);
            float32x4_t c = vaddq_f32(vmulq_f32(f, cPrev), vmulq_f32(i, g));
            float32x4_t h = vmulq_f32(o, tanh_ps<exp_ps_full>(c));
            if (zc != 0.0f) {
                c = vaddq_f32(vmulq_n_f32(cPrev, zc), vmulq_n_f32(c, keepC));
            }
            vst1q_f32(cState + j, c);
            vst1q_f32(hCell + j, h);
        }
        for (; j < C; j++) {
            F32 i = sigmoid_remaining_fp32(gate[j]);
            F32 g = tanhf(gate[C + j]);
            F32 f = sigmoid_remaining_fp32(gate[2 * C + j] + forgetBias);
            F32 o = sigmoid_remaining_fp32(gate[3 * C + j]);
            F32 cPrev = cState[j];
            F32 c = f * cPrev + i * g;
            F32 h = o * tanhf(c);
            cState[j] = (zc != 0.0f) ? zoneout(cPrev, c, zc, keepC) : c;
            hCell[j] = h;
        }
        if (projection) {
            // Every output column, the last partial panel included.
            std::memset(out, 0, H * sizeof(F32));
            mvm_nkn32_fp32(H, C, projectionFilter, hCell, out);
        }
        // The stored h: the output row, or z h_prev + (1 - z) h_new; the output row keeps the unmixed value.
        if (zo == 0.0f) {
            std::memcpy(hState, out, H * sizeof(F32));
        } else {
            for (U32 k = 0; k < H; k++) {
                hState[k] = zoneout(hState[k], out[k], zo, keepO);
            }
        }
    }
    return SUCCESS;
}
