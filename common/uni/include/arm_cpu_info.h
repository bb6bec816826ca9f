// Processor detection from "/proc/cpuinfo" and the cpufreq files, and the fp16 capability.
#ifndef QIV_COMMON_UNI_ARM_CPU_INFO_H
#define QIV_COMMON_UNI_ARM_CPU_INFO_H

#include <vector>

#include "data_type.h"
#include "error.h"

#define QIV_CPUINFO_PATH "/proc/cpuinfo"
#define QIV_CPU_SYSFS_ROOT "/sys/devices/system/cpu"

// AT_HWCAP bits of AArch64 Linux that the ARMv8.2 kernel families need: scalar and vector half-precision arithmetic
// and the dot-product instructions (arm_class_features reads all three, processor detection the last two).
#define QIV_HWCAP_FPHP (1u << 9)
#define QIV_HWCAP_ASIMDHP (1u << 10)
#define QIV_HWCAP_ASIMDDP (1u << 20)

// The Arch of a known "CPU part" number; for an unknown one, sets *known to false (and returns ARM_A76).
Arch arch_of_cpu_part(U32 part, bool *known);

// The kind given to a core with an unknown part number: ARM_A76 only when the AT_HWCAP word shows both the
// half-precision vector arithmetic and the dot product that the ARMv8.2 kernels use, else the ARMv8 schedule.
Arch arch_of_unknown_cpu_part(U32 hwcap);

// This processor's AT_HWCAP word (0 off AArch64), as the load-time probe kept it.
U32 cpu_hwcap_word();

// What an ARM processor class may use on a processor reporting `hwcap` (AT_HWCAP) and `hwcap2` (AT_HWCAP2): the
// ARMv8.2 classes (ARM_A55, ARM_A76) their half-precision arithmetic (FPHP and ASIMDHP) and dot products (ASIMDDP)
// where the processor reports them; any ARM class the int8 matrix multiply where the processor reports I8MM; and
// which core tuning the class's kernels take. The one answer for every kernel family's table (the matrix library's,
// the convolution family's, softmax's, the recurrent cells'), for the kernel choices outside them and for the fp16
// capability (cpu_supports_fp16).
struct ArmClassFeatures {
    bool fp16;
    bool dotprod;
    bool i8mm;
    bool v82;  // an ARMv8.2 class (ARM_A55, ARM_A76): its kernels are the ARMv8.2 ones, whatever the processor reports
    bool a76;  // the big-core tuning (ARM_A76); the other classes take the little-core (A55) one
};
ArmClassFeatures arm_class_features(Arch arch, U32 hwcap, U32 hwcap2);

// The answer for `arch` on this processor (the process's feature words on AArch64, none elsewhere), computed once per
// class; an Arch that is no ARM class has no feature and no ARMv8.2 kernel.
const ArmClassFeatures &arm_features(Arch arch);

// What this processor offers a class that may use everything it reports (the answer of an ARMv8.2 class), for
// callers with no class at hand: re-layouts every class shares, the form of packed operands.
const ArmClassFeatures &arm_processor_features();

// The row of an ARM class in a kernel family's table (ARM_V7, ARM_V8, ARM_A55, ARM_A76: 0 to 3); any other Arch ends
// the process through the fatal check.
inline U32 arm_kernel_row_index(Arch arch)
{
    switch (arch) {
        case ARM_V7: return 0;
        case ARM_V8: return 1;
        case ARM_A55: return 2;
        case ARM_A76: return 3;
        default: UNI_ERROR_LOG("no ARM kernel table for processor kind %s.\n", ArchName[arch]);
    }
}

// A kernel family's table: the rows of the four ARM classes, each filled once, on first use, by `fill` from the class's
// answer (arm_features).
template <typename Row, Row (*fill)(Arch arch, const ArmClassFeatures &features)>
const Row &arm_kernel_row(Arch arch)
{
    static const Row rows[4] = {
        fill(ARM_V7, arm_features(ARM_V7)),
        fill(ARM_V8, arm_features(ARM_V8)),
        fill(ARM_A55, arm_features(ARM_A55)),
        fill(ARM_A76, arm_features(ARM_A76)),
    };
    return rows[arm_kernel_row_index(arch)];
}

