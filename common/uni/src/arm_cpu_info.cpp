// Processor detection from "/proc/cpuinfo" and the cpufreq files, and the fp16 capability.
#include "arm_cpu_info.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "error.h"
#include "cpu_feature_probe.h"

namespace {

// Works out which Arch each core belongs to and whether fp16 data can be kept. The paths and core
// count sit in one process-wide record that the default readers consult. read_cpu_archs turns the
// part numbers of cpuinfo into classes, and arm_class_features combines a class with the hwcap
// words from cpu_feature_words. cpu_supports_fp16 joins both for the first core and fixes its
// answer on its first call, so set_processor_detection_files has to run before it.
struct DetectionFiles {
    std::string cpuinfoPath = QIV_CPUINFO_PATH;
    std::string sysfsRoot = QIV_CPU_SYSFS_ROOT;
    int onlineCores = -1;
};

DetectionFiles &detection_files()
{
    static DetectionFiles files;
    return files;
}

// Set when cpu_supports_fp16 has fixed its answer.
std::atomic<bool> fp16CapabilityFixed(false);

}  // namespace

const char *processor_detection_cpuinfo_path()
{
    // The pointer belongs to the stored string, so it stays good only until
    // set_processor_detection_files assigns a new path.
    return detection_files().cpuinfoPath.c_str();
}

const char *processor_detection_sysfs_root()
{
    return detection_files().sysfsRoot.c_str();
}

int processor_detection_online_cores()
{
    return detection_files().onlineCores;
}

bool set_processor_detection_files(const char *cpuinfoPath, const char *sysfsRoot, int onlineCores)
{
    // Once cpu_supports_fp16 has cached its answer, other files could no longer change it, so the
    // call is refused and the record stays as it was.
    if (fp16CapabilityFixed.load()) {
        return false;
    }
    DetectionFiles &files = detection_files();
    files.cpuinfoPath = cpuinfoPath ? cpuinfoPath : QIV_CPUINFO_PATH;
    files.sysfsRoot = sysfsRoot ? sysfsRoot : QIV_CPU_SYSFS_ROOT;
    files.onlineCores = onlineCores < 0 ? -1 : onlineCores;
    return true;
}

Arch arch_of_cpu_part(U32 part, bool *known)
{
    Arch arch = ARM_A76;
    bool found = true;
    switch (part) {
        case 0xc07:
        case 0xc0f:
        case 0xd04: arch = ARM_V7; break;
        case 0x205:
        case 0x800:
        case 0x801:
        case 0xd03:
        case 0xd07:
        case 0xd08:
        case 0xd09: arch = ARM_V8; break;
        case 0x803:
        case 0x805:
        case 0xd05:
        case 0xd46: arch = ARM_A55; break;
        case 0x802:
        case 0x804:
        case 0xd01:
        case 0xd0a:
        case 0xd0b:
        case 0xd0d:
        case 0xd40:
        case 0xd41:
        case 0xd44:
        case 0xd47:
        case 0xd48:
        case 0xd4d:
        case 0xd4e: arch = ARM_A76; break;
        default:
            // An unlisted part still returns ARM_A76, so a caller that wants another fallback has
            // to pass `known` and test it, as read_cpu_archs_with_hwcap does.
            found = false;
            arch = ARM_A76;
            break;
    }
    if (known) {
        *known = found;
    }
    return arch;
}

U32 cpu_hwcap_word()
{
#if defined(__aarch64__)
    return cpu_feature_words().hwcap;
#else
    return 0;
#endif
}

ArmClassFeatures arm_class_features(Arch arch, U32 hwcap, U32 hwcap2)
{
    bool v82 = arch_supports_fp16(arch);
    bool arm = arch == ARM_V7 || arch == ARM_V8 || v82;
    ArmClassFeatures features;
    // Half precision needs both the scalar (FPHP) and the vector (ASIMDHP) bit, in a class that
    // arch_supports_fp16 accepts; with hwcap 0 it is false for every class. i8mm does not depend
    // on v82, so ARM_V8 gets it whenever its bit is set.
    features.fp16 = v82 && (hwcap & QIV_HWCAP_FPHP) && (hwcap & QIV_HWCAP_ASIMDHP);
    features.dotprod = v82 && (hwcap & QIV_HWCAP_ASIMDDP);
    features.i8mm = arm && (hwcap2 & QIV_HWCAP2_I8MM);
    features.v82 = v82;
    features.a76 = arch == ARM_A76;
    return features;
}

