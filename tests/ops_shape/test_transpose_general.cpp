// Portable transpose against a scalar model: output axis j (outermost first) reads input axis perm[j].
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "scalar_model_util.h"
#include "transpose_general.h"

namespace {

// Reference: input axis perm[j] takes output coordinate j, the axes assigned from the innermost output axis
// outwards (so when two output axes name one input axis, the outer one wins); unnamed input axes stay at 0; the
// input offset is row-major over the input dims.
template <typename T>
std::vector<T> model_transpose(const std::vector<T> &in, const std::vector<U32> &inDims,
    const std::vector<U32> &outDims, const std::vector<U32> &perm)
{
    // The size_t(1) start value makes the product run in size_t rather than int. A zero extent
    // makes the product 0, so the loop below is skipped and the result is empty.
    size_t total = std::accumulate(outDims.begin(), outDims.end(), size_t(1), std::multiplies<size_t>());
    std::vector<T> out(total);
    std::vector<size_t> oc(outDims.size(), 0);
    for (size_t idx = 0; idx < total; idx++) {
        size_t rest = idx;
        // Split the flat index into coordinates, innermost axis first because it varies fastest.
        // With outDims {2, 5}, idx 7 gives oc[1] = 7 % 5 = 2, then rest = 1 and oc[0] = 1. The
        // test j-- > 0 lets an unsigned j stop after handling 0.
        for (size_t j = outDims.size(); j-- > 0;) {
            oc[j] = rest % outDims[j];
            rest /= outDims[j];
        }
        std::vector<size_t> ic(inDims.size(), 0);
        for (size_t j = outDims.size(); j-- > 0;) {
            ic[perm[j]] = oc[j];
        }
        size_t offset = 0;
        // Horner form of the row-major offset: inDims {2, 3, 4} with ic {1, 2, 3} goes 1, then 1 *
        // 3 + 2 = 5, then 5 * 4 + 3 = 23, the last of 24 elements.
        for (size_t a = 0; a < inDims.size(); a++) {
            offset = offset * inDims[a] + ic[a];
        }
        out[idx] = in[offset];
    }
    return out;
}

// The output dims are not stored here; permuted_dims derives them, so a table row cannot disagree
// with its own permutation.
struct TransposeCase {
    std::string name;
    std::vector<U32> inDims;  // outermost first
    std::vector<U32> perm;
};

// Output axis j gets the extent of the input axis it reads: {2, 3, 4, 5} with perm {0, 2, 3, 1}
// gives {2, 4, 5, 3}.
std::vector<U32> permuted_dims(const TransposeCase &c)
{
    std::vector<U32> out;
    for (U32 p : c.perm) {
        out.push_back(c.inDims[p]);
    }
    return out;
}

class TransposeTable : public ::testing::TestWithParam<TransposeCase> {};

// T has to be as wide as one element of dt. The float types are run on unsigned integers of the
// same width, since a transpose moves elements without interpreting them, and integers compare
// exactly.
template <typename T>
void run_case(const TransposeCase &c, DataType dt)
{
    std::vector<U32> outDims = permuted_dims(c);
    size_t inCount = std::accumulate(c.inDims.begin(), c.inDims.end(), size_t(1), std::multiplies<size_t>());
    size_t outCount = std::accumulate(outDims.begin(), outDims.end(), size_t(1), std::multiplies<size_t>());
    // The spare element keeps data() non-null when an extent is 0, because a null pointer would
    // end the process instead of testing the empty copy.
    std::vector<T> in(inCount + 1);
    for (size_t i = 0; i < inCount; i++) {
        // The step 7 shares no factor with 256, so even in U8 any 256 consecutive elements differ;
        // the 680 elements of FeaturesToFrames do wrap there, but stay distinct in the wider
        // types.
        in[i] = static_cast<T>(i * 7 + 3);
    }
    // The last element is a guard beyond the described output and has to keep its 0.
    std::vector<T> out(outCount + 1, static_cast<T>(0));
    ASSERT_EQ(SUCCESS,
        transpose_general(desc_outermost_first(dt, DF_NCHW, c.inDims), in.data(), c.perm.data(),
            desc_outermost_first(dt, DF_NCHW, outDims), out.data()));
    std::vector<T> expected = model_transpose(in, c.inDims, outDims, c.perm);
    expected.push_back(static_cast<T>(0));  // nothing written past the output
    EXPECT_EQ(expected, out);
}

TEST_P(TransposeTable, MatchesModelForEveryElementSize)
{
    const TransposeCase &c = GetParam();
    run_case<U8>(c, DT_U8);
    run_case<U16>(c, DT_F16);
    run_case<I32>(c, DT_I32);
    run_case<U32>(c, DT_F32);
}

// The name of a case becomes part of the test's name, so it must be unique and alphanumeric.
// ZeroExtent has no elements at all, which leaves just the guard element to compare.
INSTANTIATE_TEST_SUITE_P(Shapes, TransposeTable,
    ::testing::Values(TransposeCase{"ChannelInnermost", {2, 3, 4, 5}, {0, 2, 3, 1}},
        TransposeCase{"FeaturesToFrames", {1, 40, 17}, {0, 2, 1}}, TransposeCase{"OddSizes3d", {3, 5, 7}, {2, 0, 1}},
        TransposeCase{"Identity", {2, 3, 5}, {0, 1, 2}}, TransposeCase{"Reverse5d", {2, 1, 3, 2, 5}, {4, 3, 2, 1, 0}},
        TransposeCase{"Plain2d", {7, 9}, {1, 0}}, TransposeCase{"OneDim", {11}, {0}},
        TransposeCase{"ZeroExtent", {2, 0, 3}, {2, 1, 0}}),
    [](const ::testing::TestParamInfo<TransposeCase> &paramInfo) { return paramInfo.param.name; });

// The output has one axis fewer than the input, and perm skips input axis 0, whose coordinate
// therefore stays at 0.
TEST(Transpose, FewerOutputDimsReadsSliceZeroOfTheUnnamedAxis)
{
    std::vector<U32> inDims = {3, 2, 4, 5};
    std::vector<U32> perm = {1, 2, 3};
    std::vector<U32> outDims = {2, 4, 5};
    std::vector<F32> in(3 * 2 * 4 * 5);
    std::iota(in.begin(), in.end(), 0.0f);
    // The input holds 0 to 119, so an output element left at -1 shows that it was not written.
    std::vector<F32> out(2 * 4 * 5, -1.0f);
    ASSERT_EQ(SUCCESS,
        transpose_general(desc_outermost_first(DT_F32, DF_NCHW, inDims), in.data(), perm.data(),
            desc_outermost_first(DT_F32, DF_NCHW, outDims), out.data()));
    // The slice at coordinate 0 of the outermost input axis, unchanged.
    std::vector<F32> expected(in.begin(), in.begin() + 40);
    EXPECT_EQ(expected, out);
}

TEST(Transpose, RepeatedAxisTakesTheLaterOutputCoordinate)
{
    // 3 x 3 input; both output axes name input axis 1, so input axis 0 stays at 0 and axis 1 takes the
    // coordinate of the outer output axis, assigned last: out[i][j] = in[0][i].
    std::vector<U32> inDims = {3, 3};
    std::vector<U32> perm = {1, 1};
    std::vector<F32> in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<F32> out(9, 0.0f);
    ASSERT_EQ(SUCCESS,
        transpose_general(desc_outermost_first(DT_F32, DF_NCHW, inDims), in.data(), perm.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {3, 3}), out.data()));
    EXPECT_EQ((std::vector<F32>{1, 1, 1, 2, 2, 2, 3, 3, 3}), out);
    // Checks the model against the hand-written result too, so both agree on which of two
    // competing axes wins.
    EXPECT_EQ(model_transpose(in, inDims, {3, 3}, perm), out);
}

