// One-hot, squeeze, unsqueeze, quantise-linear and resize: shapes, values against scalar models, the refusals, the
// operators and networks through the C interface; and the relative position embedding's CPU layer and front-end.
#include <gtest/gtest.h>

#include "arm_cpu_info.h"
#include "cpu/onehot_cpu.hpp"
#include "cpu/quantizelinear_cpu.hpp"
#include "cpu/resize_cpu.hpp"
#include "cpu/squeeze_cpu.hpp"
#include "cpu/unsqueeze_cpu.hpp"
#include "cpu_functions.h"
#include "shape_test_util.h"

using namespace shapetest;

namespace {

// Shared by the calls that are meant to reach the CPU code; the refusals by processor build their
// own ArchInfo for MALI beside it.
ArchInfo kGeneral = arch_info(CPU_GENERAL);

OneHotParamSpec onehot_record(I32 axis, I32 depth, F32 off, F32 on)
{
    // The record starts zeroed, so a field that these helpers do not set has a known value instead
    // of stack contents.
    OneHotParamSpec p = qiv_model_writer::zero_record<OneHotParamSpec>();
    p.axis = axis;
    p.depth = depth;
    p.offValue = off;
    p.onValue = on;
    return p;
}

// Scalar model: input [outer..., inner...] (outermost first) with the depth inserted after input dim c.
std::vector<F32> onehot_model(const std::vector<I32> &in, const std::vector<U32> &shape, U32 c, I32 depth, F32 off,
    F32 on, std::vector<U32> *outShape)
{
    *outShape = shape;
    // Dims run outermost first, so position c + 1 lies just inside input dim c. For {2, 3} and
    // depth 5, c = 0 gives {2, 5, 3}; with c at the last dim the depth is appended, as {3} becomes
    // {3, 3} for depth 3.
    outShape->insert(outShape->begin() + c + 1, static_cast<U32>(depth));
    // The whole output starts at the off value, so the loop has to write one element per input
    // index and nothing else.
    std::vector<F32> out(count_of(*outShape), off);
    for (size_t i = 0; i < in.size(); i++) {
        std::vector<U32> x = coords_of(i, shape);
        // A negative index counts back from the end: with depth 3, -1 becomes class 2 and -3
        // becomes class 0. The model does not check the range, so callers must keep each index
        // inside [-depth, depth), or the offset below would fall in the wrong place.
        I32 v = in[i] < 0 ? in[i] + depth : in[i];
        x.insert(x.begin() + c + 1, static_cast<U32>(v));
        out[offset_of(x, *outShape)] = on;
    }
    return out;
}

// The axis names the input dim after which the depth goes. The expected shape is written out by
// hand, outermost first, so that neither the library nor the model decides it.
struct OneHotCase {
    std::string name;
    std::vector<U32> shape;
    I32 axis, depth;
    std::vector<U32> outShape;
    DataFormat df;
};

class OneHotEncoding : public ::testing::TestWithParam<OneHotCase> {};

TEST_P(OneHotEncoding, ShapeAndValues)
{
    const OneHotCase &c = GetParam();
    std::vector<I32> classes(count_of(c.shape));
    for (size_t i = 0; i < classes.size(); i++) {
        // The cast comes before the subtraction, so the negative half of the range is formed in
        // signed arithmetic. With depth 3 the first three indices are 0 - 3 = -3, 1 - 3 = -2 and 2
        // - 3 = -1.
        classes[i] = static_cast<I32>(i * 7 % (2 * c.depth)) - c.depth;  // every value of [-depth, depth)
    }
    Tensor input = tensor_with(desc_of(DT_I32, DF_NORMAL, c.shape), classes);
    Tensor output;
    // Neither -0.5 nor 3 is 0 or 1, so an implementation that ignored the record's values and
    // wrote plain zeros and ones would fail the comparison.
    OneHotParamSpec p = onehot_record(c.axis, c.depth, -0.5f, 3.0f);
    ASSERT_EQ(onehot_infer_output_size(&input, p, DT_F32, &output), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), c.outShape);
    EXPECT_EQ(output.get_desc().df, c.df);
    output.alloc();
    ASSERT_EQ(onehot(input, p, output, &kGeneral), SUCCESS);
    U32 n = static_cast<U32>(c.shape.size());
    std::vector<U32> modelShape;
    // The axis is normalised in unsigned arithmetic: -1 with n = 2 wraps to 1 after the addition,
    // and 1 % 2 = 1 is the innermost dim. A non-negative axis passes through unchanged, as (1 + 3)
    // % 3 = 1.
    EXPECT_EQ(values_of<F32>(output),
        onehot_model(classes, c.shape, (static_cast<U32>(c.axis) + n) % n, c.depth, -0.5f, 3.0f, &modelShape));
    // The model's shape is held against the handwritten one as well, so a depth inserted in the
    // wrong place by the model cannot go unnoticed.
    EXPECT_EQ(modelShape, c.outShape);
}