namespace {

ArmClassFeatures process_class_features(Arch arch)
{
#if defined(__aarch64__)
    const CpuFeatureWords &words = cpu_feature_words();
    return arm_class_features(arch, words.hwcap, words.hwcap2);
#else
    return arm_class_features(arch, 0, 0);
#endif
}

}  // namespace

const ArmClassFeatures &arm_features(Arch arch)
{
    static const ArmClassFeatures none = {};
    // Built on the first call and shared afterwards. The order of the rows has to match the index
    // that arm_kernel_row_index gives for each class; an arch outside IS_ARM gets the zeroed row
    // and is never used as an index.
    static const ArmClassFeatures rows[4] = {
        process_class_features(ARM_V7),
        process_class_features(ARM_V8),
        process_class_features(ARM_A55),
        process_class_features(ARM_A76),
    };
    return IS_ARM(arch) ? rows[arm_kernel_row_index(arch)] : none;
}

const ArmClassFeatures &arm_processor_features()
{
    return arm_features(ARM_A55);
}

bool cpu_supports_fp16_for(Arch core0, U32 hwcap, U32 hwcap2)
{
    return arm_class_keeps_reduced_precision(arm_class_features(core0, hwcap, hwcap2));
}

Arch arch_of_unknown_cpu_part(U32 hwcap)
{
    // Both bits are needed: a part with ASIMDHP but without ASIMDDP becomes ARM_V8. Off AArch64
    // cpu_hwcap_word gives 0, so unknown parts become ARM_V8 there.
    return ((hwcap & QIV_HWCAP_ASIMDHP) && (hwcap & QIV_HWCAP_ASIMDDP)) ? ARM_A76 : ARM_V8;
}

void read_cpu_archs_with_hwcap(const char *cpuinfo_path, Arch *archs, int count, U32 hwcap)
{
    if (archs == nullptr || count <= 0) {
        return;
    }
    // Preset so that a file that cannot be opened, or has no "CPU part" line, leaves every entry
    // CPU_GENERAL through the fill at the end.
    archs[0] = CPU_GENERAL;
    int filled = 0;
    FILE *file = cpuinfo_path ? fopen(cpuinfo_path, "r") : nullptr;
    if (file != nullptr) {
        char line[1024];
        while (filled < count && fgets(line, sizeof(line), file) != nullptr) {
            size_t n = strlen(line);
            if (n == sizeof(line) - 1 && line[n - 1] != '\n') {
                // The rest of an over-long line is not a line of its own.
                int c;
                while ((c = fgetc(file)) != EOF && c != '\n') {
                }
            }
            if (strncmp(line, "CPU part", 8) != 0) {
                continue;
            }
            unsigned int part = 0;
            // The tab in the format matches any run of white space and %x takes the 0x prefix, so
            // "CPU part : 0xd05" gives 0xd05. A line that does not parse keeps part 0, which is
            // unlisted and takes the hwcap fallback.
            if (sscanf(line, "CPU part\t: %x", &part) != 1) {
                part = 0;
            }
            bool known = true;
            Arch arch = arch_of_cpu_part(part, &known);
            if (!known) {
                arch = arch_of_unknown_cpu_part(hwcap);
                UNI_WARNING_LOG(
                    "unknown CPU %d arch %x, set to %s\n", filled, part, arch == ARM_A76 ? "ARM_A76" : "ARM_V8");
            }
            archs[filled++] = arch;
        }
        fclose(file);
    }
    // Cores without a line of their own take the class of the first: with count 8 and 4 lines,
    // entries 4 to 7 copy entry 0.
    for (int i = filled; i < count; i++) {
        archs[i] = archs[0];
    }
}

void read_cpu_archs_from(const char *cpuinfo_path, Arch *archs, int count)
{
    read_cpu_archs_with_hwcap(cpuinfo_path, archs, count, cpu_hwcap_word());
}

void read_cpu_archs(Arch *archs, int count)
{
    read_cpu_archs_from(processor_detection_cpuinfo_path(), archs, count);
}

namespace {
// Calls `line` with every line of a text file (lines of up to 1023 characters; the rest of a longer line is
// skipped); false when the file cannot be opened.
template <typename F>
bool for_each_line(const char *path, F line)
{
    FILE *file = path ? fopen(path, "r") : nullptr;
    if (file == nullptr) {
        return false;
    }
    char text[1024];
    while (fgets(text, sizeof(text), file) != nullptr) {
        size_t n = strlen(text);
        if (n == sizeof(text) - 1 && text[n - 1] != '\n') {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
        }
        if (!line(text)) {
            break;
        }
    }
    fclose(file);
    return true;
}

constexpr int kMaxProcessorNumber = 1023;  // the highest processor the thread pinning can name
}  // namespace

