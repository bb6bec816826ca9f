// Core table, core choice by affinity policy and pinning, from fixture processor files.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "fatal_check.h"
#include "affinity_guard.h"
#include "model.hpp"
#include "temp_dir.h"
#include "thread_affinity.h"

namespace {

// A fixture "/proc/cpuinfo" and cpufreq tree: one (part, frequency) per processor.
class CpuFixture {
public:
    // Writes the whole tree on construction: one cpuinfo block per entry and one
    // cpuN/cpufreq/cpuinfo_max_freq file each. The index serves as both the processor number and
    // the folder number, so {A76, 2400000} at index 4 becomes "processor : 4" with "CPU part :
    // 0xd0b", and cpu4 holds 2400000.
    explicit CpuFixture(const std::vector<std::pair<unsigned, long>> &cores) : dir("qiv_cpu_fixture"), root(dir.path())
    {
        std::string cpuinfo = root + "/cpuinfo";
        FILE *f = fopen(cpuinfo.c_str(), "w");
        for (size_t i = 0; i < cores.size(); i++) {
            fprintf(f, "processor\t: %zu\nBogoMIPS\t: 38.40\nCPU implementer\t: 0x41\nCPU part\t: 0x%x\n\n", i,
                cores[i].first);
        }
        fclose(f);
        for (size_t i = 0; i < cores.size(); i++) {
            std::string coreDir = root + "/cpu" + std::to_string(i);
            // mkdir makes one level at a time, so cpuN has to exist before its cpufreq folder can
            // be made, and both before the frequency file is opened.
            mkdir(coreDir.c_str(), 0755);
            mkdir((coreDir + "/cpufreq").c_str(), 0755);
            FILE *freq = fopen((coreDir + "/cpufreq/cpuinfo_max_freq").c_str(), "w");
            fprintf(freq, "%ld\n", cores[i].second);
            fclose(freq);
        }
        cpuinfoPath = cpuinfo;
        count = static_cast<int>(cores.size());
    }
    // Built from c_str() pointers into this fixture's strings, which stay valid only while the
    // fixture lives and the strings are unchanged. Keep the fixture in a named variable for as
    // long as the source is in use.
    CpuInfoSource source() const
    {
        return CpuInfoSource{cpuinfoPath.c_str(), root.c_str(), count};
    }

