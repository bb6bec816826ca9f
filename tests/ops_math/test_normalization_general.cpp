// Portable layer normalisation, clip and PReLU against scalar models of their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "clip_general.h"
#include "normalization_general.h"
#include "prelu_general.h"
#include "scalar_model_util.h"

namespace {

using scalar_model::bits;
using scalar_model::narrow;
using scalar_model::widen;

// Draws the numbers as F32 and narrows them afterwards, so for the same seed the F16 run uses the
// rounded values of the F32 run.
template <typename T>
std::vector<T> values(size_t n, unsigned seed, F32 lo = -3.0f, F32 hi = 3.0f)
{
    std::vector<F32> f = scalar_model::random_f32(n, seed, lo, hi);
    std::vector<T> r(n);
    for (size_t i = 0; i < n; i++) {
        r[i] = narrow<T>(f[i]);
    }
    return r;
}

// ---------------------------------------------------------------- layer normalisation

// Row r of C values: mean and population variance in F32 in index order, eps = 1e-6,
// y = beta + (alpha * (x - mean)) / sqrt(var + eps).
template <typename T>
std::vector<T> model_layer_norm(
    const std::vector<T> &x, const std::vector<T> &alpha, const std::vector<T> &beta, size_t rows, size_t C)
{
    std::vector<T> y(rows * C);
    // Giving eps by its bits pins the exact single-precision value, which matters because the
    // results are compared bitwise.
    const F32 eps = scalar_model::f32_from_bits(0x358637BDu);
    for (size_t r = 0; r < rows; r++) {
        F32 sum = 0.0f;
        for (size_t k = 0; k < C; k++) {
            // Summing strictly from left to right is part of the expected result, since another
            // order could round differently.
            sum = sum + widen(x[r * C + k]);
        }
        F32 mean = sum / static_cast<F32>(C);
        F32 var = 0.0f;
        for (size_t k = 0; k < C; k++) {
            F32 d = widen(x[r * C + k]) - mean;
            var = var + d * d;
        }
        // Dividing by C rather than C - 1 keeps a row of one value defined: its variance is 0 and
        // its output is beta.
        var = var / static_cast<F32>(C);
        F32 sd = std::sqrt(var + eps);
        for (size_t k = 0; k < C; k++) {
            F32 d = widen(x[r * C + k]) - mean;
            // The product alpha * d comes before the division, and narrowing happens only here, so
            // F16 rows keep F32 intermediates. For x = {1, 2, 3}, alpha 1 and beta 0, the mean is
            // 2, the variance 2/3 and the outputs are about -1.2247, 0 and 1.2247.
            y[r * C + k] = narrow<T>(widen(beta[k]) + (widen(alpha[k]) * d) / sd);
        }
    }
    return y;
}

// The last extent is the length of a normalised row; all the extents before it only multiply the
// number of rows.
struct LayerNormCase {
    std::string name;
    std::vector<U32> dims;  // outermost first
};

class LayerNormTable : public ::testing::TestWithParam<LayerNormCase> {};

template <typename T>
void run_layer_norm(const LayerNormCase &c, DataType dt)
{
    // The size_t starting value sets the type of the accumulation, so the product is not computed
    // in 32 bits.
    size_t total = std::accumulate(c.dims.begin(), c.dims.end(), size_t(1), std::multiplies<size_t>());
    size_t C = c.dims.back();
    std::vector<T> x = values<T>(total, 11, -4.0f, 6.0f);
    std::vector<T> alpha = values<T>(C, 12), beta = values<T>(C, 13);
    // One extra element holds 9 as a guard; the check at the end shows whether the kernel wrote
    // past the output.
    std::vector<T> y(total + 1, narrow<T>(9.0f));
    TensorDesc d = desc_outermost_first(dt, DF_NCHW, c.dims);
    ASSERT_EQ(SUCCESS, layer_normalization_general(d, x.data(), alpha.data(), beta.data(), d, y.data()));
    // Dims {3, 5, 17} give 255 values, hence 15 rows of 17.
    std::vector<T> expected = model_layer_norm(x, alpha, beta, total / C, C);
    for (size_t i = 0; i < total; i++) {
        // Comparing bits tells +0 from -0 and lets equal NaN patterns match, neither of which ==
        // on the values would do.
        ASSERT_EQ(bits(expected[i]), bits(y[i])) << "element " << i;
    }
    EXPECT_EQ(bits(narrow<T>(9.0f)), bits(y[total]));
}

// A failed assertion returns only from the helper it is in, so the F16 run still takes place after
// an F32 failure.
TEST_P(LayerNormTable, MatchesModelBitExactly)
{
    run_layer_norm<F32>(GetParam(), DT_F32);
    run_layer_norm<F16>(GetParam(), DT_F16);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayerNormTable,
    ::testing::Values(LayerNormCase{"TwoRowsOfThree", {2, 3}}, LayerNormCase{"OddRows", {3, 5, 17}},
        LayerNormCase{"WideRow", {1, 1, 1, 257}}, LayerNormCase{"SingleRow", {8}},
        LayerNormCase{"ColumnOfOne", {4, 1}}),
    [](const ::testing::TestParamInfo<LayerNormCase> &paramInfo) { return paramInfo.param.name; });

// Five times 3.25 is exactly 16.25, so the mean is exact and each difference is 0. The eps under
// the root keeps the divisor above zero, so the quotient is 0 rather than 0 / 0 and beta comes
// through unchanged.
TEST(LayerNorm, EqualValuesGiveBeta)
{
    std::vector<F32> x(5, 3.25f), alpha = {1, 2, 3, 4, 5}, beta = {-1, 0.5f, 2, 7, -3}, y(5);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {5});
    ASSERT_EQ(SUCCESS, layer_normalization_general(d, x.data(), alpha.data(), beta.data(), d, y.data()));
    EXPECT_EQ(beta, y);
}

