// The matrix library's ARM kernel table, filled from each class's capability answer.
#include "cpu/arm/blas_arm_table.h"

namespace {

// Capabilities decide whether an entry is null, and caps.a76 only picks the tuning: with dotprod
// but neither a76 nor i8mm, mmm_int8_sdot is mmm_int8_A55 and mmm_int8_i8mm stays null.
ArmBlasKernels fill_blas_row(Arch arch, const ArmClassFeatures &caps)
{
    ArmBlasKernels row = {};
    row.arch = arch;
    row.caps = caps;
    const bool big = caps.a76;
    row.mmm_fp16 = caps.fp16 ? (big ? mmm_fp16_A76 : mmm_fp16_A55) : nullptr;
    row.mvm_fp16 = caps.fp16 ? (big ? mvm_fp16_A76 : mvm_fp16_A55) : nullptr;
    // Unlike its neighbours this entry is never null, so callers need no check before calling it.
    row.mvm_nkn64_fp16 = caps.fp16 ? mvm_nkn64_fp16 : mvm_nkn64_fp16_via_fp32;
    row.mmm_int8_sdot = caps.dotprod ? (big ? mmm_int8_A76 : mmm_int8_A55) : nullptr;
    row.mmm_int8_i8mm = caps.i8mm ? mmm_int8_i8mm : nullptr;
    row.mvm_rows_int8 = caps.dotprod ? mvm_rows_int8 : nullptr;
    return row;
}

}  // namespace

ArmBlasKernels arm_blas_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    // Built afresh from the given words, so the row may name kernels this processor cannot
    // execute.
    return fill_blas_row(arch, arm_class_features(arch, hwcap, hwcap2));
}

const ArmBlasKernels &arm_blas_kernels(Arch arch)
{
    return arm_kernel_row<ArmBlasKernels, fill_blas_row>(arch);
}
