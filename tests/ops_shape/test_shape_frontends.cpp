// Transpose, unsqueeze, reshape and concat front-ends.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fatal_check.h"
#include "frontend_util.h"

namespace {

// Entries past the given list are 0 and trans_size is the list's length. Tests that need a length
// beyond the list overwrite trans_size afterwards.
TransposeParamSpec trans(std::vector<U32> dims)
{
    TransposeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < dims.size(); i++) {
        p.trans_dims[i] = dims[i];
    }
    p.trans_size = static_cast<U32>(dims.size());
    return p;
}

// The permutation may be shorter than the input's rank or hold an entry outside it, so the
// output's rank can differ from the length of perm.
struct TransposeShapeCase {
    std::vector<U32> input;  // outermost first
    DataFormat df;
    std::vector<U32> perm;
    std::vector<U32> output;
    DataFormat outputDf;
};

class TransposeShape : public ::testing::TestWithParam<TransposeShapeCase> {};

TEST_P(TransposeShape, OutputDescriptor)
{
    const TransposeShapeCase &c = GetParam();
    Tensor input;
    // Shape inference works from the descriptor, so no values are put into the input.
    input.resize(desc_outermost_first(DT_F32, c.df, c.input));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ASSERT_EQ(transpose_infer_output_size(&input, trans(c.perm), &output, &info), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), c.output);
    EXPECT_EQ(output.get_desc().df, c.outputDf);
}

// A blocked input gives a plain NCHW output. In the third case the permutation has three entries
// for four axes, and the innermost 1 is dropped. In {2, 7, 0, 1} the entry 7 names no axis of a
// rank 3 input, so the others give {5, 3, 4}.
INSTANTIATE_TEST_SUITE_P(Inputs, TransposeShape,
    ::testing::Values(TransposeShapeCase{{1, 2, 3, 4}, DF_NCHW, {0, 2, 3, 1}, {1, 3, 4, 2}, DF_NCHW},
        TransposeShapeCase{{1, 16, 2, 2}, DF_NCHWC8, {0, 2, 3, 1}, {1, 2, 2, 16}, DF_NCHW},
        TransposeShapeCase{{2, 5, 3, 1}, DF_NCHW, {0, 2, 1}, {2, 3, 5}, DF_NCHW},  // 4-D with innermost 1
        TransposeShapeCase{{40, 400}, DF_NORMAL, {1, 0}, {400, 40}, DF_NORMAL},
        TransposeShapeCase{{3, 4, 5}, DF_MTK, {2, 7, 0, 1}, {5, 3, 4}, DF_MTK},  // 7 is skipped
        TransposeShapeCase{{3, 8, 5}, DF_NCHWC8, {0, 2, 1}, {3, 5, 8}, DF_NCHW}));

// Scalar model on plain data, permutation outermost first.
std::vector<float> permute(const std::vector<float> &in, const std::vector<U32> &shape, const std::vector<U32> &perm)
{
    size_t n = shape.size();
    std::vector<U32> out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = shape[perm[i]];
    }
    std::vector<float> r(in.size());
    // For shape {1, 2, 3, 4} and perm {0, 2, 3, 1} the output is {1, 3, 4, 2}. Index j = 5 splits
    // into (0, 0, 2, 1), which puts 1 on the channel axis, 0 on height and 2 on width. The offset
    // is (1 * 3 + 0) * 4 + 2 = 14, so r[5] is in[14].
    for (size_t j = 0; j < in.size(); j++) {
        size_t rest = j;
        std::vector<U32> oc(n), ic(n);
        for (size_t i = n; i-- > 0;) {
            oc[i] = rest % out[i];
            rest /= out[i];
        }
        for (size_t i = 0; i < n; i++) {
            ic[perm[i]] = oc[i];
        }
        size_t off = 0;
        for (size_t i = 0; i < n; i++) {
            off = off * shape[i] + ic[i];
        }
        r[j] = in[off];
    }
    return r;
}

// The parameter is the architecture, so the same data and expected results apply to the general
// and the AVX2 path.
class TransposeCompute : public ::testing::TestWithParam<Arch> {};