// The layout follows the output's rank: two dims give DF_NORMAL, three DF_MTK and four DF_NCHW.
// The axis -1 cases append the depth innermost, while axis 0 of {2, 3} puts it between the two
// dims.
INSTANTIATE_TEST_SUITE_P(Axes, OneHotEncoding,
    ::testing::Values(OneHotCase{"innermost", {3}, -1, 3, {3, 3}, DF_NORMAL},
        OneHotCase{"one_dim_axis_0", {4}, 0, 5, {4, 5}, DF_NORMAL},
        OneHotCase{"matrix_axis_0", {2, 3}, 0, 5, {2, 5, 3}, DF_MTK},
        OneHotCase{"matrix_axis_minus_1", {2, 3}, -1, 2, {2, 3, 2}, DF_MTK},
        OneHotCase{"three_dims", {2, 2, 3}, 1, 4, {2, 2, 4, 3}, DF_NCHW}),
    [](const ::testing::TestParamInfo<OneHotCase> &testInfo) { return testInfo.param.name; });

TEST(OneHotValues, RowsOfTheSpecExampleAndHalfValues)
{
    Tensor input = tensor_with(tensor1d(DT_I32, 3), std::vector<I32>{0, 2, -1});
    Tensor output;
    ASSERT_EQ(onehot_infer_output_size(&input, onehot_record(-1, 3, 0, 1), DT_F32, &output), SUCCESS);
    output.alloc();
    ASSERT_EQ(onehot(input, onehot_record(-1, 3, 0, 1), output, &kGeneral), SUCCESS);
    // Read as rows of three: index 0 sets the first column, index 2 the last, and index -1 also
    // the last because -1 + 3 = 2.
    EXPECT_EQ(values_of<F32>(output), (std::vector<F32>{1, 0, 0, 0, 0, 1, 0, 0, 1}));
    // Off and on values of 0.3 in half precision: one rounding for both, on every processor.
    Tensor half;
    ASSERT_EQ(onehot_infer_output_size(&input, onehot_record(-1, 3, 0.3f, 0.3f), DT_F16, &half), SUCCESS);
    half.alloc();
    ASSERT_EQ(onehot(input, onehot_record(-1, 3, 0.3f, 0.3f), half, &kGeneral), SUCCESS);
    // 0.3 is 1.2 * 2^-2, and 0.2 * 1024 = 204.8 rounds to 205 = 0xCD, which gives 0x34CD.
    // Truncation would give 0x34CC. With off equal to on, all nine elements must agree, whichever
    // of the two values they came from.
    EXPECT_EQ(values_of<U16>(half), std::vector<U16>(9, 0x34CD));
    // Types outside I32 -> F32/F16: nothing written.
    Tensor codes = tensor_of(tensor1d(DT_I8, 3));
    // The output has the right shape and is filled with 7 beforehand, so the refusal can come from
    // the input type alone and any write would show.
    Tensor untouched = tensor_with(tensor2d(DT_F32, 3, 3), std::vector<F32>(9, 7.0f));
    EXPECT_EQ(onehot(codes, onehot_record(-1, 3, 0, 1), untouched, &kGeneral), NOT_SUPPORTED);
    EXPECT_EQ(values_of<F32>(untouched), std::vector<F32>(9, 7.0f));
    EXPECT_EQ(onehot(input, onehot_record(-1, 3, 0, 1), tensor_of(tensor2d(DT_I32, 3, 3)), &kGeneral), NOT_SUPPORTED);
    ArchInfo mali = arch_info(MALI);
    // The same input, record and output succeeded above on the general CPU, so the processor is
    // the one difference left.
    EXPECT_EQ(onehot(input, onehot_record(-1, 3, 0, 1), output, &mali), NOT_SUPPORTED);
}