    // Declared before root on purpose: members are initialised in declaration order, and root is
    // read from dir.path().
    TempDir dir;
    std::string root;
    std::string cpuinfoPath;
    // The processor count handed to read_cpu_cores, equal to the number of blocks written; tests
    // that need another count build their own CpuInfoSource.
    int count;
};

// Part numbers as they appear, in hex, on the "CPU part" lines; the tests expect them to be read
// back as ARM_A55 and ARM_A76.
const unsigned A55 = 0xd05, A76 = 0xd0b;

// Four little cores at 1.8 GHz (0-3), three big at 2.4 GHz (4-6), one big at 2.8 GHz (7).
CpuFixture phone_cores()
{
    // Frequencies are in kHz, the unit of cpuinfo_max_freq, so 1800000 is 1.8 GHz. The position in
    // the list is the processor number that the pinning tests expect.
    return CpuFixture({{A55, 1800000}, {A55, 1800000}, {A55, 1800000}, {A55, 1800000}, {A76, 2400000}, {A76, 2400000},
        {A76, 2400000}, {A76, 2800000}});
}

// Processors 1 and 3 are equal A55 cores and keep their order at the front; of the two A76 cores,
// processor 2 at 2.4 GHz comes before processor 0 at 2.8 GHz. That gives 1, 3, 2, 0, slowest
// first, with the other arrays in the same order as cpuIds.
TEST(CoreTable, SortsByKindThenFrequencyKeepingProcessorOrder)
{
    CpuFixture cores({{A76, 2800000}, {A55, 1800000}, {A76, 2400000}, {A55, 1800000}});
    DeviceInfo d = read_cpu_cores(POLICY_HIGH_PERFORMANCE, cores.source());
    ASSERT_EQ(4, d.cpuNum);
    EXPECT_EQ((std::vector<int>{1, 3, 2, 0}), std::vector<int>(d.cpuIds, d.cpuIds + 4));
    EXPECT_EQ(ARM_A55, d.archs[0]);
    EXPECT_EQ(ARM_A76, d.archs[3]);
    EXPECT_EQ(2800000, d.maxFrequencies[3]);
    EXPECT_FLOAT_EQ(0.5f, d.occupancyThreshold);
}

// Covers a cpuinfo in the x86 style: with no part number to identify a core, the kind has to fall
// back to CPU_GENERAL instead of being taken from some other field.
TEST(CoreTable, WithoutCpuPartLinesEveryCoreIsPortable)
{
    TempDir dir("qiv_cpu_x86");
    std::string root = dir.path();
    std::string cpuinfo = root + "/cpuinfo";
    FILE *f = fopen(cpuinfo.c_str(), "w");
    fprintf(f, "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: x86\n\nprocessor\t: 1\n");
    fclose(f);
    DeviceInfo d = read_cpu_cores(POLICY_HIGH_PERFORMANCE, CpuInfoSource{cpuinfo.c_str(), root.c_str(), 2});
    EXPECT_EQ(CPU_GENERAL, d.archs[0]);
    EXPECT_EQ(CPU_GENERAL, d.archs[1]);
    // The folder has no cpu0/cpufreq file, and a frequency that cannot be read is reported as -1.
    EXPECT_EQ(-1, d.maxFrequencies[0]);
}

// The processor the calling thread is pinned to, or -1.
int pinned_processor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread. A mask of two or more processors is not a pin, so it
    // gives -1 just as a failed call does.
    if (sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) != 1) {
        return -1;
    }
    for (int i = 0; i < CPU_SETSIZE; i++) {
        if (CPU_ISSET(i, &set)) {
            return i;
        }
    }
    return -1;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, and the
// calling test carries on. Opening with "w" replaces earlier content, which lets a test rewrite
// its online file between two reads.
void write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
}

// Processors 4 and 5 offline: the cores are numbered by their own "processor" lines, their frequencies read from
// their own cpufreq folders, and the fastest is processor 7 (not the sixth position's 5).
TEST(CoreTable, OfflineProcessorsKeepTheirNumbers)
{
    const std::string cpuinfo = std::string(QIV_TEST_DATA_DIR) + "/cpuinfo/phone_hotplug_a55_a76.txt";
    const std::string root = std::string(QIV_TEST_DATA_DIR) + "/cpufreq/phone_hotplug_a55_a76";
    // The count is the six processors online, not the highest number plus one: the table has six
    // entries although its last processor is number 7.
    CpuInfoSource source{cpuinfo.c_str(), root.c_str(), 6};
    DeviceInfo d = read_cpu_cores(POLICY_HIGH_PERFORMANCE, source);
    ASSERT_EQ(6, d.cpuNum);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 6, 7}), std::vector<int>(d.cpuIds, d.cpuIds + 6));
    EXPECT_EQ((std::vector<Arch>{ARM_A55, ARM_A55, ARM_A55, ARM_A55, ARM_A76, ARM_A76}),
        std::vector<Arch>(d.archs, d.archs + 6));
    EXPECT_EQ((std::vector<I64>{1785600, 1785600, 1785600, 1785600, 2419200, 2841600}),
        std::vector<I64>(d.maxFrequencies, d.maxFrequencies + 6));
    EXPECT_EQ(std::vector<bool>(6, true), std::vector<bool>(d.available, d.available + 6));
    // Processor 7 exists only where at least eight processors are online; elsewhere the table is
    // still checked and only the pin is left out.
    if (sysconf(_SC_NPROCESSORS_ONLN) > 7) {
        // Taken before the mask is changed, so that neither the widened mask nor the pin carries
        // over into later tests.
        AffinityGuard guard;
        allow_every_processor();
        EXPECT_EQ(ARM_A76, pick_core_by_policy(d.archs, d.cpuIds, d.available, d.cpuNum, POLICY_HIGH_PERFORMANCE, 0));
        EXPECT_EQ(7, pinned_processor());
    }
}

