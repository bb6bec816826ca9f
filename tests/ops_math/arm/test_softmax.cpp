// ARM softmax and log-softmax (fp32, and fp16 on the classes with half-precision arithmetic) through the dispatchers
// and the kernel table, against the portable kernels over a table of shapes and layouts.
//
// Tolerances come from the exponential: the vector exponential (a degree-7 polynomial after the reduction by ln 2)
// and expf are each within a few units of 2^-23 of e^x, so a softmax value differs from the portable one by a few
// units of 1e-7 relative (1e-6 stated), plus the sums being added in other orders: the portable kernel adds the L
// values of an axis one after the other, which may move its sum by up to L units of 2^-24 relative. The row log-softmax takes logf of the
// same sum (1e-6 absolute, plus the rounding of x itself); the strided one uses the bit-level logarithm, whose error
// is at most 1.05e-4 (1.5e-4 stated). fp16 results are compared with the portable kernel computing on the same
// halves in fp32: the half-precision maximum, differences, sums and quotients add a few units of 2^-11 (4e-3
// relative, and 4e-3 + 4e-3 |value| for log-softmax).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "fatal_check.h"
#include "arm/softmax_table.h"
#include "softmax_general.h"

namespace {

using namespace armop;

struct SoftmaxCase {
    const char *name;
    DataFormat df;
    std::vector<U32> dims;  // outermost first
    I32 axis;
};

// Row lengths 1 to 33 and a long row along the innermost axis; strided axes with inner counts below, at and above
// the vector widths; the blocked layout along the channel axis (converted, or used as it is for h w = 1) and along
// a spatial axis (the 8 channels of a block innermost).
std::vector<SoftmaxCase> cases()
{
    std::vector<SoftmaxCase> c;
    for (U32 len : {1u, 3u, 4u, 7u, 8u, 9u, 33u, 1031u}) {
        c.push_back({"row", DF_NCHW, {3, len}, -1});
    }
    c.push_back({"strided rows", DF_NCHW, {9, 5}, 0});
    for (U32 inner : {1u, 3u, 4u, 6u, 9u, 17u}) {
        c.push_back({"strided", DF_NCHW, {2, 7, inner}, 1});
    }
    c.push_back({"strided long axis", DF_NCHW, {2, 300, 5}, -2});
    c.push_back({"blocked channels", DF_NCHWC8, {2, 16, 3, 2}, 1});
    c.push_back({"blocked channels h w = 1", DF_NCHWC8, {2, 16, 1, 1}, 1});
    c.push_back({"blocked height", DF_NCHWC8, {1, 16, 5, 3}, 2});
    c.push_back({"blocked width", DF_NCHWC8, {2, 8, 2, 9}, -1});
    return c;
}

std::string case_name(const SoftmaxCase &c)
{
    std::string s = c.name;
    s += " [";
    for (size_t i = 0; i < c.dims.size(); i++) {
        s += (i ? "," : "") + std::to_string(c.dims[i]);
    }
    return s + "] axis " + std::to_string(c.axis);
}

std::vector<F32> reference_f32(const SoftmaxCase &c, const std::vector<F32> &x, bool log)
{
    TensorDesc d = desc_outermost_first(DT_F32, c.df, c.dims);
    std::vector<F32> y(x.size());
    Status s =
        log ? logsoftmax_general(d, x.data(), c.axis, d, y.data()) : softmax_general(d, x.data(), c.axis, d, y.data());
    EXPECT_EQ(SUCCESS, s);
    return y;
}

U32 axis_length(const SoftmaxCase &c)
{
    U32 n = static_cast<U32>(c.dims.size());
    return c.dims[(n + static_cast<U32>(c.axis)) % n];
}

bool strided(const SoftmaxCase &c)
{
    U32 n = static_cast<U32>(c.dims.size());
    U32 a = (n + static_cast<U32>(c.axis)) % n;
    bool innermost = (c.df == DF_NCHWC8) ? (a == 1 && c.dims[2] * c.dims[3] == 1) : (a == n - 1);
    return !innermost;
}

void expect_close_f32(
    const std::vector<F32> &want, const std::vector<F32> &got, double rel, double abs, const std::string &what)
{
    for (size_t i = 0; i < want.size(); i++) {
        double tol = abs + rel * std::fabs(want[i]);
        if (!(std::fabs(static_cast<double>(got[i]) - want[i]) <= tol)) {
            ADD_FAILURE() << what << ": element " << i << " is " << got[i] << ", the portable kernel gives " << want[i];
            return;
        }
    }
}

class SoftmaxArmF32 : public ::testing::TestWithParam<Arch> {};

TEST_P(SoftmaxArmF32, MatchesThePortableKernel)
{
    const Arch arch = GetParam();
    for (const SoftmaxCase &c : cases()) {
        TensorDesc d = desc_outermost_first(DT_F32, c.df, c.dims);
        std::vector<F32> x = random_f32(tensorNumElements(d), 11, -8.0f, 8.0f);
        for (bool log : {false, true}) {
            std::string what = std::string(log ? "log-softmax " : "softmax ") + case_name(c);
            std::vector<F32> want = reference_f32(c, x, log);
            Guarded<F32> y(x.size(), -7.0f);
            SoftmaxParamSpec p = {c.axis};
            Status s =
                log ? logsoftmax_arm(d, x.data(), p, d, y.ptr(), arch) : softmax_arm(d, x.data(), p, d, y.ptr(), arch);
            ASSERT_EQ(SUCCESS, s) << what;
            EXPECT_TRUE(y.intact()) << what;
            std::vector<F32> got(y.data.begin(), y.data.end() - 1);
            const double sumOrder = axis_length(c) * std::ldexp(1.0, -24);
            if (!log) {
                expect_close_f32(want, got, 1e-6 + sumOrder, 1e-12, what);
            } else {
                expect_close_f32(want, got, 1e-6, (strided(c) ? 1.5e-4 : 1e-6) + sumOrder, what);
            }
        }
    }
}

TEST_P(SoftmaxArmF32, ComputesInPlace)
{
    SoftmaxCase c = {"strided", DF_NCHW, {2, 7, 6}, 1};
    TensorDesc d = desc_outermost_first(DT_F32, c.df, c.dims);
    for (SoftmaxCase k : {c, SoftmaxCase{"row", DF_NCHW, {3, 13}, -1}}) {
        d = desc_outermost_first(DT_F32, k.df, k.dims);
        std::vector<F32> x = random_f32(tensorNumElements(d), 5, -4.0f, 4.0f);
        std::vector<F32> want(x.size());
        ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {k.axis}, d, want.data(), GetParam()));
        ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {k.axis}, d, x.data(), GetParam()));
        expect_bits_equal(want, x.data(), x.size(), case_name(k));
    }
}

