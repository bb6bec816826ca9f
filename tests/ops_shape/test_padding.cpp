// Padding: output shapes, the four modes against a scalar model, the refusals, the operator and a network through
// the C interface.
#include <gtest/gtest.h>

#include "cpu/padding_cpu.hpp"
#include "cpu_functions.h"
#include "shape_test_util.h"

using namespace shapetest;
using qiv_model_writer::pad_record;

namespace {

ArchInfo kGeneral = arch_info(CPU_GENERAL);

// Scalar model: the input position that padded position i of a dimension reads, or -1 for the fill.
long source_position(long i, long before, long size, U32 mode)
{
    // Signed arithmetic matters here: positions in the leading pad give a negative j, which the
    // rules below mirror or clamp.
    long j = i - before;
    if (j >= 0 && j < size) {
        return j;
    }
    // For size 4, j = -1 reads position 1 under reflect, which skips the border element, and
    // position 0 under symmetric, which repeats it. At j = 4 they read 2 and 3. One step back is
    // enough as long as reflect pads stay below the size and symmetric pads do not exceed it;
    // larger pads would give a position outside the data.
    switch (mode) {
        case PAD_REFLECT: return j < 0 ? -j : 2 * (size - 1) - j;
        case PAD_EDGE: return j < 0 ? 0 : size - 1;
        case PAD_SYMMETRIC: return j < 0 ? -j - 1 : 2 * size - 1 - j;
        default: return -1;
    }
}

// The padded tensor of a plain [n, c, h, w] input (outermost first).
std::vector<F32> padding_model(const std::vector<F32> &in, const std::vector<U32> &shape, const PadParamSpec &p)
{
    U32 n = shape[0], c = shape[1], h = shape[2], w = shape[3];
    // The batch dim takes no pads, so its count carries over unchanged.
    U32 oc = c + p.front + p.back, oh = h + p.top + p.bottom, ow = w + p.left + p.right;
    std::vector<F32> out;
    for (U32 b = 0; b < n; b++) {
        for (U32 k = 0; k < oc; k++) {
            for (U32 y = 0; y < oh; y++) {
                for (U32 x = 0; x < ow; x++) {
                    // Channel pads are filled with the constant whatever the mode of the plane is.
                    // Without channel pads, sk is simply k.
                    long sk = source_position(k, p.front, c, PAD_CONSTANT);
                    long sy = source_position(y, p.top, h, p.pad_mode);
                    long sx = source_position(x, p.left, w, p.pad_mode);
                    bool fill = sk < 0 || sy < 0 || sx < 0;
                    // The fill is decided before the index is formed, so the -1 that marks it
                    // never reaches the input. A single dimension in its constant pad is enough to
                    // make the whole element fill.
                    out.push_back(fill ? p.constant_value : in[((b * c + sk) * h + sy) * w + sx]);
                }
            }
        }
    }
    return out;
}

TEST(PaddingModes, ARowOfFourPaddedTwoOnEachSide)
{
    struct Case {
        U32 mode;
        std::vector<F32> expected;
    };
    // Traced for the first output, j = -2: reflect reads position 2, value 3; edge reads position
    // 0, value 1; symmetric reads position 1, value 2. For the last, j = 5: reflect reads 6 - 5 =
    // 1, value 2, and symmetric reads 7 - 5 = 2, value 3.
    for (const Case &c : {Case{PAD_CONSTANT, {0, 0, 1, 2, 3, 4, 0, 0}}, Case{PAD_REFLECT, {3, 2, 1, 2, 3, 4, 3, 2}},
             Case{PAD_EDGE, {1, 1, 1, 2, 3, 4, 4, 4}}, Case{PAD_SYMMETRIC, {2, 1, 1, 2, 3, 4, 4, 3}}}) {
        Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 4), std::vector<F32>{1, 2, 3, 4});
        Tensor output;
        // The arguments are the two channel pads, the two row pads, the two column pads, the fill
        // and the mode, so this record widens the row from 4 to 8.
        PadParamSpec p = pad_record(0, 0, 0, 0, 2, 2, 0.0f, c.mode);
        ASSERT_EQ(padding_infer_output_size(&input, p, &output, &kGeneral), SUCCESS);
        output.alloc();
        ASSERT_EQ(padding(input, p, output, &kGeneral), SUCCESS);
        EXPECT_EQ(values_of<F32>(output), c.expected) << "mode " << c.mode;
    }
}

