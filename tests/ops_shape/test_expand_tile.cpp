// Expand and tile: output shapes, the copies against scalar models, the refusals, the operators and a network
// through the C interface.
#include <gtest/gtest.h>

#include "cpu/expand_cpu.hpp"
#include "cpu/tile_cpu.hpp"
#include "shape_test_util.h"

using namespace shapetest;

namespace {

ArchInfo kGeneral = arch_info(CPU_GENERAL);

// The target is listed outermost first. Zeroing the record first leaves the entries past
// shape_size at 0.
ExpandParamSpec expand_record(std::vector<I32> shape)
{
    ExpandParamSpec p = qiv_model_writer::zero_record<ExpandParamSpec>();
    for (size_t i = 0; i < shape.size(); i++) {
        p.shape_dims[i] = shape[i];
    }
    p.shape_size = static_cast<I32>(shape.size());
    return p;
}

// A single repeat together with an axis asks for tiling along that axis alone; otherwise there is
// one repeat for each dim, outermost first. A negative dimsSize stands for the length of the
// repeats list.
TileParamSpec tile_record(std::vector<I32> repeats, I32 axis = 0, I32 dimsSize = -1)
{
    TileParamSpec p = qiv_model_writer::zero_record<TileParamSpec>();
    for (size_t i = 0; i < repeats.size(); i++) {
        p.repeats[i] = repeats[i];
    }
    p.dimsSize = dimsSize >= 0 ? dimsSize : static_cast<I32>(repeats.size());
    p.axis = axis;
    return p;
}

// Scalar models, shapes outermost first: a broadcast aligns the input's dims to the output's innermost ones.
template <typename T>
std::vector<T> expand_model(const std::vector<T> &in, const std::vector<U32> &shape, const std::vector<U32> &outShape)
{
    // The number of outer dims the broadcast adds. From {3} to {2, 5, 3} it is 2, so input dim 0
    // lines up with output dim 2.
    size_t lead = outShape.size() - shape.size();
    std::vector<T> out(count_of(outShape));
    for (size_t o = 0; o < out.size(); o++) {
        std::vector<U32> x = coords_of(o, outShape);
        std::vector<U32> y(shape.size());
        for (size_t i = 0; i < shape.size(); i++) {
            // A dim of extent 1 is read at position 0 wherever the output stands. From {3, 1} to
            // {3, 4}, output element 6 at (1, 2) reads input (1, 0), element 1.
            y[i] = shape[i] == 1 ? 0 : x[i + lead];
        }
        out[o] = in[offset_of(y, shape)];
    }
    return out;
}

// Needs both shapes to have the same rank, because each output coordinate is folded back by the
// input extent at the same position.
template <typename T>
std::vector<T> tile_model(const std::vector<T> &in, const std::vector<U32> &shape, const std::vector<U32> &outShape)
{
    std::vector<T> out(count_of(outShape));
    for (size_t o = 0; o < out.size(); o++) {
        std::vector<U32> x = coords_of(o, outShape);
        for (size_t i = 0; i < x.size(); i++) {
            // With {2, 4} tiled to {2, 12}, output element 17 is at (1, 5), which folds to (1, 1),
            // input element 5.
            x[i] %= shape[i];
        }
        out[o] = in[offset_of(x, shape)];
    }
    return out;
}

// Shapes are outermost first. The expected shape is kept apart from the target because a target
// entry of 1 keeps the input's extent: {5} with the target {1} stays {5}.
struct ExpandCase {
    std::string name;
    std::vector<U32> shape;
    DataFormat df;
    std::vector<I32> target;
    std::vector<U32> outShape;
};

class Expansions : public ::testing::TestWithParam<ExpandCase> {
protected:
    template <typename T>
    void check(DataType dt, const std::vector<T> &plain)
    {
        const ExpandCase &c = GetParam();
        bool blocked = c.df == DF_NCHWC8;
        // The case's values are kept in plain order and only the tensor is reordered for
        // DF_NCHWC8, so the scalar model below needs no knowledge of the blocked layout.
        Tensor input = tensor_with(desc_of(dt, c.df, c.shape), blocked ? to_blocked(plain, c.shape) : plain);
        Tensor output;
        ASSERT_EQ(expand_infer_output_size(&input, expand_record(c.target), &output, &kGeneral), SUCCESS);
        EXPECT_EQ(dims_outermost_first(output.get_desc()), c.outShape);
        // A blocked input does not give a blocked output: the result is plain NCHW, and other
        // formats are kept.
        EXPECT_EQ(output.get_desc().df, blocked ? DF_NCHW : c.df);
        output.alloc();
        // A starting value that no case expects, so a size the function forgets to write is
        // noticed, also where the right answer is 0.
        U32 bytes = 99;
        ASSERT_EQ(expand_infer_forward_tmp_bytes(input, output, &bytes, &kGeneral), SUCCESS);
        // Only a blocked input needs scratch, as many bytes as the input itself, for its plain
        // form.
        EXPECT_EQ(bytes, blocked ? input.bytes() : 0u);
        // One byte more than asked for, so the scratch tensor is not empty when the size is 0.
        Tensor scratch = tensor_of(tensor1d(DT_U8, bytes + 1));
        ASSERT_EQ(expand(input, expand_record(c.target), scratch, output, &kGeneral), SUCCESS);
        EXPECT_EQ(values_of<T>(output), expand_model(plain, c.shape, c.outShape));
    }
};

TEST_P(Expansions, ShapeAndValuesInFourAndTwoByteElements)
{
    size_t count = count_of(GetParam().shape);
    check<F32>(DT_F32, iota_values(count, 1.0f));
    // These are bare two-byte patterns, not meaningful half values. Expanding only moves elements,
    // so they have to come back bit for bit.
    std::vector<U16> halves(count);
    std::iota(halves.begin(), halves.end(), U16(7));
    check<U16>(DT_F16, halves);
}

INSTANTIATE_TEST_SUITE_P(Targets, Expansions,
    ::testing::Values(ExpandCase{"same_shape_copies", {2, 3}, DF_NORMAL, {2, 3}, {2, 3}},
        ExpandCase{"column_to_rows", {3, 1}, DF_NORMAL, {3, 4}, {3, 4}},
        ExpandCase{"row_stacked", {1, 3}, DF_NORMAL, {4, 3}, {4, 3}},
        ExpandCase{"new_outer_dims", {3}, DF_NORMAL, {2, 5, 3}, {2, 5, 3}},
        ExpandCase{"middle_dim", {2, 1, 3}, DF_MTK, {2, 4, 3}, {2, 4, 3}},
        ExpandCase{"two_broadcast_dims", {1, 3, 1}, DF_MTK, {2, 3, 2}, {2, 3, 2}},
        ExpandCase{"entry_1_keeps_the_extent", {5}, DF_NORMAL, {1}, {5}},
        ExpandCase{"blocked_input", {1, 8, 1, 2}, DF_NCHWC8, {2, 8, 3, 2}, {2, 8, 3, 2}}),
    [](const ::testing::TestParamInfo<ExpandCase> &testInfo) { return testInfo.param.name; });

TEST(ExpandRefusals, TargetsThatDoNotBroadcast)
{
    Tensor input, output;
    input.resize(tensor2df(DT_F32, DF_NORMAL, 3, 5));
    // The input's inner extent of 5 is neither 1 nor equal to 7, so it can not be stretched.
    EXPECT_FATAL(expand_infer_output_size(&input, expand_record({3, 7}), &output, &kGeneral),
        "p.shape_dims\\[i\\] <= \\(I32\\)inputDesc.dims\\[reverseDim\\]");
    EXPECT_FATAL(expand_infer_output_size(&input, expand_record({5}), &output, &kGeneral),
        "\\(I32\\)inputDesc.nDims <= p.shape_size");
    // The last two entries match the input, so the rank of seven is the only reason for the
    // refusal.
    EXPECT_FATAL(expand_infer_output_size(&input, expand_record({1, 1, 1, 1, 1, 3, 5}), &output, &kGeneral),
        "a target shape of 7 dims");
    // The leading entry has no input dim to be compared with, so its extent has to be checked on
    // its own.
    EXPECT_FATAL(
        expand_infer_output_size(&input, expand_record({0, 3, 5}), &output, &kGeneral), "extent 0 of dim 0 must be");
    EXPECT_FATAL(
        expand_infer_output_size(&input, expand_record({-2, 3, 5}), &output, &kGeneral), "extent -2 of dim 0 must be");
    // The copy checks the output it is given.
    Tensor data = tensor_of(tensor2df(DT_F32, DF_NORMAL, 3, 1));
    // The inner extent of 1 could stretch to 4, but the outer extent of 3 can not become 4.
    Tensor wrong = tensor_of(tensor2df(DT_F32, DF_NORMAL, 4, 4));
    EXPECT_FATAL(expand(data, expand_record({4, 4}), Tensor(), wrong, &kGeneral), "is no broadcast of the input");
    // Input and output are the same tensor and the target equals its shape, which leaves the
    // format as the only thing to refuse.
    Tensor nhwc = tensor_of(tensor4df(DT_F32, DF_NHWC, 1, 1, 1, 2));
    EXPECT_FATAL(expand(nhwc, expand_record({1, 1, 1, 2}), Tensor(), nhwc, &kGeneral),
        "idf == DF_NCHW \\|\\| idf == DF_MTK \\|\\| idf == DF_NORMAL");
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(expand(data, expand_record({3, 1}), Tensor(), data, &mali), NOT_SUPPORTED);
}

struct TileCase {
    std::string name;
    std::vector<U32> shape;
    DataFormat df;
    TileParamSpec p;
    std::vector<U32> outShape;
};

class Tiles : public ::testing::TestWithParam<TileCase> {
protected:
    template <typename T>
    void check(DataType dt, const std::vector<T> &plain)
    {
        const TileCase &c = GetParam();
        bool blocked = c.df == DF_NCHWC8;
        Tensor input = tensor_with(desc_of(dt, c.df, c.shape), blocked ? to_blocked(plain, c.shape) : plain);
        Tensor output;
        ASSERT_EQ(tile_infer_output_size(&input, c.p, &output, &kGeneral), SUCCESS);
        EXPECT_EQ(dims_outermost_first(output.get_desc()), c.outShape);
        // Unlike expand, tile keeps a blocked format, so the values are brought back to plain
        // order below before they meet the model.
        EXPECT_EQ(output.get_desc().df, c.df);
        output.alloc();
        ASSERT_EQ(tile(input, c.p, Tensor(), output, &kGeneral), SUCCESS);
        std::vector<T> got = values_of<T>(output);
        if (blocked) {
            got = from_blocked(got, c.outShape);
        }
        EXPECT_EQ(got, tile_model(plain, c.shape, c.outShape));
    }
};

TEST_P(Tiles, ShapeAndValuesInFourAndTwoByteElements)
{
    size_t count = count_of(GetParam().shape);
    check<F32>(DT_F32, iota_values(count, 1.0f));
    std::vector<U16> halves(count);
    std::iota(halves.begin(), halves.end(), U16(5));
    check<U16>(DT_F16, halves);
}

// Axis -1 is the innermost dim, turning {2, 4} into {2, 12}, while axis 0 turns it into {4, 4}.
// The blocked case repeats 8 channels to 16, still whole blocks of eight.
INSTANTIATE_TEST_SUITE_P(Repeats, Tiles,
    ::testing::Values(TileCase{"all_ones_copy", {2, 4}, DF_NORMAL, tile_record({1, 1}), {2, 4}},
        TileCase{"one_axis_from_the_end", {2, 4}, DF_NORMAL, tile_record({3}, -1), {2, 12}},
        TileCase{"one_axis_outermost", {2, 4}, DF_NORMAL, tile_record({2}, 0), {4, 4}},
        TileCase{"both_dims", {2, 4}, DF_NORMAL, tile_record({2, 3}), {4, 12}},
        TileCase{"outer_and_inner_not_middle", {2, 3, 2}, DF_MTK, tile_record({3, 1, 2}), {6, 3, 4}},
        TileCase{"blocked_channels_and_width", {1, 8, 2, 2}, DF_NCHWC8, tile_record({1, 2, 1, 3}), {1, 16, 2, 6}}),
    [](const ::testing::TestParamInfo<TileCase> &testInfo) { return testInfo.param.name; });

TEST(TileRefusals, RecordsThatDoNotRepeatTheInput)
{
    Tensor input, output;
    input.resize(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    // Three repeats for a two-dim input fit neither form, which take one repeat with an axis or
    // one for each dim.
    EXPECT_FATAL(
        tile_infer_output_size(&input, tile_record({2, 2, 2}), &output, &kGeneral), "tileParamSpec.dimsSize == 1");
    EXPECT_FATAL(tile_infer_output_size(&input, tile_record({2}, 5), &output, &kGeneral), "the axis 5 is not an axis");
    EXPECT_FATAL(tile_infer_output_size(&input, tile_record({2, 0}), &output, &kGeneral), "repeat count 0 of dim 1");
    EXPECT_FATAL(tile_infer_output_size(&input, tile_record({-3}, -1), &output, &kGeneral), "repeat count -3");
    Tensor data = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 4));
    // The repeats {1, 2} give 2 x 8, so an output of 2 x 9 holds enough room but has the wrong
    // shape.
    Tensor wrong = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 9));
    EXPECT_FATAL(tile(data, tile_record({1, 2}), Tensor(), wrong, &kGeneral), "is not the input .* repeated");
    EXPECT_FATAL(tile(data, tile_record({1, 2, 3}), Tensor(), wrong, &kGeneral), "tileParamSpec.dimsSize == 1");
    // Four channels fill half a block of eight. The output shape matches the repeats, so the
    // incomplete block alone is refused.
    Tensor partial = tensor_of(tensor4df(DT_F32, DF_NCHWC8, 1, 4, 1, 1));
    Tensor partialOut = tensor_of(tensor4df(DT_F32, DF_NCHWC8, 2, 4, 1, 1));
    EXPECT_FATAL(tile(partial, tile_record({2, 1, 1, 1}), Tensor(), partialOut, &kGeneral), "% 8 == 0");
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(tile(data, tile_record({1, 1}), Tensor(), data, &mali), NOT_SUPPORTED);
}

