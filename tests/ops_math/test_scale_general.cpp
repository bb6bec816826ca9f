// Portable scale against a scalar model: y = alpha[c] * x + beta[c] along one axis, in the output's element type.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "scalar_model_util.h"
#include "scale_case.h"
#include "scale_general.h"

namespace {

using scalar_model::f32_bits;

// Memory offset of a logical coordinate (outermost first); DF_NCHWC8 is 4-D with C a multiple of 8.
size_t offset_of(const std::vector<U32> &dims, DataFormat df, const std::vector<U32> &coord)
{
    if (df == DF_NCHWC8) {
        U32 C = dims[1], H = dims[2], W = dims[3];
        U32 n = coord[0], c = coord[1], h = coord[2], w = coord[3];
        return ((static_cast<size_t>(n) * (C / 8) + c / 8) * H + h) * W * 8 + w * 8 + c % 8;
    }
    size_t off = 0;
    for (size_t a = 0; a < dims.size(); a++) {
        off = off * dims[a] + coord[a];
    }
    return off;
}

// The element formula of each type.
F32 formula(F32 x, const F32 *alpha, const F32 *beta, U32 c)
{
    if (alpha) {
        return alpha[c] * x + (beta ? beta[c] : 0.0f);
    }
    return (beta ? beta[c] : 0.0f) + x;
}
F16 formula(F16 x, const F16 *alpha, const F16 *beta, U32 c)
{
    F32 xf = static_cast<F32>(x);
    F32 r = alpha ? static_cast<F32>(alpha[c]) * xf + (beta ? static_cast<F32>(beta[c]) : 0.0f)
                  : (beta ? static_cast<F32>(beta[c]) : 0.0f) + xf;
    return F16(r);  // one rounding
}
I32 formula(I32 x, const I32 *alpha, const I32 *beta, U32 c)
{
    U32 r = alpha ? static_cast<U32>(alpha[c]) * static_cast<U32>(x) : static_cast<U32>(x);
    return static_cast<I32>(r + (beta ? static_cast<U32>(beta[c]) : 0u));
}

// Reference over logical coordinates: the coefficient index is the coordinate along the axis; an input whose axis
// has length 1 is read at coordinate 0 there.
template <typename T>
std::vector<T> model_scale(const std::vector<T> &in, const std::vector<U32> &inDims, const std::vector<U32> &outDims,
    DataFormat df, I32 axis, const T *alpha, const T *beta)
{
    U32 n = static_cast<U32>(outDims.size());
    U32 a = (n + static_cast<U32>(axis)) % n;
    size_t total = std::accumulate(outDims.begin(), outDims.end(), size_t(1), std::multiplies<size_t>());
    std::vector<T> out(total);
    std::vector<U32> coord(n, 0);
    for (size_t idx = 0; idx < total; idx++) {
        size_t rest = idx;
        for (size_t j = n; j-- > 0;) {
            coord[j] = static_cast<U32>(rest % outDims[j]);
            rest /= outDims[j];
        }
        std::vector<U32> inCoord = coord;
        if (inDims[a] == 1) {
            inCoord[a] = 0;
        }
        out[offset_of(outDims, df, coord)] = formula(in[offset_of(inDims, df, inCoord)], alpha, beta, coord[a]);
    }
    return out;
}

using scale_case::ScaleCase;

class ScaleTable : public ::testing::TestWithParam<ScaleCase> {};

template <typename T>
std::vector<T> make_values(size_t n, unsigned seed);
template <>
std::vector<F32> make_values<F32>(size_t n, unsigned seed)
{
    return scalar_model::random_f32(n, seed);
}
template <>
std::vector<F16> make_values<F16>(size_t n, unsigned seed)
{
    return scalar_model::to_f16(scalar_model::random_f32(n, seed));
}
template <>
std::vector<I32> make_values<I32>(size_t n, unsigned seed)
{
    std::vector<I32> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = static_cast<I32>((i * 2654435761u + seed) % 2001) - 1000;
    }
    return v;
}

