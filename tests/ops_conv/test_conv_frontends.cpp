// The convolution, depthwise, depthwise-pointwise and deconvolution front-ends on the portable schedule: output
// shapes over a table of records (with the refused ones as death tests), the sizes they answer, and their results
// against the scalar models of the portable kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend_util.h"
#include "conv_family_models.h"
#include "cpu_functions.h"
#include "fatal_check.h"
#include "tensor_computing.h"

namespace {

using conv_model::Shape;

// CPU_GENERAL makes the front-ends take the portable schedule. The tests pass this by address and
// build a local ArchInfo when they want the answer of another kind.
ArchInfo general{CPU_GENERAL, nullptr};

// Builds a parameter record for a square kernel with one stride, one padding and one dilation for
// both height and width. Depth is neutral: kernel, stride and dilation 1, paddings 0. Tests that
// need an uneven record change single fields of the result.
ConvolutionParamSpec record(U32 oc, U32 k, U32 stride, U32 pad, U32 dilation = 1, U32 group = 1)
{
    ConvolutionParamSpec p;
    // Clears the fields that are not assigned below. The depth paddings and output_size_rule
    // therefore start at 0, which 4-D inputs and the default size rule of the deconvolution tests
    // depend on.
    std::memset(&p, 0, sizeof(p));
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.group = group;
    p.dilation_t = 1;
    p.dilation_h = p.dilation_w = dilation;
    return p;
}

// Compares the bit patterns and not the values, so 0.0 and -0.0 count as different and two NaNs
// with the same bits as equal. A failed ASSERT leaves only this helper; the calling test goes on
// with its next statement.
void expect_bits(const std::vector<F32> &actual, const std::vector<F32> &expected)
{
    // Must come before the loop, which indexes both vectors by the size of the first.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        U32 a, e;
        std::memcpy(&a, &actual[i], 4);
        std::memcpy(&e, &expected[i], 4);
        ASSERT_EQ(a, e) << "at " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

// A linear congruential generator with wrapping unsigned arithmetic: the same seed gives the same
// values on each run. The tests use a different seed for each operand so that input, filter and
// bias do not repeat one another.
std::vector<F32> random_values(size_t n, unsigned seed)
{
    std::vector<F32> v(n);
    unsigned s = seed * 2654435761u + 1;
    for (auto &x : v) {
        s = s * 1664525u + 1013904223u;
        // Takes 16 bits from the middle of the state, 0 to 65535, and maps them to [-1, 1): 0
        // gives -1.0, 32768 gives 0.0 and 65535 gives 0.99997. The results are multiples of
        // 1/32768, which fp32 holds exactly.
        x = (F32)((s >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    }
    return v;
}

// ---- convolution: output shapes ----

struct ConvShapeCase {
    const char *name;
    // The rows of the table fill these fields by position, and they share one type, so two swapped
    // numbers still compile.
    U32 ic, ih, iw, oc, k, stride, pad, dilation, group;
    // The expected output height and width, worked out by hand and not taken from the scalar
    // model.
    U32 oh, ow;
};

class ConvolutionShape : public ::testing::TestWithParam<ConvShapeCase> {};

// Asks for the descriptor through the tensor-level front-end. Batch 2 makes the batch dimension
// distinguishable from a default of 1, and asking for DT_F16 from a DT_F32 input shows that the
// output type comes from the argument.
TEST_P(ConvolutionShape, OutputDescriptor)
{
    const ConvShapeCase &c = GetParam();
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 2, c.ic, c.ih, c.iw));
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, c.oc, c.ic / c.group, c.k, c.k));
    Tensor output(CPUMem);
    ASSERT_EQ(convolution_infer_output_size(
                  &input, filter, record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group), &output, DT_F16, &general),
        SUCCESS);
    TensorDesc d = output.get_desc();
    EXPECT_EQ(d.nDims, 4u);
    // The output is blocked by 8 channels although the input here is plain NCHW.
    EXPECT_EQ(d.df, DF_NCHWC8);
    EXPECT_EQ(d.dt, DT_F16);
    // Dimensions are stored innermost first: width, height, channels, batch.
    EXPECT_EQ(d.dims[0], c.ow);
    EXPECT_EQ(d.dims[1], c.oh);
    EXPECT_EQ(d.dims[2], c.oc);
    EXPECT_EQ(d.dims[3], 2u);
}

// The extents follow (i + pads - d x (k - 1) - 1) / s + 1 with the division rounded down. For
// stride_2_on_112 that is (112 + 2 - 2 - 1) / 2 + 1 = 55 + 1 = 56; for dilation_2_pad_2 the height
// is (9 + 4 - 4 - 1) / 1 + 1 = 9. The last row shows that a padding equal to the kernel span is
// still accepted.
INSTANTIATE_TEST_SUITE_P(Table, ConvolutionShape,
    ::testing::Values(ConvShapeCase{"same_3x3", 8, 10, 10, 8, 3, 1, 1, 1, 1, 10, 10},
        ConvShapeCase{"stride_2_on_112", 3, 112, 112, 16, 3, 2, 1, 1, 1, 56, 56},
        ConvShapeCase{"dilation_2_pad_2", 8, 9, 7, 8, 3, 1, 2, 2, 1, 9, 7},
        ConvShapeCase{"grouped", 16, 6, 6, 32, 3, 1, 0, 1, 4, 4, 4},
        ConvShapeCase{"kernel_equals_input", 4, 5, 5, 8, 5, 3, 0, 1, 1, 1, 1},
        ConvShapeCase{"pointwise", 12, 3, 4, 8, 1, 1, 0, 1, 1, 3, 4},
        ConvShapeCase{"padding_as_large_as_kernel", 8, 4, 4, 8, 1, 1, 1, 1, 1, 6, 6}),
    [](const ::testing::TestParamInfo<ConvShapeCase> &i) { return std::string(i.param.name); });

// Calls the CPU layer directly with 5-D descriptors, whose depth sits between channels and height.
TEST(ConvolutionShape, FiveDimensionalDepth)
{
    TensorDesc in = tensor5df(DT_F32, DF_NCHW, 1, 8, 8, 6, 6);
    TensorDesc f = tensor5df(DT_F32, DF_NCHW, 8, 8, 3, 3, 3);
    ConvolutionParamSpec p = record(8, 3, 1, 1);
    // Only the depth kernel is raised; the depth paddings stay 0. The depth therefore shrinks from
    // 8 to 8 - 3 + 1 = 6, while height and width keep their 6 through the padding of 1.
    p.kernel_t = 3;
    TensorDesc out;
    ASSERT_EQ(convolution_infer_output_size_cpu(in, f, p, &out, DT_F32), SUCCESS);
    EXPECT_EQ(out.nDims, 5u);
    EXPECT_EQ(out.dims[2], 6u);
    EXPECT_EQ(out.dims[1], 6u);
    // With a depth dimension present the channels move from dims[2] to dims[3].
    EXPECT_EQ(out.dims[3], 8u);
}

// The CPU layer reports these inputs as a status, unlike the tensor-level front-end, whose
// refusals below end the process.
TEST(ConvolutionShape, ZeroKernelIsNotSupported)
{
    ConvolutionParamSpec p = record(8, 3, 1, 1);
    TensorDesc out;
    // The zero stands only in the filter descriptor's width; the record still says 3. The refusal
    // therefore has to come from looking at the descriptor.
    EXPECT_EQ(convolution_infer_output_size_cpu(
                  tensor4df(DT_F32, DF_NCHW, 1, 8, 5, 5), tensor4df(DT_F32, DF_NCHW, 8, 8, 3, 0), p, &out, DT_F32),
        NOT_SUPPORTED);
    // A 3-D input gets the same status, here with a filter that is in order.
    EXPECT_EQ(convolution_infer_output_size_cpu(
                  tensor3df(DT_F32, DF_NCHW, 8, 5, 5), tensor4df(DT_F32, DF_NCHW, 8, 8, 3, 3), p, &out, DT_F32),
        NOT_SUPPORTED);
}

