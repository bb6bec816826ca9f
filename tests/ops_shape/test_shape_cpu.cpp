// Layout moves of the CPU layer: the N-d array transpose, reshape and concat.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "array_transpose.h"
#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

// Scalar model of a transpose: output (x0, x1, ...) outermost first is the input element whose coordinate on
// axis perm[i] is xi.
template <typename T>
std::vector<T> transpose_model(const std::vector<T> &in, const std::vector<U32> &shape, const std::vector<U32> &perm)
{
    // Output position i takes its size from input axis perm[i], so perm {1, 0} on {2, 3} gives {3,
    // 2}.
    size_t n = shape.size();
    std::vector<U32> outShape(n);
    for (size_t i = 0; i < n; i++) {
        outShape[i] = shape[perm[i]];
    }
    std::vector<T> out(in.size());
    std::vector<U32> coord(n, 0);
    // Each output index j is split into coordinates, innermost first, by remainder and division
    // with the output sizes. Those coordinates go back to their input axes through perm and are
    // folded into an input offset. For shape {2, 3} and perm {1, 0}, j = 3 splits into (1, 1) over
    // {3, 2}. Both input coordinates are then 1, the offset is 1 * 3 + 1 = 4, and out[3] is in[4].
    for (size_t j = 0; j < in.size(); j++) {
        size_t rest = j;
        std::vector<U32> oc(n);
        // The test i-- > 0 compares before it decrements, so the unsigned index reaches 0 without
        // wrapping round.
        for (size_t i = n; i-- > 0;) {
            oc[i] = rest % outShape[i];
            rest /= outShape[i];
        }
        for (size_t i = 0; i < n; i++) {
            coord[perm[i]] = oc[i];
        }
        size_t offset = 0;
        for (size_t i = 0; i < n; i++) {
            offset = offset * shape[i] + coord[i];
        }
        out[j] = in[offset];
    }
    return out;
}

// Shapes in the tests are written outermost first while dims is stored innermost first, so the
// copy reverses them: {2, 3, 4, 5} gives dims[0] = 5 and dims[3] = 2. The format follows from the
// rank alone. A case that needs a blocked or other format must overwrite df afterwards.
TensorDesc desc_of(DataType dt, const std::vector<U32> &shape)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = shape.size() == 4 ? DF_NCHW : DF_NORMAL;
    d.nDims = static_cast<U32>(shape.size());
    for (size_t i = 0; i < shape.size(); i++) {
        d.dims[shape.size() - 1 - i] = shape[i];
    }
    return d;
}

// Entry i of perm names the input axis that becomes output axis i. Both lists must have the same
// length, since the tests and the model index one with the other.
struct TransposeCase {
    std::vector<U32> shape;  // outermost first
    std::vector<U32> perm;
};

class TransposeCpu : public ::testing::TestWithParam<TransposeCase> {};

TEST_P(TransposeCpu, MatchesScalarModelForFourAndTwoByteElements)
{
    // The same case runs on elements of four, two and one bytes, each compared with the scalar
    // model.
    const TransposeCase &c = GetParam();
    U32 count = 1;
    std::vector<U32> outShape;
    for (size_t i = 0; i < c.shape.size(); i++) {
        count *= c.shape[i];
        outShape.push_back(c.shape[c.perm[i]]);
    }
    std::vector<F32> in(count);
    std::iota(in.begin(), in.end(), 0.0f);
    // No input value is -1, so an output element that transpose_cpu leaves unwritten fails the
    // comparison.
    std::vector<F32> out(count, -1);
    ASSERT_EQ(transpose_cpu(desc_of(DT_F32, c.shape), in.data(), c.perm.data(), desc_of(DT_F32, outShape), out.data()),
        SUCCESS);
    EXPECT_EQ(out, transpose_model(in, c.shape, c.perm));
    std::vector<U16> hin(count);
    std::iota(hin.begin(), hin.end(), 0);
    std::vector<U16> hout(count);
    ASSERT_EQ(
        transpose_cpu(desc_of(DT_F16, c.shape), hin.data(), c.perm.data(), desc_of(DT_F16, outShape), hout.data()),
        SUCCESS);
    EXPECT_EQ(hout, transpose_model(hin, c.shape, c.perm));
    std::vector<U8> bin(count);
    for (U32 i = 0; i < count; i++) {
        // The product wraps modulo 256. Because 7 is odd, values repeat only after 256 elements,
        // so even the largest case, 40 x 7 = 280 elements, has few equal bytes that could hide a
        // misplaced one.
        bin[i] = static_cast<U8>(i * 7);
    }
    std::vector<U8> bout(count);
    ASSERT_EQ(transpose_cpu(desc_of(DT_U8, c.shape), bin.data(), c.perm.data(), desc_of(DT_U8, outShape), bout.data()),
        SUCCESS);
    EXPECT_EQ(bout, transpose_model(bin, c.shape, c.perm));
}

