// Helpers of the ARM tests: which instruction-set features the (emulated) processor running the test has.
#ifndef QIV_TESTS_ARM_TEST_UTIL_H
#define QIV_TESTS_ARM_TEST_UTIL_H

#include <gtest/gtest.h>
#include "arm_cpu_info.h"
#include "cpu_feature_probe.h"

namespace armtest {

inline U32 hwcap()
{
    return cpu_feature_words().hwcap;
}

inline U32 hwcap2()
{
    return cpu_feature_words().hwcap2;
}

// The capability answer of `arch` on this processor.
inline ArmClassFeatures caps(Arch arch)
{
    return arm_class_features(arch, hwcap(), hwcap2());
}

}  // namespace armtest

// Skips the test when the processor running it lacks the capability `cap` (fp16, dotprod, i8mm) that the kernels of
// class `arch` need.
#define ARM_SKIP_UNLESS(arch, cap)                                                                                     \
    do {                                                                                                               \
        if (!armtest::caps(arch).cap) {                                                                                \
            GTEST_SKIP() << #cap << " not available to " << #arch << " on this processor";                             \
        }                                                                                                              \
    } while (0)

#endif