// ---- the records no extent can come from ----

struct RefusedCase {
    const char *name;
    ConvolutionParamSpec p;
    // The filter's channels and outputs are given apart from the record, so that a row can make
    // the two disagree.
    U32 ic, ih, iw, filterChannels, filterOutputs;
    // A regular expression looked for in the message of the ending process, which is why
    // parentheses in the rows are escaped.
    const char *message;
};

// Takes the record by value and returns the changed copy, so a row can write one odd field inline.
// The lambdas in the table must stay without captures, since only those convert to a plain
// function pointer.
ConvolutionParamSpec with(ConvolutionParamSpec p, void (*change)(ConvolutionParamSpec &))
{
    change(p);
    return p;
}

class ConvolutionRefusal : public ::testing::TestWithParam<RefusedCase> {};

// The filter takes its kernel size from the record, so a row fails for the reason in its message
// and not for a kernel that differs between record and filter.
TEST_P(ConvolutionRefusal, EndsTheProcess)
{
    const RefusedCase &c = GetParam();
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, c.ic, c.ih, c.iw));
    Tensor filter =
        described(tensor4df(DT_F32, DF_NCHW, c.filterOutputs, c.filterChannels, c.p.kernel_h, c.p.kernel_w));
    Tensor output(CPUMem);
    EXPECT_FATAL(convolution_infer_output_size(&input, filter, c.p, &output, DT_F32, &general), c.message);
}

// The quoted spans are d x (k - 1) + 1: dilation 3 gives 3 x 2 + 1 = 7 against an input of 6, and
// dilation 2 gives 5 against a left padding of 6. In group_not_dividing, 8 input channels leave a
// remainder of 2 with 3 groups. The last row has matching record and filter, but 20 outputs do not
// fill blocks of 8; there the front-end ends the process on a status it got back.
INSTANTIATE_TEST_SUITE_P(Table, ConvolutionRefusal,
    ::testing::Values(RefusedCase{"stride_0", with(record(8, 3, 1, 1), [](ConvolutionParamSpec &p) { p.stride_h = 0; }),
                          8, 5, 5, 8, 8, "convolution: the height stride is 0"},
        RefusedCase{"dilation_0", with(record(8, 3, 1, 1), [](ConvolutionParamSpec &p) { p.dilation_w = 0; }), 8, 5, 5,
            8, 8, "convolution: the width dilation is 0"},
        RefusedCase{"dilated_kernel_larger", record(8, 3, 1, 0, 3), 8, 6, 6, 8, 8,
            "the height kernel spans 7 values, more than the 6 of the padded input"},
        RefusedCase{"one_larger_stride_1", record(8, 3, 1, 0), 8, 2, 9, 8, 8,
            "the height kernel spans 3 values, more than the 2"},
        RefusedCase{"padding_larger_than_kernel", record(8, 3, 1, 4), 8, 5, 5, 8, 8,
            "the height paddings 4 and 4 are larger than the kernel span 3"},
        RefusedCase{"padding_larger_than_dilated_kernel",
            with(record(8, 3, 1, 1, 2), [](ConvolutionParamSpec &p) { p.pad_left = 6; }), 8, 5, 5, 8, 8,
            "the width paddings 6 and 1 are larger than the kernel span 5"},
        RefusedCase{"depth_padding_of_a_2d_input",
            with(record(8, 3, 1, 1), [](ConvolutionParamSpec &p) { p.pad_before = 1; }), 8, 5, 5, 8, 8,
            "convolution: a 4-D input with depth paddings 1 and 0"},
        RefusedCase{"group_0", record(8, 3, 1, 1, 1, 0), 8, 5, 5, 8, 8, "0 groups do not split 8 input channels"},
        RefusedCase{"group_not_dividing", record(8, 3, 1, 1, 1, 3), 8, 5, 5, 2, 8, "3 groups do not split"},
        RefusedCase{"filter_channels_mismatch", record(8, 3, 1, 1), 8, 5, 5, 4, 8,
            "1 groups do not split 8 input channels into filters of 4 channels"},
        RefusedCase{"outputs_not_multiple_of_8", record(20, 3, 1, 1), 8, 5, 5, 8, 20,
            "Expected SUCCESS, but got \\(Not Supported\\) = NOT_SUPPORTED"}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

// A 5-D filter for a 4-D input fails where the descriptor is unpacked as 4-D, so the expected text
// quotes that call. Changing its argument names would break this match.
TEST(ConvolutionRefusal, FilterRankMustMatchTheInput)
{
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, 8, 5, 5));
    Tensor filter = described(tensor5df(DT_F32, DF_NCHW, 8, 8, 1, 3, 3));
    Tensor output(CPUMem);
    EXPECT_FATAL(convolution_infer_output_size(&input, filter, record(8, 3, 1, 1), &output, DT_F32, &general),
        "Not Match\\) = tensor4dGet\\(filterDesc, &fdt, &fdf, &fn, &fc, &fh, &fw\\)");
    // A null input pointer ends the process too and is not returned as a status.
    EXPECT_FATAL(convolution_infer_output_size(nullptr, filter, record(8, 3, 1, 1), &output, DT_F32, &general),
        "Null Pointer\\) = NULL_POINTER");
}

// ---- convolution: sizes, algorithm, dispatch ----

TEST(ConvolutionSizes, PortableScheduleAnswers)
{
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 8, 4, 3, 3));
    // Starts at a value that is no expected answer, so a call that returned SUCCESS without
    // writing the size would show.
    U32 bytes = 7;
    EXPECT_EQ(
        convolution_transform_filter_bytes(filter, record(8, 3, 1, 1), CONV_ALG_UNSET, &bytes, &general), SUCCESS);
    // The portable schedule keeps the filter as it is: 8 outputs x 4 channels x 9 taps x 4 bytes =
    // 1152, with no extra bytes at the end.
    EXPECT_EQ(bytes, 8u * 4 * 9 * 4);

    Tensor input = described(tensor4df(DT_F16, DF_NCHW, 1, 4, 10, 10));
    Tensor output = described(tensor4df(DT_I8, DF_NCHWC8, 1, 8, 5, 25));  // 1000 elements
    Tensor floatFilter = described(tensor4df(DT_F16, DF_NCHW, 8, 4, 3, 3));
    bytes = 7;
    EXPECT_EQ(convolution_infer_forward_tmp_bytes(
                  input, floatFilter, output, record(8, 3, 1, 1), CONV_ALG_UNSET, &bytes, &general),
        SUCCESS);
    // With a floating-point filter the portable convolution needs no scratch, and the 7 must have
    // been overwritten with 0.
    EXPECT_EQ(bytes, 0u);
    Tensor int8Filter = described(tensor4df(DT_I8, DF_NCHW, 8, 4, 3, 3));
    EXPECT_EQ(convolution_infer_forward_tmp_bytes(
                  input, int8Filter, output, record(8, 3, 1, 1), CONV_ALG_UNSET, &bytes, &general),
        SUCCESS);
    // An int8 filter needs scratch: 2 bytes for each of the 1000 output elements and 2 for each of
    // the 4 x 10 x 10 = 400 input elements, 2800 in all.
    EXPECT_EQ(bytes, 2000u + 4 * 10 * 10 * 2);
    // On the x86 kind the status is a refusal, yet a size is still written for an NHWC input: 400
    // elements x 4 bytes = 1600. Status and size are therefore checked separately.
    Tensor nhwc = described(tensor4df(DT_F32, DF_NHWC, 1, 4, 10, 10));
    ArchInfo x86{X86_AVX2, nullptr};
    bytes = 0;
    EXPECT_EQ(convolution_infer_forward_tmp_bytes(
                  nhwc, floatFilter, output, record(8, 3, 1, 1), CONV_ALG_UNSET, &bytes, &x86),
        NOT_SUPPORTED);
    EXPECT_EQ(bytes, 400u * 4);

    // A preset algorithm goes in and is expected back unchanged, so the portable answer is SUCCESS
    // without a choice of its own.
    ConvolutionAlgorithm alg = CONV_ALG_WINOGRAD;
    ActivationParamSpec none = conv_model::activation(AM_None);
    EXPECT_EQ(convolution_infer_forward_algorithm(
                  input, floatFilter, output, record(8, 3, 1, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &general),
        SUCCESS);
    EXPECT_EQ(alg, CONV_ALG_WINOGRAD);
    EXPECT_EQ(convolution_infer_forward_algorithm(
                  input, floatFilter, output, record(8, 3, 1, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &x86),
        NOT_SUPPORTED);
    EXPECT_EQ(
        convolution_transform_filter_bytes(filter, record(8, 3, 1, 1), CONV_ALG_UNSET, &bytes, &x86), NOT_SUPPORTED);
}

// On the portable schedule the filter transformation is a plain copy. The target starts as a flat
// byte buffer and must end with the descriptor of the filter, because the convolution reads the
// layout from there.
TEST(ConvolutionSizes, FilterCopyTakesTheFilterDescriptor)
{
    std::vector<F32> w = random_values(8 * 4 * 9, 3);
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, 8, 4, 3, 3), w);
    // 8 x 4 x 9 = 288 values, so 1152 bytes: just enough for the copy.
    Tensor target = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, (U32)w.size() * 4));
    EXPECT_EQ(
        convolution_transform_filter(filter, record(8, 3, 1, 1), CONV_ALG_UNSET, Tensor(), &target, &general), SUCCESS);
    EXPECT_EQ(target.get_desc().nDims, 4u);
    EXPECT_EQ(target.get_desc().dt, DT_F32);
    expect_bits(values_of<F32>(target), w);
    // 16 bytes against the 1152 needed. The size check has to end the process before the copy runs
    // past the buffer.
    Tensor small = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 16));
    EXPECT_FATAL(convolution_transform_filter(filter, record(8, 3, 1, 1), CONV_ALG_UNSET, Tensor(), &small, &general),
        "does not fit its target of 16 bytes");
}