// The five-axis case maps {2, 3, 2, 2, 3} to {3, 2, 2, 2, 3}, and the last case reverses six axes,
// some of size 1. Ranks other than four get DF_NORMAL from desc_of.
INSTANTIATE_TEST_SUITE_P(Permutations, TransposeCpu,
    ::testing::Values(TransposeCase{{2, 3, 4, 5}, {0, 1, 2, 3}},  // identity: one block
        TransposeCase{{2, 3, 4, 5}, {1, 0, 2, 3}},                // outer swap: blocks of H x W
        TransposeCase{{1, 2, 3, 4}, {0, 2, 3, 1}},                // innermost moves: element by element
        TransposeCase{{40, 7}, {1, 0}}, TransposeCase{{2, 3, 2, 2, 3}, {4, 2, 0, 3, 1}},
        TransposeCase{{3, 1, 2, 1, 2, 2}, {5, 4, 3, 2, 1, 0}}));

TEST(TransposeCpuEdges, EmptyTensorAndRefusals)
{
    // This permutation is valid for rank 2 and is shared by the empty and size mismatch checks, so
    // neither of them can end on the permutation.
    U32 perm[2] = {1, 0};
    TensorDesc empty = desc_of(DT_F32, {0, 3});
    TensorDesc emptyOut = desc_of(DT_F32, {3, 0});
    // With one dimension of 0 there is nothing to move, so null data pointers are accepted and the
    // call succeeds.
    EXPECT_EQ(transpose_cpu(empty, nullptr, perm, emptyOut, nullptr), SUCCESS);
    std::vector<float> v(6), o(6);
    TensorDesc d = desc_of(DT_F32, {2, 3});
    EXPECT_FATAL(transpose_cpu(d, v.data(), nullptr, desc_of(DT_F32, {3, 2}), o.data()), "Null Pointer");
    // The inner routine is called directly with 2 x 3 = 6 input elements and 3 x 3 = 9 output
    // elements, so the two totals differ.
    EXPECT_FATAL(array_transpose(4, d.dims, v.data(), desc_of(DT_F32, {3, 3}).dims, o.data(), perm, 2, 2),
        "inputSize == outputSize");
    // Axis 0 appears twice and axis 1 is lost. Both entries are within range, so a range check
    // alone would not catch this.
    U32 repeated[2] = {0, 0};
    EXPECT_FATAL(transpose_cpu(d, v.data(), repeated, d, o.data()), "array_transpose_is_permutation");
    // Axis 2 does not exist in a tensor of rank 2, where the entries must be 0 or 1.
    U32 outOfRank[2] = {2, 0};
    EXPECT_FATAL(transpose_cpu(d, v.data(), outOfRank, d, o.data()), "array_transpose_is_permutation");
}