TEST(PaddingModes, EdgePadsOfAPlaneFollowBothRulesInTheCorners)
{
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), std::vector<F32>{1, 2, 3, 4});
    Tensor output = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 1, 4, 4));
    ASSERT_EQ(padding(input, pad_record(0, 0, 1, 1, 1, 1, 0.0f, PAD_EDGE), output, &kGeneral), SUCCESS);
    // Rows and columns are clamped independently: output row 0 repeats row 1, and each row repeats
    // its end values. The corners therefore hold the nearest corner of the input, 1 at the top
    // left and 4 at the bottom right.
    EXPECT_EQ(values_of<F32>(output), (std::vector<F32>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST(PaddingModes, AHalfPrecisionFillIsTheNearestHalf)
{
    Tensor input = tensor_with(tensor4df(DT_F16, DF_NCHW, 1, 1, 1, 1), std::vector<U16>{0x3C00});
    Tensor output = tensor_of(tensor4df(DT_F16, DF_NCHW, 1, 1, 1, 3));
    ASSERT_EQ(padding(input, pad_record(0, 0, 0, 0, 1, 1, 1.5f, PAD_CONSTANT), output, &kGeneral), SUCCESS);
    // The record carries the fill as a 32-bit float, so it must be converted: 0x3E00 is 1.5 in
    // half precision and 0x3C00 is the 1 from the input.
    EXPECT_EQ(values_of<U16>(output), (std::vector<U16>{0x3E00, 0x3C00, 0x3E00}));
}

struct PadCase {
    std::string name;
    std::vector<U32> shape;  // n, c, h, w
    DataFormat df;
    PadParamSpec p;
};

class PaddingValues : public ::testing::TestWithParam<PadCase> {};

TEST_P(PaddingValues, MatchTheScalarModel)
{
    const PadCase &c = GetParam();
    std::vector<F32> plain = qiv_test::random_values(count_of(c.shape), 3);
    bool blocked = c.df == DF_NCHWC8;
    // The model works on plain data, so blocked cases are converted on the way in and converted
    // back before the comparison.
    Tensor input = tensor_with(desc_of(DT_F32, c.df, c.shape), blocked ? to_blocked(plain, c.shape) : plain);
    Tensor output;
    ASSERT_EQ(padding_infer_output_size(&input, c.p, &output, &kGeneral), SUCCESS);
    std::vector<U32> outShape = {c.shape[0], c.shape[1] + c.p.front + c.p.back, c.shape[2] + c.p.top + c.p.bottom,
        c.shape[3] + c.p.left + c.p.right};
    EXPECT_EQ(dims_outermost_first(output.get_desc()), outShape);
    EXPECT_EQ(output.get_desc().df, c.df);
    output.alloc();
    ASSERT_EQ(padding(input, c.p, output, &kGeneral), SUCCESS);
    std::vector<F32> got = values_of<F32>(output);
    if (blocked) {
        // The padded shape is needed here, not the input's, because the rows and columns have
        // grown. The blocked cases have 8 or 16 channels and pad none of them.
        got = from_blocked(got, outShape);
    }
    EXPECT_EQ(got, padding_model(plain, c.shape, c.p));
}

// The last number is the mode: 0 constant, 1 reflect, 2 edge, 3 symmetric. The reflect case pads 3
// of 4 rows and 4 of 5 columns, the most that mode allows, and the symmetric case pads by the full
// size. Edge pads may exceed it, as 4 rows above a height of 2.
INSTANTIATE_TEST_SUITE_P(Planes, PaddingValues,
    ::testing::Values(PadCase{"constant_with_channels", {2, 3, 3, 5}, DF_NCHW, pad_record(1, 2, 1, 0, 2, 1, 0.5f, 0)},
        PadCase{"constant_zero", {1, 2, 2, 2}, DF_NCHW, pad_record(0, 1, 2, 2, 1, 1, 0.0f, 0)},
        PadCase{"reflect", {2, 2, 4, 5}, DF_NCHW, pad_record(0, 0, 3, 2, 4, 1, 0.0f, 1)},
        PadCase{"edge", {1, 3, 2, 3}, DF_NCHW, pad_record(0, 0, 4, 1, 0, 5, 0.0f, 2)},
        PadCase{"symmetric_up_to_the_size", {1, 1, 2, 3}, DF_NCHW, pad_record(0, 0, 2, 2, 3, 3, 0.0f, 3)},
        PadCase{"blocked_reflect", {1, 8, 3, 4}, DF_NCHWC8, pad_record(0, 0, 2, 1, 3, 1, 0.0f, 1)},
        PadCase{"blocked_constant", {2, 16, 2, 2}, DF_NCHWC8, pad_record(0, 0, 1, 1, 1, 1, -2.0f, 0)},
        PadCase{"blocked_symmetric", {1, 8, 2, 2}, DF_NCHWC8, pad_record(0, 0, 1, 2, 2, 0, 0.0f, 3)}),
    [](const ::testing::TestParamInfo<PadCase> &testInfo) { return testInfo.param.name; });

TEST(PaddingShape, ThreeAndFourDimensionsAndOtherRanks)
{
    Tensor input;
    input.resize(tensor4df(DT_F32, DF_NCHW, 1, 3, 4, 4));
    Tensor output;
    ASSERT_EQ(padding_infer_output_size(&input, pad_record(0, 0, 1, 2, 3, 0, 0, 0), &output, &kGeneral), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{1, 3, 7, 7}));
    // A 3-D tensor is N, C, H of width 1.
    std::vector<F32> values = iota_values(2 * 3 * 4, 1.0f);
    Tensor three = tensor_with(tensor3df(DT_F32, DF_MTK, 2, 3, 4), values);
    // One channel in front and one row at either end turn {2, 3, 4} into {2, 4, 6}. The column
    // pads must be 0 because a 3-D tensor has no columns to pad.
    PadParamSpec rows = pad_record(1, 0, 1, 1, 0, 0, 9.0f, PAD_CONSTANT);
    ASSERT_EQ(padding_infer_output_size(&three, rows, &output, &kGeneral), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{2, 4, 6}));
    output.alloc();
    ASSERT_EQ(padding(three, rows, output, &kGeneral), SUCCESS);
    EXPECT_EQ(values_of<F32>(output), padding_model(values, {2, 3, 4, 1}, rows));
    // Other ranks: not supported, and the output keeps the descriptor it was given.
    Tensor matrix;
    matrix.resize(tensor2d(DT_F32, 3, 4));
    Tensor kept;
    kept.resize(tensor1d(DT_F32, 5));
    // The kept tensor starts with a descriptor unlike anything the call could infer, so an output
    // touched before the refusal would be noticed.
    EXPECT_EQ(padding_infer_output_size(&matrix, rows, &kept, &kGeneral), NOT_SUPPORTED);
    EXPECT_EQ(kept.get_desc(), tensor1d(DT_F32, 5));
}