// Rows of huge values: nothing overflows and no NaN appears; a maximum that dominates gives exactly 1 and 0s.
TEST_P(SoftmaxArmF32, HugeValuesNeitherOverflowNorGiveNaN)
{
    const F32 big = 3.0e38f;
    const std::vector<std::vector<F32>> rows = {
        {1000.0f, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1.0e30f, -1.0e30f, 0, -1.0e30f, -1.0e30f, -1.0e30f, -1.0e30f, -1.0e30f, -1.0e30f},
        {big, -big, big, -big, 0, big, -big, 1, -big},
        {big, big, big, big, big, big, big, big, big},
        {-big, -big, -big, -big, -big, -big, -big, -big, -big},
    };
    for (size_t r = 0; r < rows.size(); r++) {
        const std::vector<F32> &x = rows[r];
        for (U32 inner : {1u, 9u}) {
            // inner 1: one row; inner 9: the same values along a strided axis of 9 rows of one value each.
            TensorDesc d = (inner == 1) ? desc_outermost_first(DT_F32, DF_NCHW, {1, 9})
                                        : desc_outermost_first(DT_F32, DF_NCHW, {9, 1});
            I32 axis = (inner == 1) ? -1 : 0;
            std::vector<F32> y(9), l(9);
            ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {axis}, d, y.data(), GetParam()));
            ASSERT_EQ(SUCCESS, logsoftmax_arm(d, x.data(), {axis}, d, l.data(), GetParam()));
            F32 maxValue = x[0];
            U32 count = 0;
            for (F32 v : x) {
                maxValue = std::max(maxValue, v);
            }
            for (F32 v : x) {
                count += (v == maxValue);
            }
            for (size_t i = 0; i < 9; i++) {
                EXPECT_FALSE(std::isnan(y[i]) || std::isinf(y[i])) << "row " << r << " element " << i;
                EXPECT_FALSE(std::isnan(l[i])) << "row " << r << " element " << i;
                F32 want = (x[i] == maxValue) ? 1.0f / static_cast<F32>(count) : 0.0f;
                EXPECT_NEAR(want, y[i], 1e-6) << "row " << r << " element " << i;
            }
        }
        if (r == 0) {
            std::vector<F32> y(9);
            TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 9});
            ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {-1}, d, y.data(), GetParam()));
            EXPECT_EQ(1.0f, y[0]);
            for (size_t i = 1; i < 9; i++) {
                EXPECT_EQ(0.0f, y[i]);
            }
        }
    }
}

