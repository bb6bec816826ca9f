#include "thread_affinity.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "arm_cpu_info.h"

CpuInfoSource default_cpu_info_source()
{
    return CpuInfoSource{
        processor_detection_cpuinfo_path(), processor_detection_sysfs_root(), processor_detection_online_cores()};
}

void set_thread_affinity(int cpuId)
{
    unsigned char mask[128];
    memset(mask, 0, sizeof(mask));
    if (cpuId >= 0 && cpuId < 1024) {
        mask[cpuId / 8] = static_cast<unsigned char>(1u << (cpuId % 8));
    }
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    (void)syscall(__NR_sched_setaffinity, tid, sizeof(mask), mask);
}

// The table positions whose processor is in the calling thread's affinity mask, in table order; every position
// when the mask cannot be read or holds none of the table's processors.
static std::vector<int> allowed_positions(const int *cpuIds, int cpuNum)
{
    std::vector<int> positions;
    unsigned char mask[128];
    memset(mask, 0, sizeof(mask));
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    long bytes = syscall(__NR_sched_getaffinity, tid, sizeof(mask), mask);
    if (bytes > 0) {
        for (int i = 0; i < cpuNum; i++) {
            int id = cpuIds[i];
            if (id >= 0 && id < 8 * bytes && ((mask[id / 8] >> (id % 8)) & 1u)) {
                positions.push_back(i);
            }
        }
    }
    if (positions.empty()) {
        for (int i = 0; i < cpuNum; i++) {
            positions.push_back(i);
        }
    }
    return positions;
}

Arch pick_core_by_policy(
    const Arch *archs, const int *cpuIds, const bool *available, int cpuNum, AffinityPolicy policy, int threadId)
{
    if (threadId >= cpuNum) {
        UNI_WARNING_LOG("can not allocate more cores for thread %d\n", threadId);
        return CPU_GENERAL;
    }
    if (policy == POLICY_GPU) {
        return MALI;
    }
    // The policy walks the positions the thread may run on; on an unrestricted thread that is the whole table.
    std::vector<int> positions = allowed_positions(cpuIds, cpuNum);
    int count = static_cast<int>(positions.size());
    int k;
    if (policy == POLICY_LOW_POWER) {
        k = threadId < count ? threadId : count - 1;
        while (k < count - 1 && !available[positions[k]]) {
            k++;
        }
    } else if (policy == POLICY_HIGH_PERFORMANCE) {
        k = count - 1 - threadId;
        while (k > 0 && !available[positions[k]]) {
            k--;
        }
    } else {
        k = count - 1 - threadId;
    }
    if (k < 0) {
        k = 0;
    }
    int position = positions[k];
    set_thread_affinity(cpuIds[position]);
    return archs[position];
}

static bool sorts_before(const DeviceInfo *d, int a, int b)
{
    if (d->archs[a] != d->archs[b]) {
        return d->archs[a] < d->archs[b];
    }
    return d->maxFrequencies[a] < d->maxFrequencies[b];
}

void sort_cpu_cores(DeviceInfo *d)
{
    for (int i = 1; i < d->cpuNum; i++) {
        for (int j = i - 1; j >= 0; j--) {
            if (sorts_before(d, j + 1, j)) {
                Arch arch = d->archs[j];
                d->archs[j] = d->archs[j + 1];
                d->archs[j + 1] = arch;
                I64 frequency = d->maxFrequencies[j];
                d->maxFrequencies[j] = d->maxFrequencies[j + 1];
                d->maxFrequencies[j + 1] = frequency;
                int id = d->cpuIds[j];
                d->cpuIds[j] = d->cpuIds[j + 1];
                d->cpuIds[j + 1] = id;
                F32 occupancy = d->occupancies[j];
                d->occupancies[j] = d->occupancies[j + 1];
                d->occupancies[j + 1] = occupancy;
                bool available = d->available[j];
                d->available[j] = d->available[j + 1];
                d->available[j + 1] = available;
            }
        }
    }
}

// The processor number of each of `cpuNum` cores: its own "processor : N" line; for a core without one, the next
// processor of the online list that no line names (its position when the list has none left). A core whose number
// the readable online list does not hold is not available.
static void number_cores(CpuInfoSource source, DeviceInfo *d)
{
    read_cpu_numbers_from(source.cpuinfoPath, d->cpuIds, d->cpuNum);
    std::vector<int> online = read_online_processors_from(source.sysfsRoot);
    std::vector<bool> named(1024, false);  // read_cpu_numbers_from gives numbers below 1024
    for (int i = 0; i < d->cpuNum; i++) {
        if (d->cpuIds[i] >= 0) {
            named[d->cpuIds[i]] = true;
        }
    }
    size_t next = 0;
    for (int i = 0; i < d->cpuNum; i++) {
        if (d->cpuIds[i] < 0) {
            while (next < online.size() && named[online[next]]) {
                next++;
            }
            d->cpuIds[i] = next < online.size() ? online[next++] : i;
        }
        d->available[i] = online.empty() || std::binary_search(online.begin(), online.end(), d->cpuIds[i]);
    }
}

// Reads and sorts the table of `cpuNum` cores.
static DeviceInfo read_core_table(CpuInfoSource source, int cpuNum)
{
    DeviceInfo d;
    memset(&d, 0, sizeof(d));
    d.cpuNum = cpuNum;
    if (d.cpuNum > 0) {
        read_cpu_archs_from(source.cpuinfoPath, d.archs, d.cpuNum);
        number_cores(source, &d);
    }
    for (int i = 0; i < d.cpuNum; i++) {
        d.maxFrequencies[i] = read_core_max_frequency_from(source.sysfsRoot, d.cpuIds[i]);
        d.occupancies[i] = 0;
    }
    sort_cpu_cores(&d);
    return d;
}

DeviceInfo read_cpu_cores(AffinityPolicy policy, CpuInfoSource source)
{
    long online = source.onlineCores >= 0 ? source.onlineCores : sysconf(_SC_NPROCESSORS_ONLN);
    if (online == 0) {
        UNI_ERROR_LOG("can not get cpu processor number.\n");
    }
    if (online > QIV_MAX_CPU_CORES) {
        online = QIV_MAX_CPU_CORES;
    }
    int cpuNum = online > 0 ? static_cast<int>(online) : 0;
    // The table read last is kept: every model of the process reads the same files, and reading them (the
    // processor list and a few files per core) costs more than the rest of creating a small model. Other files or
    // another processor count read the table again.
    static std::mutex lock;
    static std::string lastCpuinfo, lastSysfs;
    static DeviceInfo last;
    static bool valid = false;
    std::string cpuinfo = source.cpuinfoPath ? source.cpuinfoPath : "";
    std::string sysfs = source.sysfsRoot ? source.sysfsRoot : "";
    DeviceInfo d;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!valid || last.cpuNum != cpuNum || lastCpuinfo != cpuinfo || lastSysfs != sysfs) {
            last = read_core_table(source, cpuNum);
            lastCpuinfo = cpuinfo;
            lastSysfs = sysfs;
            valid = true;
        }
        d = last;
    }
    d.occupancyThreshold = 0.5f;
    d.affinityPolicy = policy;
    d.schedule = CPU_GENERAL;
    return d;
}
