// Portable array helpers and their per-processor selectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

// Values pass through the F16 constructor, so an input such as 0.1f is already rounded here. The
// half tests therefore compute their expectations from the widened halves, not from the original
// floats.
std::vector<F16> to_half(const std::vector<float> &v)
{
    std::vector<F16> h;
    for (float x : v) {
        h.push_back(F16(x));
    }
    return h;
}

TEST(ArraySelector, GeneralSelectsPortableHelpers)
{
    EXPECT_EQ(get_array_scale_function(CPU_GENERAL), &array_scale_general);
    EXPECT_EQ(get_array_power_function(CPU_GENERAL), &array_power_general);
    EXPECT_EQ(get_array_mul_function(CPU_GENERAL), &array_mul_general);
    EXPECT_EQ(get_array_minmax_value_function(CPU_GENERAL), &array_minmax_value_general);
    EXPECT_EQ(get_array_activation_function(CPU_GENERAL), &array_activation_general);
    EXPECT_EQ(get_array_norm_scale_function(CPU_GENERAL), &array_norm_scale_general);
}

// The parameter is a plain int, so the suite can also hand over numbers such as -1, and the test
// casts it to Arch itself.
class ArraySelectorRefusal : public ::testing::TestWithParam<int> {};

TEST_P(ArraySelectorRefusal, KindWithoutHelpersEndsTheProcess)
{
    Arch arch = static_cast<Arch>(GetParam());
    // The lookup itself must end the process; no helper is called, and the caller gets no null
    // pointer to test for.
    EXPECT_FATAL(get_array_sum_function(arch), "func != nullptr");
}

// MALI, QUALCOMM, the x86 kinds, UNKNOWN and a value beyond the table.
INSTANTIATE_TEST_SUITE_P(Kinds, ArraySelectorRefusal, ::testing::Values(0, 2, 7, 8, 9, 10, -1));

#if !defined(__aarch64__)
// Compiled only where the ARM helpers cannot run. Asking for the selector is already fatal, and
// the message has to name the helper that was wanted.
TEST(ArraySelector, ArmKindNamesTheMissingHelper)
{
    EXPECT_FATAL(get_array_scale_function(ARM_A76), "array_scale_arm");
}
#endif

TEST(ArrayScale, FloatTypesComputeInSinglePrecision)
{
    std::vector<float> in = {1.5f, -2.0f, 0.1f, 1e30f};
    std::vector<float> out(in.size());
    array_scale_general(DT_F32, in.data(), out.data(), 4, 3.0f, 0.25f);
    for (size_t i = 0; i < in.size(); i++) {
        // Product and sum are written as two steps because the comparison below is exact, with no
        // tolerance for a different order of rounding.
        float y = in[i] * 3.0f;
        y = y + 0.25f;
        EXPECT_EQ(out[i], y);
    }
    std::vector<F16> h = to_half({1.5f, -2.0f, 0.1f, 60000.0f});
    std::vector<F16> ho(4);
    array_scale_general(DT_F16, h.data(), ho.data(), 4, 3.0f, 0.25f);
    for (size_t i = 0; i < h.size(); i++) {
        // Half inputs are widened, computed in float and narrowed once at the end. The last
        // element gives 60000 * 3 + 0.25 = 180000.25, beyond the largest finite half 65504, so
        // comparing bits also pins down how F16 treats overflow.
        EXPECT_EQ(ho[i].bits(), F16(float(h[i]) * 3.0f + 0.25f).bits()) << i;
    }
}

TEST(ArrayScale, IntegersTruncateAndSaturate)
{
    std::vector<I32> in = {7, -7, 2000000000, -2000000000};
    std::vector<I32> out(4);
    // 7 * 0.5 = 3.5 becomes 3 and -3.5 becomes -3, so the conversion drops the fraction toward
    // zero; rounding down would give -4.
    array_scale_general(DT_I32, in.data(), out.data(), 4, 0.5f, 0.0f);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], -3);
    // Doubling gives 4000000000 and -4000000000. Both lie outside I32 and must clamp to its limits
    // instead of wrapping.
    array_scale_general(DT_I32, in.data(), out.data(), 4, 2.0f, 0.0f);
    EXPECT_EQ(out[2], std::numeric_limits<I32>::max());
    EXPECT_EQ(out[3], std::numeric_limits<I32>::min());
    std::vector<U32> u = {5, 4000000000u};
    std::vector<U32> uo(2);
    // Unsigned results clamp at both ends: 5 * -1 = -5 becomes 0 here, and 4000000000 * 2 becomes
    // 4294967295 in the next call.
    array_scale_general(DT_U32, u.data(), uo.data(), 2, -1.0f, 0.0f);
    EXPECT_EQ(uo[0], 0u);
    array_scale_general(DT_U32, u.data(), uo.data(), 2, 2.0f, 0.0f);
    EXPECT_EQ(uo[1], 4294967295u);
}