TEST(PaddingRefusals, AnUnknownModeOrTypeWritesNothing)
{
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), std::vector<F32>{1, 2, 3, 4});
    // The output already has the padded shape, 4 x 4, so the unknown mode 4 is the sole ground for
    // refusal, and the -7 filling reveals any write.
    Tensor output = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 4, 4), std::vector<F32>(16, -7.0f));
    EXPECT_EQ(padding(input, pad_record(0, 0, 1, 1, 1, 1, 0.0f, 4), output, &kGeneral), NOT_SUPPORTED);
    EXPECT_EQ(values_of<F32>(output), std::vector<F32>(16, -7.0f));
    Tensor codes = tensor_of(tensor4df(DT_I8, DF_NCHW, 1, 1, 2, 2));
    Tensor codesOut = tensor_of(tensor4df(DT_I8, DF_NCHW, 1, 1, 2, 4));
    EXPECT_EQ(padding(codes, pad_record(0, 0, 0, 0, 1, 1, 0.0f, 0), codesOut, &kGeneral), NOT_SUPPORTED);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(padding(input, pad_record(0, 0, 1, 1, 1, 1, 0.0f, 0), output, &mali), NOT_SUPPORTED);
}

TEST(PaddingRefusals, PadsThatReachPastTheDataEndTheProcess)
{
    struct Bad {
        TensorDesc in, out;
        PadParamSpec p;
        std::string message;
    };
    // Up to the 3-D entry the outputs fit their pads, so the pads themselves are refused; the last
    // three have a wrong output instead. Reflect needs pads below the size, so 3 of 3 columns and
    // 1 of 1 both fail. Symmetric allows the size itself, so 3 of 2 rows fails.
    std::vector<Bad> cases = {
        {tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2), tensor4df(DT_F32, DF_NCHWC8, 1, 16, 2, 2),
            pad_record(8, 0, 0, 0, 0, 0, 0, 0), "NOT SUPPORT this C channel padding"},
        {tensor4df(DT_F32, DF_NCHW, 1, 2, 2, 2), tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2),
            pad_record(1, 0, 0, 0, 0, 0, 0, 1), "NOT SUPPORT this C channel padding"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 3), tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 6),
            pad_record(0, 0, 0, 0, 3, 0, 0, 1), "column.* pads 3 and 0 in mode 1 reach past the 3 columns"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 3, 1), tensor4df(DT_F32, DF_NCHW, 1, 1, 3, 2),
            pad_record(0, 0, 0, 0, 0, 1, 0, 1), "reach past the 1 columns"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), tensor4df(DT_F32, DF_NCHW, 1, 1, 5, 2),
            pad_record(0, 0, 3, 0, 0, 0, 0, 3), "rows pads 3 and 0 in mode 3 reach past the 2 rows"},
        {tensor3df(DT_F32, DF_MTK, 1, 2, 2), tensor3df(DT_F32, DF_MTK, 1, 2, 2), pad_record(0, 0, 0, 0, 1, 0, 0, 0),
            "a 3-D tensor has no columns"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), tensor4df(DT_F32, DF_NCHW, 1, 1, 3, 3),
            pad_record(0, 0, 1, 1, 1, 1, 0, 0), "is not the input .* with its pads"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), tensor4df(DT_F32, DF_NCHW, 2, 1, 4, 4),
            pad_record(0, 0, 1, 1, 1, 1, 0, 0), "in == on"},
        {tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), tensor3df(DT_F32, DF_MTK, 1, 4, 4), pad_record(0, 0, 1, 1, 1, 1, 0, 0),
            "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)"},
    };
    for (const Bad &b : cases) {
        // The expected message is attached to a failure, which tells the cases of this loop apart.
        SCOPED_TRACE(b.message);
        Tensor input = tensor_of(b.in);
        Tensor output = tensor_of(b.out);
        EXPECT_FATAL(padding(input, b.p, output, &kGeneral), b.message);
    }
    Tensor three;
    three.resize(tensor3df(DT_F32, DF_MTK, 1, 2, 2));
    Tensor output;
    // Shape inference refuses the column pads too, so the error appears before an output is
    // allocated.
    EXPECT_FATAL(padding_infer_output_size(&three, pad_record(0, 0, 0, 0, 0, 2, 0, 0), &output, &kGeneral),
        "a 3-D tensor has no columns for the pads 0 and 2");
    Tensor huge;
    huge.resize(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2));
    // The height would be 2 + 0xFFFFFFF0 + 0xF0 = 2^32 + 226, which would wrap to a plausible 226
    // rows if it were not checked.
    EXPECT_FATAL(padding_infer_output_size(&huge, pad_record(0, 0, 0xFFFFFFF0u, 0xF0, 0, 0, 0, 0), &output, &kGeneral),
        "does not fit 32 bits");
    // Every dim fits, but 2^30 + 2 channels of 3 x 4 fp32 values do not: their byte count would wrap to 96.
    huge.resize(tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 4));
    // Each channel takes 3 * 4 * 4 = 48 bytes. The 2^30 added channels come to 12 * 2^32, which
    // vanishes modulo 2^32 and leaves the 96 bytes of the two original ones.
    EXPECT_FATAL(padding_infer_output_size(&huge, pad_record(1u << 30, 0, 0, 0, 0, 0, 0, 0), &output, &kGeneral),
        "padding: .* does not fit 32 bits");
}