TEST(ExpandTileOperators, ScratchAndTypes)
{
    Tensor blocked = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1), iota_values(8));
    qiv_test::Driver e(std::make_shared<ExpandCPU>(DT_F32, expand_record({2, 8, 1, 3})), {blocked});
    e.prepare();
    // The blocked input of 8 floats needs 32 bytes of scratch to be expanded. The tile operator
    // below takes the same tensor and needs none.
    EXPECT_EQ(e.op->infer_tmp_bytes(), 32u);
    e.run();
    EXPECT_EQ(values_of<F32>(e.outputs[0]), expand_model(iota_values(8), {1, 8, 1, 1}, {2, 8, 1, 3}));
    EXPECT_EQ(e.op->op_type(), OT_Expand);
    // Axis 1 with a single repeat count of 2 takes the 8 channels to 16.
    qiv_test::Driver t(std::make_shared<TileCPU>(DT_F32, tile_record({2}, 1)), {blocked});
    t.prepare();
    EXPECT_EQ(t.op->infer_tmp_bytes(), 0u);
    t.run();
    EXPECT_EQ(from_blocked(values_of<F32>(t.outputs[0]), {1, 16, 1, 1}),
        tile_model(iota_values(8), {1, 8, 1, 1}, {1, 16, 1, 1}));
    EXPECT_EQ(t.op->op_type(), OT_Tile);
}

TEST(ExpandTileNetwork, ThroughTheInterface)
{
    std::vector<F32> input = qiv_test::random_values(3, 71);
    auto outputs = run_registered("shape-expand-tile", 1, {enginetest::raw_bytes(input)});
    EXPECT_EQ(output_named(outputs, "expanded").floats(), expand_model(input, {3, 1}, {2, 3, 4}));
    EXPECT_EQ(output_named(outputs, "tiled").floats(), tile_model(input, {3, 1}, {6, 3}));
    // One input of 3 x 1 feeds three outputs. This one repeats the inner dim only, giving 3 x 4,
    // while the one above repeats both dims, giving 6 x 3.
    EXPECT_EQ(output_named(outputs, "tiled_axis").floats(), tile_model(input, {3, 1}, {3, 4}));
}

}  // namespace
