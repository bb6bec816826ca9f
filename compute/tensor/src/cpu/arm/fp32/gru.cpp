// NEON single-precision GRU cell step (mode 2: the reset gate scales the previous h before the candidate's product;
// mode 3: it scales the product of the candidate's recurrent part).
#include "cpu_feature_probe.h"

#include <arm_neon.h>

#include <cmath>
#include <cstring>

#include "arm/fp32/activation_blocks_fp32.h"
#include "arm/fp32/rnn_cells_fp32.h"
#include "arm/rnn_cell_checks.h"

using namespace qiv_neon_fp32;

namespace {

void sigmoid_in_place(F32 *x, U32 n)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(x + j, sigmoid_ps<exp_ps_full>(vld1q_f32(x + j)));
    }
    for (; j < n; j++) {
        x[j] = sigmoid_remaining_fp32(x[j]);
    }
}

void tanh_in_place(F32 *x, U32 n)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(x + j, tanh_ps<exp_ps_full>(vld1q_f32(x + j)));
    }
    for (; j < n; j++) {
        x[j] = tanhf(x[j]);
    }
}

// y = a b (y may be a or b).
void multiply(const F32 *a, const F32 *b, U32 n, F32 *y)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(y + j, vmulq_f32(vld1q_f32(a + j), vld1q_f32(b + j)));
    }
    for (; j < n; j++) {
        y[j] = a[j] * b[j];
    }
}

// y = a + b (y may be a or b).
void add(const F32 *a, const F32 *b, U32 n, F32 *y)
{
    U32 j = 0;
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(y + j, vaddq_f32(vld1q_f32(a + j), vld1q_f32(b + j)));
    }
    for (; j < n; j++) {
        y[j] = a[j] + b[j];
    }
}

}  // namespace

Status gru_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    (void)arch;
    const RnnCellShape s = rnn_cell_checked_shape(xDesc, currentX, filterDesc, filter, biasDesc, bias, state,
        tmpBytes, tmp, rnnParamSpec, batchStrideH, hDesc, output, DT_F32);
    const U32 ix = s.ix, N = s.hidden, fk = s.fk;
    const F32 *gateFilter = static_cast<const F32 *>(filter[0]);
    const F32 *candidateFilter = gateFilter + static_cast<size_t>(2) * N * fk;
    const F32 *biasTable = static_cast<const F32 *>(bias[0]);
    const F32 *recurrentBias = (rnnParamSpec.mode == 3) ? static_cast<const F32 *>(bias[1]) : nullptr;
    for (U32 m = 0; m < s.batch; m++) {
        F32 *hPrev = static_cast<F32 *>(state) + static_cast<size_t>(m) * N;
        F32 *out = static_cast<F32 *>(output) + static_cast<size_t>(m) * batchStrideH;
        const F32 *biasRow = biasTable + m * s.biasRow;
        const RnnCellRow row = rnn_cell_row(s, currentX, batchStrideX, hPrev, tmp, m, sizeof(F32));
        F32 *v = static_cast<F32 *>(row.v);
        F32 *gate = static_cast<F32 *>(row.gate);
        F32 *z = gate;
        F32 *r = gate + N;
        F32 *n = gate + 2 * N;
        std::memcpy(gate, biasRow, 2 * static_cast<size_t>(N) * sizeof(F32));
        mvm_nkn32_fp32(2 * N, fk, gateFilter, v, gate);
        sigmoid_in_place(r, N);
        if (rnnParamSpec.mode == 3) {
            std::memcpy(n, recurrentBias, N * sizeof(F32));
            mvm_nkn32_fp32(N, N, candidateFilter + static_cast<size_t>(N) * ix, v + ix, n);
            multiply(n, r, N, n);
            if (ix > 0) {
                std::memcpy(r, biasRow + 2 * N, N * sizeof(F32));
                mvm_nkn32_fp32(N, ix, candidateFilter, v, r);
                add(n, r, N, n);
            } else {
                add(n, biasRow + 2 * N, N, n);
            }
        } else {
            // r h_prev: into the copy of h inside [x | h] when there is an input, else into the r block itself,
            // so the state row keeps h_prev for the update below.
            F32 *resetH = (ix > 0) ? v + ix : r;
            multiply(r, hPrev, N, resetH);
            std::memcpy(n, biasRow + 2 * N, N * sizeof(F32));
            mvm_nkn32_fp32(N, fk, candidateFilter, (ix > 0) ? v : resetH, n);
        }
        sigmoid_in_place(z, N);
        tanh_in_place(n, N);
        // h_new = z h_prev + (1 - z) n.
        U32 j = 0;
        const float32x4_t one = vdupq_n_f32(1.0f);
        for (; j + 4 <= N; j += 4) {
            float32x4_t vz = vld1q_f32(z + j);
            float32x4_t zh = vmulq_f32(vz, vld1q_f32(hPrev + j));
            float32x4_t zn = vmulq_f32(vsubq_f32(one, vz), vld1q_f32(n + j));
            vst1q_f32(out + j, vaddq_f32(zh, zn));
        }
        for (; j < N; j++) {
            out[j] = z[j] * hPrev[j] + (1.0f - z[j]) * n[j];
        }
        std::memcpy(hPrev, out, N * sizeof(F32));
    }
    return SUCCESS;
}
