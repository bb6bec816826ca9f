// The recurrent cells' ARM kernel table, filled from each class's capability answer.
#include "arm/rnn_table.h"

namespace {

ArmRnnKernels fill_rnn_row(Arch arch, const ArmClassFeatures &caps)
{
    ArmRnnKernels row = {};
    row.arch = arch;
    row.caps = caps;
    row.rnncell_fp32 = rnncell_fp32;
    row.rnncell_fp16 = caps.fp16 ? rnncell_fp16 : nullptr;
    return row;
}

}  // namespace

ArmRnnKernels arm_rnn_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    return fill_rnn_row(arch, arm_class_features(arch, hwcap, hwcap2));
}

const ArmRnnKernels &arm_rnn_kernels(Arch arch)
{
    return arm_kernel_row<ArmRnnKernels, fill_rnn_row>(arch);
}