// Cores without a "processor" line take the online processors that no line names, in order; a core whose number
// the online list leaves out is not chosen.
TEST(CoreTable, NumbersAndAvailabilityFollowTheOnlineList)
{
    TempDir dir("qiv_cpu_online");
    const std::string root = dir.path();
    write_text(root + "/cpuinfo", "CPU part\t: 0xd05\nCPU part\t: 0xd05\nCPU part\t: 0xd0b\n");
    // The list expands to 2, 5 and 6, and the three unnumbered cores take these in turn.
    write_text(root + "/online", "2,5-6\n");
    DeviceInfo d = read_cpu_cores(POLICY_LOW_POWER, CpuInfoSource{(root + "/cpuinfo").c_str(), root.c_str(), 3});
    ASSERT_EQ(3, d.cpuNum);
    EXPECT_EQ((std::vector<int>{2, 5, 6}), std::vector<int>(d.cpuIds, d.cpuIds + 3));

    // Here the lines name processors 0, 1 and 2 themselves, so the online list no longer numbers
    // the cores and only decides which are available.
    write_text(root + "/cpuinfo2",
        "processor\t: 0\nCPU part\t: 0xd05\n\nprocessor\t: 1\nCPU part\t: 0xd05\n\nprocessor\t: 2\nCPU part\t: "
        "0xd0b\n");
    // Leaves out processor 2, the only A76.
    write_text(root + "/online", "0-1\n");
    d = read_cpu_cores(POLICY_HIGH_PERFORMANCE, CpuInfoSource{(root + "/cpuinfo2").c_str(), root.c_str(), 3});
    ASSERT_EQ(3, d.cpuNum);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), std::vector<int>(d.cpuIds, d.cpuIds + 3));
    EXPECT_EQ((std::vector<bool>{true, true, false}), std::vector<bool>(d.available, d.available + 3));
    AffinityGuard guard;
    allow_every_processor();
    // Thread 0 would take the last position, the A76 on processor 2. That one is unavailable, so
    // the choice steps down to the A55 on processor 1.
    EXPECT_EQ(ARM_A55, pick_core_by_policy(d.archs, d.cpuIds, d.available, d.cpuNum, POLICY_HIGH_PERFORMANCE, 0));
    EXPECT_EQ(1, pinned_processor());
}

TEST(CoreTable, KeepsAtMost128Cores)
{
    CpuFixture cores({{A55, 1}});
    // Asks for 300 cores from a file that describes one, so both the limit on the table and the
    // filling of entries without a line are exercised. The missing folder leaves no frequencies to
    // read.
    DeviceInfo d = read_cpu_cores(POLICY_LOW_POWER, CpuInfoSource{cores.cpuinfoPath.c_str(), "/nonexistent", 300});
    EXPECT_EQ(128, d.cpuNum);
    EXPECT_EQ(ARM_A55, d.archs[127]);  // entries without a line take entry 0's kind
}

// A model whose graph part does nothing: only its core detection and choice run.
struct FixtureModel : Model {
    // The base constructor does the work under test: it reads the cores from the source, picks one
    // for the policy and pins the calling thread. Creating this object therefore changes the
    // caller's affinity.
    FixtureModel(AffinityPolicy policy, CpuInfoSource source) : Model(policy, DT_F32, "m", source) {}
    void run() override {}
    Status infer_output_descs(std::map<std::string, TensorDesc>) override
    {
        return SUCCESS;
    }
    void assign_storage() override {}
    void size_tmp_buffer() override {}
    void share_tmp_buffer() override {}
};