// ---- convolution: results ----

struct ConvComputeCase {
    const char *name;
    U32 n, ic, ih, iw, oc, k, stride, pad, dilation, group;
    // With DF_NCHWC8 the input channels of a row must be a multiple of 8, since the values are
    // converted by to_nchwc8.
    DataFormat inputLayout;
    ActivationMode mode;
};

class ConvolutionResult : public ::testing::TestWithParam<ConvComputeCase> {};

// Runs the same random operands through the scalar model and the front-end and compares bits. The
// order of the front-end calls matters: the output gets its descriptor from the size inference,
// then its memory, and only then can the convolution write to it.
TEST_P(ConvolutionResult, MatchesTheScalarModel)
{
    const ConvComputeCase &c = GetParam();
    Shape in{c.n, c.ic, c.ih, c.iw};
    ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
    std::vector<F32> x = random_values(in.count(), 1), w = random_values(c.oc * (c.ic / c.group) * c.k * c.k, 2),
                     b = random_values(c.oc, 4);
    // The value 0.1 is put into the activation record for each row, whatever its mode. Model and
    // front-end receive the same record, so both treat it alike; for the rectifier rows it is the
    // slope.
    ActivationParamSpec act = conv_model::activation(c.mode, 0.1f);
    Shape o;
    std::vector<F32> expected = conv_model::convolution(x, in, w, b, p, act, &o);

    // The values are the same logical NCHW data in both cases; only their order in memory changes.
    Tensor input = tensor_with(tensor4df(DT_F32, c.inputLayout, c.n, c.ic, c.ih, c.iw),
        c.inputLayout == DF_NCHWC8 ? conv_model::to_nchwc8(x, in) : x);
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, c.oc, c.ic / c.group, c.k, c.k), w);
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, c.oc), b);
    Tensor output(CPUMem);
    ASSERT_EQ(convolution_infer_output_size(&input, filter, p, &output, DT_F32, &general), SUCCESS);
    output.alloc();
    // One byte is enough, since the scratch answer for a floating-point filter on this schedule is
    // 0.
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1));
    ASSERT_EQ(convolution({input}, filter, p, CONV_ALG_UNSET, nullptr, bias, {tmp}, output, act, &general), SUCCESS);
    // The output is blocked, so it is brought back to NCHW with the shape the model filled in
    // before the comparison.
    expect_bits(conv_model::from_nchwc8(values_of<F32>(output), o), expected);
}

// The rows vary one feature at a time: input layout, stride, dilation, groups, wide rows and
// activation. In the dilated row the kernel spans 5 values, so a padding of 2 keeps 10 x 10; in
// the grouped row the filters see 16 / 2 = 8 channels.
INSTANTIATE_TEST_SUITE_P(Table, ConvolutionResult,
    ::testing::Values(ConvComputeCase{"same_3x3_relu", 1, 8, 9, 11, 16, 3, 1, 1, 1, 1, DF_NCHW, AM_Relu},
        ConvComputeCase{"blocked_input", 2, 16, 7, 7, 8, 3, 1, 1, 1, 1, DF_NCHWC8, AM_None},
        ConvComputeCase{"stride_2", 1, 3, 12, 13, 8, 3, 2, 1, 1, 1, DF_NCHW, AM_Sigmoid},
        ConvComputeCase{"dilated", 1, 8, 10, 10, 8, 3, 1, 2, 2, 1, DF_NCHW, AM_Relu6},
        ConvComputeCase{"grouped", 1, 16, 6, 9, 16, 3, 1, 1, 1, 2, DF_NCHWC8, AM_Relu},
        ConvComputeCase{"wide_5x5", 1, 4, 20, 37, 32, 5, 1, 2, 1, 1, DF_NCHW, AM_None},
        ConvComputeCase{"pointwise", 1, 8, 4, 5, 8, 1, 1, 0, 1, 1, DF_NCHW, AM_TanH}),
    [](const ::testing::TestParamInfo<ConvComputeCase> &i) { return std::string(i.param.name); });

// Kernel 3 with padding 1 keeps the 6 x 6 extent, and there are 8 channels on both sides. The
// residual can therefore have the shape of the input.
TEST(ConvolutionResult, ResidualIsAddedBeforeTheActivationInEveryLayout)
{
    Shape in{1, 8, 6, 6};
    ConvolutionParamSpec p = record(8, 3, 1, 1);
    std::vector<F32> x = random_values(in.count(), 5), w = random_values(8 * 8 * 9, 6), b = random_values(8, 7),
                     r = random_values(in.count(), 8);
    Shape o;
    // The model runs without an activation. The expected value of each row is then built from this
    // one linear result plus the residual.
    std::vector<F32> linear = conv_model::convolution(x, in, w, b, p, conv_model::activation(AM_None), &o);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 8, 6, 6), x);
    Tensor blockedResidual = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 6, 6), conv_model::to_nchwc8(r, in));
    Tensor plainResidual = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 8, 6, 6), r);
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, 8, 8, 3, 3), w);
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, 8), b);
    Tensor output(CPUMem);
    ASSERT_EQ(convolution_infer_output_size(&input, filter, p, &output, DT_F32, &general), SUCCESS);
    output.alloc();
    U32 sumBytes = 0;
    // Adding the residual element by element may need scratch of its own, so its size is asked for
    // with the plain residual, whose layout differs from that of the output.
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes({output, plainResidual}, output, &sumBytes, &general), SUCCESS);
    // The added byte keeps the buffer from being empty when the answer is 0.
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, sumBytes + 1));

    // activation(convolution + bias + residual) whether the kernel adds the residual (the output's layout, no
    // activation) or the element-wise sum does (an activation, or another layout).
    struct Case {
        const char *name;
        Tensor residual;
        ActivationMode mode;
    } cases[] = {{"blocked, no activation", blockedResidual, AM_None}, {"blocked, rectifier", blockedResidual, AM_Relu},
        {"blocked, sigmoid", blockedResidual, AM_Sigmoid}, {"plain, rectifier", plainResidual, AM_Relu}};
    // The rows share one output tensor, so a row that wrote nothing would be compared against the
    // result of the row before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActivationParamSpec act = conv_model::activation(c.mode);
        // The residual is passed as the second entry of the input list; its presence there is what
        // turns the addition on.
        ASSERT_EQ(
            convolution({input, c.residual}, filter, p, CONV_ALG_UNSET, nullptr, bias, {tmp}, output, act, &general),
            SUCCESS);
        std::vector<F32> actual = conv_model::from_nchwc8(values_of<F32>(output), o);
        for (size_t i = 0; i < linear.size(); i++) {
            const F32 e = conv_model::activate(act, linear[i] + r[i]);
            // One tolerance serves both ways of adding the residual, so the test does not depend
            // on equal bits from the element-wise sum.
            ASSERT_NEAR(actual[i], e, 1e-6f) << "at " << i;
        }
    }
}

