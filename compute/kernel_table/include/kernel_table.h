// Kernel tables: one per processor family, each filled once, in one place, from the load-time feature probe.
//
// A kernel that exists in more than one implementation for one machine (a baseline and an AVX2 tile on x86-64; the
// little-core and big-core variants, the dot-product and the int8 matrix-multiply variants on ARM) is reached through
// its family's table, never chosen by the caller. Tests ask for each variant explicitly.
//
// ARM: a row per processor class. The class comes from processor detection ("/proc/cpuinfo"); a row's instruction-set
// capabilities are those of its class AND of what the running processor reports (AT_HWCAP, AT_HWCAP2), so a kernel
// compiled for ARMv8.2 half-precision arithmetic or dot products is never called on a core that lacks them, whatever
// the processor file claims. Kernels that need a capability are only called after checking it in the row.
#ifndef QIV_COMPUTE_KERNEL_TABLE_H
#define QIV_COMPUTE_KERNEL_TABLE_H

#include "data_type.h"

// AArch64 AT_HWCAP and AT_HWCAP2 bits the tables read.
#define QIV_HWCAP_FPHP (1u << 9)
#define QIV_HWCAP_ASIMDHP (1u << 10)
#define QIV_HWCAP_ASIMDDP (1u << 20)

// The capabilities and the multi-variant kernels of one ARM processor class.
struct ArmKernels {
    Arch arch;     // the class this row describes
    bool fp16;     // half-precision vector arithmetic (ARMv8.2-A FP16): ARM_A55 and ARM_A76 with FPHP and ASIMDHP
    bool dotprod;  // SDOT/UDOT: ARM_A55 and ARM_A76 with ASIMDDP
    bool i8mm;     // SMMLA: any ARM class whose processor reports I8MM in AT_HWCAP2
};

// The row of an ARM class (ARM_V7, ARM_V8, ARM_A55, ARM_A76); any other Arch ends the process through the fatal check.
const ArmKernels &arm_kernels(Arch arch);

// The row of `arch` as it would be filled for a processor reporting `hwcap` and `hwcap2` (for tests).
ArmKernels arm_kernels_for(Arch arch, U32 hwcap, U32 hwcap2);

#endif