// An unsupported type is reported through the return code, unlike the mismatches in the next test,
// which are fatal.
TEST(LayerNorm, OtherTypesAreNotSupported)
{
    std::vector<I32> buf(6);
    TensorDesc d = desc_outermost_first(DT_I32, DF_NCHW, {2, 3});
    EXPECT_EQ(NOT_SUPPORTED, layer_normalization_general(d, buf.data(), buf.data(), buf.data(), d, buf.data()));
}

TEST(LayerNormDeath, MismatchedLayoutsAndNullDataAreFatal)
{
    std::vector<F32> buf(16);
    // These two descriptors share type and extents and differ in format alone.
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 1, 2});
    TensorDesc out = desc_outermost_first(DT_F32, DF_NCHW, {1, 8, 1, 2});
    EXPECT_FATAL(layer_normalization_general(in, buf.data(), buf.data(), buf.data(), out, buf.data()),
        "\\(Not Match\\) = NOT_MATCH");
    // Here only the type differs from the input's.
    TensorDesc half = desc_outermost_first(DT_F16, DF_NCHW, {1, 8, 1, 2});
    EXPECT_FATAL(layer_normalization_general(out, buf.data(), buf.data(), buf.data(), half, buf.data()),
        "\\(Not Match\\) = NOT_MATCH");
    // Both descriptors are the same, which leaves the null input as the cause.
    EXPECT_FATAL(layer_normalization_general(out, nullptr, buf.data(), buf.data(), out, buf.data()),
        "\\(Null Pointer\\) = NULL_POINTER");
}

// ---------------------------------------------------------------- clip

template <typename T>
T model_clip(T x, F32 lo, F32 hi)
{
    // Comparisons with NaN are false, so the first choice turns NaN into lo. An input of -0.0 with
    // lo = 0 also fails v > lo and comes out as +0.0, a difference the bitwise check sees.
    F32 v = widen(x);
    F32 y = (v > lo) ? v : lo;
    // The upper bound is applied last and so wins when the bounds are crossed: with lo = 3 and hi
    // = -3, an input of 0 becomes 3 and then -3.
    y = (y < hi) ? y : hi;
    return narrow<T>(y);
}

