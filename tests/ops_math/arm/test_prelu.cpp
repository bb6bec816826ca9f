// ARM PReLU (fp32 and fp16) against the portable kernel: the same comparison and one product per element, so the
// same bits for non-zero inputs; the zero sign rules of the fp16 blocks and remainder checked on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"
#include "prelu_general.h"

namespace {

using namespace armop;

struct PreluCase {
    std::vector<U32> dims;  // outermost first
    DataFormat df;
};

// The blocked shapes keep the channel count a multiple of 8, because the kernel stops fatally on
// anything else.
const PreluCase kCases[] = {
    {{3, 7}, DF_NORMAL},                                                                     // 2-D: hw = 1
    {{2, 5, 1}, DF_MTK},                                                                     // 3-D
    {{1, 3, 7}, DF_MTK}, {{2, 4, 8}, DF_MTK}, {{1, 2, 9}, DF_MTK}, {{2, 3, 2, 6}, DF_NCHW},  // 12 positions
    {{1, 5, 17, 1}, DF_NCHW}, {{1, 2, 3, 11}, DF_NCHW},                                      // 33 positions
    {{1, 8, 1, 1}, DF_NCHWC8}, {{2, 16, 3, 3}, DF_NCHWC8}, {{1, 24, 1, 7}, DF_NCHWC8},
    {{1, 512, 20, 1}, DF_NCHW},  // a layer of the network's width
};

// Runs both kernels on the same data for each shape, first with one slope per channel, then with a
// shared one. It returns void because ASSERT_* needs that; a failed assertion leaves only this
// helper, so a caller's loop goes on to the next class. `make` is a plain function pointer, which
// drops default arguments, hence the explicit range.
template <typename T>
void check_prelu(DataType dt, Arch arch, std::vector<T> (*make)(size_t, unsigned, F32, F32))
{
    for (const PreluCase &c : kCases) {
        size_t count = 1;
        for (U32 d : c.dims) {
            count *= d;
        }
        U32 channels = c.dims[1];
        // The seed is the element count, so each class sees the same inputs, and shapes of equal
        // size, such as {3, 7} and {1, 3, 7} with 21 values, differ only in layout.
        std::vector<T> in = make(count, static_cast<unsigned>(count), -2.0f, 2.0f);
        std::vector<T> slopes = make(channels, 5, -1.0f, 1.0f);
        TensorDesc d = desc_outermost_first(dt, c.df, c.dims);
        for (U8 shared : {0, 1}) {
            // Value-initialised so that fields the test does not set are zero.
            PReLUParamSpec p = {};
            p.sharedSlope = shared;
            std::vector<T> expected(count);
            ASSERT_EQ(SUCCESS, prelu_general(d, in.data(), slopes.data(), p, d, expected.data()));
            Guarded<T> out(count, T(7.0f));
            ASSERT_EQ(SUCCESS, prelu_arm(d, in.data(), slopes.data(), p, d, out.ptr(), arch));
            std::string what = class_name(arch) + " " + std::to_string(count) + " values " + DataFormatName[c.df] +
                (shared ? " shared" : " per channel");
            // A comparison of bits also tells -0 from +0, which a float comparison would treat as
            // equal.
            expect_bits_equal(expected, out.ptr(), count, what);
            EXPECT_TRUE(out.intact()) << what;
        }
    }
}

TEST(PreluArm, Fp32MatchesPortableBitExactly)
{
    for (Arch arch : kAllClasses) {
        check_prelu<F32>(DT_F32, arch, random_f32);
    }
}

// One test instance per class, so that the skip for a processor without fp16 ends that class alone
// and not a loop over the rest.
class PreluArmFp16 : public ::testing::TestWithParam<Arch> {};

TEST_P(PreluArmFp16, MatchesPortableBitExactly)
{
    ARM_SKIP_UNLESS(GetParam(), fp16);
    check_prelu<F16>(DT_F16, GetParam(), random_f16);
}

TEST_P(PreluArmFp16, ZeroTakesTheSlopeInBlocksOnly)
{
    // Channel-major, 9 positions: the block of 8 multiplies zeros by the slope (x <= 0), the last position keeps
    // its zero (x < 0). A negative slope turns +0 into -0 in the block.
    ARM_SKIP_UNLESS(GetParam(), fp16);
    std::vector<F16> in(9, F16(0.0f)), slope = {F16(-0.5f)}, out(9);
    TensorDesc d = desc_outermost_first(DT_F16, DF_MTK, {1, 1, 9});
    PReLUParamSpec p = {};
    p.sharedSlope = 1;
    ASSERT_EQ(SUCCESS, prelu_arm(d, in.data(), slope.data(), p, d, out.data(), GetParam()));
    // Read as bits because -0 == +0 holds for floats: 0 * -0.5 gives 0x8000 in the block, while
    // position 8 is left at 0x0000.
    EXPECT_EQ(0x8000, out[0].bits());
    EXPECT_EQ(0x0000, out[8].bits());
    // The worked example: shared slope 0.25 on [-4, 0, 4] gives [-1, 0, 4].
    std::vector<F16> three = {F16(-4.0f), F16(0.0f), F16(4.0f)}, q = {F16(0.25f)}, r(3);
    // Three positions never fill a block of 8, so this runs the remainder rule alone: -4 * 0.25 =
    // -1, and 0 and 4 pass through.
    TensorDesc d3 = desc_outermost_first(DT_F16, DF_MTK, {1, 1, 3});
    ASSERT_EQ(SUCCESS, prelu_arm(d3, three.data(), q.data(), p, d3, r.data(), GetParam()));
    EXPECT_EQ(-1.0f, static_cast<F32>(r[0]));
    EXPECT_EQ(0.0f, static_cast<F32>(r[1]));
    EXPECT_EQ(4.0f, static_cast<F32>(r[2]));
}

INSTANTIATE_TEST_SUITE_P(Classes, PreluArmFp16, ::testing::ValuesIn(kFp16Classes),
    [](const auto &paramInfo) { return class_name(paramInfo.param); });

// Unsupported ranks, rank mismatches and types are reported by status and must leave the output
// untouched, unlike the fatal checks in the death test below.
TEST(PreluArm, RanksAndTypesOutsideTheTable)
{
    // The fp16 row on ARM_A55 depends on the processor running the test, so its expected status is
    // computed.
    bool fp16 = armtest::caps(ARM_A55).fp16;
    std::vector<U8> in(256, 0x3C), w(64, 0x3C), out(256, 0xEE);
    PReLUParamSpec p = {};
    struct Row {
        TensorDesc input, output;
        Arch arch;
        Status expected;
    };
    const Row rows[] = {
        {desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 2, 2}), desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4}), ARM_V8,
            NOT_SUPPORTED},
        {desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4}), desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 2, 2}), ARM_V8,
            NOT_SUPPORTED},
        {desc_outermost_first(DT_F32, DF_NCHW, {8}), desc_outermost_first(DT_F32, DF_NCHW, {8}), ARM_V8, NOT_SUPPORTED},
        {desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 2, 2, 2}), desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 2, 2, 2}),
            ARM_V8, NOT_SUPPORTED},
        {desc_outermost_first(DT_F16, DF_NCHW, {1, 2, 4}), desc_outermost_first(DT_F16, DF_NCHW, {1, 2, 4}), ARM_V8,
            NOT_SUPPORTED},
        {desc_outermost_first(DT_F16, DF_NCHW, {1, 2, 4}), desc_outermost_first(DT_F16, DF_NCHW, {1, 2, 4}), ARM_A55,
            fp16 ? SUCCESS : NOT_SUPPORTED},
        {desc_outermost_first(DT_I32, DF_NCHW, {1, 2, 4}), desc_outermost_first(DT_I32, DF_NCHW, {1, 2, 4}), ARM_V8,
            NOT_SUPPORTED},
        {desc_outermost_first(DT_I8, DF_NCHW, {1, 2, 4}), desc_outermost_first(DT_I8, DF_NCHW, {1, 2, 4}), ARM_A76,
            NOT_SUPPORTED},
    };
    for (const Row &r : rows) {
        // Refilled for each row because a successful fp16 row writes 2 * 4 values, 16 bytes, which
        // would break the untouched check of the rows after it.
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(r.expected, prelu_arm(r.input, in.data(), w.data(), p, r.output, out.data(), r.arch))
            << DataTypeName[r.input.dt] << " ranks " << r.input.nDims << " " << r.output.nDims;
        if (r.expected != SUCCESS) {
            EXPECT_EQ(std::vector<U8>(256, 0xEE), out);
        }
    }
}

// Ranks agree here but channels do not (2 against 3), which is fatal rather than a returned
// status. The patterns are regular expressions, so literal parentheses are escaped.
TEST(PreluArmDeathTest, ShapesAndNullData)
{
    std::vector<F32> in(64), w(16), out(64);
    PReLUParamSpec p = {};
    EXPECT_FATAL(prelu_arm(desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4}), in.data(), w.data(), p,
                     desc_outermost_first(DT_F32, DF_NCHW, {1, 3, 4}), out.data(), ARM_V8),
        "failed: Expected true = \\(in == on && ic == oc && ih == oh && iw == ow\\)");
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4});
    EXPECT_FATAL(prelu_arm(d, nullptr, w.data(), p, d, out.data(), ARM_V8), "\\(Null Pointer\\) = NULL_POINTER");
    // Channel blocks hold whole blocks of 8 channels: 12 would read slopes past the channels.
    TensorDesc b = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 1, 2});
    // The buffers would hold 12 channels rounded up to 16 (16 slopes, 32 values), so the expected
    // stop comes from the check on the channel count, not from a short buffer.
    EXPECT_FATAL(prelu_arm(b, in.data(), w.data(), p, b, out.data(), ARM_V8), "ic % 8 == 0");
}

}  // namespace