TEST_P(TransposeCompute, PlainAndBlockedInputsGivePlainOutputs)
{
    ArchInfo info = arch_info(GetParam());
    // Plain NCHW.
    std::vector<float> data(24);
    std::iota(data.begin(), data.end(), 0.0f);
    Tensor input = tensor_with(desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 3, 4}), data);
    Tensor output;
    ASSERT_EQ(transpose_infer_output_size(&input, trans({0, 2, 3, 1}), &output, &info), SUCCESS);
    // Memory is allocated after inference because the output's size is known only then.
    output.alloc();
    // An empty tensor stands in for scratch, as transpose reports a need of 0 bytes.
    ASSERT_EQ(transpose(input, trans({0, 2, 3, 1}), Tensor(), output, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(output), permute(data, {1, 2, 3, 4}, {0, 2, 3, 1}));

    // NCHWC8 [1, 16, 2, 2] to NHWC order.
    std::vector<float> plain(64), blocked(64);
    std::iota(plain.begin(), plain.end(), 0.0f);
    for (U32 c = 0; c < 16; c++) {
        for (U32 s = 0; s < 4; s++) {
            // The blocked input is built from the plain values, which lets the model work on plain
            // data alone. Channel 10 at position 3 goes to (1 * 4 + 3) * 8 + 2 = 58 and comes from
            // plain[43].
            blocked[((c / 8) * 4 + s) * 8 + c % 8] = plain[c * 4 + s];
        }
    }
    Tensor bin = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 2, 2), blocked);
    Tensor bout;
    ASSERT_EQ(transpose_infer_output_size(&bin, trans({0, 2, 3, 1}), &bout, &info), SUCCESS);
    bout.alloc();
    ASSERT_EQ(transpose(bin, trans({0, 2, 3, 1}), Tensor(), bout, &info), SUCCESS);
    // The expected values come from the plain copy and the logical shape, so the input's storage
    // layout must not show in the result.
    EXPECT_EQ(values_of<float>(bout), permute(plain, {1, 16, 2, 2}, {0, 2, 3, 1}));

    // 4-D with innermost 1 and three entries: a 3-D transpose.
    std::vector<float> d3(30);
    std::iota(d3.begin(), d3.end(), 0.0f);
    Tensor in3 = tensor_with(desc_outermost_first(DT_F32, DF_NCHW, {2, 5, 3, 1}), d3);
    Tensor out3;
    ASSERT_EQ(transpose_infer_output_size(&in3, trans({0, 2, 1}), &out3, &info), SUCCESS);
    out3.alloc();
    ASSERT_EQ(transpose(in3, trans({0, 2, 1}), Tensor(), out3, &info), SUCCESS);
    // The model is given {2, 5, 3}, since leaving out an innermost 1 changes neither the element
    // count nor the order.
    EXPECT_EQ(values_of<float>(out3), permute(d3, {2, 5, 3}, {0, 2, 1}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransposeCompute, ::testing::Values(CPU_GENERAL, X86_AVX2));

TEST(TransposeRefusals, PermutationsThatAreNotPermutations)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    // Input and output share the shape {2, 3, 4}, which suits the identity permutation used in the
    // status checks below.
    Tensor input = tensor_of(desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4}));
    Tensor output = tensor_of(desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4}));
    // Axis 0 is repeated here, 5 is outside rank 3 in the next call, and the third call gives two
    // entries for three axes. Unlike shape inference, the compute call does not skip an entry
    // outside the rank.
    EXPECT_FATAL(transpose(input, trans({0, 0, 1}), Tensor(), output, &info), "array_transpose_is_permutation");
    EXPECT_FATAL(transpose(input, trans({0, 5, 1}), Tensor(), output, &info), "array_transpose_is_permutation");
    EXPECT_FATAL(transpose(input, trans({1, 0}), Tensor(), output, &info), "dim.size\\(\\) == rank");
    TransposeParamSpec tooLong = trans({0, 1, 2});
    // The length is raised to 9 by hand, one past the limit of 8, which both the compute call and
    // shape inference enforce.
    tooLong.trans_size = 9;
    EXPECT_FATAL(transpose(input, tooLong, Tensor(), output, &info), "p.trans_size <= 8");
    EXPECT_FATAL(transpose_infer_output_size(&input, tooLong, &output, &info), "p.trans_size <= 8");
    // All four entries name existing axes, so none is skipped and the fourth has no place left in
    // an output of rank 3.
    EXPECT_FATAL(transpose_infer_output_size(&input, trans({0, 0, 0, 1}), &output, &info), "position < n");
    // An output whose shape is not the permuted input's.
    EXPECT_FATAL(transpose(input, trans({2, 1, 0}), Tensor(), output, &info), "outputDesc.dims");
    // The 8 channels do not fill a block of 16, so the channel count fails the divisibility check.
    Tensor c16 = tensor_of(tensor4df(DT_F32, DF_NCHWC16, 1, 8, 1, 1));
    EXPECT_FATAL(transpose(c16, trans({0, 2, 3, 1}), Tensor(), output, &info), "% 16 == 0");
    EXPECT_FATAL(transpose_infer_output_size(nullptr, trans({0}), &output, &info), "Null Pointer");
    ArchInfo gpu = arch_info(MALI);
    // An architecture without an implementation here is answered with a status, while malformed
    // parameters end the process.
    EXPECT_EQ(transpose(input, trans({0, 1, 2}), Tensor(), output, &gpu), NOT_SUPPORTED);
    ArchInfo unknown = arch_info(static_cast<Arch>(0));
    EXPECT_EQ(transpose(input, trans({0, 1, 2}), Tensor(), output, &unknown), NOT_SUPPORTED);
    EXPECT_EQ(transpose_infer_output_size(&input, trans({0, 1, 2}), &output, &gpu), NOT_SUPPORTED);
    // A start value other than 0 shows that the function really writes the result.
    U32 bytes = 7;
    EXPECT_EQ(transpose_infer_forward_tmp_bytes(input, output, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

// The axes are copied unsorted and unchecked, so negative, repeated and too large values reach the
// code under test.
UnsqueezeParamSpec axes(std::vector<I32> a)
{
    UnsqueezeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < a.size(); i++) {
        p.axes[i] = a[i];
    }
    p.num_axes = static_cast<I32>(a.size());
    return p;
}

// The axes are positions in the output, not in the input, and negative ones count from the
// output's end.
struct UnsqueezeCase {
    std::vector<U32> input;
    DataFormat df;
    std::vector<I32> axes;
    std::vector<U32> output;
    DataFormat outputDf;
};

class UnsqueezeShape : public ::testing::TestWithParam<UnsqueezeCase> {};

TEST_P(UnsqueezeShape, OutputDescriptor)
{
    const UnsqueezeCase &c = GetParam();
    Tensor input;
    input.resize(desc_outermost_first(DT_F32, c.df, c.input));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ASSERT_EQ(unsqueeze_infer_output_size(&input, axes(c.axes), &output, &info), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), c.output);
    EXPECT_EQ(output.get_desc().df, c.outputDf);
}