// The record is cleared first, so entries past the given shape are 0. With the default axis and
// numAxes the target describes the whole input shape.
ReshapeParamSpec reshape_param(std::vector<I32> shape, I32 axis = 0, I32 numAxes = -1)
{
    ReshapeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < shape.size(); i++) {
        p.shape_dims[i] = shape[i];
    }
    p.shape_size = static_cast<I32>(shape.size());
    p.axis = axis;
    p.num_axes = numAxes;
    return p;
}

// The target uses the special entries 0, which copies the input dimension at that position, and
// -1, which takes what is left. With two -1 entries and numAxes 1, axis is the place where the
// input shape is split in two.
struct ReshapeCase {
    std::vector<U32> input;
    DataFormat inputDf;
    std::vector<I32> target;
    I32 axis, numAxes;
    std::vector<U32> expected;  // outermost first
    DataFormat expectedDf;
};

class ReshapeShape : public ::testing::TestWithParam<ReshapeCase> {};

TEST_P(ReshapeShape, OutputDescriptor)
{
    const ReshapeCase &c = GetParam();
    TensorDesc in = desc_of(DT_F32, c.input);
    // desc_of picks the format from the rank only, so the case's own format has to be set after
    // it.
    in.df = c.inputDf;
    TensorDesc out;
    ASSERT_EQ(reshape_infer_output_size_cpu(in, reshape_param(c.target, c.axis, c.numAxes), &out), SUCCESS);
    ASSERT_EQ(out.nDims, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); i++) {
        // The expected list is outermost first and dims innermost first, hence the reversed index.
        EXPECT_EQ(out.dims[c.expected.size() - 1 - i], c.expected[i]) << i;
    }
    EXPECT_EQ(out.df, c.expectedDf);
    EXPECT_EQ(out.dt, DT_F32);
}

// For input {2, 3, 4, 5}, target {0, -1} copies 2 and leaves 120 / 2 = 60. Splitting at axis 2
// gives 2 * 3 = 6 and 4 * 5 = 20, and axis -1 means axis 3, giving 24 and 5. In the batch repair
// case the target holds 256 elements against 1024, so its leading 1 becomes 4. NCHWC8 survives an
// unchanged shape but not flattening.
INSTANTIATE_TEST_SUITE_P(Targets, ReshapeShape,
    ::testing::Values(ReshapeCase{{2, 3, 4, 5}, DF_NCHW, {0, -1}, 0, -1, {2, 60}, DF_NORMAL},
        ReshapeCase{{2, 3, 4, 5}, DF_NCHW, {-1, -1}, 2, 1, {6, 20}, DF_NORMAL},
        ReshapeCase{{2, 3, 4, 5}, DF_NCHW, {-1, -1}, -1, 1, {24, 5}, DF_NORMAL},
        ReshapeCase{{4, 256}, DF_NORMAL, {1, 256}, 0, -1, {4, 256}, DF_NORMAL},  // batch repair
        ReshapeCase{{1, 16, 2, 2}, DF_NCHWC8, {1, 16, 2, 2}, 0, -1, {1, 16, 2, 2}, DF_NCHWC8},
        ReshapeCase{{1, 16, 2, 2}, DF_NCHWC8, {1, 64}, 0, -1, {1, 64}, DF_NORMAL},
        ReshapeCase{{6, 4}, DF_NORMAL, {2, 3, -1}, 0, -1, {2, 3, 4}, DF_MTK},
        ReshapeCase{{24}, DF_NORMAL, {2, 3, 2, 2}, 0, -1, {2, 3, 2, 2}, DF_NCHW}));