TEST(ArrayScale, InPlaceAndEmpty)
{
    std::vector<float> v = {1, 2, 3};
    // Input and output are the same buffer: 1 * 2 + 1 = 3, 2 * 2 + 1 = 5, 3 * 2 + 1 = 7. The
    // second call has length 0 and must leave these values alone, since scaling again would change
    // them.
    array_scale_general(DT_F32, v.data(), v.data(), 3, 2.0f, 1.0f);
    EXPECT_EQ(v, (std::vector<float>{3, 5, 7}));
    array_scale_general(DT_F32, v.data(), v.data(), 0, 2.0f, 1.0f);
    EXPECT_EQ(v, (std::vector<float>{3, 5, 7}));
}

TEST(ArrayPower, UsesPowfForEveryElement)
{
    std::vector<float> in = {4.0f, 2.0f, 0.5f, 9.0f, 3.0f, 1.7f};
    // Exponents such as -1, 0.5 and 2 invite shortcuts like a reciprocal, a square root or x * x.
    // Equality with powf is exact, so a shortcut passes only if it yields the same float for these
    // inputs; 1.3 has no such shortcut.
    for (float e : {-1.0f, -0.5f, 0.5f, 1.0f, 2.0f, 3.0f, 1.3f}) {
        std::vector<float> out(in.size());
        array_power_general(DT_F32, in.data(), out.data(), static_cast<I32>(in.size()), e);
        for (size_t i = 0; i < in.size(); i++) {
            EXPECT_EQ(out[i], powf(in[i], e)) << e;
        }
    }
    std::vector<I32> iv = {3, -2};
    std::vector<I32> io(2);
    // Integers go through the same call with a float exponent, and the negative base is valid
    // because the exponent is whole: (-2)^2 = 4.
    array_power_general(DT_I32, iv.data(), io.data(), 2, 2.0f);
    EXPECT_EQ(io, (std::vector<I32>{9, 4}));
}

// Pairs a helper with the scalar function it must agree with. Both are plain function pointers, so
// the lambdas in the table may not capture anything.
struct BinaryCase {
    const char *name;
    void (*helper)(DataType, const void *, const void *, void *, I32);
    float (*model)(float, float);
};

class ArrayBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(ArrayBinary, MatchesScalarModelInBothFloatTypes)
{
    const BinaryCase &c = GetParam();
    std::vector<float> a = {1.5f, -2.0f, 3.25f, 0.0f, 7.0f};
    // The last two entries are edge cases: 0.0 against -0.0, and 65504, the largest finite half. 7
    // * 65504 = 458528 fits a float but not a half, so the half run of the multiplication
    // overflows.
    std::vector<float> b = {2.0f, -2.0f, -1.0f, -0.0f, 65504.0f};
    std::vector<float> out(a.size());
    c.helper(DT_F32, a.data(), b.data(), out.data(), 5);
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(out[i], c.model(a[i], b[i])) << c.name << " " << i;
    }
    std::vector<F16> ha = to_half(a), hb = to_half(b), ho(a.size());
    c.helper(DT_F16, ha.data(), hb.data(), ho.data(), 5);
    for (size_t i = 0; i < a.size(); i++) {
        // The model runs on the widened halves and is narrowed once. Comparing bits also tells 0.0
        // from -0.0, which the float comparison above cannot do.
        EXPECT_EQ(ho[i].bits(), F16(c.model(float(ha[i]), float(hb[i]))).bits()) << c.name << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, ArrayBinary,
    ::testing::Values(BinaryCase{"mul", array_mul_general, [](float x, float y) { return x * y; }},
        BinaryCase{"add", array_add_general, [](float x, float y) { return x + y; }},
        BinaryCase{"max", array_max_general, [](float x, float y) { return x > y ? x : y; }}),
    [](const ::testing::TestParamInfo<BinaryCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ArrayMax, SecondOperandWinsOnEqualityAndNaN)
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a = {0.0f, nan, 1.0f};
    std::vector<float> b = {-0.0f, 2.0f, nan};
    std::vector<float> c(3);
    // These results follow from a > b ? a : b, because a comparison of equal values or with NaN is
    // false and picks b. Hence NaN in the first operand is dropped, while NaN in the second comes
    // through; swapping the operands would change both.
    array_max_general(DT_F32, a.data(), b.data(), c.data(), 3);
    EXPECT_TRUE(std::signbit(c[0]));
    EXPECT_EQ(c[1], 2.0f);
    EXPECT_TRUE(std::isnan(c[2]));
}

