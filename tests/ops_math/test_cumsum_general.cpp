// Portable cumulative sum against a scalar model of the four running-sum forms, per element type.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "cumsum_general.h"
#include "scalar_model_util.h"

namespace {

// Gives the number of channels stored together; 1 means a plain layout and selects the simple
// branch in offset_of.
U32 block_of(DataFormat df)
{
    return df == DF_NCHWC8 ? 8 : (df == DF_NCHWC16 ? 16 : 1);
}

// Memory offset of a logical coordinate (outermost first: n, c, then the spatial axes). Blocked layouts hold C in
// whole blocks: ((n * C/B + c/B) * spatial + s) * B + c % B.
size_t offset_of(const std::vector<U32> &dims, DataFormat df, const std::vector<U32> &coord)
{
    U32 B = block_of(df);
    // Plain layouts are row-major over the outermost-first extents: for dims {2, 3, 5}, coordinate
    // (1, 2, 3) lies at (1 * 3 + 2) * 5 + 3 = 28.
    if (B == 1) {
        size_t off = 0;
        for (size_t a = 0; a < dims.size(); a++) {
            off = off * dims[a] + coord[a];
        }
        return off;
    }
    size_t spatial = 1, s = 0;
    for (size_t a = 2; a < dims.size(); a++) {
        spatial *= dims[a];
        s = s * dims[a] + coord[a];
    }
    // For dims {2, 16, 3, 5} in blocks of 8, coordinate (1, 9, 2, 4) has spatial = 15 and s = 2 *
    // 5 + 4 = 14. Its block number is 1 * 2 + 9 / 8 = 3, so the offset is (3 * 15 + 14) * 8 + 1 =
    // 473. The channel extent must be a multiple of the block, since dims[1] / B drops a
    // remainder.
    return ((static_cast<size_t>(coord[0]) * (dims[1] / B) + coord[1] / B) * spatial + s) * B + coord[1] % B;
}

inline I32 add(I32 a, I32 b)
{
    // Adding as unsigned makes overflow wrap; signed overflow would be undefined behaviour.
    // Int32Wraps expects the same from the tested code.
    return static_cast<I32>(static_cast<U32>(a) + static_cast<U32>(b));
}
inline F32 add(F32 a, F32 b)
{
    return a + b;
}
inline F16 add(F16 a, F16 b)
{
    return F16(static_cast<F32>(a) + static_cast<F32>(b));  // every partial sum rounded to half
}

// Reference: along the logical axis, each line summed in the chosen direction, starting from the first element or
// from zero.
template <typename T>
std::vector<T> model_cumsum(const std::vector<T> &in, DataFormat inDf, const std::vector<U32> &dims, DataFormat outDf,
    I32 axis, bool reverse, bool exclusive)
{
    U32 n = static_cast<U32>(dims.size());
    U32 a = (n + static_cast<U32>(axis)) % n;
    size_t total = std::accumulate(dims.begin(), dims.end(), size_t(1), std::multiplies<size_t>());
    std::vector<T> out(total);
    U32 len = dims[a];
    std::vector<U32> coord(n, 0);
    // Walks all logical coordinates but works only on those at the start of a line, so the loop
    // handles an axis in any position. An extent of 0 makes total 0, and the remainders below are
    // then not evaluated.
    for (size_t idx = 0; idx < total; idx++) {
        size_t rest = idx;
        for (size_t j = n; j-- > 0;) {
            coord[j] = static_cast<U32>(rest % dims[j]);
            rest /= dims[j];
        }
        if (coord[a] != 0) {
            continue;  // one line per start coordinate
        }
        T running = T(0);
        for (U32 step = 0; step < len; step++) {
            // A reversed sum visits the line from its far end but still stores at the visited
            // coordinate, so the output keeps the input's order.
            U32 k = reverse ? len - 1 - step : step;
            std::vector<U32> c = coord;
            c[a] = k;
            T x = in[offset_of(dims, inDf, c)];
            if (exclusive) {
                // Storing before adding is what excludes the current element: the line starts with
                // 0, and the last visited element reaches no output.
                out[offset_of(dims, outDf, c)] = running;
                running = add(running, x);
            } else {
                // The first element is copied rather than added to zero. The results are compared
                // by bits, and 0.0 + -0.0 would turn a leading -0.0 into 0.0.
                running = (step == 0) ? x : add(running, x);
                out[offset_of(dims, outDf, c)] = running;
            }
        }
    }
    return out;
}

// Declared without a general definition, so run_case can be used only with the element types
// specialised below.
template <typename T>
std::vector<T> make_values(size_t n);
template <>
std::vector<F32> make_values<F32>(size_t n)
{
    return scalar_model::random_f32(n, 5, -3.0f, 3.0f);
}
template <>
std::vector<F16> make_values<F16>(size_t n)
{
    return scalar_model::to_f16(scalar_model::random_f32(n, 5, -3.0f, 3.0f));
}
template <>
std::vector<I32> make_values<I32>(size_t n)
{
    std::vector<I32> v(n);
    for (size_t i = 0; i < n; i++) {
        // The remainder lies in 0..1998, so the values range from -999 to 999, with -999 first.
        // Sums over these short lines stay far from overflow, which has its own test.
        v[i] = static_cast<I32>((i * 2654435761u) % 1999) - 999;
    }
    return v;
}

// One shape and axis with separate input and output layouts. A pair that differs makes
// cumsum_general convert the input before summing.
struct CumSumCase {
    std::string name;
    std::vector<U32> dims;  // outermost first
    DataFormat inDf;
    DataFormat outDf;
    I32 axis;
};

class CumSumTable : public ::testing::TestWithParam<CumSumCase> {};

// Runs one table row for one element type in all four forms. It returns void because the ASSERT
// macros leave the function with a bare return; a failure therefore ends this type only, and the
// caller goes on to the next.
template <typename T>
void run_case(const CumSumCase &c, DataType dt)
{
    size_t total = std::accumulate(c.dims.begin(), c.dims.end(), size_t(1), std::multiplies<size_t>());
    std::vector<T> in = make_values<T>(total);
    for (int form = 0; form < 4; form++) {
        // Bit 0 of the form selects reverse and bit 1 exclusive, so forms 0 to 3 cover the four
        // combinations.
        bool reverse = (form & 1) != 0;
        bool exclusive = (form & 2) != 0;
        std::vector<T> tmp(total + 1);
        // One extra element stays behind the real output. The fill value 7 must survive there,
        // which the last check of the loop uses to detect a write past the end.
        std::vector<T> out(total + 1, T(7));
        CumSumParamSpec p = {c.axis, reverse ? 1 : 0, exclusive ? 1 : 0};
        ASSERT_EQ(SUCCESS,
            cumsum_general(desc_outermost_first(dt, c.inDf, c.dims), in.data(), p, tmp.data(),
                desc_outermost_first(dt, c.outDf, c.dims), out.data()));
        std::vector<T> expected = model_cumsum(in, c.inDf, c.dims, c.outDf, c.axis, reverse, exclusive);
        for (size_t i = 0; i < total; i++) {
            // Comparing bit patterns is stricter than comparing values: it separates 0.0 from
            // -0.0, and a NaN can equal itself.
            ASSERT_EQ(scalar_model::bits(expected[i]), scalar_model::bits(out[i]))
                << "reverse " << reverse << " exclusive " << exclusive << " element " << i;
        }
        EXPECT_EQ(scalar_model::bits(T(7)), scalar_model::bits(out[total])) << "written past the output";
    }
}

TEST_P(CumSumTable, AllFormsMatchModel)
{
    // The layout conversion knows no int32 data (see the death test below).
    if (GetParam().inDf == GetParam().outDf) {
        run_case<I32>(GetParam(), DT_I32);
    }
    run_case<F32>(GetParam(), DT_F32);
    run_case<F16>(GetParam(), DT_F16);
}

// The blocked rows matter most along the channels. With 24 channels in blocks of 8, a sum must
// pass from channel 7 of one block to channel 0 of the next, which is not the neighbouring element
// in memory. The last two rows change the layout on the way, once along the channels and once
// along the width.
INSTANTIATE_TEST_SUITE_P(Shapes, CumSumTable,
    ::testing::Values(CumSumCase{"InnermostNegativeAxis", {2, 3, 5}, DF_NCHW, DF_NCHW, -1},
        CumSumCase{"MiddleAxis", {2, 7, 3}, DF_NCHW, DF_NCHW, 1},
        CumSumCase{"OutermostAxis", {5, 3, 2}, DF_NCHW, DF_NCHW, 0},
        CumSumCase{"NegativeOutermost", {5, 3, 2}, DF_NCHW, DF_NCHW, -3},
        CumSumCase{"OneDim", {9}, DF_NORMAL, DF_NORMAL, 0}, CumSumCase{"LengthOneAxis", {3, 1, 4}, DF_NCHW, DF_NCHW, 1},
        CumSumCase{"BlockedWidth", {2, 16, 3, 5}, DF_NCHWC8, DF_NCHWC8, -1},
        CumSumCase{"BlockedHeight", {2, 8, 3, 5}, DF_NCHWC8, DF_NCHWC8, 2},
        CumSumCase{"BlockedBatch", {3, 8, 2, 2}, DF_NCHWC8, DF_NCHWC8, 0},
        CumSumCase{"BlockedChannels", {2, 24, 2, 3}, DF_NCHWC8, DF_NCHWC8, 1},
        CumSumCase{"BlockedChannelsNegative", {2, 16, 2, 3}, DF_NCHWC8, DF_NCHWC8, -3},
        CumSumCase{"Blocked3d", {2, 16, 5}, DF_NCHWC8, DF_NCHWC8, -1},
        CumSumCase{"Blocked16Channels", {1, 32, 2, 3}, DF_NCHWC16, DF_NCHWC16, 1},
        CumSumCase{"Blocked16Width", {1, 16, 2, 3}, DF_NCHWC16, DF_NCHWC16, 3},
        CumSumCase{"BlockedToPlain", {2, 16, 3, 5}, DF_NCHWC8, DF_NCHW, 1},
        CumSumCase{"BlockedToPlainWidth", {1, 8, 3, 5}, DF_NCHWC8, DF_NCHW, -1}),
    [](const ::testing::TestParamInfo<CumSumCase> &paramInfo) { return paramInfo.param.name; });

TEST(CumSum, FourFormsOfTheWorkedExample)
{
    std::vector<F32> in = {1, 2, 3, 4};
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {4});
    struct {
        I32 reverse, exclusive;
        std::vector<F32> expected;
    } forms[] = {{0, 0, {1, 3, 6, 10}}, {0, 1, {0, 1, 3, 6}}, {1, 0, {10, 9, 7, 4}}, {1, 1, {9, 7, 4, 0}}};
    for (const auto &f : forms) {
        std::vector<F32> out(4);
        // Scratch may be null here because both descriptors are the same and no conversion is
        // needed. For 1, 2, 3, 4 the reverse exclusive form gives 2 + 3 + 4 = 9 first and 0 last.
        ASSERT_EQ(SUCCESS, cumsum_general(d, in.data(), {0, f.reverse, f.exclusive}, nullptr, d, out.data()));
        EXPECT_EQ(f.expected, out);
    }
}

