// The kernel tables, filled once from the load-time feature probe.
#include "cpu_feature_probe.h"

#include "error.h"
#include "kernel_table.h"

ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2)
{
    ArmKernels row = {};
    row.arch = arch;
    bool v82 = (arch == ARM_A55 || arch == ARM_A76);
    row.fp16 = v82 && (hwcap & QIV_HWCAP_FPHP) && (hwcap & QIV_HWCAP_ASIMDHP);
    row.dotprod = v82 && (hwcap & QIV_HWCAP_ASIMDDP);
    row.i8mm = (hwcap2 & QIV_HWCAP2_I8MM) != 0;
    return row;
}

const ArmKernels &arm_kernels(Arch arch)
{
    static const ArmKernels rows[4] = {
        arm_kernels_for(ARM_V7, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_V8, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_A55, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
        arm_kernels_for(ARM_A76, qiv_unit_feature_probe.hwcap, qiv_unit_feature_probe.hwcap2),
    };
    switch (arch) {
        case ARM_V7: return rows[0];
        case ARM_V8: return rows[1];
        case ARM_A55: return rows[2];
        case ARM_A76: return rows[3];
        default: UNI_ERROR_LOG("no ARM kernel table for processor kind %s.\n", ArchName[arch]);
    }
}