// The int8 kernel checks the type of its bias. A DT_F32 bias must be refused by name, since
// reading its bytes as half precision would give wrong sums without any error.
TEST(ConvolutionResult, Int8FilterNeedsAHalfPrecisionBias)
{
    Tensor input = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 4));
    Tensor filter = make_tensor_from_desc(tensor4df(DT_I8, DF_NCHW, 8, 8, 3, 3));
    Tensor bias = make_tensor_from_desc(tensor1df(DT_F32, DF_NCHW, 8));
    Tensor output = make_tensor_from_desc(tensor4df(DT_I8, DF_NCHWC8, 1, 8, 4, 4));
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 4096));
    // Unlike the floating-point calls above, which pass a null pointer here, the int8 call is
    // given scales, so the bias type is the thing left to object to.
    F32 scales[3] = {-1, -1, 1};
    EXPECT_FATAL(convolution({input}, filter, record(8, 3, 1, 1), CONV_ALG_UNSET, scales, bias, {tmp}, output,
                     conv_model::activation(AM_None), &general),
        "the portable int8 kernel takes a DT_F16 bias, not DT_F32");
}

// ---- depthwise ----

struct DepthwiseShapeCase {
    const char *name;
    // There is no output channel field: a depthwise convolution has as many outputs as inputs, and
    // the test passes ic for both.
    U32 ic, ih, iw, k, stride, pad, dilation;
    U32 oh, ow;
};

class DepthwiseShape : public ::testing::TestWithParam<DepthwiseShapeCase> {};

// The filter descriptor has 1 in its first dimension and the channels in the second, one k x k
// kernel for each channel.
TEST_P(DepthwiseShape, OutputDescriptor)
{
    const DepthwiseShapeCase &c = GetParam();
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, c.ic, c.ih, c.iw));
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 1, c.ic, c.k, c.k));
    Tensor output(CPUMem);
    ASSERT_EQ(depthwise_convolution_infer_output_size(
                  &input, filter, record(c.ic, c.k, c.stride, c.pad, c.dilation), &output, DT_F32, &general),
        SUCCESS);
    TensorDesc d = output.get_desc();
    EXPECT_EQ(d.df, DF_NCHWC8);
    EXPECT_EQ(d.dims[0], c.ow);
    EXPECT_EQ(d.dims[1], c.oh);
    EXPECT_EQ(d.dims[2], c.ic);
}

// For stride_2_no_padding the extent is (7 - 3) / 2 + 1 = 3. With dilation 2 the kernel spans 5
// values, so a 5 x 6 input leaves 1 x 2.
INSTANTIATE_TEST_SUITE_P(Table, DepthwiseShape,
    ::testing::Values(DepthwiseShapeCase{"same_3x3", 8, 10, 10, 3, 1, 1, 1, 10, 10},
        DepthwiseShapeCase{"stride_2_no_padding", 16, 7, 7, 3, 2, 0, 1, 3, 3},
        DepthwiseShapeCase{"dilation_2", 8, 5, 6, 3, 1, 0, 2, 1, 2}),
    [](const ::testing::TestParamInfo<DepthwiseShapeCase> &i) { return std::string(i.param.name); });

TEST(DepthwiseShape, Refusals)
{
    Tensor output(CPUMem);
    // 12 channels match between input, filter and record, so the one objection is that they do not
    // fill blocks of 8.
    Tensor input12 = described(tensor4df(DT_F32, DF_NCHW, 1, 12, 5, 5));
    Tensor filter12 = described(tensor4df(DT_F32, DF_NCHW, 1, 12, 3, 3));
    EXPECT_FATAL(
        depthwise_convolution_infer_output_size(&input12, filter12, record(12, 3, 1, 1), &output, DT_F32, &general),
        "Not Supported\\) = NOT_SUPPORTED");
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, 8, 5, 5));
    // The expected text quotes the asserted condition itself, with the bars escaped for the
    // regular expression.
    Tensor nhwc = described(tensor4df(DT_F32, DF_NHWC, 1, 8, 3, 3));
    EXPECT_FATAL(depthwise_convolution_infer_output_size(&input, nhwc, record(8, 3, 1, 1), &output, DT_F32, &general),
        "fdf == DF_NCHW \\|\\| fdf == DF_NCHWC8");
    // A filter with 4 kernels for 8 channels: without this refusal the kernel would read past the
    // filter.
    Tensor filter4 = described(tensor4df(DT_F32, DF_NCHW, 1, 4, 3, 3));
    EXPECT_FATAL(
        depthwise_convolution_infer_output_size(&input, filter4, record(8, 3, 1, 1), &output, DT_F32, &general),
        "a filter of 1 x 4 kernels for 8 input channels");
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 1, 8, 3, 3));
    EXPECT_FATAL(depthwise_convolution_infer_output_size(&input, filter, record(8, 3, 0, 1), &output, DT_F32, &general),
        "depthwise convolution: the height stride is 0");
    // Dilation 3 makes the kernel span 3 x 2 + 1 = 7 values over an unpadded height of 5.
    EXPECT_FATAL(
        depthwise_convolution_infer_output_size(&input, filter, record(8, 3, 1, 0, 3), &output, DT_F32, &general),
        "the height kernel spans 7 values, more than the 5");
}

// Puts the same questions to the portable schedule and to an ARM kind. They differ in whether an
// algorithm is written and in how many bytes the filter takes.
TEST(DepthwiseSizes, AlgorithmFilterAndScratch)
{
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, 16, 5, 5));
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 1, 16, 3, 3));
    Tensor output = described(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 5, 5));
    ActivationParamSpec none = conv_model::activation(AM_None);
    // A marker value: the portable schedule must leave it alone, and the ARM kind must replace it
    // with DW_ALG_DIRECT.
    DepthwiseConvolutionAlgorithm alg = static_cast<DepthwiseConvolutionAlgorithm>(5);
    EXPECT_EQ(depthwise_convolution_infer_forward_algorithm(
                  input, filter, output, record(16, 3, 1, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &general),
        SUCCESS);
    EXPECT_EQ(alg, 5);
    ArchInfo arm{ARM_A76, nullptr};
    EXPECT_EQ(depthwise_convolution_infer_forward_algorithm(
                  input, filter, output, record(16, 3, 1, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &arm),
        SUCCESS);
    EXPECT_EQ(alg, DW_ALG_DIRECT);
    U32 bytes = 0;
    EXPECT_EQ(
        depthwise_convolution_transform_filter_bytes(filter, record(16, 3, 1, 1), DW_ALG_DIRECT, &bytes, &general),
        SUCCESS);
    // 16 channels x 9 taps x 4 bytes = 576. The ARM answer below adds 32 bytes and comes to 608.
    EXPECT_EQ(bytes, 576u);
    EXPECT_EQ(depthwise_convolution_transform_filter_bytes(filter, record(16, 3, 1, 1), DW_ALG_DIRECT, &bytes, &arm),
        SUCCESS);
    EXPECT_EQ(bytes, 608u);
    // Set to a nonzero value again, so that the expected 0 has to be written by the call.
    bytes = 9;
    EXPECT_EQ(depthwise_convolution_infer_forward_tmp_bytes(
                  input, filter, output, record(16, 3, 1, 1), DW_ALG_DIRECT, &bytes, &general),
        SUCCESS);
    EXPECT_EQ(bytes, 0u);
    // The CPU layer's filter size.
    EXPECT_EQ(depthwise_convolution_transform_filter_bytes_cpu(filter.get_desc(), DW_ALG_DIRECT, &bytes), SUCCESS);
    // The CPU layer has no architecture argument here and includes the 32 extra bytes; the exact
    // 576 is the front-end's own answer for the portable schedule.
    EXPECT_EQ(bytes, 608u);
    EXPECT_EQ(depthwise_convolution_transform_filter_bytes_cpu(filter.get_desc(), 1, &bytes), NOT_SUPPORTED);
}

// The data pointers are null, so the dispatcher has to turn these kinds down before it touches any
// operand.
TEST(DepthwiseDispatch, KindsWithoutAKernel)
{
    ConvolutionParamSpec p = record(8, 3, 1, 1);
    ActivationParamSpec none = conv_model::activation(AM_None);
    TensorDesc d = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 4);
    for (Arch arch : {ARCH_UNKNOWN, X86_AVX2, X86_AVX512, MALI}) {
        EXPECT_EQ(depthwise_pointwise_convolution_cpu(d, nullptr, d, nullptr, tensor0d(), nullptr, p, 0, d, nullptr,
                      tensor0d(), nullptr, 0, nullptr, d, nullptr, none, none, arch),
            NOT_SUPPORTED);
    }
}