template <typename T>
void run_case(const ScaleCase &c, DataType dt)
{
    U32 n = static_cast<U32>(c.outDims.size());
    U32 a = (n + static_cast<U32>(c.axis)) % n;
    size_t inCount = std::accumulate(c.inDims.begin(), c.inDims.end(), size_t(1), std::multiplies<size_t>());
    size_t outCount = std::accumulate(c.outDims.begin(), c.outDims.end(), size_t(1), std::multiplies<size_t>());
    std::vector<T> in = make_values<T>(inCount + 1, 1);
    std::vector<T> alpha = make_values<T>(c.outDims[a], 2);
    std::vector<T> beta = make_values<T>(c.outDims[a], 3);
    const T *ap = c.withAlpha ? alpha.data() : nullptr;
    const T *bp = c.withBeta ? beta.data() : nullptr;
    std::vector<T> out(outCount + 1, make_values<T>(1, 9)[0]);
    T guard = out.back();
    ScaleParamSpec p = {c.axis, 0};
    ASSERT_EQ(SUCCESS,
        scale_general(desc_outermost_first(dt, c.df, c.inDims), in.data(), ap, bp, p,
            desc_outermost_first(dt, c.df, c.outDims), out.data()));
    std::vector<T> expected = model_scale(in, c.inDims, c.outDims, c.df, c.axis, ap, bp);
    for (size_t i = 0; i < outCount; i++) {
        ASSERT_EQ(scalar_model::bits(expected[i]), scalar_model::bits(out[i])) << "element " << i;
    }
    EXPECT_EQ(scalar_model::bits(guard), scalar_model::bits(out.back())) << "written past the output";
}

TEST_P(ScaleTable, MatchesModelBitExactly)
{
    run_case<F32>(GetParam(), DT_F32);
    run_case<F16>(GetParam(), DT_F16);
    run_case<I32>(GetParam(), DT_I32);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleTable,
    ::testing::Values(ScaleCase{"ChannelAxis", {2, 3, 5, 7}, {2, 3, 5, 7}, DF_NCHW, 1, true, true},
        ScaleCase{"ChannelAxisNegative", {2, 3, 5, 7}, {2, 3, 5, 7}, DF_NCHW, -3, true, true},
        ScaleCase{"ChannelAxisNoBeta", {1, 5, 3, 3}, {1, 5, 3, 3}, DF_NCHW, 1, true, false},
        ScaleCase{"ChannelAxisNoAlpha", {1, 5, 3, 3}, {1, 5, 3, 3}, DF_NCHW, 1, false, true},
        ScaleCase{"ChannelAxisNeither", {1, 5, 3, 3}, {1, 5, 3, 3}, DF_NCHW, 1, false, false},
        ScaleCase{"Blocked16Channels", {2, 16, 3, 5}, {2, 16, 3, 5}, DF_NCHWC8, 1, true, true},
        ScaleCase{"FrameMajorBatchNorm", {7, 13}, {7, 13}, DF_NORMAL, 1, true, true},
        ScaleCase{"InnermostAxis", {2, 5, 4}, {2, 5, 4}, DF_MTK, -1, true, true},
        ScaleCase{"InnermostAxisBroadcastInput", {2, 5, 1}, {2, 5, 4}, DF_MTK, -1, true, true},
        ScaleCase{"ChannelAxisBroadcastInput", {2, 1, 3, 3}, {2, 4, 3, 3}, DF_NCHW, 1, true, true},
        ScaleCase{"AxisOfLengthOne", {2, 3, 1, 5}, {2, 3, 1, 5}, DF_NCHW, 2, true, true},
        ScaleCase{"AxisOfLengthOneBlocked", {1, 8, 1, 3}, {1, 8, 1, 3}, DF_NCHWC8, 2, true, true},
        ScaleCase{"OutermostAxis", {3, 2, 5}, {3, 2, 5}, DF_NCHW, 0, true, true},
        ScaleCase{"OneDim", {9}, {9}, DF_NORMAL, 0, true, true},
        ScaleCase{"EmptyBatch", {0, 3, 2, 2}, {0, 3, 2, 2}, DF_NCHW, 1, true, true}),
    [](const ::testing::TestParamInfo<ScaleCase> &paramInfo) { return paramInfo.param.name; });

TEST(Scale, WorkedExampleChannelAxis)
{
    // N 1, C 2, H 1, W 3: channel 0 maps x to 2x + 1, channel 1 to 3x.
    std::vector<F32> in = {1, 2, 3, 4, 5, 6};
    std::vector<F32> alpha = {2, 3}, beta = {1, 0};
    std::vector<F32> out(6);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 1, 3});
    for (I32 axis : {1, -3}) {
        ASSERT_EQ(SUCCESS, scale_general(d, in.data(), alpha.data(), beta.data(), {axis, 0}, d, out.data()));
        EXPECT_EQ((std::vector<F32>{3, 5, 7, 12, 15, 18}), out);
    }
}

TEST(Scale, BlockedLaneUsesItsChannelCoefficient)
{
    // DF_NCHWC8, 16 channels, one pixel: lane 3 of block 1 is channel 11.
    std::vector<F32> in(16, 1.0f);
    std::vector<F32> alpha(16), beta(16, 0.0f);
    std::iota(alpha.begin(), alpha.end(), 0.0f);
    std::vector<F32> out(16);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 16, 1, 1});
    ASSERT_EQ(SUCCESS, scale_general(d, in.data(), alpha.data(), beta.data(), {1, 0}, d, out.data()));
    EXPECT_EQ(11.0f, out[8 + 3]);
}