TEST(ReshapeShapeRefusals, ReturnedAndFatal)
{
    TensorDesc in = desc_of(DT_F32, {2, 3, 4, 5});
    TensorDesc out;
    // Two -1 entries without numAxes 1 leave two unknown sizes. This is reported by a returned
    // status, whereas the malformed records further down end the process.
    EXPECT_EQ(reshape_infer_output_size_cpu(in, reshape_param({-1, -1}, 0, -1), &out), NOT_SUPPORTED);
    EXPECT_EQ(reshape_infer_output_size_cpu(in, reshape_param({2}), nullptr), NULL_POINTER);
    EXPECT_FATAL(reshape_infer_output_size_cpu(in, reshape_param({-1, -1}, 7, 1), &out), "axis <= inputDesc.nDims");
    EXPECT_FATAL(reshape_infer_output_size_cpu(in, reshape_param({1, 1, 1, 1, 1, 1, 1, -1}), &out), "n <= DIM_LEN");
    ReshapeParamSpec negative = reshape_param({2});
    // The helper takes shape_size from the vector's length, so a negative count has to be written
    // by hand.
    negative.shape_size = -3;
    EXPECT_FATAL(reshape_infer_output_size_cpu(in, negative, &out), "n >= 0");
    // The product of -2 and -60 is 120, the input's element count, so a check of the total alone
    // would accept this target. Each entry must be tested by itself.
    EXPECT_FATAL(reshape_infer_output_size_cpu(in, reshape_param({-2, -60}), &out), "v >= -1");
    TensorDesc small = desc_of(DT_F32, {6});
    // The 0 at position 1 asks for a copy of input axis 1, but the input has one axis.
    EXPECT_FATAL(reshape_infer_output_size_cpu(small, reshape_param({-1, 0}), &out), "inDims");
}

TEST(ReshapeCpu, UnfoldsBlockedChannels)
{
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 2, 2);
    TensorDesc out = tensor2df(DT_F32, DF_NORMAL, 1, 64);
    std::vector<float> blocked(64), plain(64, -1);
    std::iota(blocked.begin(), blocked.end(), 0.0f);
    ASSERT_EQ(reshape_cpu(in, blocked.data(), out, plain.data()), SUCCESS);
    for (U32 c = 0; c < 16; c++) {
        for (U32 s = 0; s < 4; s++) {
            // In NCHWC8 the eight channels of a block lie side by side at each position. For c = 9
            // and s = 2 the blocked index is (1 * 4 + 2) * 8 + 1 = 49, and the plain index is 9 *
            // 4 + 2 = 38.
            EXPECT_EQ(plain[c * 4 + s], blocked[((c / 8) * 4 + s) * 8 + c % 8]);
        }
    }
}

TEST(ReshapeCpu, PlainCopyInPlaceAndMismatch)
{
    std::vector<float> a(24), b(24, 0);
    std::iota(a.begin(), a.end(), 1.0f);
    TensorDesc in = desc_of(DT_F32, {2, 3, 4});
    TensorDesc out = desc_of(DT_F32, {6, 4});
    ASSERT_EQ(reshape_cpu(in, a.data(), out, b.data()), SUCCESS);
    EXPECT_EQ(a, b);
    // Plain data keeps its order in a reshape, so input and output may be the same buffer.
    ASSERT_EQ(reshape_cpu(in, a.data(), out, a.data()), SUCCESS);
    EXPECT_FATAL(reshape_cpu(in, a.data(), desc_of(DT_F32, {5, 4}), b.data()),
        "Expected the data size of Reshape's input and output should be the same.*.*DF_NCHWC8 == inputDesc.df");
    // The blocked input holds 8 * 3 = 24 elements, fewer than the 30 the output asks for.
    TensorDesc blocked = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 3);
    EXPECT_FATAL(reshape_cpu(blocked, a.data(), desc_of(DT_F32, {30}), b.data()),
        "tensorNumElements\\(inputDesc\\) >= tensorNumElements\\(outputDesc\\)");
    // The element counts agree here, so it is the shared buffer that is refused: unfolding
    // reorders values and would overwrite some before they are read.
    EXPECT_FATAL(reshape_cpu(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 3), a.data(), desc_of(DT_F32, {24}), a.data()),
        "input != output");
    EXPECT_EQ(
        reshape_cpu(tensor2df(DT_F32, DF_NCHWC8, 3, 8), a.data(), desc_of(DT_F32, {24}), b.data()), NOT_SUPPORTED);
}