struct DepthwiseComputeCase {
    const char *name;
    U32 n, ic, ih, iw, k, stride, pad, dilation;
    DataFormat inputLayout;
    // Defaults for the last two fields let a row stop after its layout and get a plain rectifier
    // with slope 0.
    ActivationMode mode = AM_Relu;
    F32 slope = 0.0f;
};

class DepthwiseResult : public ::testing::TestWithParam<DepthwiseComputeCase> {};

// Like the convolution test, but the filter holds one kernel per channel and an empty tensor
// serves as scratch, which fits the scratch answer of 0 above. The model starts its sum at the
// bias and skips padding taps; the bit comparison depends on the kernel doing the same.
TEST_P(DepthwiseResult, MatchesTheScalarModel)
{
    const DepthwiseComputeCase &c = GetParam();
    Shape in{c.n, c.ic, c.ih, c.iw};
    ConvolutionParamSpec p = record(c.ic, c.k, c.stride, c.pad, c.dilation);
    std::vector<F32> x = random_values(in.count(), 11), w = random_values(c.ic * c.k * c.k, 12),
                     b = random_values(c.ic, 13);
    ActivationParamSpec act = conv_model::activation(c.mode, c.slope);
    Shape o;
    std::vector<F32> expected = conv_model::depthwise(x, in, w, b, p, act, &o);
    Tensor input = tensor_with(tensor4df(DT_F32, c.inputLayout, c.n, c.ic, c.ih, c.iw),
        c.inputLayout == DF_NCHWC8 ? conv_model::to_nchwc8(x, in) : x);
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, c.ic, c.k, c.k), w);
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, c.ic), b);
    Tensor output(CPUMem);
    ASSERT_EQ(depthwise_convolution_infer_output_size(&input, filter, p, &output, DT_F32, &general), SUCCESS);
    output.alloc();
    ASSERT_EQ(depthwise_convolution(input, filter, p, DW_ALG_DIRECT, bias, Tensor(), output, act, &general), SUCCESS);
    expect_bits(conv_model::from_nchwc8(values_of<F32>(output), o), expected);
}

// The rows cover both input layouts, more than one batch, a wide row and several activations. In
// dilated_5x5 the kernel spans 2 x 4 + 1 = 9 values, so padding 4 keeps 12 x 12; in
// plain_input_stride_2 the 11 x 7 input gives 6 x 4.
INSTANTIATE_TEST_SUITE_P(Table, DepthwiseResult,
    ::testing::Values(DepthwiseComputeCase{"same_3x3", 1, 8, 9, 10, 3, 1, 1, 1, DF_NCHWC8},
        DepthwiseComputeCase{"plain_input_stride_2", 2, 16, 11, 7, 3, 2, 1, 1, DF_NCHW},
        DepthwiseComputeCase{"dilated_5x5", 1, 8, 12, 12, 5, 1, 4, 2, DF_NCHWC8},
        DepthwiseComputeCase{"wide", 1, 8, 5, 40, 3, 1, 1, 1, DF_NCHWC8},
        DepthwiseComputeCase{"leaky_batch_of_2", 2, 16, 6, 13, 3, 1, 1, 1, DF_NCHWC8, AM_Relu, 0.125f},
        DepthwiseComputeCase{"no_activation", 1, 8, 7, 11, 3, 1, 1, 1, DF_NCHWC8, AM_None},
        DepthwiseComputeCase{"sigmoid_stride_2", 1, 8, 9, 14, 3, 2, 1, 1, DF_NCHWC8, AM_Sigmoid}),
    [](const ::testing::TestParamInfo<DepthwiseComputeCase> &i) { return std::string(i.param.name); });

// ---- depthwise-pointwise ----

TEST(DepthwisePointwise, ShapesAndSizes)
{
    Tensor input = described(tensor4df(DT_F32, DF_NCHW, 1, 8, 112, 112));
    Tensor dw = described(tensor4df(DT_F32, DF_NCHW, 1, 8, 3, 3));
    Tensor pw = described(tensor4df(DT_F32, DF_NCHW, 24, 8, 1, 1));
    Tensor output(CPUMem);
    // One record describes both stages: its kernel, stride and padding belong to the depthwise
    // stage and its 24 output channels to the pointwise one. The extent is (112 + 2 - 3) / 2 + 1 =
    // 56.
    ASSERT_EQ(depthwise_pointwise_convolution_infer_output_size(
                  &input, dw, pw, record(24, 3, 2, 1), &output, DT_F32, &general),
        SUCCESS);
    TensorDesc d = output.get_desc();
    EXPECT_EQ(d.dims[0], 56u);
    EXPECT_EQ(d.dims[1], 56u);
    EXPECT_EQ(d.dims[2], 24u);
    U32 bytes = 0, extra = 0;
    EXPECT_EQ(depthwise_pointwise_convolution_transform_filter_bytes(
                  dw, pw, record(24, 3, 2, 1), DWPW_ALG_DIRECT, &bytes, &extra, &general),
        SUCCESS);
    // Two sizes are answered, one for each filter: 8 x 9 x 4 = 288 bytes for the depthwise and 24
    // x 8 x 4 = 768 for the pointwise.
    EXPECT_EQ(bytes, 8u * 9 * 4);
    EXPECT_EQ(extra, 24u * 8 * 4);
    ArchInfo arm{ARM_A55, nullptr};
    EXPECT_EQ(depthwise_pointwise_convolution_transform_filter_bytes(
                  dw, pw, record(24, 3, 2, 1), DWPW_ALG_DIRECT, &bytes, &extra, &arm),
        SUCCESS);
    // On ARM the 32 extra bytes are added to both filters separately, giving 320 and 800.
    EXPECT_EQ(bytes, 8u * 9 * 4 + 32);
    EXPECT_EQ(extra, 24u * 8 * 4 + 32);
    ArchInfo x86{X86_AVX2, nullptr};
    EXPECT_EQ(depthwise_pointwise_convolution_transform_filter_bytes(
                  dw, pw, record(24, 3, 2, 1), DWPW_ALG_DIRECT, &bytes, &extra, &x86),
        NOT_SUPPORTED);

    // The depthwise stage is in order here; it is the 12 pointwise outputs that do not fill blocks
    // of 8.
    Tensor pw12 = described(tensor4df(DT_F32, DF_NCHW, 12, 8, 1, 1));
    EXPECT_FATAL(depthwise_pointwise_convolution_infer_output_size(
                     &input, dw, pw12, record(12, 3, 2, 1), &output, DT_F32, &general),
        "Not Supported\\) = NOT_SUPPORTED");
    // The pointwise filter must take as many channels as the depthwise stage gives out, 8 and not
    // 4.
    Tensor pwWrong = described(tensor4df(DT_F32, DF_NCHW, 16, 4, 1, 1));
    EXPECT_FATAL(depthwise_pointwise_convolution_infer_output_size(
                     &input, dw, pwWrong, record(16, 3, 2, 1), &output, DT_F32, &general),
        "filters of 1 x 8 kernels and 16 x 4 x 1 x 1 for 8 input channels");
}