TEST(Scale, AbsentCoefficientsTurnNegativeZeroPositive)
{
    std::vector<F32> in = {-0.0f, -0.0f};
    std::vector<F32> out(2, 1.0f);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 1, 1});
    ASSERT_EQ(SUCCESS, scale_general(d, in.data(), nullptr, nullptr, {1, 0}, d, out.data()));
    EXPECT_EQ(f32_bits(0.0f), f32_bits(out[0]));
    EXPECT_EQ(f32_bits(0.0f), f32_bits(out[1]));
}

TEST(Scale, Int32ProductWrapsBeforeTheSum)
{
    std::vector<I32> in = {2};
    std::vector<I32> alpha = {INT_MIN}, beta = {5};
    std::vector<I32> out(1);
    TensorDesc d = desc_outermost_first(DT_I32, DF_NCHW, {1, 1, 1, 1});
    ASSERT_EQ(SUCCESS, scale_general(d, in.data(), alpha.data(), beta.data(), {1, 0}, d, out.data()));
    EXPECT_EQ(5, out[0]);
}

TEST(Scale, HalfRoundsOnceAfterTheSum)
{
    // 3 * 683 + 1 = 2050 in single precision, a half value. Rounding the product to half first would give 2048
    // (2049 is a tie, to even) and then 2048 + 1 = 2049 -> 2048.
    std::vector<F16> in = {F16(683.0f)};
    std::vector<F16> alpha = {F16(3.0f)}, beta = {F16(1.0f)};
    std::vector<F16> out(1);
    TensorDesc d = desc_outermost_first(DT_F16, DF_NCHW, {1, 1, 1, 1});
    ASSERT_EQ(SUCCESS, scale_general(d, in.data(), alpha.data(), beta.data(), {1, 0}, d, out.data()));
    EXPECT_EQ(2050.0f, static_cast<F32>(out[0]));
}

TEST(Scale, UnsupportedAxisAndType)
{
    std::vector<F32> in(24), alpha(4), beta(4), out(24);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4, 3});
    EXPECT_EQ(NOT_SUPPORTED, scale_general(d, in.data(), alpha.data(), beta.data(), {2, 0}, d, out.data()));
    TensorDesc u8 = desc_outermost_first(DT_U8, DF_NCHW, {1, 2, 4, 3});
    EXPECT_EQ(NOT_SUPPORTED, scale_general(u8, in.data(), alpha.data(), beta.data(), {1, 0}, u8, out.data()));
}

TEST(ScaleDeath, NullDataIsFatal)
{
    std::vector<F32> buf(6);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 1, 3});
    EXPECT_FATAL(
        scale_general(d, buf.data(), nullptr, nullptr, {1, 0}, d, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(
        scale_general(d, nullptr, nullptr, nullptr, {1, 0}, d, buf.data()), "\\(Null Pointer\\) = NULL_POINTER");
}

TEST(ScaleDeath, BlockedTensorWithPartialBlockIsFatal)
{
    // 12 channels in DF_NCHWC8 would leave channels 8 to 11 unwritten.
    std::vector<F32> buf(16), alpha(12);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 12, 1, 1});
    EXPECT_FATAL(scale_general(d, buf.data(), alpha.data(), nullptr, {1, 0}, d, buf.data()), "C % D == 0");
}

TEST(ScaleDeath, InputWithoutTheAxisIsFatal)
{
    // A 2-D input for a 4-D output scaled along its innermost axis: the input has no such axis.
    std::vector<F32> buf(64), alpha(4);
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHW, {4, 4});
    TensorDesc out = desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 2, 4});
    EXPECT_FATAL(scale_general(in, buf.data(), alpha.data(), nullptr, {-1, 0}, out, buf.data()), "a < inputDesc.nDims");
}

TEST(ScaleDeath, BroadcastInputOfOtherLengthIsFatal)
{
    // The input's axis must be 1 (broadcast) or the output's length; 2 of 4 would leave rows unread or overrun.
    std::vector<F32> buf(64), alpha(4);
    TensorDesc in = desc_outermost_first(DT_F32, DF_MTK, {1, 3, 2});
    TensorDesc out = desc_outermost_first(DT_F32, DF_MTK, {1, 3, 4});
    EXPECT_FATAL(scale_general(in, buf.data(), alpha.data(), nullptr, {-1, 0}, out, buf.data()), "Cin == 1");
}

}  // namespace