TEST(OneHotRefusals, IndicesAndShapesThatDoNotFit)
{
    // With depth 3 the index 3 is the first value past the range; the -4 used further down is the
    // first one below it.
    Tensor input = tensor_with(tensor1d(DT_I32, 3), std::vector<I32>{0, 3, 1});
    Tensor output = tensor_of(tensor2d(DT_F32, 3, 3));
    EXPECT_FATAL(onehot(input, onehot_record(-1, 3, 0, 1), output, &kGeneral), "the index 3 lies outside \\[-3, 3\\)");
    Tensor negative = tensor_with(tensor1d(DT_I32, 3), std::vector<I32>{0, -4, 1});
    EXPECT_FATAL(onehot(negative, onehot_record(-1, 3, 0, 1), output, &kGeneral), "the index -4 lies outside");
    Tensor wrong = tensor_of(tensor2d(DT_F32, 3, 4));
    // This input still holds the bad index 3, yet the expected message is about the shape, so the
    // output's shape has to be checked before the indices are read.
    EXPECT_FATAL(onehot(input, onehot_record(-1, 3, 0, 1), wrong, &kGeneral), "is not the input .* with a depth of 3");
    Tensor shaped;
    EXPECT_FATAL(onehot_infer_output_size(&input, onehot_record(-1, 0, 0, 1), DT_F32, &shaped), "the depth 0 must be");
    // Three indices of 2^30 classes in fp32: 12 GiB, whose 32-bit byte count would wrap.
    EXPECT_FATAL(onehot_infer_output_size(&input, onehot_record(-1, 1 << 30, 0, 1), DT_F32, &shaped),
        "one-hot: .* does not fit 32 bits");
    Tensor six;
    TensorDesc sixDims = tensor0d();
    sixDims.dt = DT_I32;
    sixDims.nDims = 6;
    for (U32 i = 0; i < 6; i++) {
        sixDims.dims[i] = 1;
    }
    six.resize(sixDims);
    // The depth adds a dimension, so an input of rank 6 would need an output of rank 7. The bound
    // is therefore strict on the input's rank.
    EXPECT_FATAL(onehot_infer_output_size(&six, onehot_record(-1, 2, 0, 1), DT_F32, &shaped), "n < DIM_LEN");
    // A null input ends the process here, unlike in relative_position_embedding_infer_output_size,
    // which returns NULL_POINTER to its caller.
    EXPECT_FATAL(onehot_infer_output_size(nullptr, onehot_record(-1, 2, 0, 1), DT_F32, &shaped), "NULL_POINTER");
}

