// The engine's own processor detection on phone fixtures: the class every model of the process runs on, the core
// the creating thread is pinned to, and the fp16 capability, all read through the engine's file seam.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "arm_phone.h"
#include "arm_test_util.h"
#include "cnn.h"

namespace {

using armphone::Phone;

struct DetectionCase {
    const char *name;
    Phone phone;
    AffinityPolicy policy;
    Arch schedule;
    int processor;  // the processor the creating thread is pinned to
    bool fp16;      // core 0's class is an ARMv8.2 one (which keeps fp16 data where the processor has the features)
};

// Whether core 0, of class ARM_A55 in every ARMv8.2 phone file here, keeps fp16 data on this processor: the kernel
// table's row answers for the model reader too.
bool little_core_keeps_fp16()
{
    return armtest::caps(ARM_A55).fp16 && armtest::caps(ARM_A55).dotprod;
}

void PrintTo(const DetectionCase &c, std::ostream *os)
{
    *os << c.name;
}

struct Detected {
    I32 schedule = -1;
    I32 processor = -1;  // -1: not pinned to a single processor
    I32 fp16 = -1;
    I64 lastCoreFrequency = 0;
};

// Detects in a child process, as a model creation does.
Detected detect(const Phone &phone, AffinityPolicy policy)
{
    armphone::ChildResult child = armphone::run_in_child([&]() {
        Detected d;
        if (armphone::use_phone(phone)) {
            CNN cnn(policy, DT_F32, "probe");
            d.schedule = cnn.get_device_info().schedule;
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) == 1) {
                for (int i = 0; i < CPU_SETSIZE; i++) {
                    if (CPU_ISSET(i, &set)) {
                        d.processor = i;
                    }
                }
            }
            d.fp16 = cpu_supports_fp16() ? 1 : 0;
            d.lastCoreFrequency = read_core_max_frequency(phone.cores - 1);
        }
        std::vector<uint8_t> bytes;
        armphone::append(&bytes, &d, 1);
        return bytes;
    });
    Detected d;
    size_t offset = 0;
    EXPECT_TRUE(child.exitedNormally && child.exitCode == 0) << "child ended with " << child.exitCode;
    EXPECT_TRUE(armphone::take(child.bytes, &offset, &d, 1));
    return d;
}

class ProcessorDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(ProcessorDetection, ModelRunsOnTheClassOfTheChosenCore)
{
    const DetectionCase &c = GetParam();
    Detected d = detect(c.phone, c.policy);
    EXPECT_EQ(c.schedule, d.schedule);
    EXPECT_EQ(c.fp16 && little_core_keeps_fp16() ? 1 : 0, d.fp16);
    // The pin is the system's: it takes only where this machine has the processor.
    if (c.processor < sysconf(_SC_NPROCESSORS_ONLN)) {
        EXPECT_EQ(c.processor, d.processor);
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, ProcessorDetection,
    ::testing::Values(DetectionCase{"armv8_fastest", armphone::kArmV8Phone, POLICY_HIGH_PERFORMANCE, ARM_V8, 7, false},
        DetectionCase{"armv8_slowest", armphone::kArmV8Phone, POLICY_LOW_POWER, ARM_V8, 0, false},
        DetectionCase{"a55_fastest", armphone::kArmA55Phone, POLICY_HIGH_PERFORMANCE, ARM_A55, 7, true},
        // The big core of the highest frequency; the little cores come first in the sorted table.
        DetectionCase{"big_little_fastest", armphone::kArmA76Phone, POLICY_HIGH_PERFORMANCE, ARM_A76, 7, true},
        DetectionCase{"big_little_slowest", armphone::kArmA76Phone, POLICY_LOW_POWER, ARM_A55, 0, true},
        // Offline processors: the cores keep their own numbers, so the fastest is processor 7, not position 5.
        DetectionCase{"hotplug_fastest", armphone::kHotplugPhone, POLICY_HIGH_PERFORMANCE, ARM_A76, 7, true},
        DetectionCase{"hotplug_slowest", armphone::kHotplugPhone, POLICY_LOW_POWER, ARM_A55, 0, true},
        // No "CPU part" line: the portable schedule, on the last processor.
        DetectionCase{
            "host_without_cpu_part", armphone::kPortableHost, POLICY_HIGH_PERFORMANCE, CPU_GENERAL, 1, false}),
    [](const ::testing::TestParamInfo<DetectionCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ProcessorDetectionFiles, FrequenciesComeFromThePhonesCpufreqTree)
{
    EXPECT_EQ(2016000, detect(armphone::kArmV8Phone, POLICY_HIGH_PERFORMANCE).lastCoreFrequency);
    EXPECT_EQ(2841600, detect(armphone::kArmA76Phone, POLICY_HIGH_PERFORMANCE).lastCoreFrequency);
    EXPECT_EQ(-1, detect(armphone::kPortableHost, POLICY_HIGH_PERFORMANCE).lastCoreFrequency);
}

// Once the fp16 capability is fixed, the files stay: the capability and the core kinds must agree.
TEST(ProcessorDetectionFiles, RefusedOnceTheFp16CapabilityIsFixed)
{
    armphone::ChildResult child = armphone::run_in_child([]() {
        bool before = armphone::use_phone(armphone::kArmA55Phone);
        bool fp16 = cpu_supports_fp16();
        bool after = armphone::use_phone(armphone::kPortableHost);
        std::string path = processor_detection_cpuinfo_path();
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(before), static_cast<uint8_t>(fp16),
            static_cast<uint8_t>(after), static_cast<uint8_t>(path.find("phone_armv82_a55.txt") != std::string::npos)};
        return bytes;
    });
    ASSERT_EQ(0, child.exitCode);
    const uint8_t fp16 = little_core_keeps_fp16() ? 1 : 0;
    EXPECT_EQ((std::vector<uint8_t>{1, fp16, 0, 1}), child.bytes);
}

}  // namespace