// A value far below the maximum gets its exponential in every lane of a row: in a block of 4 as after the blocks.
TEST_P(SoftmaxArmF32, FarValuesAgreeInBlocksAndRemainder)
{
    for (F32 gap : {11.0f, 20.0f, 60.0f}) {
        std::vector<F32> x = {0.0f, -gap, -gap, -gap, -gap, -gap, -gap, -gap, -gap};
        TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 9});
        std::vector<F32> y(9);
        ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {-1}, d, y.data(), GetParam()));
        double e = std::exp(-static_cast<double>(gap));
        double want = e / (1.0 + 8.0 * e);
        for (size_t i = 1; i < 9; i++) {
            EXPECT_NEAR(want, y[i], 1e-5 * want) << "gap " << gap << " element " << i;
        }
        TensorDesc s = desc_outermost_first(DT_F32, DF_NCHW, {2, 9});
        std::vector<F32> xs = {0, 0, 0, 0, 0, 0, 0, 0, 0, -gap, -gap, -gap, -gap, -gap, -gap, -gap, -gap, -gap};
        std::vector<F32> ys(18);
        ASSERT_EQ(SUCCESS, softmax_arm(s, xs.data(), {0}, s, ys.data(), GetParam()));
        for (size_t i = 9; i < 18; i++) {
            EXPECT_NEAR(e / (1.0 + e), ys[i], 1e-5 * e) << "strided, gap " << gap << " position " << i - 9;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, SoftmaxArmF32, ::testing::Values(ARM_V8, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &i) { return class_name(i.param); });

class SoftmaxArmF16 : public ::testing::TestWithParam<Arch> {};

std::vector<F16> reference_f16(const SoftmaxCase &c, const std::vector<F16> &x, bool log)
{
    TensorDesc d = desc_outermost_first(DT_F16, c.df, c.dims);
    std::vector<F16> y(x.size());
    Status s =
        log ? logsoftmax_general(d, x.data(), c.axis, d, y.data()) : softmax_general(d, x.data(), c.axis, d, y.data());
    EXPECT_EQ(SUCCESS, s);
    return y;
}

void expect_close_f16(const std::vector<F16> &want, const F16 *got, double rel, double abs, const std::string &what)
{
    for (size_t i = 0; i < want.size(); i++) {
        double w = static_cast<F32>(want[i]);
        double g = static_cast<F32>(got[i]);
        if (!(std::fabs(g - w) <= abs + rel * std::fabs(w))) {
            ADD_FAILURE() << what << ": element " << i << " is " << g << ", the portable kernel gives " << w;
            return;
        }
    }
}

TEST_P(SoftmaxArmF16, MatchesThePortableKernel)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (const SoftmaxCase &c : cases()) {
        TensorDesc d = desc_outermost_first(DT_F16, c.df, c.dims);
        std::vector<F16> x = random_f16(tensorNumElements(d), 11, -8.0f, 8.0f);
        for (bool log : {false, true}) {
            std::string what = std::string(log ? "log-softmax " : "softmax ") + case_name(c);
            std::vector<F16> want = reference_f16(c, x, log);
            Guarded<F16> y(x.size(), F16(-7.0f));
            SoftmaxParamSpec p = {c.axis};
            Status s =
                log ? logsoftmax_arm(d, x.data(), p, d, y.ptr(), arch) : softmax_arm(d, x.data(), p, d, y.ptr(), arch);
            ASSERT_EQ(SUCCESS, s) << what;
            EXPECT_TRUE(y.intact()) << what;
            // The strided kernels sum every axis position in fp16: up to L roundings of 2^-11 of the sum.
            const double sums = strided(c) ? axis_length(c) * std::ldexp(1.0, -12) : 0.0;
            if (!log) {
                expect_close_f16(want, y.ptr(), 4e-3 + sums, 1e-6, what);
            } else {
                expect_close_f16(want, y.ptr(), 4e-3, 4e-3 + sums, what);
            }
        }
    }
}