TEST(DepthwisePointwise, MatchesTheScalarModelWithAndWithoutResidual)
{
    Shape in{1, 8, 7, 9};
    ConvolutionParamSpec p = record(16, 3, 1, 1);
    std::vector<F32> x = random_values(in.count(), 21), dw = random_values(8 * 9, 22), db = random_values(8, 23),
                     pw = random_values(16 * 8, 24), pb = random_values(16, 25);
    // Two different activations, one for each stage, so that exchanging them would change the
    // result.
    ActivationParamSpec relu = conv_model::activation(AM_Relu), relu6 = conv_model::activation(AM_Relu6);
    Shape s1, s2;
    std::vector<F32> expected =
        conv_model::pointwise(conv_model::depthwise(x, in, dw, db, p, relu, &s1), s1, pw, 16, pb, relu6, &s2);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 7, 9), conv_model::to_nchwc8(x, in));
    Tensor dwFilter = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 8, 3, 3), dw);
    Tensor pwFilter = tensor_with(tensor4df(DT_F32, DF_NCHW, 16, 8, 1, 1), pw);
    Tensor dwBias = tensor_with(tensor1df(DT_F32, DF_NCHW, 8), db);
    Tensor pwBias = tensor_with(tensor1df(DT_F32, DF_NCHW, 16), pb);
    Tensor output(CPUMem);
    ASSERT_EQ(
        depthwise_pointwise_convolution_infer_output_size(&input, dwFilter, pwFilter, p, &output, DT_F32, &general),
        SUCCESS);
    output.alloc();
    U32 bytes = 0;
    ASSERT_EQ(depthwise_pointwise_convolution_infer_forward_tmp_bytes(
                  input, dwFilter, pwFilter, output, p, DWPW_ALG_DIRECT, &bytes, &general),
        SUCCESS);
    // The scratch holds the result of the depthwise stage between the two: 8 channels x 7 x 9
    // values x 4 bytes = 2016. Stride 1 with padding 1 keeps the 7 x 9 extent.
    EXPECT_EQ(bytes, 8u * 7 * 9 * 4);
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, bytes));
    ASSERT_EQ(depthwise_pointwise_convolution({input}, dwFilter, pwFilter, p, DWPW_ALG_DIRECT, dwBias, pwBias, {tmp},
                  output, relu, relu6, &general),
        SUCCESS);
    expect_bits(conv_model::from_nchwc8(values_of<F32>(output), s2), expected);

    std::vector<F32> r = random_values(s2.count(), 26);
    // Takes the descriptor of the output, so the residual has the same blocked layout, which is
    // what lets the kernel add it by itself in the last call below.
    Tensor residual = tensor_with(output.get_desc(), conv_model::to_nchwc8(r, s2));
    ASSERT_EQ(depthwise_pointwise_convolution({input, residual}, dwFilter, pwFilter, p, DWPW_ALG_DIRECT, dwBias, pwBias,
                  {tmp}, output, relu, relu6, &general),
        SUCCESS);
    // The residual is added before the pointwise activation, by the element-wise sum.
    ActivationParamSpec none = conv_model::activation(AM_None);
    std::vector<F32> linear =
        conv_model::pointwise(conv_model::depthwise(x, in, dw, db, p, relu, &s1), s1, pw, 16, pb, none, &s2);
    std::vector<F32> actual = conv_model::from_nchwc8(values_of<F32>(output), s2);
    for (size_t i = 0; i < linear.size(); i++) {
        // Here the sum is made outside the kernel, so a small tolerance is used in place of equal
        // bits.
        ASSERT_NEAR(actual[i], conv_model::activate(relu6, linear[i] + r[i]), 1e-6f) << "at " << i;
    }
    // Without a pointwise activation the kernel adds it: the same sum, bit for bit.
    ASSERT_EQ(depthwise_pointwise_convolution({input, residual}, dwFilter, pwFilter, p, DWPW_ALG_DIRECT, dwBias, pwBias,
                  {tmp}, output, relu, none, &general),
        SUCCESS);
    // The residual enters as one addition after the complete pointwise sum. Starting the sum from
    // it would round differently and break the bit comparison. The loop overwrites linear, so it
    // has to stay after the comparison above that still needs the values without the residual.
    for (size_t i = 0; i < linear.size(); i++) {
        linear[i] = r[i] + linear[i];
    }
    expect_bits(conv_model::from_nchwc8(values_of<F32>(output), s2), linear);
}

// ---- deconvolution ----

struct DeconvShapeCase {
    const char *name;
    // Here fn is the first filter dimension, the input channels that one group reads; the test
    // derives the group count from it. The input is square, so ih stands for both extents.
    U32 ic, ih, fn, oc, k, stride, pad, rule;
    U32 oh;
};

class DeconvolutionShape : public ::testing::TestWithParam<DeconvShapeCase> {};

TEST_P(DeconvolutionShape, OutputDescriptor)
{
    const DeconvShapeCase &c = GetParam();
    Tensor input = described(tensor4df(DT_F32, DF_NCHWC8, 1, c.ic, c.ih, c.ih));
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, c.fn, c.oc, c.k, c.k));
    // The groups come from the channels: 16 / 1 = 16 groups for the per-channel row and 8 / 8 = 1
    // for the others.
    ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, 1, c.ic / c.fn);
    // record() leaves the rule at 0, so it is set afterwards from the row.
    p.output_size_rule = c.rule;
    Tensor output(CPUMem);
    ASSERT_EQ(deconvolution_infer_output_size(&input, filter, p, &output, DT_F32, &general), SUCCESS);
    TensorDesc d = output.get_desc();
    EXPECT_EQ(d.df, DF_NCHWC8);
    EXPECT_EQ(d.dims[0], c.oh);
    EXPECT_EQ(d.dims[1], c.oh);
    EXPECT_EQ(d.dims[2], c.oc);
}

// Rule 0 gives s x (i - 1) + k - pads: 2 x 6 + 4 - 2 = 14, 1 x 4 + 3 - 2 = 5 and 2 x 1 + 3 - 0 =
// 5. The multiplying rule takes stride times input, 2 x 7 = 14.
INSTANTIATE_TEST_SUITE_P(Table, DeconvolutionShape,
    ::testing::Values(DeconvShapeCase{"stride_2_4x4", 8, 7, 8, 16, 4, 2, 1, 0, 14},
        DeconvShapeCase{"multiplying_rule", 8, 7, 8, 16, 4, 2, 1, 2, 14},
        DeconvShapeCase{"per_channel", 16, 5, 1, 16, 3, 1, 1, 0, 5},
        DeconvShapeCase{"no_padding", 8, 2, 8, 8, 3, 2, 0, 0, 5}),
    [](const ::testing::TestParamInfo<DeconvShapeCase> &i) { return std::string(i.param.name); });