// ---- the operator ----

TEST(PaddingOperator, AMarkedInputMakesTheOutputFollowItsShape)
{
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 3, 3), iota_values(9, 1.0f));
    input.get_memory()->mark();
    PadParamSpec p = pad_record(0, 0, 1, 1, 1, 1, 0.0f, PAD_EDGE);
    qiv_test::Driver d(std::make_shared<PaddingCPU>(DT_F32, p), {input});
    d.prepare();
    EXPECT_TRUE(d.outputs[0].get_memory()->marked());
    EXPECT_EQ(d.op->infer_tmp_bytes(), 0u);
    // A smaller input at run time: the output follows.
    input.resize(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2));
    // The input's buffer still holds 1 to 9, so the 2 x 2 shape reads the first four values, and
    // the padded 4 x 4 output fits in the 5 x 5 buffer made by prepare().
    d.run();
    EXPECT_EQ(dims_outermost_first(d.outputs[0].get_desc()), (std::vector<U32>{1, 1, 4, 4}));
    EXPECT_EQ(values_of<F32>(d.outputs[0]), padding_model({1, 2, 3, 4}, {1, 1, 2, 2}, p));
    // A larger one would need more than the output's buffer.
    input.resize(tensor4df(DT_F32, DF_NCHW, 1, 1, 3, 4));
    // A 3 x 4 input pads to 5 x 6 values, 120 bytes, while the buffer was made for 5 x 5, 100
    // bytes. The run must refuse this before it writes.
    EXPECT_FATAL(d.run(), "needs 120 bytes at run time, but its buffer holds 100");
}

