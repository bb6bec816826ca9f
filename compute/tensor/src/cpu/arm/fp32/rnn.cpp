// The single-precision recurrent cell dispatcher: mode 1 the LSTM, modes 2 and 3 the GRU.

#include "arm/fp32/rnn_cells_fp32.h"
#include "arm/rnn_table.h"

// Picks the cell by rnnParamSpec.mode, passes every argument on unchanged and returns the cell's
// own status. An unlisted mode returns before state or output is touched.
Status rnncell_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    switch (rnnParamSpec.mode) {
        case 1:
            return lstm_fp32(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp, rnnParamSpec,
                batchStrideX, batchStrideH, hDesc, output, arch);
        case 2:
        // Both modes enter the same function; rnnParamSpec goes along, so the mode can still be
        // read there.
        case 3:
            return gru_fp32(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp, rnnParamSpec,
                batchStrideX, batchStrideH, hDesc, output, arch);
        default: return NOT_SUPPORTED;
    }
}