template <typename T>
void run_clip(DataType dt, ClipParamSpec p)
{
    std::vector<T> x = values<T>(37, 21, -10.0f, 10.0f);
    // The first four random values are replaced by NaN, both infinities and negative zero, so each
    // type and each pair of bounds meets them.
    x[0] = narrow<T>(std::numeric_limits<F32>::quiet_NaN());
    x[1] = narrow<T>(INFINITY);
    x[2] = narrow<T>(-INFINITY);
    x[3] = narrow<T>(-0.0f);
    // Element 37 lies just past the output and must still hold 5 afterwards.
    std::vector<T> y(38, narrow<T>(5.0f));
    TensorDesc d = desc_outermost_first(dt, DF_NCHW, {37});
    ASSERT_EQ(SUCCESS, clip_general(d, x.data(), d, y.data(), p));
    for (size_t i = 0; i < 37; i++) {
        ASSERT_EQ(bits(model_clip(x[i], p.min, p.max)), bits(y[i])) << "element " << i;
    }
    EXPECT_EQ(bits(narrow<T>(5.0f)), bits(y[37]));
}

TEST(Clip, MatchesModelForBothTypes)
{
    // The pairs include one with min above max, and one starting at 0, where the sign of a zero
    // input matters.
    for (ClipParamSpec p : {ClipParamSpec{-1.5f, 2.25f}, ClipParamSpec{0.0f, 6.0f}, ClipParamSpec{3.0f, -3.0f},
             ClipParamSpec{-0.3f, 0.3f}}) {
        run_clip<F32>(DT_F32, p);
        run_clip<F16>(DT_F16, p);
    }
}

TEST(Clip, EdgeValues)
{
    std::vector<F32> x = {std::numeric_limits<F32>::quiet_NaN(), INFINITY, -INFINITY, 0.5f};
    std::vector<F32> y(4);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {4});
    ASSERT_EQ(SUCCESS, clip_general(d, x.data(), d, y.data(), ClipParamSpec{-1.0f, 1.0f}));
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments. NaN ends as the minimum, -1.
    EXPECT_EQ((std::vector<F32>{-1.0f, 1.0f, -1.0f, 0.5f}), y);
    // min above max: max everywhere.
    ASSERT_EQ(SUCCESS, clip_general(d, x.data(), d, y.data(), ClipParamSpec{2.0f, 1.0f}));
    // Even NaN ends at 1: it first takes the minimum 2, which is then cut to the maximum.
    EXPECT_EQ((std::vector<F32>{1.0f, 1.0f, 1.0f, 1.0f}), y);
}

// This overload takes the parameter record ahead of the output descriptor, while the other clip
// calls here pass it last.
TEST(Clip, RecordBeforeOutputFormGivesTheSameResult)
{
    std::vector<F32> x = {-4, -1, 0, 1, 4}, y(5);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {5});
    ASSERT_EQ(SUCCESS, clip_general(d, x.data(), ClipParamSpec{-2.0f, 2.0f}, d, y.data()));
    EXPECT_EQ((std::vector<F32>{-2, -1, 0, 1, 2}), y);
}

// The output starts at 7, a value outside the bounds 0 to 1, so a clipped write could not pass
// unnoticed.
TEST(Clip, OtherTypesAreNotSupportedAndWriteNothing)
{
    std::vector<I32> x = {5}, y = {7};
    TensorDesc d = desc_outermost_first(DT_I32, DF_NCHW, {1});
    EXPECT_EQ(NOT_SUPPORTED, clip_general(d, x.data(), d, y.data(), ClipParamSpec{0.0f, 1.0f}));
    EXPECT_EQ(7, y[0]);
}

