// The operand checks shared by the ARM recurrent cell kernels (single and half precision), before anything is
// written, and the operand of a batch row's gate product. Every failure ends the process through the fatal check.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_RNN_CELL_CHECKS_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_RNN_CELL_CHECKS_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// The shape of one cell step.
struct RnnCellShape {
    U32 batch;   // rows of the batch
    U32 ix;      // input width (0: the gate inputs are precomputed in the bias rows)
    U32 fk;      // product length: ix + numOutput
    U32 hidden;  // numOutput
    U32 cell;    // LSTM cell width (numProjection when above 0, else numOutput); numOutput for the GRU
    U32 gates;   // gate values per row: 4 cell (LSTM), 3 hidden (GRU)
    U64 biasRow;  // values from one batch row's bias row to the next: gates x ((batchStrideH / numOutput) >> biDirection)
};

// Checks, in order: null filter, bias, biasDesc, state, tmp or output (NULL_POINTER); xDesc, filterDesc[0] and
// hDesc 2-D (NOT_MATCH); filterDesc[0] in DF_NKN32; the three types `dt`; equal batches, a hidden width of
// numOutput (> 0), ix + numOutput product columns and between `gates` and `gates` + 31 gate rows; the TanH
// activation (NOT_SUPPORTED). Then that the operands the step reads exist: the input rows when ix > 0, the
// projection filter (DF_NKN32, numOutput x cell) of a projecting LSTM, the bias rows of every batch row
// (biasDesc[0]), mode 3's candidate bias of numOutput values (bias[1], biasDesc[1]), and the scratch: ix + numOutput
// + gates values when ix > 0, gates values otherwise.
RnnCellShape rnn_cell_checked_shape(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc,
    const void **filter, const TensorDesc *biasDesc, const void **bias, const void *state, U32 tmpBytes,
    const void *tmp, const RNNParamSpec &p, U32 batchStrideH, TensorDesc hDesc, const void *output, DataType dt);

// The vector batch row m's gate product reads, and where its gate values go, for elements of `elementBytes`: with an
// input (ix > 0), [x_m | h] copied to the front of the scratch (x_m at m x batchStrideX elements of currentX) and the
// gates after it; without one, h itself and the gates at the front of the scratch.
struct RnnCellRow {
    void *v;
    void *gate;
};
RnnCellRow rnn_cell_row(
    const RnnCellShape &s, const void *currentX, U32 batchStrideX, void *h, void *tmp, U32 m, U32 elementBytes);

#endif
