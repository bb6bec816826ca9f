// Portable recurrent cell step (LSTM and GRU) on DF_NKN32-packed weights.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_RNN_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_RNN_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// One time step for each of the B = xDesc.dims[1] batch items. rnnParamSpec.mode 1 is the LSTM (gates i, g, f, o;
// forgetBias; optional projection to numOutput values through filter[1] when numCellUnits > 0; zoneout of cell and
// output), 2 the GRU, 3 the GRU with the reset gate applied after the recurrent product (second bias bias[1]).
// filter[0] is the gate matrix in DF_NKN32 panels over [x, h_prev] (K = X + H columns, X = xDesc.dims[0], 0 when
// the gate inputs are precomputed in bias[0]), each block that the cell multiplies packed by itself (LSTM: the 4C
// gate rows; GRU: the 2H update and reset rows, then the H candidate rows, in mode 3 as an H x X input block and an
// H x H recurrent block); any row count works, the last panel of a block holding the rows that remain. bias[0]
// holds one row of gate pre-activations per item, row b at b * R * ((batchStrideH / H) >> biDirection). state holds per item c then h (LSTM) or h (GRU) and is updated in
// place; currentH row b (at b * batchStrideH) receives the H outputs. tmp holds X + H + R elements.
// DT_F32 and DT_F16 by xDesc.dt, modes 1 to 3; anything else returns NOT_SUPPORTED. Null pointers, descriptors
// that are not 2-D, a filter not in DF_NKN32, an activation other than TanH, mixed types, or weight shapes that do
// not fit the record end the process.
Status rnncell_general(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *currentH);

// out[r] += sum over k of vector[k] * W[r][k] for r < rows, with W in DF_NKN32 panels: panel p holds rows 32p to
// 32p + 31 (the last panel the w rows that remain, w < 32), W[32p + j][k] at p * 32 * K + w * k + j with w = 32 in a
// whole panel. The sum runs in k order from 0 in single precision and is added to the output once (DT_F16: old
// value widened, total rounded to half). Instantiated for F32 and F16.
template <typename T>
void mvm_nkn32_rows_general(U32 rows, U32 K, const T *matrix, const T *vector, T *out);

// The same over `panels` whole panels (32 x panels rows).
template <typename T>
void mvm_nkn32_general(U32 panels, U32 K, const T *matrix, const T *vector, T *out);

#endif