TEST(ArrayMinMax, ModesAndUntouchedResults)
{
    std::vector<float> v = {3, -2, 7};
    // The mode selects what is written: 3 puts the minimum in r[0] and the maximum in r[1], 2 puts
    // only the maximum in r[0], and 1 only the minimum in r[0]. The preset 100 shows which slots a
    // call left alone.
    float r[2] = {100, 100};
    EXPECT_EQ(array_minmax_value_general(DT_F32, v.data(), 3, 3, r), SUCCESS);
    EXPECT_EQ(r[0], -2);
    EXPECT_EQ(r[1], 7);
    r[0] = r[1] = 100;
    EXPECT_EQ(array_minmax_value_general(DT_F32, v.data(), 3, 2, r), SUCCESS);
    EXPECT_EQ(r[0], 7);
    EXPECT_EQ(r[1], 100);
    r[0] = 100;
    EXPECT_EQ(array_minmax_value_general(DT_F32, v.data(), 3, 1, r), SUCCESS);
    EXPECT_EQ(r[0], -2);
    r[0] = r[1] = 5;
    // An empty array succeeds without writing, so a caller has to initialise the results itself.
    // The unknown mode 4 below leaves r[0] alone too, but reports NOT_SUPPORTED.
    EXPECT_EQ(array_minmax_value_general(DT_F32, v.data(), 0, 3, r), SUCCESS);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[1], 5);
    EXPECT_EQ(array_minmax_value_general(DT_F32, v.data(), 3, 4, r), NOT_SUPPORTED);
    EXPECT_EQ(r[0], 5);
    std::vector<I32> iv = {5, -9, 4};
    EXPECT_EQ(array_minmax_value_general(DT_I32, iv.data(), 3, 3, r), SUCCESS);
    EXPECT_EQ(r[0], -9);
    EXPECT_EQ(r[1], 5);
    std::vector<F16> hv = to_half({0.5f, -0.25f});
    EXPECT_EQ(array_minmax_value_general(DT_F16, hv.data(), 2, 3, r), SUCCESS);
    EXPECT_EQ(r[0], -0.25f);
    EXPECT_EQ(r[1], 0.5f);
    std::vector<I8> bytes = {1, 2};
    // An unsupported type is reported here as a status, whereas the arithmetic helpers further
    // down end the process.
    EXPECT_EQ(array_minmax_value_general(DT_I8, bytes.data(), 2, 3, r), NOT_SUPPORTED);
}

TEST(ArrayReductions, SumMeanVariance)
{
    // The sum has to accumulate in something wider than half. A half accumulator would stick at
    // 2048, where adding 1 rounds back to 2048.
    std::vector<F16> ones(20000, F16(1.0f));
    EXPECT_EQ(array_sum_general(DT_F16, ones.data(), 20000), 20000.0f);
    // Adding these two as I32 would overflow; the expected result is the float 2147483648.
    std::vector<I32> big = {2147483647, 1};
    EXPECT_EQ(array_sum_general(DT_I32, big.data(), 2), 2147483648.0f);
    std::vector<float> v = {1, 2, 3, 4};
    EXPECT_EQ(array_sum_general(DT_F32, v.data(), 4), 10.0f);
    EXPECT_EQ(array_mean_general(DT_F32, v.data(), 4), 2.5f);
    // The caller supplies the mean, and the squared distances from it are averaged: (2.25 + 0.25 +
    // 0.25 + 2.25) / 4 = 1.25.
    EXPECT_EQ(array_var_general(DT_F32, v.data(), 4, 2.5f), 1.25f);
    EXPECT_EQ(array_var_general(DT_F32, v.data(), 4, 0.0f), 7.5f);  // mean of squares
    EXPECT_EQ(array_sum_general(DT_F32, v.data(), 0), 0.0f);
    EXPECT_EQ(array_mean_general(DT_F32, v.data(), 0), 0.0f);
    // For no elements the sum and mean are 0 but the variance is NaN, so callers cannot treat the
    // three alike.
    EXPECT_TRUE(std::isnan(array_var_general(DT_F32, v.data(), 0, 0.0f)));
}