// For {2, 3} with axes {1, 3} the output has rank 4: positions 1 and 3 become 1, and the input's 2
// and 3 fill positions 0 and 2. For {5} with {-1, -2} the rank is 3, so the ones land at 2 and 1.
// A single 1 added innermost keeps the input's format, as {2, 3, 1} and {2, 3, 4, 1} show.
INSTANTIATE_TEST_SUITE_P(Inputs, UnsqueezeShape,
    ::testing::Values(UnsqueezeCase{{2, 3}, DF_NORMAL, {0}, {1, 2, 3}, DF_MTK},
        UnsqueezeCase{{2, 3}, DF_NORMAL, {-1}, {2, 3, 1}, DF_NORMAL},
        UnsqueezeCase{{2, 3}, DF_NORMAL, {1, 3}, {2, 1, 3, 1}, DF_NCHW},
        UnsqueezeCase{{2, 3, 4}, DF_MTK, {3}, {2, 3, 4, 1}, DF_MTK},
        UnsqueezeCase{{5}, DF_NORMAL, {-1, -2}, {5, 1, 1}, DF_MTK},
        UnsqueezeCase{{4, 5}, DF_MTK, {0, 1, 2, 3}, {1, 1, 1, 1, 4, 5}, DF_NORMAL}));

TEST(UnsqueezeRefusals, RanksAndAxesFromTheRecord)
{
    Tensor input;
    input.resize(desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4, 5}));
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    // Four dimensions and three new axes make seven, more than a descriptor can hold.
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, axes({0, 1, 2}), &output, &info), "<= DIM_LEN");
    UnsqueezeParamSpec many = axes({0});
    // The count is overwritten by hand to go past both ends of its range, first above 8 and then
    // below 0.
    many.num_axes = 9;
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, many, &output, &info), "num <= 8");
    many.num_axes = -1;
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, many, &output, &info), "num >= 0");
    // One new axis makes the output rank 5, so axes from -5 to 4 are accepted. The value -9
    // becomes -4 after the rank is added and is still outside.
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, axes({7}), &output, &info), "a >= 0 && a < n");
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, axes({-9}), &output, &info), "a >= 0 && a < n");
    // Two axes make the output rank 6, but the repeated 1 marks a single position. Five positions
    // are then left for four input dimensions, and the final count does not match.
    EXPECT_FATAL(unsqueeze_infer_output_size(&input, axes({1, 1}), &output, &info), "index == inputDesc.nDims");
}