TEST(ConcatCpu, ChannelAxisOfPlainInputs)
{
    TensorDesc a = tensor4df(DT_F32, DF_NCHW, 1, 3, 4, 4);
    TensorDesc b = tensor4df(DT_F32, DF_NCHW, 1, 5, 4, 4);
    TensorDesc o = tensor4df(DT_F32, DF_NCHW, 1, 8, 4, 4);
    std::vector<float> da(48), db(80), out(128, -1);
    std::iota(da.begin(), da.end(), 0.0f);
    // Starting at 100 keeps b's values apart from a's 0 to 47, so a value copied from the other
    // input cannot pass unnoticed.
    std::iota(db.begin(), db.end(), 100.0f);
    // With a batch of 1, joining along channels places the whole of a before the whole of b. No
    // input is blocked, and the scratch pointer is null.
    ASSERT_EQ(concat_cpu({a, b}, {da.data(), db.data()}, nullptr, 1, nullptr, o, out.data(), nullptr), SUCCESS);
    for (int i = 0; i < 48; i++) {
        EXPECT_EQ(out[i], da[i]);
    }
    for (int i = 0; i < 80; i++) {
        EXPECT_EQ(out[48 + i], db[i]);
    }
}

TEST(ConcatCpu, InnermostAxisCopiesTilesOfOneElement)
{
    TensorDesc a = tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 2);
    TensorDesc b = tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 1);
    TensorDesc o = tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 3);
    std::vector<float> da(12), db(6), out(18);
    std::iota(da.begin(), da.end(), 0.0f);
    std::iota(db.begin(), db.end(), 100.0f);
    // Axis -1 is the innermost one, so the inputs alternate within every row: two values of a,
    // then one of b. Row 1 of the output is da[2], da[3], db[1].
    ASSERT_EQ(concat_cpu({a, b}, {da.data(), db.data()}, nullptr, -1, nullptr, o, out.data(), nullptr), SUCCESS);
    for (int r = 0; r < 6; r++) {
        EXPECT_EQ(out[r * 3 + 0], da[r * 2]);
        EXPECT_EQ(out[r * 3 + 1], da[r * 2 + 1]);
        EXPECT_EQ(out[r * 3 + 2], db[r]);
    }
}

TEST(ConcatCpu, BlockedInputUnfoldedStraightIntoThePlainOutput)
{
    TensorDesc a = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2);
    TensorDesc b = tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2);
    // Eleven channels do not fill whole blocks of 8, so the output is plain and a has to be
    // unfolded on the way.
    TensorDesc o = tensor4df(DT_F32, DF_NCHW, 1, 11, 2, 2);
    std::vector<float> da(32), db(12), out(44, -1), tmp(44);
    std::iota(da.begin(), da.end(), 0.0f);
    std::iota(db.begin(), db.end(), 100.0f);
    ASSERT_EQ(concat_cpu({a, b}, {da.data(), db.data()}, nullptr, 1, tmp.data(), o, out.data(), nullptr), SUCCESS);
    for (int c = 0; c < 8; c++) {
        for (int s = 0; s < 4; s++) {
            // Input a has a single block, so channel c at position s is at s * 8 + c. For c = 3
            // and s = 2, out[14] is da[19].
            EXPECT_EQ(out[c * 4 + s], da[s * 8 + c]);
        }
    }
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(out[32 + i], db[i]);
    }
}

TEST(ConcatCpu, BlockedOutputAlongHeight)
{
    // Channel blocks lie outside the height axis in NCHWC8, so joining along height repeats for
    // each block. Appending b after a as a whole would put b's first block behind a's second.
    TensorDesc a = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 1, 2);
    TensorDesc b = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 2, 2);
    TensorDesc o = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 3, 2);
    std::vector<float> da(32), db(64), out(96, -1);
    std::iota(da.begin(), da.end(), 0.0f);
    std::iota(db.begin(), db.end(), 1000.0f);
    ASSERT_EQ(concat_cpu({a, b}, {da.data(), db.data()}, nullptr, 2, nullptr, o, out.data(), nullptr), SUCCESS);
    // Two channel blocks; each block row holds 1 x 2 x 8 values of a, then 2 x 2 x 8 of b.
    for (int blk = 0; blk < 2; blk++) {
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(out[blk * 48 + i], da[blk * 16 + i]);
        }
        for (int i = 0; i < 32; i++) {
            EXPECT_EQ(out[blk * 48 + 16 + i], db[blk * 32 + i]);
        }
    }
}