TEST(ConvertFromFloat, EveryTargetType)
{
    std::vector<F32> src = {-2.7f, 3.9f, 300.5f};
    U8 u8[3];
    convert_from_float(DT_U8, src.data(), u8, 3, 1.0f);
    // Values are cut towards zero and then reduced to eight bits, not clamped: -2.7 becomes -2,
    // stored as 254; 3.9 becomes 3; 300.5 becomes 300, and 300 - 256 = 44.
    EXPECT_EQ(std::vector<U8>(u8, u8 + 3), (std::vector<U8>{254, 3, 44}));
    INT8 i8[3];
    convert_from_float(DT_I8, src.data(), i8, 3, 2.0f);
    // The scale is applied before the cut: 3.9 * 2 = 7.8 gives 7, where cutting first would give
    // 6. Likewise -5.4 gives -5, and 601 leaves 601 - 512 = 89.
    EXPECT_EQ(std::vector<INT8>(i8, i8 + 3), (std::vector<INT8>{-5, 7, 89}));
    I32 i32[3];
    convert_from_float(DT_I32, src.data(), i32, 3, 1.0f);
    EXPECT_EQ(std::vector<I32>(i32, i32 + 3), (std::vector<I32>{-2, 3, 300}));
    U32 u32[3];
    convert_from_float(DT_U32, src.data(), u32, 3, 1.0f);
    // The first element is left out of the comparison because C++ does not define the conversion
    // of -2.7 to an unsigned type.
    EXPECT_EQ(u32[1], 3u);
    EXPECT_EQ(u32[2], 300u);
    F32 f32[3];
    convert_from_float(DT_F32, src.data(), f32, 3, 1.0f);
    EXPECT_EQ(std::vector<F32>(f32, f32 + 3), src);
    // Half precision: the processor's rounding with fp16 arithmetic, truncation without.
    std::vector<F32> halves = {0.3f, 1e-6f, 70000.0f, -0.0f};
    U16 h[4];
    convert_from_float(DT_F16, halves.data(), h, 4, 1.0f);
    if (cpu_supports_fp16()) {
        EXPECT_EQ(h[0], 0x34CD);
    } else {
        EXPECT_EQ(h[0], 0x34CC);
        // A subnormal half counts steps of 2^-24, and 1e-6 is about 16.8 of them. Truncation keeps
        // 16 = 0x10, whereas rounding to nearest would give 0x11, so this value is compared in the
        // truncating branch alone.
        EXPECT_EQ(h[1], 0x0010);  // a subnormal half, truncated
    }
    // 70000 lies above 65504, the largest finite half, so it becomes infinity on both paths; the
    // next check wants the sign of -0.0 kept.
    EXPECT_EQ(h[2], 0x7C00);
    EXPECT_EQ(h[3], 0x8000);
    // The conversion has no error return, so an unsupported target type ends the process. The
    // death test runs it in a child, which must exit with code 1.
    EXPECT_EXIT(
        {
            F32 one = 1.0f;
            U8 out[4];
            convert_from_float(DT_BIN01, &one, out, 1, 1.0f);
        },
        ::testing::ExitedWithCode(1), "");
}

// ---- squeeze and unsqueeze ----

SqueezeParamSpec axes_record(std::vector<I32> axes)
{
    SqueezeParamSpec p = qiv_model_writer::zero_record<SqueezeParamSpec>();
    for (size_t i = 0; i < axes.size(); i++) {
        // The caller must not pass more axes than the record's array holds, since nothing is
        // checked here. The test of too many axes therefore raises num_axes afterwards instead of
        // passing a longer list.
        p.axes[i] = axes[i];
    }
    p.num_axes = static_cast<I32>(axes.size());
    return p;
}

struct SqueezeCase {
    std::string name;
    std::vector<U32> shape;
    DataFormat df;
    std::vector<I32> axes;
    std::vector<U32> outShape;
    DataFormat outDf;
};

class SqueezeShape : public ::testing::TestWithParam<SqueezeCase> {};

TEST_P(SqueezeShape, RemainingDimsAndLayout)
{
    const SqueezeCase &c = GetParam();
    Tensor input, output;
    // Shape inference works from the descriptor, so the input is given no data.
    input.resize(desc_of(DT_F32, c.df, c.shape));
    ASSERT_EQ(squeeze_infer_output_size(&input, axes_record(c.axes), &output, &kGeneral), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), c.outShape);
    EXPECT_EQ(output.get_desc().df, c.outDf);
}

// Negative axes count from the end: in {1, 5, 1, 2} the axes 0 and -2 name dims 0 and 2, which
// leaves {5, 2}. A blocked input keeps its blocked layout when the channel goes and three dims
// remain, but becomes DF_NORMAL when two remain.
INSTANTIATE_TEST_SUITE_P(Axes, SqueezeShape,
    ::testing::Values(SqueezeCase{"channel_of_nchw", {2, 1, 3, 4}, DF_NCHW, {1}, {2, 3, 4}, DF_MTK},
        SqueezeCase{"channel_of_blocked_keeps_blocks", {2, 1, 3, 4}, DF_NCHWC8, {1}, {2, 3, 4}, DF_NCHWC8},
        SqueezeCase{"innermost_of_blocked", {2, 8, 1}, DF_NCHWC8, {-1}, {2, 8}, DF_NORMAL},
        SqueezeCase{"no_axes", {2, 1, 3}, DF_MTK, {}, {2, 1, 3}, DF_MTK},
        SqueezeCase{"two_axes", {1, 5, 1, 2}, DF_NCHW, {0, -2}, {5, 2}, DF_NORMAL}),
    [](const ::testing::TestParamInfo<SqueezeCase> &testInfo) { return testInfo.param.name; });