TEST_P(SoftmaxArmF16, HugeValuesNeitherOverflowNorGiveNaN)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const F32 big = 65504.0f;
    const std::vector<std::vector<F32>> rows = {
        {1000.0f, 0, 0, 0, 0, 0, 0, 0, 0},
        {big, -big, big, -big, 0, big, -big, 1, -big},
        {-big, -big, -big, -big, -big, -big, -big, -big, -big},
    };
    for (size_t r = 0; r < rows.size(); r++) {
        std::vector<F16> x(rows[r].begin(), rows[r].end());
        for (U32 inner : {1u, 9u}) {
            TensorDesc d = (inner == 1) ? desc_outermost_first(DT_F16, DF_NCHW, {1, 9})
                                        : desc_outermost_first(DT_F16, DF_NCHW, {9, 1});
            I32 axis = (inner == 1) ? -1 : 0;
            std::vector<F16> y(9), l(9);
            ASSERT_EQ(SUCCESS, softmax_arm(d, x.data(), {axis}, d, y.data(), GetParam()));
            ASSERT_EQ(SUCCESS, logsoftmax_arm(d, x.data(), {axis}, d, l.data(), GetParam()));
            F32 maxValue = rows[r][0];
            U32 count = 0;
            for (F32 v : rows[r]) {
                maxValue = std::max(maxValue, v);
            }
            for (F32 v : rows[r]) {
                count += (v == maxValue);
            }
            for (size_t i = 0; i < 9; i++) {
                F32 v = static_cast<F32>(y[i]);
                EXPECT_FALSE(std::isnan(v) || std::isinf(v)) << "row " << r << " element " << i;
                EXPECT_FALSE(std::isnan(static_cast<F32>(l[i]))) << "row " << r << " element " << i;
                F32 want = (rows[r][i] == maxValue) ? 1.0f / static_cast<F32>(count) : 0.0f;
                EXPECT_NEAR(want, v, 1e-3) << "row " << r << " element " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, SoftmaxArmF16, ::testing::Values(ARM_A55, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &i) { return class_name(i.param); });

TEST(SoftmaxArm, OtherTypesAreNotSupported)
{
    std::vector<U8> data(256);
    for (DataType dt : {DT_I8, DT_U8, DT_I32, DT_F16_8Q, DT_F32_8Q, DT_BIN11}) {
        TensorDesc d = desc_outermost_first(dt, DF_NCHW, {2, 8});
        EXPECT_EQ(NOT_SUPPORTED, softmax_arm(d, data.data(), {-1}, d, data.data(), ARM_A76)) << DataTypeName[dt];
        EXPECT_EQ(NOT_SUPPORTED, logsoftmax_arm(d, data.data(), {-1}, d, data.data(), ARM_A76)) << DataTypeName[dt];
    }
    TensorDesc h = desc_outermost_first(DT_F16, DF_NCHW, {2, 8});
    EXPECT_EQ(NOT_SUPPORTED, softmax_arm(h, data.data(), {-1}, h, data.data(), ARM_V8));
    EXPECT_EQ(NOT_SUPPORTED, logsoftmax_arm(h, data.data(), {-1}, h, data.data(), ARM_V8));
}

TEST(SoftmaxArm, TheKernelTableHoldsHalfPrecisionOnlyWithItsArithmetic)
{
    const U32 fp16Caps = QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP;
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        ArmSoftmaxKernels with = arm_softmax_kernels_for(arch, fp16Caps, 0);
        ArmSoftmaxKernels without = arm_softmax_kernels_for(arch, 0, 0);
        EXPECT_TRUE(with.softmax_fp32 == softmax_fp32 && with.logsoftmax_fp32 == logsoftmax_fp32);
        EXPECT_TRUE(without.softmax_fp32 == softmax_fp32 && without.logsoftmax_fp32 == logsoftmax_fp32);
        EXPECT_TRUE(without.softmax_fp16 == nullptr && without.logsoftmax_fp16 == nullptr);
        bool v82 = (arch == ARM_A55 || arch == ARM_A76);
        EXPECT_EQ(v82, with.softmax_fp16 == softmax_fp16) << class_name(arch);
        EXPECT_EQ(v82, with.logsoftmax_fp16 == logsoftmax_fp16) << class_name(arch);
    }
}

TEST(SoftmaxArmDeathTest, NullDataAndFailedConversionsEndTheProcess)
{
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {2, 8});
    std::vector<F32> x(16, 1.0f);
    EXPECT_FATAL(softmax_arm(d, nullptr, {-1}, d, x.data(), ARM_V8), "Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(logsoftmax_arm(d, x.data(), {-1}, d, nullptr, ARM_A76), "Null Pointer\\) = NULL_POINTER");
    // A blocked 5-D tensor along its channels cannot be converted to NCHW: the process ends instead of computing on
    // the copy's zeros.
    TensorDesc blocked = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 2, 2, 2});
    std::vector<F32> b(64, 1.0f), y(64);
    EXPECT_FATAL(softmax_arm(blocked, b.data(), {1}, blocked, y.data(), ARM_V8), "5-dim");
    EXPECT_FATAL(logsoftmax_arm(blocked, b.data(), {1}, blocked, y.data(), ARM_V8), "5-dim");
    // Blocked along another axis, the channels must fill whole blocks.
    TensorDesc partial = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 2, 2});
    EXPECT_FATAL(softmax_arm(partial, b.data(), {2}, partial, y.data(), ARM_V8), "channels % 8 == 0");
}

}  // namespace