// One row of the policy table. The thread is the index given to pick_core_by_policy, and the
// expected kind identifies the chosen position.
struct PickCase {
    const char *what;
    AffinityPolicy policy;
    int thread;
    // Availability by table position, slowest core first. It must hold four entries, because the
    // test reads indices 0 to 3.
    std::vector<bool> available;
    Arch expected;
};

class PickCore : public ::testing::TestWithParam<PickCase> {};

// Calls the picker directly on a hand-made table. The two middle positions share a kind, so a
// result of ARM_A55 does not tell them apart.
TEST_P(PickCore, ChoosesByPolicyAndThread)
{
    const PickCase &c = GetParam();
    AffinityGuard guard;
    Arch archs[4] = {ARM_V8, ARM_A55, ARM_A55, ARM_A76};
    int ids[4] = {0, 0, 0, 0};  // every position pins to processor 0, which exists everywhere
    // A plain array is needed because std::vector<bool> packs its bits and cannot be passed as a
    // pointer to bool.
    bool available[4];
    for (int i = 0; i < 4; i++) {
        available[i] = c.available[i];
    }
    EXPECT_EQ(c.expected, pick_core_by_policy(archs, ids, available, 4, c.policy, c.thread)) << c.what;
}

// High performance starts at position 3 minus the thread and steps down past busy cores: thread 0
// gets 3, thread 1 gets 2, and thread 4 would be at -1, hence CPU_GENERAL. Low power starts at
// position 0 and steps up, so with 0 and 1 busy it takes 2. When nothing is free, each policy ends
// at the far end of its walk: position 0 for high performance, 3 for low power.
INSTANTIATE_TEST_SUITE_P(Cases, PickCore,
    ::testing::Values(
        PickCase{"fastest core for thread 0", POLICY_HIGH_PERFORMANCE, 0, {true, true, true, true}, ARM_A76},
        PickCase{"thread 1 one step from the end", POLICY_HIGH_PERFORMANCE, 1, {true, true, true, true}, ARM_A55},
        PickCase{"slowest core for thread 0", POLICY_LOW_POWER, 0, {true, true, true, true}, ARM_V8},
        PickCase{"low power skips busy cores", POLICY_LOW_POWER, 0, {false, false, true, true}, ARM_A55},
        PickCase{"low power, none free: last", POLICY_LOW_POWER, 0, {false, false, false, false}, ARM_A76},
        PickCase{
            "high performance, none free: first", POLICY_HIGH_PERFORMANCE, 0, {false, false, false, false}, ARM_V8},
        PickCase{"thread beyond the table", POLICY_HIGH_PERFORMANCE, 4, {true, true, true, true}, CPU_GENERAL},
        PickCase{"gpu policy", POLICY_GPU, 0, {true, true, true, true}, MALI}));