TEST(SqueezeRefusals, AxesThatNameNoUnitDimension)
{
    Tensor input, output;
    input.resize(tensor4df(DT_F32, DF_NCHW, 2, 1, 3, 1));
    // Naming axis 1 twice removes one dimension while the record counts two: 3 dims left plus 2
    // axes is 5, not the input's 4. This sum is what catches a repeated axis.
    EXPECT_FATAL(squeeze_infer_output_size(&input, axes_record({1, 1}), &output, &kGeneral),
        "index \\+ axesNum == inputDesc.nDims");
    EXPECT_FATAL(squeeze_infer_output_size(&input, axes_record({2}), &output, &kGeneral),
        "try to squeeze non-one dimension in \\(dt:DT_F32 df:DF_NCHW dims:4\\(2,1,3,1\\)\\)");
    // For rank 4 the valid axes run from -4 to 3, so 4 and -5 are the nearest values outside on
    // either side.
    EXPECT_FATAL(squeeze_infer_output_size(&input, axes_record({4}), &output, &kGeneral), "the axis 4 is not an axis");
    EXPECT_FATAL(
        squeeze_infer_output_size(&input, axes_record({-5}), &output, &kGeneral), "the axis -5 is not an axis");
    // The count is overwritten by hand because storing nine axes through axes_record would write
    // past the array of 8.
    SqueezeParamSpec many = axes_record({1});
    many.num_axes = 9;
    EXPECT_FATAL(squeeze_infer_output_size(&input, many, &output, &kGeneral), "9 axes, but the record holds 8");
}

TEST(SqueezeOperators, DataMovesAndScalesPass)
{
    std::vector<F32> plain = iota_values(16);
    // A blocked n x c x 1 input squeezed into a plain matrix.
    Tensor blocked = tensor_with(tensor3df(DT_F32, DF_NCHWC8, 2, 8, 1), to_blocked(plain, {2, 8, 1}));
    // Squeezing moves values without changing them, so the quantisation scale stays valid and has
    // to arrive at the output, where it is checked after the run.
    blocked.set_scale(0.5f);
    qiv_test::Driver s(std::make_shared<SqueezeCPU>(DT_F32, axes_record({-1})), {blocked});
    s.prepare();
    s.run();
    EXPECT_EQ(s.outputs[0].get_desc(), tensor2df(DT_F32, DF_NORMAL, 2, 8));
    EXPECT_EQ(values_of<F32>(s.outputs[0]), plain);
    EXPECT_EQ(s.outputs[0].get_scale(), 0.5f);
    EXPECT_EQ(s.op->op_type(), OT_Squeeze);
    // An unsqueeze behind a marked tensor marks its output and follows the input's shape on every run.
    Tensor codes = tensor_with(tensor2df(DT_I8, DF_NORMAL, 2, 3), std::vector<INT8>{1, 2, 3, 4, 5, 6});
    // The mark has to be set before prepare(), which passes it on to the output, as the check just
    // after prepare() shows.
    codes.get_memory()->mark();
    codes.set_scale(4.0f);
    UnsqueezeParamSpec front = qiv_model_writer::zero_record<UnsqueezeParamSpec>();
    front.axes[0] = 0;
    front.num_axes = 1;
    qiv_test::Driver u(std::make_shared<UnsqueezeCPU>(DT_I8, front), {codes});
    u.prepare();
    EXPECT_TRUE(u.outputs[0].get_memory()->marked());
    // The driver was given a copy of this tensor, yet the test relies on the resize being seen
    // through that copy. The buffer is still the one for 2 x 3, so the smaller shape reads its
    // first three codes.
    codes.resize(tensor2df(DT_I8, DF_NORMAL, 1, 3));
    u.run();
    EXPECT_EQ(dims_outermost_first(u.outputs[0].get_desc()), (std::vector<U32>{1, 1, 3}));
    EXPECT_EQ(values_of<INT8>(u.outputs[0]), (std::vector<INT8>{1, 2, 3}));
    EXPECT_EQ(u.outputs[0].get_scale(), 4.0f);
    EXPECT_EQ(u.op->op_type(), OT_Unsqueeze);
    codes.resize(tensor2df(DT_I8, DF_NORMAL, 2, 4));
    // The output buffer was sized by prepare() for 1 x 2 x 3 codes of one byte, which is 6. The
    // input's new shape asks for 8, so the run must stop before it writes past the end.
    EXPECT_FATAL(u.run(), "needs 8 bytes at run time, but its buffer holds 6");
}

