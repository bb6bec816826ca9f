// ARM clip (fp32 and fp16) against the portable clip and the CPU layer's clip entry on every ARM class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "clip_general.h"
#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

using namespace armop;

// Limits the values cross; with fp16-representable limits the fp16 blocks agree with the portable comparison.
const ClipParamSpec kLimits[] = {{-0.5f, 0.75f}, {0.0f, 6.0f}, {-1.5f, -0.25f}, {-3.0f, 3.0f}};

TEST(ClipArm, Fp32MatchesPortableBitExactlyOnEveryClass)
{
    for (Arch arch : kAllClasses) {
        for (U32 len : kLengths) {
            std::vector<F32> in = random_f32(len, len);
            TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, len});
            for (ClipParamSpec p : kLimits) {
                std::vector<F32> expected(len);
                ASSERT_EQ(SUCCESS, clip_general(d, in.data(), p, d, expected.data()));
                Guarded<F32> out(len, 99.0f);
                ASSERT_EQ(SUCCESS, clip_cpu(d, in.data(), p, d, out.ptr(), arch));
                std::string what = class_name(arch) + " len " + std::to_string(len);
                expect_bits_equal(expected, out.ptr(), len, what);
                EXPECT_TRUE(out.intact()) << what;
            }
        }
    }
}

TEST(ClipArm, Fp32NanStaysNanInBlocksAndBecomesMinInTheRest)
{
    // 0, 6 on -1, 3, 9, NaN (a block of 4), then NaN, -1 one at a time.
    F32 nan = std::numeric_limits<F32>::quiet_NaN();
    std::vector<F32> in = {-1, 3, 9, nan, nan, -1};
    std::vector<F32> out(6);
    ASSERT_EQ(SUCCESS, clip_fp32(in.data(), out.data(), 6, 0.0f, 6.0f));
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_EQ(3.0f, out[1]);
    EXPECT_EQ(6.0f, out[2]);
    EXPECT_TRUE(std::isnan(out[3]));
    EXPECT_EQ(0.0f, out[4]);
    EXPECT_EQ(0.0f, out[5]);
}

class ClipArmFp16 : public ::testing::TestWithParam<Arch> {};

TEST_P(ClipArmFp16, MatchesPortableBitExactly)
{
    Arch arch = GetParam();
    ARM_SKIP_UNLESS(arch, fp16);
    for (U32 len : kLengths) {
        std::vector<F16> in = random_f16(len, len);
        TensorDesc d = desc_outermost_first(DT_F16, DF_NCHW, {len});
        for (ClipParamSpec p : kLimits) {
            std::vector<F16> expected(len);
            ASSERT_EQ(SUCCESS, clip_general(d, in.data(), p, d, expected.data()));
            Guarded<F16> out(len, F16(99.0f));
            ASSERT_EQ(SUCCESS, clip_cpu(d, in.data(), p, d, out.ptr(), arch));
            std::string what = class_name(arch) + " len " + std::to_string(len);
            expect_bits_equal(expected, out.ptr(), len, what);
            EXPECT_TRUE(out.intact()) << what;
        }
        // Limits that fp16 cannot hold: the blocks compare with the rounded limits, the rest with the fp32 ones;
        // no fp16 value lies between a limit and its rounding, so both agree with the portable comparison.
        ClipParamSpec odd = {0.1f, 1.3f};
        std::vector<F16> near(len);
        for (U32 i = 0; i < len; i++) {
            U16 base = (i % 2) ? F16(1.3f).bits() : F16(0.1f).bits();
            near[i] = F16::from_bits(static_cast<U16>(base - 2 + i % 5));  // around the limits
        }
        std::vector<F16> expected(len);
        ASSERT_EQ(SUCCESS, clip_general(d, near.data(), odd, d, expected.data()));
        Guarded<F16> out(len, F16(99.0f));
        ASSERT_EQ(SUCCESS, clip_arm(d, near.data(), odd, d, out.ptr(), arch));
        expect_bits_equal(expected, out.ptr(), len, class_name(arch) + " odd limits");
    }
    // A NaN stays NaN in a block of 8 and becomes the lower limit in the rest.
    std::vector<F16> nan(9, F16::from_bits(0x7E00)), nanOut(9);
    TensorDesc nd = desc_outermost_first(DT_F16, DF_NCHW, {9});
    ASSERT_EQ(SUCCESS, clip_arm(nd, nan.data(), {-1.0f, 2.0f}, nd, nanOut.data(), arch));
    EXPECT_TRUE(std::isnan(static_cast<F32>(nanOut[0])));
    EXPECT_EQ(-1.0f, static_cast<F32>(nanOut[8]));
    // In place gives the same as separate arrays.
    std::vector<F16> in = random_f16(33, 5), separate(33);
    TensorDesc d = desc_outermost_first(DT_F16, DF_NCHW, {33});
    ASSERT_EQ(SUCCESS, clip_arm(d, in.data(), {0.0f, 1.0f}, d, separate.data(), arch));
    ASSERT_EQ(SUCCESS, clip_arm(d, in.data(), {0.0f, 1.0f}, d, in.data(), arch));
    expect_bits_equal(separate, in.data(), 33, "in place");
}

INSTANTIATE_TEST_SUITE_P(Classes, ClipArmFp16, ::testing::ValuesIn(kFp16Classes),
    [](const auto &paramInfo) { return class_name(paramInfo.param); });

TEST(ClipArm, DispatchTable)
{
    bool fp16 = armtest::caps(ARM_A76).fp16;
    struct Row {
        DataType dt;
        Arch arch;
        Status expected;
    };
    const Row rows[] = {{DT_F32, ARM_V8, SUCCESS}, {DT_F32, ARM_A55, SUCCESS}, {DT_F16, ARM_V8, NOT_SUPPORTED},
        {DT_F16, ARM_A76, fp16 ? SUCCESS : NOT_SUPPORTED}, {DT_I32, ARM_V8, NOT_SUPPORTED},
        {DT_I8, ARM_A76, NOT_SUPPORTED}, {DT_F16_8Q, ARM_A76, NOT_SUPPORTED}};
    for (const Row &r : rows) {
        std::vector<U8> in(64, 0x40), out(64, 0xEE);
        TensorDesc d = desc_outermost_first(r.dt, DF_NCHW, {2, 4});
        EXPECT_EQ(r.expected, clip_arm(d, in.data(), {0.0f, 1.0f}, d, out.data(), r.arch))
            << DataTypeName[r.dt] << " on " << class_name(r.arch);
        if (r.expected != SUCCESS) {
            EXPECT_EQ(std::vector<U8>(64, 0xEE), out);
        }
    }
    // Length 0 touches nothing.
    F32 untouched = 5.0f;
    TensorDesc empty = desc_outermost_first(DT_F32, DF_NCHW, {0, 4});
    EXPECT_EQ(SUCCESS, clip_arm(empty, &untouched, {0.0f, 1.0f}, empty, &untouched, ARM_V8));
    EXPECT_EQ(5.0f, untouched);
}

TEST(ClipArmDeathTest, NullDataIsFatal)
{
    std::vector<F32> buf(8);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {8});
    EXPECT_FATAL(clip_arm(d, nullptr, {0.0f, 1.0f}, d, buf.data(), ARM_V8),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
    if (armtest::caps(ARM_A55).fp16) {
        TensorDesc h = desc_outermost_first(DT_F16, DF_NCHW, {8});
        EXPECT_FATAL(clip_arm(h, buf.data(), {0.0f, 1.0f}, h, nullptr, ARM_A55), "\\(Null Pointer\\) = NULL_POINTER");
    }
}

}  // namespace