TEST(ConcatCpu, SkipsNullAndEmptyInputsAndReportsStatuses)
{
    TensorDesc a = tensor2df(DT_F32, DF_NORMAL, 2, 2);
    TensorDesc empty = tensor2df(DT_F32, DF_NORMAL, 0, 2);
    std::vector<float> da = {1, 2, 3, 4}, out(4, -1);
    // The first input has no rows and the third has a null pointer; both are skipped. The third
    // must not count towards the axis total either, since 2 + 2 rows would exceed the output's 2.
    ASSERT_EQ(concat_cpu({empty, a, a}, {da.data(), da.data(), nullptr}, nullptr, 0, nullptr, a, out.data(), nullptr),
        SUCCESS);
    EXPECT_EQ(out, da);
    std::vector<float> untouched(4, -1);
    // When no input has data the call still succeeds and leaves the output as it was.
    ASSERT_EQ(concat_cpu({empty}, {da.data()}, nullptr, 0, nullptr, a, untouched.data(), nullptr), SUCCESS);
    EXPECT_EQ(untouched, std::vector<float>(4, -1));
    EXPECT_EQ(concat_cpu({a}, {da.data()}, nullptr, 0, nullptr, a, nullptr, nullptr), NULL_POINTER);
    // Two descriptors come with one data pointer, and the differing list lengths are reported by a
    // status.
    EXPECT_EQ(concat_cpu({a, a}, {da.data()}, nullptr, 0, nullptr, a, out.data(), nullptr), NOT_MATCH);
}

TEST(ConcatCpu, RefusesAxesAndShapesOutsideTheOutput)
{
    TensorDesc a = tensor2df(DT_F32, DF_NORMAL, 2, 2);
    TensorDesc o = tensor2df(DT_F32, DF_NORMAL, 4, 2);
    std::vector<float> da(4), out(8);
    // For rank 2 the accepted axes run from -2 to 1, so 2 and -3 are the first values outside on
    // either side.
    EXPECT_FATAL(
        concat_cpu({a, a}, {da.data(), da.data()}, nullptr, 2, nullptr, o, out.data(), nullptr), "concatDim < n");
    EXPECT_FATAL(
        concat_cpu({a, a}, {da.data(), da.data()}, nullptr, -3, nullptr, o, out.data(), nullptr), "concatDim >= -n");
    // Away from the joined axis the sizes must equal the output's, and here the width is 3 against
    // 2.
    TensorDesc wide = tensor2df(DT_F32, DF_NORMAL, 2, 3);
    std::vector<float> dw(6);
    EXPECT_FATAL(concat_cpu({a, wide}, {da.data(), dw.data()}, nullptr, 0, nullptr, o, out.data(), nullptr),
        "d.dims\\[i\\] == outputDesc.dims\\[i\\]");
    // The rows add up to 4 + 2 = 6, more than the 4 rows of the output.
    EXPECT_FATAL(concat_cpu({o, a}, {out.data(), da.data()}, nullptr, 0, nullptr, o, out.data(), nullptr),
        "axisTotal <= outputDesc.dims\\[k\\]");
    TensorDesc i8 = tensor2df(DT_I8, DF_NORMAL, 2, 2);
    // Without scales: the int8 concatenation ends the process (ARM), or is not there (other processors).
    EXPECT_FATAL(concat_cpu({i8}, {da.data()}, nullptr, 0, nullptr, i8, out.data(), nullptr), "concat");
}

}  // namespace