// ---- quantise-linear and resize ----

TEST(QuantizeLinearOperator, EightBitModesQuantiseOthersCopy)
{
    std::vector<F32> values = {0.5f, -1.0f, 0.25f, 2.0f};
    Tensor input = tensor_with(tensor1d(DT_F32, 4), values);
    // A feature scale of 0.5... taken as given.
    auto scaled =
        std::make_shared<QuantizeLinearCPU>(DT_F32_8Q, qiv_model_writer::zero_record<QuantizeLinearParamSpec>());
    F32 half = 0.5f;
    QuantSpec scale;
    scale.num_scale = 1;
    // QuantSpec holds a pointer, not the value, so the float it points to must stay alive while
    // the spec is in use.
    scale.scale = &half;
    qiv_test::Driver q(scaled, {input});
    // The scale is handed over before prepare(); the driver holds the same operator through the
    // shared pointer, so setting it here reaches the one that runs.
    scaled->set_feature_scale(1, &scale);
    q.prepare();
    EXPECT_EQ(q.outputs[0].get_desc().dt, DT_I8);
    q.run();
    // The scale multiplies: the products are 0.25, -0.5, 0.125 and 1. The tie at -0.5 goes away
    // from zero to -1.
    EXPECT_EQ(values_of<INT8>(q.outputs[0]), (std::vector<INT8>{0, -1, 0, 1}));
    EXPECT_EQ(q.outputs[0].get_scale(), 0.5f);
    // ... or measured from the data.
    qiv_test::Driver measured(
        std::make_shared<QuantizeLinearCPU>(DT_F32_8Q, qiv_model_writer::zero_record<QuantizeLinearParamSpec>()),
        {input});
    measured.prepare();
    measured.run();
    // The measured scale maps the largest magnitude to 127: 127 / 2.0 = 63.5. The four products
    // are then 31.75, -63.5, 15.875 and 127, and the tie at -63.5 again rounds away from zero, to
    // -64.
    EXPECT_EQ(measured.outputs[0].get_scale(), 63.5f);
    EXPECT_EQ(values_of<INT8>(measured.outputs[0]), (std::vector<INT8>{32, -64, 16, 127}));
    // A float layer copies.
    qiv_test::Driver copy(
        std::make_shared<QuantizeLinearCPU>(DT_F32, qiv_model_writer::zero_record<QuantizeLinearParamSpec>()), {input});
    copy.prepare();
    copy.run();
    EXPECT_EQ(values_of<F32>(copy.outputs[0]), values);
    EXPECT_EQ(copy.op->op_type(), OT_QuantizeLinear);
}

// The sizes are height, then width. The mode is a plain number, so tests can also pass one that
// names no mode; the constructor accepts it and the question comes up at run time.
ResizeParamSpec resize_record(U32 oh, U32 ow, U32 mode)
{
    ResizeParamSpec p = qiv_model_writer::zero_record<ResizeParamSpec>();
    p.sizes[0] = oh;
    p.sizes[1] = ow;
    p.num_sizes = 2;
    p.mode = mode;
    return p;
}

