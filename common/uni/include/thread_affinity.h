// Core table, core choice by affinity policy and pinning of the calling thread.
#ifndef QIV_COMMON_UNI_THREAD_AFFINITY_H
#define QIV_COMMON_UNI_THREAD_AFFINITY_H

#include "data_type.h"
#include "error.h"

#define QIV_MAX_CPU_CORES 128

typedef enum AffinityPolicy : I32 {
    POLICY_LOW_POWER = 0,
    POLICY_HIGH_PERFORMANCE = 1,
    POLICY_GPU = 2,
} AffinityPolicy;

typedef struct DeviceInfo {
    int cpuNum;
    Arch archs[QIV_MAX_CPU_CORES];
    I64 maxFrequencies[QIV_MAX_CPU_CORES];
    F32 occupancies[QIV_MAX_CPU_CORES];
    int cpuIds[QIV_MAX_CPU_CORES];
    bool available[QIV_MAX_CPU_CORES];
    F32 occupancyThreshold;
    AffinityPolicy affinityPolicy;
    Arch schedule;
} DeviceInfo;

// Where the core kinds and frequencies are read from; tests point these at fixture files.
typedef struct CpuInfoSource {
    const char *cpuinfoPath;  // "/proc/cpuinfo"
    const char *sysfsRoot;    // "/sys/devices/system/cpu"
    int onlineCores;          // the online processor count; below 0: ask the system
} CpuInfoSource;

// The files processor detection reads (arm_cpu_info.h): the system's own unless set_processor_detection_files
// pointed it at others.
CpuInfoSource default_cpu_info_source();

// Pins the calling thread to processor cpuId (a 1024-bit mask; no bit above 1023); the result is not looked at.
void set_thread_affinity(int cpuId);

// Chooses a table position by policy for thread `threadId`, pins the calling thread to its processor and returns
// the position's Arch. The policy chooses among the positions whose processor is in the calling thread's affinity
// mask (all of them when the mask holds none of the table's processors).
Arch pick_core_by_policy(
    const Arch *archs, const int *cpuIds, const bool *available, int cpuNum, AffinityPolicy policy, int threadId);

// Sorts the table ascending by Arch value, ties by frequency, keeping the processor order of equal entries.
void sort_cpu_cores(DeviceInfo *deviceInfo);

// Counts and reads the cores, sorts them and fills every field but `schedule`.
DeviceInfo read_cpu_cores(AffinityPolicy policy, CpuInfoSource source);

#endif