TEST(CumSum, HalfRoundsEveryPartialSum)
{
    // Halves above 2048 are 2 apart, so 2048 + 1 is a tie that rounds back to 2048 at each step. A
    // float accumulator would reach 2051 and give a different last element.
    std::vector<F16> in = {F16(2048.0f), F16(1.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> out(4);
    TensorDesc d = desc_outermost_first(DT_F16, DF_NCHW, {4});
    ASSERT_EQ(SUCCESS, cumsum_general(d, in.data(), {-1, 0, 0}, nullptr, d, out.data()));
    for (const F16 &v : out) {
        EXPECT_EQ(2048.0f, static_cast<F32>(v));
    }
}

TEST(CumSum, Int32Wraps)
{
    std::vector<I32> in = {INT_MAX, 1, 1};
    std::vector<I32> out(3);
    TensorDesc d = desc_outermost_first(DT_I32, DF_NCHW, {3});
    ASSERT_EQ(SUCCESS, cumsum_general(d, in.data(), {0, 0, 0}, nullptr, d, out.data()));
    // INT_MAX + 1 wraps to INT_MIN, and the sum carries on from there.
    EXPECT_EQ((std::vector<I32>{INT_MAX, INT_MIN, INT_MIN + 1}), out);
}

TEST(CumSum, InclusiveSumsRunInPlace)
{
    std::vector<F32> data = {1, 2, 3, 4, 5, 6};
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {2, 3});
    ASSERT_EQ(SUCCESS, cumsum_general(d, data.data(), {1, 0, 0}, nullptr, d, data.data()));
    EXPECT_EQ((std::vector<F32>{1, 3, 6, 4, 9, 15}), data);
    ASSERT_EQ(SUCCESS, cumsum_general(d, data.data(), {1, 1, 0}, nullptr, d, data.data()));
    EXPECT_EQ((std::vector<F32>{10, 9, 6, 28, 24, 15}), data);
}

TEST(CumSum, ExclusiveLineOfLengthOneIsZero)
{
    std::vector<F32> in = {5, 6};
    // Prefilled with -1, so the zeros must really have been written. They also show that the
    // running sum restarts per line: the 5 does not leak into the second one.
    std::vector<F32> out(2, -1);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {2, 1});
    ASSERT_EQ(SUCCESS, cumsum_general(d, in.data(), {1, 1, 1}, nullptr, d, out.data()));
    EXPECT_EQ((std::vector<F32>{0, 0}), out);
}