TEST(ResizeOperator, ParameterTypesShapesAndTheSameSizeCopy)
{
    auto op = std::make_shared<ResizeCPU>(DT_U32, resize_record(2, 3, 7));
    EXPECT_EQ(op->op_type(), OT_Resize);
    auto clone = std::dynamic_pointer_cast<ResizeCPU>(op->clone());
    EXPECT_EQ(clone->get_param_dt(), DT_U32);
    EXPECT_EQ(clone->get_param().sizes[1], 3u);
    // The parameter type is checked in the constructor, so an operator with a type such as DT_I8
    // never comes into being.
    EXPECT_FATAL(
        {
            ResizeCPU refused(DT_I8, resize_record(2, 3, 0));
            (void)refused;
        },
        "Not Supported.*NOT_SUPPORTED");
    // A 3-D input {h, c, n} keeps its rank; equal sizes copy whatever the mode says.
    std::vector<F32> values = iota_values(6);
    // The tensor is 3 x 1 x 2 outermost first, that is n = 3, c = 1 and h = 2, with its width
    // taken as 1. The requested 2 x 1 is thus its present size, and mode 7 is never consulted.
    qiv_test::Driver same(std::make_shared<ResizeCPU>(DT_U32, resize_record(2, 1, 7)),
        {tensor_with(tensor3df(DT_F32, DF_MTK, 3, 1, 2), values)});
    same.prepare();
    EXPECT_EQ(dims_outermost_first(same.outputs[0].get_desc()), (std::vector<U32>{3, 1, 2}));
    EXPECT_EQ(same.op->infer_tmp_bytes(), 0u);
    same.run();
    EXPECT_EQ(values_of<F32>(same.outputs[0]), values);
}

TEST(ResizeOperator, AnUnknownModeAndMissingTensorsEndTheProcess)
{
    // The sizes differ here, so the copy path cannot hide the unknown mode. Shape inference does
    // not look at the mode, which is why prepare() succeeds and run() is the call that fails.
    qiv_test::Driver unknown(std::make_shared<ResizeCPU>(DT_U32, resize_record(4, 4, 2)),
        {tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2))});
    unknown.prepare();
    EXPECT_EQ(dims_outermost_first(unknown.outputs[0].get_desc()), (std::vector<U32>{1, 1, 4, 4}));
    EXPECT_FATAL(unknown.run(), "got \\(Not Supported\\) = resize\\(");
    auto bare = std::make_shared<ResizeCPU>(DT_F32, resize_record(4, 4, 0));
    // The messages begin with the operator's name, so it is set before the calls that are meant to
    // fail for want of an input tensor.
    bare->set_name("resize");
    EXPECT_FATAL(bare->infer_tmp_bytes(), "resize needs 1 input tensors, but has 0");
    EXPECT_FATAL(bare->run(), "resize needs 1 input tensors, but has 0");
    Tensor input = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2));
    // A missing output tensor is reported as a status, in contrast to the missing input above,
    // which ends the process.
    EXPECT_EQ(bare->infer_output_tensors_size({&input}, {}), NULL_POINTER);
}

// ---- relative position embedding ----

RelativePositionEmbedParamSpec window_record(U32 numOutput, I32 axis)
{
    RelativePositionEmbedParamSpec p = qiv_model_writer::zero_record<RelativePositionEmbedParamSpec>();
    p.num_output = numOutput;
    p.axis = axis;
    return p;
}

TEST(RelativePositionEmbedding, WindowsMoveBackOnePositionPerSlice)
{
    // Shape {inner 2, axis 5, outer 4} innermost first; windows of 3: positions 2-4, 1-3, 0-2, 2-4.
    std::vector<F32> values = iota_values(40);
    Tensor input = tensor_with(tensor3df(DT_F32, DF_MTK, 4, 5, 2), values);
    Tensor output;
    RelativePositionEmbedParamSpec p = window_record(3, 1);
    ASSERT_EQ(relative_position_embedding_infer_output_size(&input, p, &output), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{4, 3, 2}));
    output.alloc();
    ASSERT_EQ(relative_position_embedding(input, p, output, &kGeneral), SUCCESS);
    std::vector<F32> expected;
    // A window of 3 in 5 positions can start at 0, 1 or 2. Slice k starts at 2 - k % 3, so the
    // fourth slice is back at 2.
    U32 starts[4] = {2, 1, 0, 2};
    for (U32 k = 0; k < 4; k++) {
        for (U32 t = 0; t < 3; t++) {
            for (U32 i = 0; i < 2; i++) {
                // Elements per slice are 5 positions of 2 values. Slice 1 begins at position 1, so
                // its first value sits at index (1 * 5 + 1) * 2 = 12.
                expected.push_back(values[(k * 5 + starts[k] + t) * 2 + i]);
            }
        }
    }
    EXPECT_EQ(values_of<F32>(output), expected);
    // A window of the whole run copies every slice whole; the innermost axis by -1.
    Tensor whole = tensor_of(tensor3df(DT_F32, DF_MTK, 4, 5, 2));
    // A window as long as the axis has 0 as its one possible start, so the slices do not shift and
    // the output equals the input.
    ASSERT_EQ(relative_position_embedding(input, window_record(5, 1), whole, &kGeneral), SUCCESS);
    EXPECT_EQ(values_of<F32>(whole), values);
    Tensor last;
    ASSERT_EQ(relative_position_embedding_infer_output_size(&input, window_record(1, -1), &last), SUCCESS);
    EXPECT_EQ(dims_outermost_first(last.get_desc()), (std::vector<U32>{4, 5, 1}));
    // An outer dimension of 0 writes nothing.
    F32 untouched = 9.0f;
    // The CPU layer is called directly with a one-element output, so even a single stray write
    // would change the value compared below.
    EXPECT_EQ(relative_position_embedding_cpu(tensor3df(DT_F32, DF_MTK, 0, 5, 2), values.data(), window_record(3, 1),
                  tensor3df(DT_F32, DF_MTK, 0, 3, 2), &untouched),
        SUCCESS);
    EXPECT_EQ(untouched, 9.0f);
}

