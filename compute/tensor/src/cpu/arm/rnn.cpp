// ARM recurrent-cell dispatcher: the cell kernels of the class's kernel-table row by the input's type.
#include "arm/rnn_table.h"
#include "arm/operators_arm.h"

Status rnncell_arm(TensorDesc xDesc, const void *currentX, const TensorDesc *filterDesc, const void **filter,
    const TensorDesc *biasDesc, const void **bias, void *state, U32 tmpBytes, void *tmp, RNNParamSpec rnnParamSpec,
    U32 batchStrideX, U32 batchStrideH, TensorDesc hDesc, void *output, Arch arch)
{
    const ArmRnnKernels &row = arm_rnn_kernels(arch);
    RnnCellKernel kernel = nullptr;
    switch (xDesc.dt) {
        case DT_F32: kernel = row.rnncell_fp32; break;
        case DT_F16: kernel = row.rnncell_fp16; break;  // null without half-precision arithmetic
        default: break;
    }
    if (kernel == nullptr) {
        return NOT_SUPPORTED;
    }
    return kernel(xDesc, currentX, filterDesc, filter, biasDesc, bias, state, tmpBytes, tmp, rnnParamSpec, batchStrideX,
        batchStrideH, hDesc, output, arch);
}