// Whether a class with these features keeps fp16 and int8 data (the ARMv8.2 kernels need both its half-precision
// arithmetic and its dot products); without, the data is widened to fp32 as on a plain ARMv8 core.
inline bool arm_class_keeps_reduced_precision(const ArmClassFeatures &features)
{
    return features.fp16 && features.dotprod;
}

// The answer of cpu_supports_fp16 for a core 0 of class `core0` on a processor reporting `hwcap` and `hwcap2`.
bool cpu_supports_fp16_for(Arch core0, U32 hwcap, U32 hwcap2);

// read_cpu_archs_from with the AT_HWCAP word given (for an unknown part number).
void read_cpu_archs_with_hwcap(const char *cpuinfo_path, Arch *archs, int count, U32 hwcap);

// The files processor detection reads: "/proc/cpuinfo", the cpufreq tree under "/sys/devices/system/cpu" and the
// system's count of online processors (-1), unless set_processor_detection_files has pointed it elsewhere.
const char *processor_detection_cpuinfo_path();
const char *processor_detection_sysfs_root();
int processor_detection_online_cores();

// Test seam (the engine's static libraries; the shared library does not export it): read_cpu_archs,
// read_core_max_frequency, cpu_supports_fp16 and the model's core detection read `cpuinfoPath` and the cpufreq
// files under `sysfsRoot` from now on, and count `onlineCores` online processors (below 0: ask the system). A null
// path keeps the system's file. The fp16 capability is fixed once per process, on its first use: after that the
// call changes nothing and returns false, since the capability and the core kinds would disagree. Call it before
// the first model of the process; not for concurrent use.
bool set_processor_detection_files(const char *cpuinfoPath, const char *sysfsRoot, int onlineCores);

// Fills archs[0] .. archs[count-1] from the "CPU part" lines of `cpuinfo_path`: archs[0] is preset to CPU_GENERAL,
// each line gives the next core its kind, cores without a line take archs[0]'s value; an unreadable file gives
// CPU_GENERAL for every core. An unknown part number warns "unknown CPU %d arch %x, set to ARM_A76" and gives
// ARM_A76 only when the processor's AT_HWCAP word shows the ARMv8.2 features (else ARM_V8, named in the warning).
void read_cpu_archs_from(const char *cpuinfo_path, Arch *archs, int count);
// The same from "/proc/cpuinfo" (processor_detection_cpuinfo_path()).
void read_cpu_archs(Arch *archs, int count);

// Fills ids[0] .. ids[count-1] with the processor numbers of `cpuinfo_path`'s "processor : N" lines, in order (the
// k-th line numbers the core of the k-th "CPU part" line); -1 for cores without such a line or with a number outside
// 0 to 1023.
void read_cpu_numbers_from(const char *cpuinfo_path, int *ids, int count);

// The processors of `sysfs_root`'s "online" list ("0-3,6-7": numbers and ranges, comma-separated), ascending and each
// once; empty when the file cannot be read or parsed. Numbers above 1023 are left out.
std::vector<int> read_online_processors_from(const char *sysfs_root);

// The first number of the first readable of <root>/cpufreq/stats/cpu<core>/time_in_state,
// <root>/cpu<core>/cpufreq/stats/time_in_state and <root>/cpu<core>/cpufreq/cpuinfo_max_freq; -1 when none opens
// (or the number cannot be read).
I64 read_core_max_frequency_from(const char *sysfs_root, int core);
// The same under "/sys/devices/system/cpu" (processor_detection_sysfs_root()).
I64 read_core_max_frequency(int core);

// Whether `arch` has the fp16 vector arithmetic of ARMv8.2 (ARM_A55, ARM_A76).
inline bool arch_supports_fp16(Arch arch)
{
    return arch == ARM_A55 || arch == ARM_A76;
}

// True when core 0 of "/proc/cpuinfo" (processor_detection_cpuinfo_path()) is an ARM_A55 or ARM_A76 core AND this
// processor reports the half-precision arithmetic and dot products that class's kernels use
// (cpu_supports_fp16_for with the process's feature words); determined once per process, on first use. Where it is
// false, fp16 and int8 model data is widened to fp32.
bool cpu_supports_fp16();

#endif