TEST(RelativePositionEmbedding, RefusalsAndOtherProcessors)
{
    Tensor input = tensor_of(tensor3df(DT_F32, DF_MTK, 4, 5, 2));
    Tensor output = tensor_of(tensor3df(DT_F32, DF_MTK, 4, 6, 2));
    // The output is shaped for a window of 6, so the shapes agree and it is the window's length, 6
    // against the axis's 5, that gets refused.
    EXPECT_FATAL(
        relative_position_embedding(input, window_record(6, 1), output, &kGeneral), "dataLength >= p.num_output");
    Tensor wrong = tensor_of(tensor3df(DT_F32, DF_MTK, 4, 2, 2));
    EXPECT_FATAL(relative_position_embedding(input, window_record(3, 1), wrong, &kGeneral), "is not the window");
    EXPECT_EQ(relative_position_embedding_infer_output_size(nullptr, window_record(3, 1), &output), NULL_POINTER);
    EXPECT_EQ(relative_position_embedding(input, window_record(3, 1), Tensor(), &kGeneral), NULL_POINTER);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(relative_position_embedding(input, window_record(3, 1), output, &mali), NOT_SUPPORTED);
    Tensor scalar;
    scalar.resize(tensor0d());
    EXPECT_FATAL(
        relative_position_embedding_infer_output_size(&scalar, window_record(1, 0), &output), "n >= 1 && n <= DIM_LEN");
}

// ---- networks ----

TEST(OneHotNetwork, TwoAxesThroughTheInterface)
{
    std::vector<I32> classes = {0, 2, -1, 1, -3, 2};
    auto outputs = run_registered("shape-onehot", 1, {enginetest::raw_bytes(classes)});
    std::vector<U32> shape;
    // The same classes serve two depths, and the negative ones move with the depth: -3 is class 0
    // of 3 but class 1 of 4. The axis and depth arguments must stay in step with the registered
    // network.
    EXPECT_EQ(output_named(outputs, "onehot").floats(), onehot_model(classes, {2, 3}, 1, 3, 0.0f, 1.0f, &shape));
    EXPECT_EQ(output_named(outputs, "onehot_axis0").floats(), onehot_model(classes, {2, 3}, 0, 4, -1.0f, 2.0f, &shape));
}

TEST(SqueezeNetwork, SqueezeThenUnsqueezeThroughTheInterface)
{
    std::vector<F32> input = qiv_test::random_values(6, 61);
    auto outputs = run_registered("shape-squeeze", 1, {enginetest::raw_bytes(input)});
    // Removing or adding dims of size 1 does not reorder plain data, so both outputs must match
    // the input value for value.
    EXPECT_EQ(output_named(outputs, "squeezed").floats(), input);
    EXPECT_EQ(output_named(outputs, "unsqueezed").floats(), input);
    EXPECT_EQ(output_named(outputs, "quantized").floats(), input);  // an fp32 model copies
}

}  // namespace
