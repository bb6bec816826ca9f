// Softmax's ARM kernel table, filled from each class's capability answer.
#include "arm/softmax_table.h"

namespace {

// One filler builds every row: arm_softmax_kernels hands it to arm_kernel_row as a template
// argument, while arm_softmax_kernels_for runs it directly on given capability words.
ArmSoftmaxKernels fill_softmax_row(Arch arch, const ArmClassFeatures &caps)
{
    // Zeroed first, so a kernel field not filled below is null.
    ArmSoftmaxKernels row = {};
    row.arch = arch;
    row.caps = caps;
    row.softmax_fp32 = softmax_fp32;
    row.logsoftmax_fp32 = logsoftmax_fp32;
    row.softmax_fp16 = caps.fp16 ? softmax_fp16 : nullptr;
    row.logsoftmax_fp16 = caps.fp16 ? logsoftmax_fp16 : nullptr;
    return row;
}

}  // namespace

ArmSoftmaxKernels arm_softmax_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    return fill_softmax_row(arch, arm_class_features(arch, hwcap, hwcap2));
}

const ArmSoftmaxKernels &arm_softmax_kernels(Arch arch)
{
    return arm_kernel_row<ArmSoftmaxKernels, fill_softmax_row>(arch);
}
