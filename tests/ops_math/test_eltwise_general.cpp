// Portable element-wise kernel against a scalar model of the mode table, per element type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eltwise_general.h"
#include "scalar_model_util.h"

namespace {

using scalar_model::bits;

// The mode table: d the running value, v the next input's value.
F32 model_step(F32 d, F32 v, I32 mode)
{
    // Modes 8 and 9 share the product and the maximum with 3 and 1, and any mode without a label,
    // 10 included, ends as an inequality. The comparisons are strict with d as the fallback, so
    // ties and NaN keep the running value: d = 1, v = NaN gives 1, while d = NaN, v = 2 stays NaN.
    switch (mode) {
        case 0: return d + v;
        case 1:
        case 9: return (v > d) ? v : d;
        case 2: return (v < d) ? v : d;
        case 3:
        case 8: return d * v;
        case 4: return d - v;
        case 5: return d / v;
        default: return (v != d) ? 1.0f : 0.0f;
    }
}
F16 model_step(F16 d, F16 v, I32 mode)
{
    // The comparisons run in single precision, but the maximum and minimum return one of the half
    // operands itself, so the chosen bits pass through no conversion.
    F32 a = static_cast<F32>(d), b = static_cast<F32>(v);
    switch (mode) {
        case 1:
        case 9: return (b > a) ? v : d;
        case 2: return (b < a) ? v : d;
        case 10: return F16((b != a) ? 1.0f : 0.0f);
        default: return F16(model_step(a, b, mode));  // one single-precision step rounded to half
    }
}
U8 model_step(U8 d, U8 v, I32 mode)
{
    // Widening to unsigned makes a borrow wrap, and the mask then keeps the low byte: 3 - 5
    // becomes 254 and 200 + 100 = 300 becomes 44.
    unsigned a = d, b = v;
    switch (mode) {
        case 0: return static_cast<U8>((a + b) & 0xFF);
        case 1:
        case 9: return (b > a) ? v : d;
        case 2: return (b < a) ? v : d;
        case 3:
        case 8: return static_cast<U8>((a * b) & 0xFF);
        case 4: return static_cast<U8>((a - b) & 0xFF);
        // A zero divisor yields 0. Other quotients are at most 255, so they need no mask.
        case 5: return b == 0 ? 0 : static_cast<U8>(a / b);
        default: return (b != a) ? 1 : 0;
    }
}

// Maps an output index to an input index. Length 0 means one value per output element; any other
// length repeats with its magnitude as the period, so length 3 maps i = 7 to 1 and length -1 maps
// each i to 0.
size_t index_of(size_t i, I32 length)
{
    if (length == 0) {
        return i;
    }
    // The negation happens in I64 because the magnitude of the smallest I32 does not fit in an
    // I32.
    return i % static_cast<size_t>(length < 0 ? -static_cast<I64>(length) : length);
}

// Folds the inputs left to right for each element, starting from the first input's value. The
// overload of model_step picked by T stores each step in T, so halves are rounded and bytes
// wrapped between inputs. With a single input the mode is not looked at.
template <typename T>
std::vector<T> model_eltwise(const std::vector<std::vector<T>> &in, const std::vector<I32> &lens, U32 len, I32 mode)
{
    std::vector<T> out(len);
    for (size_t i = 0; i < len; i++) {
        T d = in[0][index_of(i, lens[0])];
        for (size_t j = 1; j < in.size(); j++) {
            d = model_step(d, in[j][index_of(i, lens[j])], mode);
        }
        out[i] = d;
    }
    return out;
}

// There is no general definition, so a type needs its own specialisation below before run_case can
// be used with it.
template <typename T>
std::vector<T> make_input(size_t n, unsigned seed);
template <>
std::vector<F32> make_input<F32>(size_t n, unsigned seed)
{
    std::vector<F32> v = scalar_model::random_f32(n, seed, -4.0f, 4.0f);
    // Inputs of three values or fewer stay purely random. Longer ones share the zero at index 1
    // and the NaN at index 2, so two full inputs meet as 0 / 0 and as NaN against NaN.
    if (n > 3) {
        v[1] = 0.0f;  // quotients by zero, equal values for mode 10
        v[2] = std::numeric_limits<F32>::quiet_NaN();
    }
    return v;
}
template <>
std::vector<F16> make_input<F16>(size_t n, unsigned seed)
{
    // Converts the floats of the same seed, so the zero and the NaN sit at the same places as in
    // the F32 inputs.
    return scalar_model::to_f16(make_input<F32>(n, seed));
}
template <>
std::vector<U8> make_input<U8>(size_t n, unsigned seed)
{
    std::vector<U8> v(n);
    for (size_t i = 0; i < n; i++) {
        // 73 is odd, so the values run through all 256 codes before one repeats. With seed 1, i =
        // 4 gives 292 + 41 = 333, stored as 77.
        v[i] = static_cast<U8>((i * 73 + seed * 41) % 256);
    }
    // Puts a zero divisor into inputs of two or more bytes; a one-byte input keeps its seeded
    // value.
    if (n > 1) {
        v[1] = 0;
    }
    return v;
}

// One kernel call: len output elements and a signed length per input, read as in index_of.
struct EltwiseCase {
    std::string name;
    U32 len;
    std::vector<I32> lengths;  // one per input
};

class EltwiseTable : public ::testing::TestWithParam<EltwiseCase> {};

template <typename T>
void run_case(const EltwiseCase &c, DataType dt)
{
    // The vectors own the data and ptrs borrows their buffers, so `in` has to live through the
    // kernel calls for all modes.
    std::vector<std::vector<T>> in;
    std::vector<const void *> ptrs;
    for (size_t j = 0; j < c.lengths.size(); j++) {
        // Length 0 needs len values behind it, while a negative length needs its magnitude: -1
        // allocates one value.
        size_t n = c.lengths[j] == 0 ? c.len : static_cast<size_t>(std::abs(c.lengths[j]));
        in.push_back(make_input<T>(n, static_cast<unsigned>(j + 1)));
    }
    for (auto &v : in) {
        ptrs.push_back(v.data());
    }
    // 6 and 7 are left out because the kernel refuses them, while the model would treat them as an
    // inequality.
    for (I32 mode : {0, 1, 2, 3, 4, 5, 8, 9, 10}) {
        // The extra last element is a guard: it must still hold 7 after the call.
        std::vector<T> out(c.len + 1, T(7));
        ASSERT_EQ(
            SUCCESS, eltwise_general(dt, ptrs, c.lengths, static_cast<U32>(c.lengths.size()), c.len, out.data(), mode));
        std::vector<T> expected = model_eltwise(in, c.lengths, c.len, mode);
        for (size_t i = 0; i < c.len; i++) {
            // The comparison goes through bits() because a NaN is not equal to itself, and NaN
            // results are expected here.
            ASSERT_EQ(bits(expected[i]), bits(out[i])) << "mode " << mode << " element " << i;
        }
        EXPECT_EQ(bits(T(7)), bits(out[c.len])) << "written past the output";
    }
}

TEST_P(EltwiseTable, EveryModeMatchesModel)
{
    // A failed ASSERT leaves just run_case, so the remaining element types are still tested.
    run_case<F32>(GetParam(), DT_F32);
    run_case<F16>(GetParam(), DT_F16);
    run_case<U8>(GetParam(), DT_U8);
}

// The lengths cover full inputs given as 0 or written out, such as 9 of 9, and periods that do not
// divide the run: 3 over 8 elements reads 0 1 2 0 1 2 0 1.
INSTANTIATE_TEST_SUITE_P(Runs, EltwiseTable,
    ::testing::Values(EltwiseCase{"TwoFull", 37, {0, 0}}, EltwiseCase{"FullAndScalar", 8, {0, 1}},
        EltwiseCase{"ScalarFirst", 9, {1, 9}}, EltwiseCase{"NegativeLength", 8, {-1, 0}},
        EltwiseCase{"PeriodThree", 8, {0, 3}}, EltwiseCase{"ThreeInputs", 19, {0, 19, 5}},
        EltwiseCase{"FourInputs", 16, {4, 0, 2, 16}}, EltwiseCase{"SingleElement", 1, {0, 1}}),
    [](const ::testing::TestParamInfo<EltwiseCase> &paramInfo) { return paramInfo.param.name; });

TEST(Eltwise, BroadcastScalarIsAddedToEveryElement)
{
    std::vector<F32> a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {10};
    std::vector<F32> out(8);
    ASSERT_EQ(
        SUCCESS, eltwise_general(DT_F32, std::vector<const void *>{a.data(), b.data()}, {8, 1}, 2, 8, out.data(), 0));
    EXPECT_EQ((std::vector<F32>{11, 12, 13, 14, 15, 16, 17, 18}), out);
}

TEST(Eltwise, InequalityAndLogicalModesUseArithmetic)
{
    std::vector<F32> a = {1, 2}, b = {1, 3}, out(2);
    ASSERT_EQ(
        SUCCESS, eltwise_general(DT_F32, std::vector<const void *>{a.data(), b.data()}, {0, 0}, 2, 2, out.data(), 10));
    EXPECT_EQ((std::vector<F32>{0, 1}), out);
    // Three inputs show the fold: 1 != 1 gives 0, then 0 != 0 gives 0, although the last input
    // differs from the first two.
    std::vector<F32> x = {1}, y = {1}, z = {0}, r(1);
    ASSERT_EQ(SUCCESS,
        eltwise_general(
            DT_F32, std::vector<const void *>{x.data(), y.data(), z.data()}, {0, 0, 0}, 3, 1, r.data(), 10));
    EXPECT_EQ(0.0f, r[0]);
    std::vector<U8> p = {3}, q = {5}, s(1);
    ASSERT_EQ(
        SUCCESS, eltwise_general(DT_U8, std::vector<const void *>{p.data(), q.data()}, {0, 0}, 2, 1, s.data(), 8));
    // Mode 8 multiplies: 3 * 5 is 15, where a logical result would be 1.
    EXPECT_EQ(15, s[0]);
}

TEST(Eltwise, UnsignedBytesWrapAndDivideSafely)
{
    // Each column serves one check: 200 + 100 wraps to 44, 3 - 5 wraps to 254, 7 / 0 gives 0 and 7
    // / 2 truncates to 3.
    std::vector<U8> a = {200, 3, 7, 7}, b = {100, 5, 0, 2}, out(4);
    std::vector<const void *> in = {a.data(), b.data()};
    ASSERT_EQ(SUCCESS, eltwise_general(DT_U8, in, {0, 0}, 2, 4, out.data(), 0));
    EXPECT_EQ(44, out[0]);
    ASSERT_EQ(SUCCESS, eltwise_general(DT_U8, in, {0, 0}, 2, 4, out.data(), 4));
    EXPECT_EQ(254, out[1]);
    ASSERT_EQ(SUCCESS, eltwise_general(DT_U8, in, {0, 0}, 2, 4, out.data(), 5));
    EXPECT_EQ(0, out[2]);
    EXPECT_EQ(3, out[3]);
}

TEST(Eltwise, MaximumKeepsNaNOnlyFromTheRunningValue)
{
    F32 nan = std::numeric_limits<F32>::quiet_NaN();
    // The two columns swap the NaN's side. 2 > NaN and NaN > 1 are both false, so the running
    // value survives in each.
    std::vector<F32> a = {nan, 1}, b = {2, nan}, out(2);
    ASSERT_EQ(
        SUCCESS, eltwise_general(DT_F32, std::vector<const void *>{a.data(), b.data()}, {0, 0}, 2, 2, out.data(), 1));
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(1.0f, out[1]);
}

TEST(Eltwise, HalfRoundsAfterEveryStep)
{
    // 2048 + 1 + 1 in half: each step rounds back to 2048; one rounding at the end would give 2050.
    std::vector<F16> a = {F16(2048.0f)}, b = {F16(1.0f)}, c = {F16(1.0f)}, out(1);
    ASSERT_EQ(SUCCESS,
        eltwise_general(
            DT_F16, std::vector<const void *>{a.data(), b.data(), c.data()}, {0, 0, 0}, 3, 1, out.data(), 0));
    // Halves near 2048 are 2 apart, so 2049 is a tie between 2048 and 2050 and goes to the even
    // neighbour, 2048.
    EXPECT_EQ(2048.0f, static_cast<F32>(out[0]));
}

TEST(Eltwise, UnsupportedModesWriteNothing)
{
    std::vector<F32> a = {1, 2}, b = {3, 4};
    std::vector<const void *> in = {a.data(), b.data()};
    for (I32 mode : {6, 7, 11, -1, 99}) {
        // The output is refilled for each mode, so a write by one refused mode cannot hide behind
        // another.
        std::vector<F32> out = {-5, -5};
        EXPECT_EQ(NOT_SUPPORTED, eltwise_general(DT_F32, in, {0, 0}, 2, 2, out.data(), mode));
        EXPECT_EQ((std::vector<F32>{-5, -5}), out);
    }
}

TEST(Eltwise, SingleInputAndEmptyRunSucceedForAnyMode)
{
    std::vector<F32> a = {4, 5, 6}, out(6);
    // A lone input is copied with its period, and mode 99, refused for two inputs, does not
    // matter.
    ASSERT_EQ(SUCCESS, eltwise_general(DT_F32, std::vector<const void *>{a.data()}, {3}, 1, 6, out.data(), 99));
    EXPECT_EQ((std::vector<F32>{4, 5, 6, 4, 5, 6}), out);
    std::vector<F32> b = {1};
    // With len 0 the otherwise refused mode 6 succeeds, and the single element shows that nothing
    // was stored.
    std::vector<F32> untouched = {-1};
    EXPECT_EQ(SUCCESS,
        eltwise_general(DT_F32, std::vector<const void *>{a.data(), b.data()}, {0, 0}, 2, 0, untouched.data(), 6));
    EXPECT_EQ(-1.0f, untouched[0]);
}

TEST(Eltwise, OtherTypesAreNotSupported)
{
    // Mode 0 is valid for the other types, so the refusal comes from the element type alone.
    std::vector<I32> a = {1}, b = {2}, out = {9};
    EXPECT_EQ(NOT_SUPPORTED,
        eltwise_general(DT_I32, std::vector<const void *>{a.data(), b.data()}, {0, 0}, 2, 1, out.data(), 0));
    EXPECT_EQ(9, out[0]);
}

TEST(Eltwise, PointerListOfVoidPointersGivesTheSameResult)
{
    std::vector<F32> a = {1, 2}, b = {3, 4}, out(2);
    std::vector<void *> in = {a.data(), b.data()};
    ASSERT_EQ(SUCCESS, eltwise_general(DT_F32, in, std::vector<I32>{0, 0}, 2, 2, out.data(), 3));
    EXPECT_EQ((std::vector<F32>{3, 8}), out);
}

TEST(EltwiseDeath, MoreInputsThanListEntriesIsFatal)
{
    std::vector<F32> a = {1}, out(1);
    // Two inputs are announced but the pointer list has one entry. The parentheses are escaped
    // because the expected message is a regular expression.
    EXPECT_FATAL(eltwise_general(DT_F32, std::vector<const void *>{a.data()}, {0}, 2, 1, out.data(), 0),
        "used <= input.size\\(\\)");
}

}  // namespace