TEST(DeconvolutionShape, Refusals)
{
    Tensor output(CPUMem);
    Tensor input = described(tensor4df(DT_F32, DF_NCHWC8, 1, 4, 7, 7));
    // 3 is neither 1, the per-channel form, nor the 4 input channels, and no other first filter
    // dimension is accepted.
    Tensor filter3 = described(tensor4df(DT_F32, DF_NCHW, 3, 8, 4, 4));
    EXPECT_FATAL(deconvolution_infer_output_size(&input, filter3, record(8, 4, 2, 1), &output, DT_F32, &general),
        "Expected true = \\(1 == fn \\|\\| ic == fn\\)");
    Tensor filter12 = described(tensor4df(DT_F32, DF_NCHW, 4, 12, 4, 4));
    EXPECT_FATAL(deconvolution_infer_output_size(&input, filter12, record(12, 4, 2, 1), &output, DT_F32, &general),
        "Not Supported\\) = NOT_SUPPORTED");
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 4, 8, 4, 4));
    EXPECT_FATAL(deconvolution_infer_output_size(&input, filter, record(8, 4, 0, 1), &output, DT_F32, &general),
        "deconvolution: the height stride 0");
    // The limit is k - 1 = 3 for a deconvolution, so a padding equal to the kernel is already too
    // large, while the convolution accepts one as large as its span.
    EXPECT_FATAL(deconvolution_infer_output_size(&input, filter, record(8, 4, 2, 4), &output, DT_F32, &general),
        "the height paddings 4 and 4 exceed the kernel's 4 - 1");
    // Two groups would leave 4 / 2 = 2 channels for each filter, but the filter has 4.
    EXPECT_FATAL(deconvolution_infer_output_size(&input, filter, record(8, 4, 2, 1, 1, 2), &output, DT_F32, &general),
        "2 groups do not split 4 input channels into filters of 4 channels");
}

TEST(DeconvolutionSizes, PortableScheduleAnswers)
{
    Tensor input = described(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 7, 7));
    Tensor filter = described(tensor4df(DT_F32, DF_NCHW, 8, 16, 4, 4));
    Tensor output = described(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 14, 14));
    ConvolutionAlgorithm alg = CONV_ALG_UNSET;
    ActivationParamSpec none = conv_model::activation(AM_None);
    EXPECT_EQ(deconvolution_infer_forward_algorithm(
                  input, filter, output, record(16, 4, 2, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &general),
        SUCCESS);
    // The portable schedule succeeds without choosing, so the unset value is still there and goes
    // on into the size calls below.
    EXPECT_EQ(alg, CONV_ALG_UNSET);
    U32 bytes = 0;
    EXPECT_EQ(deconvolution_infer_forward_tmp_bytes(input, filter, output, record(16, 4, 2, 1), alg, &bytes, &general),
        SUCCESS);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(deconvolution_transform_filter_bytes(filter, record(16, 4, 2, 1), alg, &bytes, &general), SUCCESS);
    // 8 x 16 kernels of 4 x 4 = 16 taps at 4 bytes, 8192 in all. The portable schedule adds
    // nothing to it.
    EXPECT_EQ(bytes, 8u * 16 * 16 * 4);
    // The x86 kinds go to the CPU layer like the ARM kinds.
    ArchInfo x86{X86_AVX512, nullptr};
    EXPECT_EQ(deconvolution_infer_forward_algorithm(
                  input, filter, output, record(16, 4, 2, 1), ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &x86),
        SUCCESS);
    EXPECT_EQ(alg, CONV_ALG_DECONV_GEMM);
    EXPECT_EQ(deconvolution_transform_filter_bytes(filter, record(16, 4, 2, 1), alg, &bytes, &x86), SUCCESS);
    // Uses the algorithm the previous call has just written, so the two calls must stay in this
    // order. The CPU layer's answer is 8192 + 32 bytes.
    EXPECT_EQ(bytes, 8u * 16 * 16 * 4 + 32);
}

// Batch 2 shows that the second image is read from and written to its own place. The 5 x 6 input
// grows to 2 x 4 + 4 - 2 = 10 by 2 x 5 + 4 - 2 = 12.
TEST(DeconvolutionResult, MatchesTheScalarModelOverABatch)
{
    Shape in{2, 8, 5, 6};
    ConvolutionParamSpec p = record(16, 4, 2, 1);
    std::vector<F32> x = random_values(in.count(), 31), w = random_values(8 * 16 * 16, 32), b = random_values(16, 33);
    // A nonzero slope keeps negative sums visible in the output as a quarter of their value; a
    // plain rectifier would hide their errors behind zeros.
    ActivationParamSpec act = conv_model::activation(AM_Relu, 0.25f);
    Shape o;
    std::vector<F32> expected = conv_model::deconvolution(x, in, w, b, p, act, &o);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 2, 8, 5, 6), conv_model::to_nchwc8(x, in));
    Tensor filter = tensor_with(tensor4df(DT_F32, DF_NCHW, 8, 16, 4, 4), w);
    Tensor bias = tensor_with(tensor1df(DT_F32, DF_NCHW, 16), b);
    Tensor output(CPUMem);
    ASSERT_EQ(deconvolution_infer_output_size(&input, filter, p, &output, DT_F32, &general), SUCCESS);
    output.alloc();
    ASSERT_EQ(deconvolution(input, filter, p, CONV_ALG_UNSET, nullptr, bias, Tensor(), output, act, &general), SUCCESS);
    expect_bits(conv_model::from_nchwc8(values_of<F32>(output), o), expected);

    // An activation the portable kernel does not apply is refused before the output is written.
    std::vector<F32> before = values_of<F32>(output);
    EXPECT_EQ(deconvolution(input, filter, p, CONV_ALG_UNSET, nullptr, bias, Tensor(), output,
                  conv_model::activation(AM_Sigmoid), &general),
        NOT_SUPPORTED);
    expect_bits(values_of<F32>(output), before);
}

// ---- the deconvolution CPU layer ----

TEST(DeconvolutionCpuLayer, AlgorithmChoice)
{
    ConvolutionParamSpec p = record(16, 3, 1, 1);
    ActivationParamSpec none = conv_model::activation(AM_None);
    struct Case {
        // The rows tell apart the cases that decide the method: the channel-wise one needs a
        // filter with first dimension 1 and more than one input channel. With a single input
        // channel the general method is chosen, although fn is 1 there as well.
        U32 ic, fn;
        I32 alg;
    } cases[] = {{1, 1, CONV_ALG_DECONV_GEMM}, {16, 1, CONV_ALG_DECONV_CHANNELWISE}, {16, 16, CONV_ALG_DECONV_GEMM}};
    for (const Case &c : cases) {
        // Starts at -1 so that a call that succeeds without writing an algorithm fails the
        // comparison.
        I32 alg = -1;
        EXPECT_EQ(deconvolution_infer_forward_algorithm_cpu(tensor4df(DT_F32, DF_NCHWC8, 1, c.ic, 4, 4),
                      tensor4df(DT_F32, DF_NCHW, c.fn, 16, 3, 3), tensor0d(), p, 1, &alg, DT_F32, none, ARM_A76),
            SUCCESS);
        EXPECT_EQ(alg, c.alg) << c.ic << " " << c.fn;
    }
    U32 bytes = 0;
    TensorDesc filter = tensor4df(DT_F32, DF_NCHW, 1, 16, 3, 3);
    EXPECT_EQ(deconvolution_transform_filter_bytes_cpu(filter, p, CONV_ALG_DECONV_CHANNELWISE, &bytes), SUCCESS);
    // 16 kernels x 9 taps x 4 bytes + 32 = 608.
    EXPECT_EQ(bytes, 16u * 9 * 4 + 32);
    // A convolution algorithm that the deconvolution does not have is refused by the size query.
    EXPECT_EQ(deconvolution_transform_filter_bytes_cpu(filter, p, CONV_ALG_WINOGRAD, &bytes), NOT_SUPPORTED);
    EXPECT_FATAL(deconvolution_infer_forward_algorithm_cpu(
                     tensor3df(DT_F32, DF_NCHW, 1, 4, 4), filter, tensor0d(), p, 1, nullptr, DT_F32, none, ARM_A76),
        "Null Pointer");
}