// Each pointer is nulled in turn while the other stays valid, so input and output are checked
// separately.
TEST(ClipDeath, NullDataIsFatal)
{
    std::vector<F32> buf(4);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {4});
    EXPECT_FATAL(
        clip_general(d, nullptr, d, buf.data(), ClipParamSpec{0.0f, 1.0f}), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(
        clip_general(d, buf.data(), d, nullptr, ClipParamSpec{0.0f, 1.0f}), "\\(Null Pointer\\) = NULL_POINTER");
}

// ---------------------------------------------------------------- PReLU

// Slope per logical channel; F16 compares and multiplies in half precision.
F32 model_prelu(F32 x, F32 slope)
{
    // Zeros take the multiplying branch, so a positive slope keeps the sign of -0.0. NaN goes
    // there too and stays NaN.
    return (x > 0.0f) ? x : x * slope;
}
F16 model_prelu(F16 x, F16 slope)
{
    // The product of two half-precision values is exact in F32, so converting it back is the only
    // rounding, just as in a true half-precision multiplication.
    return (static_cast<F32>(x) > 0.0f) ? x : F16(static_cast<F32>(x) * static_cast<F32>(slope));
}

struct PReluCase {
    std::string name;
    std::vector<U32> dims;  // outermost first: (N, C[, H[, W]])
    DataFormat df;
    bool shared;
};

class PReluTable : public ::testing::TestWithParam<PReluCase> {};

template <typename T>
void run_prelu(const PReluCase &c, DataType dt)
{
    std::vector<U32> nchw = c.dims;
    // Missing trailing extents count as 1, so {3, 11} becomes N = 3, C = 11 with one position per
    // channel. Only this copy is padded; the kernel still gets the original rank.
    while (nchw.size() < 4) {
        nchw.push_back(1);
    }
    U32 N = nchw[0], C = nchw[1], HW = nchw[2] * nchw[3];
    size_t total = static_cast<size_t>(N) * C * HW;
    std::vector<T> x = values<T>(total, 31);
    x[0] = narrow<T>(-0.0f);
    // C different slopes are drawn even for a shared case, so a kernel that wrongly used the slope
    // of each channel would give other results.
    std::vector<T> w = values<T>(C, 32, 0.0f, 1.0f);
    std::vector<T> y(total + 1, narrow<T>(3.0f));
    TensorDesc d = desc_outermost_first(dt, c.df, c.dims);
    ASSERT_EQ(SUCCESS, prelu_general(d, x.data(), w.data(), PReLUParamSpec{{c.shared ? U8(1) : U8(0)}}, d, y.data()));
    for (U32 n = 0; n < N; n++) {
        for (U32 ch = 0; ch < C; ch++) {
            for (U32 s = 0; s < HW; s++) {
                // Blocked data keeps 8 channels together at each position. With C = 16 and HW = 9,
                // n = 1, ch = 11, s = 4 is at ((2 + 1) * 9 + 4) * 8 + 3 = 251. The plain layout
                // with C = 3 and HW = 35 puts n = 1, ch = 2, s = 4 at 5 * 35 + 4 = 179.
                size_t off = (c.df == DF_NCHWC8) ? ((static_cast<size_t>(n) * (C / 8) + ch / 8) * HW + s) * 8 + ch % 8
                                                 : (static_cast<size_t>(n) * C + ch) * HW + s;
                T slope = c.shared ? w[0] : w[ch];
                ASSERT_EQ(bits(model_prelu(x[off], slope)), bits(y[off])) << "offset " << off;
            }
        }
    }
    EXPECT_EQ(bits(narrow<T>(3.0f)), bits(y[total]));
}

TEST_P(PReluTable, MatchesModel)
{
    run_prelu<F32>(GetParam(), DT_F32);
    run_prelu<F16>(GetParam(), DT_F16);
}