TEST(ArrayMulAndAdd, SeparateMultiplyAndAdd)
{
    // The first product is 1 - 2^-24, which a float holds exactly, so adding -1 leaves -2^-24. The
    // second is 3 * 0.5 + 1 = 2.5.
    std::vector<float> a = {1.0f + 1.0f / 4096, 3.0f}, b = {1.0f - 1.0f / 4096, 0.5f}, c = {-1.0f, 1.0f};
    std::vector<float> out(2);
    array_mul_and_add_general(DT_F32, a.data(), b.data(), c.data(), out.data(), 2);
    for (int i = 0; i < 2; i++) {
        float p = a[i] * b[i];
        EXPECT_EQ(out[i], p + c[i]);
    }
    std::vector<F16> ha = to_half(a), hb = to_half(b), hc = to_half(c), ho(2);
    array_mul_and_add_general(DT_F16, ha.data(), hb.data(), hc.data(), ho.data(), 2);
    for (int i = 0; i < 2; i++) {
        // The half product stays in float until c is added; narrowing it earlier would add a
        // second rounding.
        float p = float(ha[i]) * float(hb[i]);
        EXPECT_EQ(ho[i].bits(), F16(p + float(hc[i])).bits());
    }
}

TEST(ArrayNormScale, PortableEpsilonIsOneEMinusFive)
{
    std::vector<float> in = {1.001f, 0.5f};
    std::vector<float> out(2);
    float gamma = 2.0f, beta = 0.5f;
    // The variance is 0, so only the epsilon keeps the divisor away from zero. One gamma and one
    // beta, passed by address, serve both elements.
    array_norm_scale_general(DT_F32, in.data(), out.data(), 2, 1.0f, 0.0f, &gamma, &beta);
    float eps;
    // The bit pattern fixes the exact float, and memcpy reinterprets it without breaking the
    // aliasing rules.
    U32 bits = 0x3727C5AC;
    std::memcpy(&eps, &bits, 4);
    float s = sqrtf(0.0f + eps);
    for (int i = 0; i < 2; i++) {
        // The order is part of the expectation: subtract the mean, multiply by gamma, divide by
        // the root, add beta. Another order can round differently and fail the exact comparison.
        float y = (in[i] - 1.0f) * gamma;
        y = y / s;
        EXPECT_EQ(out[i], y + beta);
    }
}

class ArrayUnsupportedType : public ::testing::TestWithParam<DataType> {};

TEST_P(ArrayUnsupportedType, FloatOnlyHelpersEndTheProcess)
{
    DataType dt = GetParam();
    // Four I32 give 16 bytes, enough for four elements of the narrower types in the table as well.
    std::vector<I32> a(4, 1), c(4);
    EXPECT_FATAL(array_mul_general(dt, a.data(), a.data(), c.data(), 4), "Not Supported");
    EXPECT_FATAL(array_mean_general(dt, a.data(), 4), "Not Supported");
}

// DT_I32 belongs here although scaling and power accept it: multiplication and mean do not.
INSTANTIATE_TEST_SUITE_P(Types, ArrayUnsupportedType, ::testing::Values(DT_I32, DT_U8, DT_I8, DT_F32_8Q));

// Shares its suite name with the parameterised fixture without a clash, because googletest puts
// the instantiation prefix "Types/" before the other one.
TEST(ArrayUnsupportedType, ScaleRefusesBytes)
{
    std::vector<U8> a(4);
    EXPECT_FATAL(array_scale_general(DT_U8, a.data(), a.data(), 4, 1, 0), "Not Supported");
}

}  // namespace