TEST(UnsqueezeCompute, CopiesAndUnfoldsBlockedInputs)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> data(6);
    std::iota(data.begin(), data.end(), 1.0f);
    Tensor input = tensor_with(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}), data);
    Tensor output;
    ASSERT_EQ(unsqueeze_infer_output_size(&input, axes({0}), &output, &info), SUCCESS);
    output.alloc();
    ASSERT_EQ(unsqueeze(input, Tensor(), output, &info), SUCCESS);
    // New axes of size 1 do not change the order of plain data, so the output equals the input
    // value for value.
    EXPECT_EQ(values_of<float>(output), data);

    std::vector<float> plain(32), blocked(32);
    std::iota(plain.begin(), plain.end(), 0.0f);
    for (U32 c = 0; c < 8; c++) {
        for (U32 s = 0; s < 4; s++) {
            // With 8 channels there is one block, so the index needs no block term: channel 3 at
            // position 2 goes to 2 * 8 + 3 = 19.
            blocked[s * 8 + c] = plain[c * 4 + s];
        }
    }
    Tensor bin = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2), blocked);
    // The output is described by hand as a plain tensor of rank 5, so the call has to unfold the
    // channels as well as copy.
    Tensor bout = tensor_of(desc_outermost_first(DT_F32, DF_NORMAL, {1, 8, 2, 2, 1}));
    ASSERT_EQ(unsqueeze(bin, Tensor(), bout, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(bout), plain);
    ArchInfo gpu = arch_info(QUALCOMM);
    EXPECT_EQ(unsqueeze(input, Tensor(), output, &gpu), NOT_SUPPORTED);
    U32 bytes = 3;
    EXPECT_EQ(unsqueeze_infer_forward_tmp_bytes(input, output, &bytes), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

// Entries left unset are 0, and shape_size limits how many of them count. The defaults for axis
// and numAxes apply the target to the whole input.
ReshapeParamSpec shape(std::vector<I32> s, I32 axis = 0, I32 numAxes = -1)
{
    ReshapeParamSpec p;
    std::memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < s.size(); i++) {
        p.shape_dims[i] = s[i];
    }
    p.shape_size = static_cast<I32>(s.size());
    p.axis = axis;
    p.num_axes = numAxes;
    return p;
}

TEST(ReshapeFrontEnd, ShapeScratchAndData)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> data(120);
    std::iota(data.begin(), data.end(), 0.0f);
    Tensor input = tensor_with(desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4, 5}), data);
    Tensor output;
    ASSERT_EQ(reshape_infer_output_size(&input, shape({0, -1}), &output, &info), SUCCESS);
    // The 0 keeps the outermost 2, and -1 takes the remaining 3 * 4 * 5 = 60.
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{2, 60}));
    EXPECT_EQ(output.get_desc().df, DF_NORMAL);
    output.alloc();
    ASSERT_EQ(reshape(input, Tensor(), output, &info), SUCCESS);
    EXPECT_EQ(values_of<float>(output), data);
    // Two -1 entries make the CPU function return a status. The front-end checks that status and
    // ends the process instead of passing it on.
    EXPECT_FATAL(reshape_infer_output_size(&input, shape({-1, -1}), &output, &info),
        "reshape_infer_output_size_cpu\\(inputDesc, p, &outputDesc\\)");
    // The element count is right, but seven entries are more than a descriptor can hold.
    EXPECT_FATAL(reshape_infer_output_size(&input, shape({1, 1, 1, 1, 1, 1, 120}), &output, &info), "n <= DIM_LEN");

    Tensor a = tensor_of(tensor1d(DT_F32, 24));  // 96 bytes
    Tensor b = tensor_of(tensor1d(DT_F32, 16));  // 64 bytes
    U32 bytes = 0;
    ASSERT_EQ(reshape_infer_forward_tmp_bytes(a, b, &bytes, &info), SUCCESS);
    // The scratch size is the larger of the two tensors' byte sizes, so swapping input and output
    // gives 96 again.
    EXPECT_EQ(bytes, 96u);
    ASSERT_EQ(reshape_infer_forward_tmp_bytes(b, a, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, 96u);
    ArchInfo gpu = arch_info(MALI);
    EXPECT_EQ(reshape_infer_forward_tmp_bytes(a, b, &bytes, &gpu), NOT_SUPPORTED);
    EXPECT_EQ(reshape(input, Tensor(), output, &gpu), NOT_SUPPORTED);
}