// A model over the fixture pins its creating thread; run in a child process so that the pin does not outlive it.
TEST(ModelCores, HighPerformancePinsTheFastestBigCore)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 8) {
        GTEST_SKIP() << "needs 8 processors to observe the pin";
    }
    CpuFixture cores = phone_cores();
    AffinityGuard guard;
    allow_every_processor();
    // The child reports through its exit code, 0 when both the schedule and the pin are right and
    // 3 otherwise. The parent's mask stays wide, so the second child starts from the full mask
    // again.
    EXPECT_EXIT(
        {
            FixtureModel model(POLICY_HIGH_PERFORMANCE, cores.source());
            cpu_set_t set;
            sched_getaffinity(0, sizeof(set), &set);
            bool ok = model.get_device_info().schedule == ARM_A76 && CPU_COUNT(&set) == 1 && CPU_ISSET(7, &set);
            exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // The four A55 cores tie on frequency and keep processor order, so the slowest core is
    // processor 0.
    EXPECT_EXIT(
        {
            FixtureModel model(POLICY_LOW_POWER, cores.source());
            cpu_set_t set;
            sched_getaffinity(0, sizeof(set), &set);
            bool ok = model.get_device_info().schedule == ARM_A55 && CPU_COUNT(&set) == 1 && CPU_ISSET(0, &set);
            exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A model created on a thread restricted to `allowed` pins it inside that set, to the best core for the policy.
struct MaskCase {
    const char *what;
    // Processor numbers for the mask, not table positions; they may lie outside the fixture's
    // eight cores, as 9 does.
    std::vector<int> allowed;
    AffinityPolicy policy;
    int expectedCpu;
    Arch expectedSchedule;
};

class ModelCoresInMask : public ::testing::TestWithParam<MaskCase> {};

// Narrows its own mask, creates the model and reads the mask back. Unlike the ModelCores test this
// happens in the test process itself, so the guard has to be taken before the first change of
// mask.
TEST_P(ModelCoresInMask, PinsInsideTheCallersMask)
{
    const MaskCase &c = GetParam();
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // The kernel drops absent processors from a requested mask without an error as long as one
    // remains, so a row run on too small a machine would test a different mask from the one it
    // names.
    for (int cpu : c.allowed) {
        if (cpu >= processors) {
            GTEST_SKIP() << "needs processor " << cpu;
        }
    }
    AffinityGuard guard;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : c.allowed) {
        CPU_SET(cpu, &set);
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(set), &set)) << c.what;
    CpuFixture cores = phone_cores();
    FixtureModel model(c.policy, cores.source());
    CPU_ZERO(&set);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(set), &set));
    // Exactly one processor must be left. Checking only that the expected one is set would also
    // pass if the mask had never been narrowed.
    EXPECT_EQ(1, CPU_COUNT(&set)) << c.what;
    EXPECT_TRUE(CPU_ISSET(c.expectedCpu, &set)) << c.what;
    EXPECT_EQ(c.expectedSchedule, model.get_device_info().schedule) << c.what;
}

// phone_cores: 0-3 A55 at 1.8 GHz, 4-6 A76 at 2.4 GHz, 7 A76 at 2.8 GHz.
INSTANTIATE_TEST_SUITE_P(Cases, ModelCoresInMask,
    ::testing::Values(MaskCase{"whole table, fastest", {0, 1, 2, 3, 4, 5, 6, 7}, POLICY_HIGH_PERFORMANCE, 7, ARM_A76},
        MaskCase{"whole table, slowest", {0, 1, 2, 3, 4, 5, 6, 7}, POLICY_LOW_POWER, 0, ARM_A55},
        MaskCase{"little cores only, fastest of them", {1, 2}, POLICY_HIGH_PERFORMANCE, 2, ARM_A55},
        MaskCase{"little cores only, slowest of them", {1, 2}, POLICY_LOW_POWER, 1, ARM_A55},
        MaskCase{"big cores without the fastest", {4, 5}, POLICY_HIGH_PERFORMANCE, 5, ARM_A76},
        MaskCase{"big cores only, low power", {5, 6}, POLICY_LOW_POWER, 5, ARM_A76},
        MaskCase{"one little and the fastest", {3, 7}, POLICY_HIGH_PERFORMANCE, 7, ARM_A76},
        MaskCase{"one little and the fastest, low power", {3, 7}, POLICY_LOW_POWER, 3, ARM_A55},
        MaskCase{"a single allowed core", {6}, POLICY_HIGH_PERFORMANCE, 6, ARM_A76},
        MaskCase{"allowed processors beyond the table are ignored", {4, 9}, POLICY_HIGH_PERFORMANCE, 4, ARM_A76},
        MaskCase{"none of the table allowed: the policy's choice", {9}, POLICY_HIGH_PERFORMANCE, 7, ARM_A76}));

TEST(ModelCoresDeathTest, GpuPolicyIsRefused)
{
    CpuFixture cores = phone_cores();
    // The refusal comes from the constructor, so creating the model is the whole statement; the
    // fixture is made outside it so that only the policy can be the cause.
    EXPECT_FATAL({ FixtureModel model(POLICY_GPU, cores.source()); }, "This library not support ARM MALI/Qualcomm GPU");
}

}  // namespace
