// Softmax's ARM kernel table: a row per processor class, filled once (softmax_table.cpp) from the class's
// capability answer (arm_features, arm_cpu_info.h): the single-precision kernels on every class, the half-precision
// ones (ARMv8.2-A FP16 units) null without fp16.
//
// Adding a variant: declare its function below, add a field to ArmSoftmaxKernels, fill it in softmax_table.cpp from
// the row's capabilities, and test it through arm_softmax_kernels_for.
#ifndef QIV_COMPUTE_TENSOR_ARM_SOFTMAX_TABLE_H
#define QIV_COMPUTE_TENSOR_ARM_SOFTMAX_TABLE_H

#include "arm_cpu_info.h"
#include "data_type.h"
#include "error.h"
#include "tensor_desc.h"

// Softmax or log-softmax along one axis (the axis outermost first, negative from the end); outputDesc is not read.
// A DF_NCHWC8 input is computed in its blocked order, except along the channel axis with a spatial extent above 1
// (converted to NCHW first, written in NCHW order). The output may be the input. A null input or output ends the
// process.
typedef Status (*SoftmaxFp32Kernel)(
    TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
typedef Status (*SoftmaxFp16Kernel)(
    TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);

// Single precision (every ARM class) and half precision (ARMv8.2-A FP16) softmax and log-softmax.
Status softmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
Status logsoftmax_fp32(TensorDesc inputDesc, const F32 *input, I32 axis, TensorDesc outputDesc, F32 *output);
Status softmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);
Status logsoftmax_fp16(TensorDesc inputDesc, const void *input, I32 axis, TensorDesc outputDesc, void *output);

struct ArmSoftmaxKernels {
    Arch arch;              // the class this row describes
    ArmClassFeatures caps;  // its capability answer

    SoftmaxFp32Kernel softmax_fp32;
    SoftmaxFp32Kernel logsoftmax_fp32;
    SoftmaxFp16Kernel softmax_fp16;     // null without fp16
    SoftmaxFp16Kernel logsoftmax_fp16;  // null without fp16
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76) on this processor; any other Arch ends the process
// through the fatal check.
const ArmSoftmaxKernels &arm_softmax_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmSoftmaxKernels arm_softmax_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

#endif