ConcatParamSpec along(I32 axis)
{
    ConcatParamSpec p;
    p.axis = axis;
    p.word1 = 0;
    return p;
}

// The fields output and outputDf are compared only when status is SUCCESS; a refused case may
// leave output empty.
struct ConcatShapeCase {
    std::vector<std::vector<U32>> inputs;  // outermost first
    std::vector<DataFormat> dfs;
    I32 axis;
    Status status;
    std::vector<U32> output;
    DataFormat outputDf;
};

class ConcatShape : public ::testing::TestWithParam<ConcatShapeCase> {};

TEST_P(ConcatShape, OutputDescriptor)
{
    const ConcatShapeCase &c = GetParam();
    // The vector gets its full size before addresses are taken, because growing it later could
    // move the tensors and leave ptrs dangling.
    std::vector<Tensor> tensors(c.inputs.size());
    std::vector<Tensor *> ptrs;
    for (size_t i = 0; i < c.inputs.size(); i++) {
        tensors[i].resize(desc_outermost_first(DT_F32, c.dfs[i], c.inputs[i]));
        ptrs.push_back(&tensors[i]);
    }
    Tensor output;
    ArchInfo info = arch_info(CPU_GENERAL);
    ASSERT_EQ(concat_infer_output_size(ptrs, along(c.axis), &output, &info), c.status);
    if (c.status == SUCCESS) {
        EXPECT_EQ(dims_outermost_first(output.get_desc()), c.output);
        EXPECT_EQ(output.get_desc().df, c.outputDf);
    }
}

// Sizes off the joined axis are cut to the smallest, so 9 x 9 and 8 x 8 give 8 x 8. A plain and a
// blocked input give a blocked output when both have 8 channels, but 4 + 8 = 12 channels give a
// plain one. The empty shape is skipped, leaving 3 + 4 = 7, and inputs of rank 4 and 3 do not
// match.
INSTANTIATE_TEST_SUITE_P(Inputs, ConcatShape,
    ::testing::Values(
        ConcatShapeCase{{{1, 3, 8, 8}, {1, 5, 8, 8}}, {DF_NCHW, DF_NCHW}, 1, SUCCESS, {1, 8, 8, 8}, DF_NCHW},
        ConcatShapeCase{{{1, 8, 9, 9}, {1, 8, 8, 8}}, {DF_NCHW, DF_NCHW}, 1, SUCCESS, {1, 16, 8, 8}, DF_NCHW},
        ConcatShapeCase{{{1, 8, 4, 4}, {1, 8, 4, 4}}, {DF_NCHW, DF_NCHWC8}, 1, SUCCESS, {1, 16, 4, 4}, DF_NCHWC8},
        ConcatShapeCase{{{1, 4, 4, 4}, {1, 8, 4, 4}}, {DF_NCHW, DF_NCHWC8}, 1, SUCCESS, {1, 12, 4, 4}, DF_NCHW},
        ConcatShapeCase{{{2, 3}, {}, {2, 4}}, {DF_NORMAL, DF_NORMAL, DF_NORMAL}, -1, SUCCESS, {2, 7}, DF_NORMAL},
        ConcatShapeCase{{{1, 3, 8, 8}, {3, 8, 8}}, {DF_NCHW, DF_MTK}, 1, NOT_MATCH, {}, DF_NCHW},
        ConcatShapeCase{{{5, 4}}, {DF_NORMAL}, 0, SUCCESS, {5, 4}, DF_NORMAL}));

