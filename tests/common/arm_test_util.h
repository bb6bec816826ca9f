// Helpers of the ARM tests: which instruction-set features the (emulated) processor running the test has.
#ifndef QIV_TESTS_ARM_TEST_UTIL_H
#define QIV_TESTS_ARM_TEST_UTIL_H

#include <gtest/gtest.h>
#include "cpu_feature_probe.h"
#include "kernel_table.h"

namespace armtest {

inline U32 hwcap()
{
    return cpu_feature_words().hwcap;
}

inline U32 hwcap2()
{
    return cpu_feature_words().hwcap2;
}

// The table row of `arch` on this processor.
inline ArmKernels row(Arch arch)
{
    return arm_kernels_for(arch, hwcap(), hwcap2());
}

}  // namespace armtest

// Skips the test when the processor running it lacks the capability `cap` (fp16, dotprod, i8mm) that the kernels of
// class `arch` need.
#define ARM_SKIP_UNLESS(arch, cap)                                                                                     \
    do {                                                                                                               \
        if (!armtest::row(arch).cap) {                                                                                 \
            GTEST_SKIP() << #cap << " not available to " << #arch << " on this processor";                             \
        }                                                                                                              \
    } while (0)

#endif