// The output extent is given in the descriptor and not derived from the record, so the cases below
// can combine sizes and paddings freely. They are chosen to end at the same spread size of 7.
TEST(DeconvolutionCpuLayer, ScratchOfTheChannelWiseMethod)
{
    ConvolutionParamSpec p = record(16, 3, 2, 0);
    U32 bytes = 0;
    TensorDesc input = tensor4df(DT_F32, DF_NCHWC8, 2, 16, 2, 2);
    TensorDesc output = tensor4df(DT_F32, DF_NCHWC8, 2, 16, 5, 5);
    TensorDesc filter = tensor4df(DT_F32, DF_NCHW, 1, 16, 3, 3);
    ASSERT_EQ(deconvolution_infer_forward_tmp_bytes_cpu(
                  input, filter, output, p, CONV_ALG_DECONV_CHANNELWISE, &bytes, ARM_A76),
        SUCCESS);
    // The spread extent is oh + fh - 1 = 5 + 3 - 1 = 7.
    EXPECT_EQ(bytes, 2u * 2 * 16 * 7 * 7 * 4 + 32);  // H' = W' = 7
    // The spread copy holds the oh + fh - 1 rows the stride-1 pass reads, also where the output reaches past the
    // spread input: a 2 x 2 kernel at stride 3 with the size rule that multiplies (6 x 6 outputs, one past the input's
    // reach), and paddings above the kernel's k - 1 (the input rows they crop are left out).
    TensorDesc filter2 = tensor4df(DT_F32, DF_NCHW, 1, 16, 2, 2);
    TensorDesc output6 = tensor4df(DT_F32, DF_NCHWC8, 2, 16, 6, 6);
    p = record(16, 2, 3, 0);
    p.output_size_rule = 2;
    ASSERT_EQ(deconvolution_infer_forward_tmp_bytes_cpu(
                  input, filter2, output6, p, CONV_ALG_DECONV_CHANNELWISE, &bytes, ARM_A76),
        SUCCESS);
    // 6 + 2 - 1 = 7 again. The input alone reaches only 3 x (2 - 1) + 2 = 5 outputs, so a size
    // taken from the input would be too small.
    EXPECT_EQ(bytes, 2u * 2 * 16 * 7 * 7 * 4 + 32);
    p = record(16, 3, 1, 2);
    // Makes the top padding 3, above k - 1 = 2. The answer stays the same, since it follows the
    // output rows and not the cropped input rows.
    p.pad_top = 3;
    ASSERT_EQ(deconvolution_infer_forward_tmp_bytes_cpu(
                  input, filter, output, p, CONV_ALG_DECONV_CHANNELWISE, &bytes, ARM_A76),
        SUCCESS);
    EXPECT_EQ(bytes, 2u * 2 * 16 * 7 * 7 * 4 + 32);
    // A zero stride must end the process in the size query already, before a buffer is made from a
    // meaningless size.
    p.stride_h = 0;
    EXPECT_FATAL(deconvolution_infer_forward_tmp_bytes_cpu(
                     input, filter, output, p, CONV_ALG_DECONV_CHANNELWISE, &bytes, ARM_A76),
        "the height stride 0, kernel 3 or input 2 is 0");
}

TEST(DeconvolutionCpuLayer, FailedPackingAndMissingOutputStepAreReported)
{
    ConvolutionParamSpec p = record(8, 2, 2, 0);
    std::vector<F32> w = random_values(8 * 8 * 4, 41);
    TensorDesc filter = tensor4df(DT_F32, DF_NCHW, 8, 8, 2, 2);
    // The 16 further floats leave room for the 32 bytes that the CPU layer's filter sizes include
    // beyond the values.
    std::vector<F32> packed(w.size() + 16);
    TensorDesc packedDesc;
    // The x86 kinds have no packing: its status is the result, not SUCCESS.
    EXPECT_EQ(deconvolution_transform_filter_cpu(
                  filter, w.data(), p, CONV_ALG_DECONV_GEMM, &packedDesc, packed.data(), X86_AVX2),
        NOT_SUPPORTED);
    // Nor an output step: refused before anything is computed.
    TensorDesc input = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 3, 3);
    TensorDesc output = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 6, 6);
    // Input, bias and output pointers are null, so the refusal has to come before any of them is
    // read or written.
    EXPECT_EQ(deconvolution_cpu(input, nullptr, filter, w.data(), p, CONV_ALG_DECONV_GEMM, filter, nullptr,
                  tensor1df(DT_F32, DF_NCHW, 8), nullptr, 0, nullptr, output, nullptr, conv_model::activation(AM_None),
                  X86_AVX2),
        NOT_SUPPORTED);
}

}  // namespace

#if defined(__aarch64__)
namespace {

// The ARM branches reach the ARM kernels: the algorithm is chosen by rule, the filters are re-laid and the layers run.
TEST(ConvolutionArm, KernelsRunOnTheArmClasses)
{
    ArchInfo arm{ARM_A76, nullptr};
    ConvolutionParamSpec p = record(8, 3, 1, 1);
    Tensor input = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 6, 6));
    Tensor filter = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 8, 8, 3, 3));
    Tensor dwFilter = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 1, 8, 3, 3));
    Tensor pwFilter = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHW, 8, 8, 1, 1));
    Tensor bias = make_tensor_from_desc(tensor1df(DT_F32, DF_NCHW, 8));
    Tensor output = make_tensor_from_desc(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 6, 6));
    // 64 KiB for the scratch and the same for the transformed filter, taken as fixed sizes instead
    // of asking the size functions first.
    Tensor tmp = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1 << 16));
    Tensor ftm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1 << 16));
    ActivationParamSpec none = conv_model::activation(AM_None);
    ConvolutionAlgorithm alg = CONV_ALG_UNSET;
    DepthwisePointwiseAlgorithm dwpwAlg = DWPW_ALG_DIRECT;
    U32 bytes = 0;
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm(input, filter, output, p, ALG_POLICY_HEURISTIC, &alg, DT_F32, none, &arm));
    // A 3 x 3 kernel with stride 1 and no dilation is a case for Winograd, and the rule picks it
    // over the unset starting value.
    EXPECT_EQ(CONV_ALG_WINOGRAD, alg);
    EXPECT_EQ(SUCCESS, convolution_transform_filter(filter, p, alg, tmp, &ftm, &arm));
    // The transformation replaces the flat byte descriptor by one with the packed layout, which
    // the convolution call below then receives.
    EXPECT_EQ(DF_HWNCN8, ftm.get_desc().df);
    EXPECT_EQ(SUCCESS, convolution({input}, ftm, p, alg, nullptr, bias, {tmp}, output, none, &arm));
    // 4096 bytes are ample: 8 kernels x 9 taps x 4 bytes + 32 = 320.
    Tensor dwFtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1 << 12));
    EXPECT_EQ(SUCCESS, depthwise_convolution_transform_filter(dwFilter, p, DW_ALG_DIRECT, &dwFtm, &arm));
    EXPECT_EQ(SUCCESS, depthwise_convolution(input, dwFtm, p, DW_ALG_DIRECT, bias, tmp, output, none, &arm));
    // Only the scratch size is asked for here; the depthwise-pointwise layer itself is not run in
    // this test.
    EXPECT_EQ(SUCCESS,
        depthwise_pointwise_convolution_infer_forward_tmp_bytes(
            input, dwFilter, pwFilter, output, p, dwpwAlg, &bytes, &arm));
    EXPECT_GT(bytes, 0u);
    // The deconvolution's per-channel filter re-layout goes to the ARM dispatcher.
    Tensor deconvFtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, 1 << 12));
    // The depthwise filter serves again, since its 1 x 8 x 3 x 3 shape is also that of a
    // per-channel deconvolution. It must come out blocked by 8 channels.
    EXPECT_EQ(SUCCESS, deconvolution_transform_filter(dwFilter, p, CONV_ALG_DECONV_CHANNELWISE, tmp, &deconvFtm, &arm));
    EXPECT_EQ(DF_NCHWC8, deconvFtm.get_desc().df);
}

}  // namespace
#endif