void read_cpu_numbers_from(const char *cpuinfo_path, int *ids, int count)
{
    if (ids == nullptr || count <= 0) {
        return;
    }
    int filled = 0;
    for_each_line(cpuinfo_path, [&](const char *line) {
        int id = -1;
        if (strncmp(line, "processor", 9) == 0 && sscanf(line, "processor : %d", &id) == 1) {
            // A number out of range still takes a slot, as -1, so entry i keeps matching the i-th
            // processor line that was parsed.
            ids[filled++] = (id >= 0 && id <= kMaxProcessorNumber) ? id : -1;
        }
        return filled < count;
    });
    for (int i = filled; i < count; i++) {
        ids[i] = -1;
    }
}

std::vector<int> read_online_processors_from(const char *sysfs_root)
{
    std::vector<int> processors;
    if (sysfs_root == nullptr) {
        return processors;
    }
    std::string path = std::string(sysfs_root) + "/online";
    std::vector<bool> online(kMaxProcessorNumber + 1, false);
    bool valid = true;
    bool read = for_each_line(path.c_str(), [&](const char *line) {
        const char *p = line;
        // Traced on "0-3,6": first is 0, the dash makes last 3, the comma is stepped over, then 6
        // is both first and last, giving 0, 1, 2, 3, 6.
        while (*p != '\0' && *p != '\n') {
            char *end = nullptr;
            long first = strtol(p, &end, 10);
            if (end == p || first < 0) {
                valid = false;
                return false;
            }
            long last = first;
            p = end;
            if (*p == '-') {
                last = strtol(p + 1, &end, 10);
                if (end == p + 1 || last < first) {
                    valid = false;
                    return false;
                }
                p = end;
            }
            // The second bound keeps the index inside `online`, so a range such as 0-4095 is cut
            // at 1023 rather than refused.
            for (long id = first; id <= last && id <= kMaxProcessorNumber; id++) {
                online[id] = true;
            }
            if (*p == ',') {
                p++;
            } else if (*p != '\0' && *p != '\n') {
                valid = false;
                return false;
            }
        }
        return false;  // one line
    });
    // One malformed item discards the whole list, including ranges already marked. Walking the
    // flags returns the numbers in ascending order without duplicates.
    if (read && valid) {
        for (int id = 0; id <= kMaxProcessorNumber; id++) {
            if (online[id]) {
                processors.push_back(id);
            }
        }
    }
    return processors;
}

I64 read_core_max_frequency_from(const char *sysfs_root, int core)
{
    if (sysfs_root == nullptr) {
        return -1;
    }
    const char *patterns[] = {
        "%s/cpufreq/stats/cpu%d/time_in_state",
        "%s/cpu%d/cpufreq/stats/time_in_state",
        "%s/cpu%d/cpufreq/cpuinfo_max_freq",
    };
    for (const char *pattern : patterns) {
        char path[256];
        int n = snprintf(path, sizeof(path), pattern, sysfs_root, core);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
            continue;  // a path that does not fit is not opened
        }
        FILE *file = fopen(path, "r");
        if (file == nullptr) {
            continue;
        }
        // The first of the three files that opens decides the result: only its first number is
        // read, and if that fails, -1 is returned without trying the next pattern.
        long value = -1;
        if (fscanf(file, "%ld", &value) != 1) {
            value = -1;
        }
        fclose(file);
        return static_cast<I64>(value);
    }
    return -1;
}

I64 read_core_max_frequency(int core)
{
    return read_core_max_frequency_from(processor_detection_sysfs_root(), core);
}

bool cpu_supports_fp16()
{
    // Runs once, even with several threads calling, and asks for the first core only. The flag is
    // raised after the file is read, and from then on set_processor_detection_files returns false.
    static const Arch core0 = [] {
        Arch arch = CPU_GENERAL;
        read_cpu_archs(&arch, 1);
        fp16CapabilityFixed.store(true);
        return arch;
    }();
#if defined(__aarch64__)
    static const bool supported = cpu_supports_fp16_for(core0, cpu_feature_words().hwcap, cpu_feature_words().hwcap2);
#else
    // Off AArch64 no class is an ARM one, and none keeps fp16 data (the detection above still fixes the answer).
    (void)core0;
    static const bool supported = false;
#endif
    return supported;
}
