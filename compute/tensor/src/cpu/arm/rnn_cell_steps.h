// The steps of one LSTM step (mode 1) and one GRU step (modes 2 and 3) over the batch rows, shared by the fp32 and
// fp16 recurrent cells: the operand checks, the gate product of every batch row, the projection, the state updates.
// What the element type computes its own way stays in Ops:
//   T, kDataType; mvm(rows, K, matrix, v, y) (the DF_NKN32 panel product, y += W v);
//   LSTM: Forget and forget_bias(F32) (the forget gate's bias as the cells take it), lstm_cells(gate, cState, hCell,
//         C, zc, keepC, forget) (the gates, the new cell state with its zoneout zc c_prev + keepC c_new, h_cell) and
//         zoneout_h(hState, out, H, zo, keepO) (the stored h: zo h_prev + keepO h_new);
//   GRU:  sigmoid(x, n) and tanh(x, n) in place, multiply(a, b, n, y) (y = a b), reset_candidate(r, c, n) (c = r c in
//         the unit's operand order), add_input_part(part, c, n) (c = c + part, likewise) and
//         update(z, hPrev, c, n, out) (out = z h_prev + (1 - z) c).
// Internal linkage: the half-precision units (built for ARMv8.2-A FP16) and the baseline units each keep their own
// copy.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_RNN_CELL_STEPS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_RNN_CELL_STEPS_H

#include <cstring>

#include "arm/rnn_cell_checks.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

namespace {

template <typename Ops>
Status lstm_cell_steps(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output)
{
    typedef typename Ops::T T;
    const RnnCellShape s = rnn_cell_checked_shape(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes,
        tmp, rnnParamSpec, batchStrideH, hDesc, output, Ops::kDataType);
    const U32 H = s.hidden, C = s.cell;
    const bool projection = rnnParamSpec.numProjection > 0;
    const F32 zc = rnnParamSpec.zoneoutCell, zo = rnnParamSpec.zoneoutOutput;
    const F32 keepC = 1.0f - zc, keepO = 1.0f - zo;
    const typename Ops::Forget forget = Ops::forget_bias(rnnParamSpec.forgetBias);
    const T *gateFilter = static_cast<const T *>(filter[0]);
    const T *projectionFilter = projection ? static_cast<const T *>(filter[1]) : nullptr;
    const T *biasTable = static_cast<const T *>(bias[0]);
    for (U32 m = 0; m < s.batch; m++) {
        T *cState = static_cast<T *>(state) + static_cast<size_t>(m) * (C + H);
        T *hState = cState + C;
        T *out = static_cast<T *>(output) + static_cast<size_t>(m) * batchStrideH;
        const RnnCellRow row = rnn_cell_row(s, currentX, batchStrideX, hState, tmp, m, sizeof(T));
        const T *v = static_cast<const T *>(row.v);
        T *gate = static_cast<T *>(row.gate);
        std::memcpy(gate, biasTable + m * s.biasRow, static_cast<size_t>(s.gates) * sizeof(T));
        Ops::mvm(s.gates, s.fk, gateFilter, v, gate);

        // The cell: h_cell goes to the output row, or to the consumed g block when it is projected. The stored cell
        // state is z c_prev + (1 - z) c_new, while h_cell is formed from the unmixed c_new.
        T *hCell = projection ? gate + C : out;
        Ops::lstm_cells(gate, cState, hCell, C, zc, keepC, forget);
        if (projection) {
            // Every output column, the last partial panel included.
            std::memset(out, 0, H * sizeof(T));
            Ops::mvm(H, C, projectionFilter, hCell, out);
        }
        // The stored h: the output row, or z h_prev + (1 - z) h_new; the output row keeps the unmixed value.
        if (zo == 0.0f) {
            std::memcpy(hState, out, H * sizeof(T));
        } else {
            Ops::zoneout_h(hState, out, H, zo, keepO);
        }
    }
    return SUCCESS;
}

// Mode 2: the reset gate scales the previous h before the candidate's product; mode 3: it scales the product of the
// candidate's recurrent part.
template <typename Ops>
Status gru_cell_steps(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output)
{
    typedef typename Ops::T T;
    const RnnCellShape s = rnn_cell_checked_shape(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes,
        tmp, rnnParamSpec, batchStrideH, hDesc, output, Ops::kDataType);
    const U32 ix = s.ix, N = s.hidden, fk = s.fk;
    const T *gateFilter = static_cast<const T *>(filter[0]);
    const T *candidateFilter = gateFilter + static_cast<size_t>(2) * N * fk;
    const T *biasTable = static_cast<const T *>(bias[0]);
    const T *recurrentBias = (rnnParamSpec.mode == 3) ? static_cast<const T *>(bias[1]) : nullptr;
    for (U32 m = 0; m < s.batch; m++) {
        T *hPrev = static_cast<T *>(state) + static_cast<size_t>(m) * N;
        T *out = static_cast<T *>(output) + static_cast<size_t>(m) * batchStrideH;
        const T *biasRow = biasTable + m * s.biasRow;
        const RnnCellRow row = rnn_cell_row(s, currentX, batchStrideX, hPrev, tmp, m, sizeof(T));
        T *v = static_cast<T *>(row.v);
        T *gate = static_cast<T *>(row.gate);
        T *z = gate;
        T *r = gate + N;
        T *c = gate + 2 * N;
        std::memcpy(gate, biasRow, 2 * static_cast<size_t>(N) * sizeof(T));
        Ops::mvm(2 * N, fk, gateFilter, v, gate);
        Ops::sigmoid(r, N);
        if (rnnParamSpec.mode == 3) {
            std::memcpy(c, recurrentBias, N * sizeof(T));
            Ops::mvm(N, N, candidateFilter + static_cast<size_t>(N) * ix, v + ix, c);
            Ops::reset_candidate(r, c, N);
            // candidate = r u + (b_n + the input part's product, when there is an input).
            const T *inputPart = biasRow + 2 * N;
            if (ix > 0) {
                std::memcpy(r, inputPart, N * sizeof(T));
                Ops::mvm(N, ix, candidateFilter, v, r);
                inputPart = r;
            }
            Ops::add_input_part(inputPart, c, N);
        } else {
            // r h_prev: into the copy of h inside [x | h] when there is an input, else into the r block itself,
            // so the state row keeps h_prev for the update below.
            T *resetH = (ix > 0) ? v + ix : r;
            Ops::multiply(r, hPrev, N, resetH);
            std::memcpy(c, biasRow + 2 * N, N * sizeof(T));
            Ops::mvm(N, fk, candidateFilter, (ix > 0) ? v : resetH, c);
        }
        Ops::sigmoid(z, N);
        Ops::tanh(c, N);
        Ops::update(z, hPrev, c, N, out);
        std::memcpy(hPrev, out, N * sizeof(T));
    }
    return SUCCESS;
}

}  // namespace

#endif