TEST(ConcatFrontEnd, JoinsAndReportsScratch)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    std::vector<float> a(12), b(8);
    std::iota(a.begin(), a.end(), 0.0f);
    std::iota(b.begin(), b.end(), 100.0f);
    std::vector<Tensor> inputs = {tensor_with(desc_outermost_first(DT_F32, DF_NORMAL, {3, 4}), a),
        tensor_with(desc_outermost_first(DT_F32, DF_NORMAL, {2, 4}), b)};
    Tensor output;
    ASSERT_EQ(concat_infer_output_size({&inputs[0], &inputs[1]}, along(0), &output, &info), SUCCESS);
    output.alloc();
    U32 bytes = 0;
    ASSERT_EQ(concat_infer_forward_tmp_bytes(inputs, &bytes, &info), SUCCESS);
    // Scratch covers all inputs together: 12 + 8 floats of four bytes are 80 bytes.
    EXPECT_EQ(bytes, 80u);
    ASSERT_EQ(concat(inputs, along(0), scratch(bytes), output, &info), SUCCESS);
    // Axis 0 is the outermost, so the expected result is a followed by b.
    std::vector<float> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(values_of<float>(output), expected);

    ArchInfo gpu = arch_info(MALI);
    EXPECT_EQ(concat(inputs, along(0), Tensor(), output, &gpu), NOT_SUPPORTED);
    EXPECT_EQ(concat_infer_forward_tmp_bytes(inputs, &bytes, &gpu), NOT_SUPPORTED);
    EXPECT_EQ(concat_infer_output_size({&inputs[0], &inputs[1]}, along(0), &output, &gpu), NOT_SUPPORTED);
    // An empty input list ends the process here, whereas inputs of different ranks are reported by
    // a returned status.
    EXPECT_FATAL(concat_infer_output_size({}, along(0), &output, &info), "Not Match");
    // Both inputs have rank 2, so the axis must lie between -2 and 1.
    EXPECT_FATAL(concat_infer_output_size({&inputs[0], &inputs[1]}, along(5), &output, &info), "axis < rank");
    EXPECT_FATAL(concat_infer_output_size({&inputs[0], &inputs[1]}, along(-3), &output, &info), "axis >= -rank");
    EXPECT_FATAL(concat_infer_output_size({&inputs[0]}, along(0), nullptr, &info), "Null Pointer");
}

TEST(ConcatFrontEnd, InputsAreCutToTheCommonSizeWithoutCroppingPlanes)
{
    ArchInfo info = arch_info(CPU_GENERAL);
    // Input a holds 648 values, but the inferred output has room for 8 * 8 * 8 = 512 of them.
    std::vector<float> a(8 * 9 * 9), b(8 * 8 * 8);
    std::iota(a.begin(), a.end(), 0.0f);
    std::iota(b.begin(), b.end(), 10000.0f);
    std::vector<Tensor> inputs = {
        tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 8, 9, 9), a), tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 8, 8, 8), b)};
    Tensor output;
    ASSERT_EQ(concat_infer_output_size({&inputs[0], &inputs[1]}, along(1), &output, &info), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{1, 16, 8, 8}));
    output.alloc();
    U32 bytes = 0;
    ASSERT_EQ(concat_infer_forward_tmp_bytes(inputs, &bytes, &info), SUCCESS);
    ASSERT_EQ(concat(inputs, along(1), scratch(bytes), output, &info), SUCCESS);
    std::vector<float> y = values_of<float>(output);
    for (int i = 0; i < 512; i++) {
        // The values come from a in storage order, not from an 8 x 8 window of each plane. Element
        // y[8] is a[8], the last value of a's first row, where a window would give a[9].
        EXPECT_EQ(y[i], a[i]);
        // The second input starts right after the 512 values taken from a, not after a's full 648.
        EXPECT_EQ(y[512 + i], b[i]);
    }
}

}  // namespace