TEST(CumSum, EmptyAxisWritesNothing)
{
    // The shape has no elements, but the buffers hold one each. The pointers are therefore valid,
    // and a stray write would replace the -1.
    std::vector<F32> in(1, 3.0f), out(1, -1.0f);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {2, 0, 3});
    ASSERT_EQ(SUCCESS, cumsum_general(d, in.data(), {1, 0, 1}, nullptr, d, out.data()));
    EXPECT_EQ(-1.0f, out[0]);
}

TEST(CumSum, OtherTypesAreNotSupported)
{
    // Four bytes per buffer are fewer than four DT_U32 elements need, so the type has to be
    // refused before any element is touched.
    std::vector<U8> in(4), out(4);
    for (DataType dt : {DT_U8, DT_I8, DT_U32, DT_F16_8Q}) {
        TensorDesc d = desc_outermost_first(dt, DF_NCHW, {4});
        EXPECT_EQ(NOT_SUPPORTED, cumsum_general(d, in.data(), {0, 0, 0}, nullptr, d, out.data()));
    }
}

TEST(CumSumDeath, NullDataIsFatal)
{
    std::vector<F32> buf(4);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {4});
    // Input and output are tested separately, each with the other pointer valid. The parentheses
    // are escaped because the expected text is a regular expression.
    EXPECT_FATAL(cumsum_general(d, nullptr, {0, 0, 0}, nullptr, d, buf.data()), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(cumsum_general(d, buf.data(), {0, 0, 0}, nullptr, d, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
}

TEST(CumSumDeath, FailedLayoutConversionIsFatal)
{
    // Converting a blocked input needs the scratch buffer.
    std::vector<F32> buf(16);
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 1, 2});
    TensorDesc out = desc_outermost_first(DT_F32, DF_NCHW, {1, 8, 1, 2});
    // The conversion's status is not handed back to the caller; the process ends with a message
    // quoting the failing call.
    EXPECT_FATAL(cumsum_general(in, buf.data(), {1, 0, 0}, nullptr, out, buf.data()),
        "\\(Null Pointer\\) = transformFormat\\(inputDesc, input, tmpDesc, ptr\\)");
}

TEST(CumSumDeath, Int32BlockedInputForAPlainOutputCannotBeConverted)
{
    // Scratch is supplied this time, so a missing buffer cannot be the cause and the element type
    // is the only reason left.
    std::vector<I32> buf(16), tmp(16);
    TensorDesc in = desc_outermost_first(DT_I32, DF_NCHWC8, {1, 8, 1, 2});
    TensorDesc out = desc_outermost_first(DT_I32, DF_NCHW, {1, 8, 1, 2});
    EXPECT_FATAL(cumsum_general(in, buf.data(), {1, 0, 0}, tmp.data(), out, buf.data()),
        "\\(Not Supported\\) = transformFormat");
}

TEST(CumSumDeath, BlockedViewNeedsRoomForTheBlockDimension)
{
    // A 6-D blocked tensor would need a seventh dimension for its block.
    std::vector<F32> buf(8 * 2);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHWC8, {1, 8, 1, 1, 1, 2});
    // The sum would view the tensor with its block as a separate dimension, so a blocked layout
    // allows one dimension fewer than a plain one.
    EXPECT_FATAL(cumsum_general(d, buf.data(), {1, 0, 0}, nullptr, d, buf.data()), "nDims <= DIM_LEN - 1");
}

}  // namespace