// The call still reports SUCCESS for DT_RELAX. Input and output start with different bytes, so any
// copied byte would show.
TEST(Transpose, TypeWithoutElementSizeCopiesNothing)
{
    std::vector<U32> perm = {1, 0};
    std::vector<U8> in(6, 0xAB);
    std::vector<U8> out(6, 0x11);
    ASSERT_EQ(SUCCESS,
        transpose_general(desc_outermost_first(DT_RELAX, DF_NCHW, {2, 3}), in.data(), perm.data(),
            desc_outermost_first(DT_RELAX, DF_NCHW, {3, 2}), out.data()));
    EXPECT_EQ(std::vector<U8>(6, 0x11), out);
}

TEST(TransposeDeath, NullPointersAreFatal)
{
    std::vector<U32> perm = {1, 0};
    std::vector<F32> buf(6);
    TensorDesc in = desc_outermost_first(DT_F32, DF_NCHW, {2, 3});
    TensorDesc out = desc_outermost_first(DT_F32, DF_NCHW, {3, 2});
    EXPECT_FATAL(transpose_general(in, buf.data(), nullptr, out, buf.data()), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(transpose_general(in, nullptr, perm.data(), out, buf.data()), "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(transpose_general(in, buf.data(), perm.data(), out, nullptr), "\\(Null Pointer\\) = NULL_POINTER");
}

// Every perm entry is a valid input axis and each output extent equals that of its input axis, so
// the number of dims is the one condition broken.
TEST(TransposeDeath, MoreOutputThanInputDimsIsFatal)
{
    std::vector<U32> perm = {0, 1, 1};
    std::vector<F32> buf(6);
    EXPECT_FATAL(transpose_general(desc_outermost_first(DT_F32, DF_NCHW, {2, 3}), buf.data(), perm.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 3}), buf.data()),
        "inputDim >= outputDim");
}

TEST(TransposeDeath, PermutationEntryOutsideTheInputIsFatal)
{
    // A model file's permutation naming axis 4 of a 3-D input would index outside the coordinate array.
    std::vector<U32> perm = {0, 4, 1};
    std::vector<F32> in(24), out(24);
    EXPECT_FATAL(transpose_general(desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4}), in.data(), perm.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {2, 4, 3}), out.data()),
        "perm\\[j\\] < inputDim");
}

// Both output axes are too long: 4 against input axis 1 with 3, and 3 against input axis 0 with 2.
// The last output coordinate would read offset 2 * 3 + 3 = 9 of a 6-element input.
TEST(TransposeDeath, OutputAxisLongerThanItsInputAxisIsFatal)
{
    std::vector<U32> perm = {1, 0};
    std::vector<F32> in(6), out(12);
    EXPECT_FATAL(transpose_general(desc_outermost_first(DT_F32, DF_NCHW, {2, 3}), in.data(), perm.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {4, 3}), out.data()),
        "outputDesc.dims\\[outputDim - 1 - j\\] <= inputDesc.dims\\[inputDim - 1 - perm\\[j\\]\\]");
}

}  // namespace
