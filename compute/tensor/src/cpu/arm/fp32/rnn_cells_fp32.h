// The single-precision recurrent cells behind rnncell_fp32 and the panel product they share (baseline ARMv8 units).
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_FP32_RNN_CELLS_FP32_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_FP32_RNN_CELLS_FP32_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// y[r] += sum over k of W[r][k] v[k] for r < rows, W in DF_NKN32 panels of 32 rows (the last panel holding the
// rows that remain, w values per column: W[32p + j][k] at 32 p K + w k + j). Each output is one fused
// multiply-add per k, in k order, on top of its current value; whole panels in eight 4-lane accumulators.
void mvm_nkn32_fp32(U32 rows, U32 K, const F32 *matrix, const F32 *v, F32 *y);

// One LSTM step (mode 1) and one GRU step (modes 2 and 3) for every batch row: the arguments of rnncell_fp32.
Status lstm_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);
Status gru_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

// The element traits the single-precision cells share (arm/rnn_cell_steps.h); internal linkage.
namespace {
struct RnnCellsF32 {
    typedef F32 T;
    static constexpr DataType kDataType = DT_F32;
    static void mvm(U32 rows, U32 K, const F32 *matrix, const F32 *v, F32 *y)
    {
        mvm_nkn32_fp32(rows, K, matrix, v, y);
    }
};
}  // namespace

// The scalar forms of the values after the 4-lane groups: 1 / (1 + expf(-x)) with the sum and the quotient in double
// precision, and tanhf.
F32 sigmoid_remaining_fp32(F32 x);

#endif