TEST(PaddingOperator, AnUnmarkedOutputKeepsItsShapeAndAnUnknownModeIsFatal)
{
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2), std::vector<F32>{1, 2, 3, 4});
    qiv_test::Driver d(std::make_shared<PaddingCPU>(DT_F32, pad_record(0, 0, 0, 0, 1, 0, 5.0f, 0)), {input});
    d.prepare();
    EXPECT_FALSE(d.outputs[0].get_memory()->marked());
    d.run();
    // One column on the left makes rows of three, each starting with the fill 5.
    EXPECT_EQ(values_of<F32>(d.outputs[0]), (std::vector<F32>{5, 1, 2, 5, 3, 4}));
    EXPECT_EQ(d.op->op_type(), OT_Pad);
    // Mode 9 passes the constructor and prepare(), since neither depends on it. The function
    // padding() would return NOT_SUPPORTED to its caller; the operator turns that status into the
    // end of the process.
    qiv_test::Driver bad(std::make_shared<PaddingCPU>(DT_F32, pad_record(0, 0, 0, 0, 1, 0, 5.0f, 9)), {input});
    bad.prepare();
    EXPECT_FATAL(bad.run(), "Not Supported.*padding\\(inputTensor, this->p, outputTensor, &this->archInfo\\)");
}

// ---- network ----

TEST(PaddingNetwork, FourModesThroughTheInterface)
{
    std::vector<F32> input = qiv_test::random_values(24, 21);
    auto outputs = run_registered("shape-padding", 1, {enginetest::raw_bytes(input)});
    std::vector<U32> shape = {1, 2, 3, 4};
    // The pads, fill and mode of each comparison repeat those of the registered network, so the
    // two have to be changed together.
    EXPECT_EQ(
        output_named(outputs, "constant").floats(), padding_model(input, shape, pad_record(1, 0, 0, 0, 0, 1, 1.5f, 0)));
    EXPECT_EQ(
        output_named(outputs, "reflect").floats(), padding_model(input, shape, pad_record(0, 0, 1, 2, 2, 1, 0, 1)));
    EXPECT_EQ(output_named(outputs, "edge").floats(), padding_model(input, shape, pad_record(0, 0, 1, 1, 1, 1, 0, 2)));
    EXPECT_EQ(
        output_named(outputs, "symmetric").floats(), padding_model(input, shape, pad_record(0, 0, 2, 3, 3, 0, 0, 3)));
    // The height is 3 + 2 + 3 = 8; the lower pad equals the 3 rows, the most that symmetric mode
    // allows.
    EXPECT_EQ(output_named(outputs, "symmetric").h, 8);
}

}  // namespace
