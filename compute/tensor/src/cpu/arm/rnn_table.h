// The recurrent cells' ARM kernel table: a row per processor class, filled once (rnn_table.cpp) from the class's
// capability answer (arm_features, arm_cpu_info.h): the single-precision cell on every class, the half-precision one
// (ARMv8.2-A FP16 units) null without fp16.
//
// Adding a variant: declare its function below, add a field to ArmRnnKernels, fill it in rnn_table.cpp from the
// row's capabilities, and test it through arm_rnn_kernels_for.
#ifndef QIV_COMPUTE_TENSOR_ARM_RNN_TABLE_H
#define QIV_COMPUTE_TENSOR_ARM_RNN_TABLE_H

#include "arm_cpu_info.h"
#include "data_type.h"
#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// One step of a recurrent cell for every batch row (mode 1 LSTM, 2 GRU, 3 GRU with the reset after the recurrent
// product; any other mode returns NOT_SUPPORTED): the arguments of rnncell_arm.
typedef Status (*RnnCellKernel)(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc,
    const void **filter, const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp,
    RNNParamSpec rnnParamSpec, U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

// Single precision (every ARM class) and half precision (ARMv8.2-A FP16) recurrent cells.
Status rnncell_fp32(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);
Status rnncell_fp16(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch);

struct ArmRnnKernels {
    Arch arch;              // the class this row describes
    ArmClassFeatures caps;  // its capability answer

    RnnCellKernel rnncell_fp32;
    RnnCellKernel rnncell_fp16;  // null without fp16
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76) on this processor; any other Arch ends the process
// through the fatal check.
const ArmRnnKernels &arm_rnn_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmRnnKernels arm_rnn_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

#endif