// The blocked rows use 16 and 8 channels because this format needs whole blocks of 8; a partial
// block is fatal, as tested at the end.
INSTANTIATE_TEST_SUITE_P(Shapes, PReluTable,
    ::testing::Values(PReluCase{"PerChannel4d", {2, 3, 5, 7}, DF_NCHW, false},
        PReluCase{"Shared4d", {2, 3, 5, 7}, DF_NCHW, true}, PReluCase{"PerChannel3d", {2, 5, 9}, DF_MTK, false},
        PReluCase{"PerChannel2d", {3, 11}, DF_NORMAL, false},
        PReluCase{"Blocked16Channels", {2, 16, 3, 3}, DF_NCHWC8, false},
        PReluCase{"BlockedShared", {1, 8, 2, 5}, DF_NCHWC8, true}),
    [](const ::testing::TestParamInfo<PReluCase> &paramInfo) { return paramInfo.param.name; });

TEST(PRelu, SharedSlopeExample)
{
    std::vector<F32> x = {-4, 4, 0, -0.0f}, w = {0.25f}, y(4);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 4});
    ASSERT_EQ(SUCCESS, prelu_general(d, x.data(), w.data(), PReLUParamSpec{{1}}, d, y.data()));
    EXPECT_EQ(-1.0f, y[0]);
    EXPECT_EQ(4.0f, y[1]);
    // The zeros are compared by bits because 0.0f == -0.0f holds and would hide a lost sign.
    EXPECT_EQ(scalar_model::f32_bits(0.0f), scalar_model::f32_bits(y[2]));
    EXPECT_EQ(scalar_model::f32_bits(-0.0f), scalar_model::f32_bits(y[3]));
}

// Each slope equals its channel number. Channel 11 is lane 3 of the second block, hence index 8 +
// 3, and -1 times 11 gives -11.
TEST(PRelu, BlockedLaneUsesItsChannelSlope)
{
    std::vector<F32> x(16, -1.0f), w(16), y(16);
    std::iota(w.begin(), w.end(), 0.0f);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 16, 1, 1});
    ASSERT_EQ(SUCCESS, prelu_general(d, x.data(), w.data(), PReLUParamSpec{{0}}, d, y.data()));
    EXPECT_EQ(-11.0f, y[8 + 3]);
}

// The three refusals are ranks 3 against 4 with equal element counts, a rank of 1 that has no
// channel extent, and an integer type. All are reported by return code.
TEST(PRelu, RankAndTypeMismatchesAreNotSupported)
{
    std::vector<F32> buf(64);
    EXPECT_EQ(NOT_SUPPORTED,
        prelu_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 3}), buf.data(), buf.data(), PReLUParamSpec{{1}},
            desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 3, 1}), buf.data()));
    EXPECT_EQ(NOT_SUPPORTED,
        prelu_general(desc_outermost_first(DT_F32, DF_NCHW, {2}), buf.data(), buf.data(), PReLUParamSpec{{1}},
            desc_outermost_first(DT_F32, DF_NCHW, {2}), buf.data()));
    EXPECT_EQ(NOT_SUPPORTED,
        prelu_general(desc_outermost_first(DT_I32, DF_NCHW, {1, 2, 3, 1}), buf.data(), buf.data(), PReLUParamSpec{{1}},
            desc_outermost_first(DT_I32, DF_NCHW, {1, 2, 3, 1}), buf.data()));
}

TEST(PReluDeath, ShapeMismatchPartialBlockAndNullDataAreFatal)
{
    std::vector<F32> buf(64);
    // The ranks agree and only the height differs, 3 against 2, which is fatal rather than merely
    // unsupported.
    EXPECT_FATAL(prelu_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 3, 4}), buf.data(), buf.data(),
                     PReLUParamSpec{{1}}, desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 2, 4}), buf.data()),
        "in == on && ic == oc && ih == oh && iw == ow");
    // Twelve channels fill one block of 8 and half of another.
    EXPECT_FATAL(prelu_general(desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 1, 1}), buf.data(), buf.data(),
                     PReLUParamSpec{{0}}, desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 1, 1}), buf.data()),
        "ic % 8 == 0");
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 4});
    EXPECT_FATAL(
        prelu_general(d, nullptr, buf.data(), PReLUParamSpec{{1}}, d, buf.data()), "\\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
