// Helpers of the ARM end-to-end tests: the phone fixtures of tests/data (a "/proc/cpuinfo" file and a cpufreq tree
// each) fed to the engine's processor detection through its file seam, and child processes to run them in.
//
// The engine fixes the fp16 capability once per process and pins the thread that creates a model, so every run on a
// processor class happens in a child process of its own: the test process itself never detects anything.
#ifndef QIV_TESTS_ARM_E2E_ARM_PHONE_H
#define QIV_TESTS_ARM_E2E_ARM_PHONE_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "affinity_guard.h"
#include "arm_cpu_info.h"
#include "cnn.h"

namespace armphone {

// A processor file and cpufreq tree of tests/data; `cores` online processors.
struct Phone {
    const char *name;  // tests/data/cpuinfo/<name>.txt and tests/data/cpufreq/<name>
    int cores;
};

// Eight Cortex-A53 cores: ARM_V8.
constexpr Phone kArmV8Phone = {"phone_armv8_a53", 8};
// Eight Cortex-A55 cores: ARM_A55.
constexpr Phone kArmA55Phone = {"phone_armv82_a55", 8};
// Four Cortex-A55 and four Cortex-A76 cores, the last the fastest: ARM_A76 for the high-performance policy.
constexpr Phone kArmA76Phone = {"phone_armv82_a55_a76", 8};
// The same phone with processors 4 and 5 offline (hot-plugged): six "processor" lines, 0-3 and 6-7, and the online list
// "0-3,6-7".
constexpr Phone kHotplugPhone = {"phone_hotplug_a55_a76", 6};
// A processor file without "CPU part" lines and no cpufreq tree: every core CPU_GENERAL, the portable schedule.
constexpr Phone kPortableHost = {"host_without_cpu_part", 2};

inline std::string data_path(const std::string &relative)
{
    return std::string(QIV_TEST_DATA_DIR) + "/" + relative;
}

// Points the engine's processor detection of this process at the phone's files; false when the fp16 capability was
// fixed already. The thread may run on every processor, as on the phone: the phone's processor numbers name this
// machine's processors only by number, so a test process confined to one (scripts/one_core.sh) would confine the
// choice to that core. Creating a model pins the thread to the chosen number; the helpers below call
// allow_every_processor() again once their models exist, so that the runs of every phone child do not all queue
// on that one processor of this machine.
inline bool use_phone(const Phone &phone)
{
    allow_every_processor();
    std::string cpuinfo = data_path(std::string("cpuinfo/") + phone.name + ".txt");
    std::string cpufreq = data_path(std::string("cpufreq/") + phone.name);
    return set_processor_detection_files(cpuinfo.c_str(), cpufreq.c_str(), phone.cores);
}

// Points the detection at the phone's files and answers the class a model of this process runs on (the
// high-performance policy); ARCH_UNKNOWN when the fp16 capability was fixed already.
inline Arch use_phone_schedule(const Phone &phone)
{
    if (!use_phone(phone)) {
        return ARCH_UNKNOWN;
    }
    Arch schedule = static_cast<Arch>(CNN(POLICY_HIGH_PERFORMANCE, DT_F32, "probe").get_device_info().schedule);
    allow_every_processor();
    return schedule;
}

// What a child process sent back, and how it ended.
struct ChildResult {
    bool exitedNormally = false;
    int exitCode = -1;
    std::vector<uint8_t> bytes;
};

// Runs `work` in a child process and returns the bytes it produced; the child ends with exit code 0 after sending
// them (a fatal check in `work` ends it with code 1, a crash by signal). Test assertions belong in the parent.
inline ChildResult run_in_child(const std::function<std::vector<uint8_t>()> &work)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        return result;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        std::vector<uint8_t> bytes = work();
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                _exit(3);
            }
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    uint8_t buffer[65536];
    while (true) {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.bytes.insert(result.bytes.end(), buffer, buffer + n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitedNormally = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

// Appends the bytes of trivially copyable values.
template <typename T>
void append(std::vector<uint8_t> *bytes, const T *values, size_t count)
{
    size_t start = bytes->size();
    bytes->resize(start + count * sizeof(T));
    if (count > 0) {
        std::memcpy(bytes->data() + start, values, count * sizeof(T));
    }
}

// Reads `count` values at byte `offset`; false when the bytes end first.
template <typename T>
bool take(const std::vector<uint8_t> &bytes, size_t *offset, T *values, size_t count)
{
    if (*offset + count * sizeof(T) > bytes.size()) {
        return false;
    }
    std::memcpy(values, bytes.data() + *offset, count * sizeof(T));
    *offset += count * sizeof(T);
    return true;
}

// The values in the bytes from `offset` to the end.
template <typename T>
std::vector<T> take_rest(const std::vector<uint8_t> &bytes, size_t offset)
{
    std::vector<T> values(offset < bytes.size() ? (bytes.size() - offset) / sizeof(T) : 0);
    take(bytes, &offset, values.data(), values.size());
    return values;
}

// The largest magnitude of the values (0 for none).
inline double max_abs(const std::vector<float> &values)
{
    double m = 0;
    for (float x : values) {
        m = std::max(m, std::fabs(static_cast<double>(x)));
    }
    return m;
}

}  // namespace armphone

#endif
