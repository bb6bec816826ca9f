// Processor-kind tests: which Arch values count as the portable, ARM, GPU, x86-64 and CPU kinds, and which CPU
// kinds the front-ends hand to the CPU operator layer rather than to the portable kernels.
#include <gtest/gtest.h>

#include <ostream>

#include "data_type.h"

namespace {

struct KindRow {
    I32 value;  // an Arch value, or one outside the enumeration
    bool general, arm, gpu, x86, cpu, cpuLayer;
};

void PrintTo(const KindRow &r, std::ostream *os)
{
    *os << "arch " << r.value;
}

class ArchKinds : public testing::TestWithParam<KindRow> {};

TEST_P(ArchKinds, BothFamiliesGiveTheRowsAnswers)
{
    const KindRow &r = GetParam();
    const Arch arch = static_cast<Arch>(r.value);
    EXPECT_EQ(IS_GENERAL(arch), r.general);
    EXPECT_EQ(IS_ARM(arch), r.arm);
    EXPECT_EQ(IS_GPU(arch), r.gpu);
    EXPECT_EQ(IS_X86(arch), r.x86);
    EXPECT_EQ(IS_CPU(arch), r.cpu);
    EXPECT_EQ(arch_is_general(arch), r.general);
    EXPECT_EQ(arch_is_arm(arch), r.arm);
    EXPECT_EQ(arch_is_gpu(arch), r.gpu);
    EXPECT_EQ(arch_is_x86(arch), r.x86);
    EXPECT_EQ(arch_is_cpu(arch), r.cpu);
    EXPECT_EQ(arch_is_cpu_layer(arch), r.cpuLayer);
}

// value              general arm    gpu    x86    cpu    cpu layer
INSTANTIATE_TEST_SUITE_P(Values, ArchKinds,
    testing::Values(KindRow{-1, false, false, false, false, false, false},
        KindRow{ARCH_UNKNOWN, false, false, false, false, false, false},
        KindRow{CPU_GENERAL, true, false, false, false, true, false},
        KindRow{MALI, false, false, true, false, false, false}, KindRow{ARM_V7, false, true, false, false, true, true},
        KindRow{ARM_V8, false, true, false, false, true, true}, KindRow{ARM_A55, false, true, false, false, true, true},
        KindRow{ARM_A76, false, true, false, false, true, true},
        KindRow{QUALCOMM, false, false, true, false, false, false},
        KindRow{X86_AVX2, false, false, false, true, true, true},
        KindRow{X86_AVX512, false, false, false, true, true, true},
        KindRow{10, false, false, false, false, false, false}));

}  // namespace
