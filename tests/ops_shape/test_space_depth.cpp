// Space-to-depth, depth-to-space and channel resize: shapes, the moves against a scalar model, the refusals, the
// operators and networks through the C interface.
#include <gtest/gtest.h>

#include "cpu/channel_resize_cpu.hpp"
#include "cpu/depth2space_cpu.hpp"
#include "cpu/space2depth_cpu.hpp"
#include "cpu_functions.h"
#include "shape_test_util.h"
#include "regression_network.h"

using namespace shapetest;

namespace {

// Used for the calls that should succeed or be refused because of their data; the unsupported
// processor in SpaceDepthShapes is a local of its own.
ArchInfo kGeneral = arch_info(CPU_GENERAL);

Space2DepthParamSpec s2d_record(U32 block)
{
    Space2DepthParamSpec p = qiv_model_writer::zero_record<Space2DepthParamSpec>();
    p.blockSize = block;
    return p;
}

// Takes a signed block although the field is unsigned, so that a test can store a negative one.
// The value -2 is kept as 4294967294, and the refusal is expected to print it as -2 again.
Depth2SpaceParamSpec d2s_record(I32 block)
{
    Depth2SpaceParamSpec p = qiv_model_writer::zero_record<Depth2SpaceParamSpec>();
    p.blockSize = static_cast<U32>(block);
    return p;
}

// Scalar model, plain [n, c, h, w] (w = 1 for 3-D, where the block is one column wide): depth channel
// c x b x bw + dy x bw + dx holds space element (c, y x b + dy, x x bw + dx).
struct Geometry {
    // Sizes are those of the space side. b is the block's height and bw its width, and they differ
    // only for 3-D tensors, where bw is 1. h must be a multiple of b and w of bw, or the model
    // would drop the remainder.
    U32 n, c, h, w, b, bw;
};

// The loops are nested in the order of the output, with the block offsets dy and dx acting as part
// of the channel number, so appending puts each element in its place. With blocks of 2 on a 4 x 4
// plane, dy = 0 and dx = 1 give 2y x 4 + 2x + 1, which is 1, 3, 9 and 11.
template <typename T>
std::vector<T> to_depth(const std::vector<T> &in, Geometry g)
{
    std::vector<T> out;
    for (U32 n = 0; n < g.n; n++)
        for (U32 c = 0; c < g.c; c++)
            for (U32 dy = 0; dy < g.b; dy++)
                for (U32 dx = 0; dx < g.bw; dx++)
                    for (U32 y = 0; y < g.h / g.b; y++)
                        for (U32 x = 0; x < g.w / g.bw; x++)
                            out.push_back(in[((n * g.c + c) * g.h + y * g.b + dy) * g.w + x * g.bw + dx]);
    return out;
}

TEST(SpaceToDepth, TheSquaresOfAPlaneBecomeChannels)
{
    // The values equal their positions in the plane, so an expected value below can be read as row
    // x 4 + column.
    std::vector<F32> plane = iota_values(16);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 1, 4, 4), plane);
    Tensor output;
    ASSERT_EQ(space2depth_infer_output_size(&input, s2d_record(2), &output, &kGeneral), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{1, 4, 2, 2}));
    output.alloc();
    ASSERT_EQ(space2depth(input, s2d_record(2), output, &kGeneral), SUCCESS);
    std::vector<F32> depth = values_of<F32>(output);
    // Channel 1 (dy 0, dx 1): elements (0, 1), (0, 3), (2, 1), (2, 3).
    EXPECT_EQ(std::vector<F32>(depth.begin() + 4, depth.begin() + 8), (std::vector<F32>{1, 3, 9, 11}));
    // The depth tensor goes straight into the opposite move, which has to restore the plane
    // exactly.
    Tensor back;
    ASSERT_EQ(depth2space_infer_output_size(&output, d2s_record(2), &back, &kGeneral), SUCCESS);
    back.alloc();
    ASSERT_EQ(depth2space(output, d2s_record(2), Tensor(), back, &kGeneral), SUCCESS);
    EXPECT_EQ(values_of<F32>(back), plane);
}

struct MoveCase {
    std::string name;
    std::vector<U32> shape;  // space side, n c h w (or n c h)
    // The depth side of the return move is put into this layout too, so both moves are tested with
    // a blocked input.
    DataFormat df;           // of the input of each move
    U32 block;
    // Channels per block, which has to agree with df: 1 for a plain layout, 8 for DF_NCHWC8 and 16
    // for DF_NCHWC16.
    size_t lanes;
};

// Each case is moved to depth and back. The return starts from the model's depth values and not
// from the tensor just computed, so an error in one direction cannot cancel one in the other.
class SpaceDepthMoves : public ::testing::TestWithParam<MoveCase> {
protected:
    template <typename T>
    void check(DataType dt, const std::vector<T> &space)
    {
        const MoveCase &c = GetParam();
        bool four = c.shape.size() == 4;
        // A 3-D shape is treated as 4-D with one column and a block one column wide, so one
        // formula serves both.
        Geometry g{c.shape[0], c.shape[1], c.shape[2], four ? c.shape[3] : 1, c.block, four ? c.block : 1};
        // The channels grow by the area of the block and the planes shrink by its sides. {1, 3, 4,
        // 6} with blocks of 2 becomes {1, 12, 2, 3}, and the 3-D {2, 3, 4} becomes {2, 6, 2}.
        std::vector<U32> depthShape = {g.n, g.c * g.b * g.bw, g.h / g.b};
        if (four) {
            depthShape.push_back(g.w / g.bw);
        }
        bool blocked = c.lanes > 1;
        // Space to depth.
        Tensor input = tensor_with(desc_of(dt, c.df, c.shape), blocked ? to_blocked(space, c.shape, c.lanes) : space);
        Tensor depth;
        ASSERT_EQ(space2depth_infer_output_size(&input, s2d_record(c.block), &depth, &kGeneral), SUCCESS);
        EXPECT_EQ(dims_outermost_first(depth.get_desc()), depthShape);
        // Inference describes a plain output even for a blocked input, so the values after the
        // move are compared without unblocking.
        EXPECT_EQ(depth.get_desc().df, four ? DF_NCHW : DF_MTK);
        depth.alloc();
        ASSERT_EQ(space2depth(input, s2d_record(c.block), depth, &kGeneral), SUCCESS);
        std::vector<T> expectedDepth = to_depth(space, g);
        EXPECT_EQ(values_of<T>(depth), expectedDepth);
        // Depth to space from the depth side in the same layout.
        Tensor depthIn = tensor_with(
            desc_of(dt, c.df, depthShape), blocked ? to_blocked(expectedDepth, depthShape, c.lanes) : expectedDepth);
        Tensor back;
        ASSERT_EQ(depth2space_infer_output_size(&depthIn, d2s_record(c.block), &back, &kGeneral), SUCCESS);
        // The shape has to come back from the depth side and the block alone, in three dimensions
        // as well as four.
        EXPECT_EQ(dims_outermost_first(back.get_desc()), c.shape);
        back.alloc();
        ASSERT_EQ(depth2space(depthIn, d2s_record(c.block), Tensor(), back, &kGeneral), SUCCESS);
        EXPECT_EQ(values_of<T>(back), space);
    }
};

TEST_P(SpaceDepthMoves, BothWaysInFourAndTwoByteElements)
{
    size_t count = count_of(GetParam().shape);
    check<F32>(DT_F32, iota_values(count, 1.0f));
    std::vector<U16> halves(count);
    // Consecutive bit patterns, not meaningful half floats: the moves copy elements unchanged, so
    // integers are enough to tell them apart.
    std::iota(halves.begin(), halves.end(), U16(100));
    check<U16>(DT_F16, halves);
}

// The blocked cases have 8 and 16 channels, so their blocks are full and no padding gets among the
// values. Block 3 and the plane of 4 x 6 are there because square blocks of 2 on square planes
// could hide swapped rows and columns. With block 1 both moves keep the order of the elements.
INSTANTIATE_TEST_SUITE_P(Layouts, SpaceDepthMoves,
    ::testing::Values(MoveCase{"plain_3_by_4_by_6", {1, 3, 4, 6}, DF_NCHW, 2, 1},
        MoveCase{"plain_block_3", {2, 2, 6, 3}, DF_NCHW, 3, 1}, MoveCase{"blocked_8", {1, 8, 2, 4}, DF_NCHWC8, 2, 8},
        MoveCase{"blocked_16", {2, 16, 2, 2}, DF_NCHWC16, 2, 16},
        MoveCase{"three_dims_row_pairs", {2, 3, 4}, DF_MTK, 2, 1},
        MoveCase{"block_1_is_a_copy", {1, 2, 3, 3}, DF_NCHW, 1, 1}),
    [](const ::testing::TestParamInfo<MoveCase> &testInfo) { return testInfo.param.name; });

TEST(SpaceDepthShapes, BlockedInputsGivePlainOutputs)
{
    Tensor input;
    input.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 6));
    Tensor output;
    ASSERT_EQ(space2depth_infer_output_size(&input, s2d_record(2), &output, &kGeneral), SUCCESS);
    // 8 channels times 2 x 2 give 32, and the plane of 4 x 6 is halved to 2 x 3. The opposite move
    // below turns 12 channels into 12 / 4 = 3.
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{1, 32, 2, 3}));
    EXPECT_EQ(output.get_desc().df, DF_NCHW);
    Tensor depth;
    depth.resize(tensor4df(DT_F32, DF_NCHW, 1, 12, 2, 3));
    ASSERT_EQ(depth2space_infer_output_size(&depth, d2s_record(2), &output, &kGeneral), SUCCESS);
    EXPECT_EQ(dims_outermost_first(output.get_desc()), (std::vector<U32>{1, 3, 4, 6}));
    // Processors outside the CPU class: the input's descriptor and NOT_SUPPORTED.
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(depth2space_infer_output_size(&depth, d2s_record(2), &output, &mali), NOT_SUPPORTED);
    EXPECT_EQ(output.get_desc(), depth.get_desc());
    EXPECT_EQ(depth2space(depth, d2s_record(2), Tensor(), output, &mali), NOT_SUPPORTED);
    EXPECT_EQ(space2depth(depth, s2d_record(2), output, &mali), NOT_SUPPORTED);
    // Not 0 at the start, so the check after the call shows that the function wrote its answer.
    U32 bytes = 5;
    EXPECT_EQ(depth2space_infer_forward_tmp_bytes(depth, d2s_record(2), output, &bytes, &kGeneral), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

TEST(SpaceDepthRefusals, BlocksThatDoNotFitEndTheProcess)
{
    Tensor input;
    // Four channels on planes of 4 x 6: a block of 4 fits the rows but not the 6 columns, and the
    // way back would need a multiple of 4 x 4 = 16 channels.
    input.resize(tensor4df(DT_F32, DF_NCHW, 1, 4, 4, 6));
    Tensor output;
    EXPECT_FATAL(depth2space_infer_output_size(&input, d2s_record(0), &output, &kGeneral),
        "the block size 0 must be at least 1");
    EXPECT_FATAL(depth2space_infer_output_size(&input, d2s_record(-2), &output, &kGeneral),
        "the block size -2 must be at least 1");
    EXPECT_FATAL(space2depth_infer_output_size(&input, s2d_record(0), &output, &kGeneral),
        "the block size 0 must be at least 1");
    EXPECT_FATAL(space2depth_infer_output_size(&input, s2d_record(4), &output, &kGeneral),
        "the block 4 does not divide the dimension 6");
    EXPECT_FATAL(depth2space_infer_output_size(&input, d2s_record(4), &output, &kGeneral),
        "the block 4 does not divide the channels");
    // The square of this block is 2 to the power 60, whose low 32 bits are all zero, so a
    // divisibility check on a 32-bit product would divide by 0. Either of two messages is
    // accepted.
    EXPECT_FATAL(depth2space_infer_output_size(&input, d2s_record(0x40000000), &output, &kGeneral),
        "does not divide the channels|too large");
    // The computations check the block and the output themselves.
    Tensor data = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 4, 4, 4));
    // With blocks of 2 the input of 4 x 4 x 4 gives 16 x 2 x 2 one way and 1 x 8 x 8 the other.
    // These 8 channels of 2 x 2 match neither.
    Tensor wrong = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2));
    EXPECT_FATAL(space2depth(data, s2d_record(2), wrong, &kGeneral), "is not the input .* with blocks of 2");
    EXPECT_FATAL(depth2space(data, d2s_record(2), Tensor(), wrong, &kGeneral), "is not the input .* with blocks of 2");
    EXPECT_FATAL(depth2space(data, d2s_record(0), Tensor(), wrong, &kGeneral), "must be at least 1");
    // A 3-D output for a 4-D input fails where the output's four dimensions are read, before any
    // sizes are compared.
    Tensor flat = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 16, 1));
    EXPECT_FATAL(space2depth(data, s2d_record(2), flat, &kGeneral),
        "tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)");
    // The shapes suit a block of 2 in both directions, so the element type is the only reason to
    // turn the call down, and it is reported as a status.
    Tensor codes = tensor_of(tensor4df(DT_I8, DF_NCHW, 1, 1, 2, 2));
    Tensor codesOut = tensor_of(tensor4df(DT_I8, DF_NCHW, 1, 4, 1, 1));
    EXPECT_EQ(space2depth(codes, s2d_record(2), codesOut, &kGeneral), NOT_SUPPORTED);
    EXPECT_EQ(depth2space(codesOut, d2s_record(2), Tensor(), codes, &kGeneral), NOT_SUPPORTED);
}

TEST(SpaceDepthOperators, RunTheFrontEnds)
{
    std::vector<F32> values = iota_values(2 * 4 * 6);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 1, 2, 4, 6), values);
    // The operators go through their own preparation and run here, where the tests above call the
    // functions directly.
    qiv_test::Driver s(std::make_shared<Space2DepthCPU>(DT_F32, s2d_record(2)), {input});
    s.prepare();
    s.run();
    EXPECT_EQ(values_of<F32>(s.outputs[0]), to_depth(values, Geometry{1, 2, 4, 6, 2, 2}));
    EXPECT_EQ(s.op->op_type(), OT_Space2Depth);
    // Built only after the first operator has run, so its input already holds the depth values.
    qiv_test::Driver d(std::make_shared<Depth2SpaceCPU>(DT_F32, d2s_record(2)), {s.outputs[0]});
    d.prepare();
    d.run();
    EXPECT_EQ(values_of<F32>(d.outputs[0]), values);
    EXPECT_EQ(d.op->op_type(), OT_Depth2Space);
    // Building the operator with a block of 0 lies outside EXPECT_FATAL, so it has to succeed; the
    // preparation is what refuses the record.
    qiv_test::Driver zero(std::make_shared<Depth2SpaceCPU>(DT_F32, d2s_record(0)), {input});
    EXPECT_FATAL(zero.prepare(), "the block size 0 must be at least 1");
}

// ---- channel resize ----

ChannelResizeParamSpec resize_record(I32 group, I32 before, I32 after)
{
    // Three zeros ask the operator to take the counts from its input. A group of 0 together with
    // counts of its own is refused, as the last test of this operator shows.
    ChannelResizeParamSpec p = qiv_model_writer::zero_record<ChannelResizeParamSpec>();
    p.group = group;
    p.channel_before = before;
    p.channel_after = after;
    return p;
}

// Plain [n, c, hw] values with the channels of every group padded with zeros or cut, `groups` groups.
std::vector<F32> resize_model(const std::vector<F32> &in, U32 n, U32 c, U32 hw, U32 groups, U32 cout)
{
    std::vector<F32> out;
    // Channels per group before and after. From 6 to 16 channels in 2 groups they are 3 and 8:
    // output channels 0 to 2 copy input channels 0 to 2, 3 to 7 are zero, and 8 to 10 copy input
    // channels 3 to 5. A cut has og below cg, so the last channels of each group are skipped. The
    // groups have to divide both counts.
    U32 cg = c / groups, og = cout / groups;
    for (U32 b = 0; b < n; b++) {
        for (U32 g = 0; g < groups; g++) {
            for (U32 k = 0; k < og; k++) {
                for (U32 s = 0; s < hw; s++) {
                    out.push_back(k < cg ? in[(b * c + g * cg + k) * hw + s] : 0.0f);
                }
            }
        }
    }
    return out;
}

TEST(ChannelResize, ARecordOfZerosPadsThreeChannelsToABlock)
{
    std::vector<F32> values = qiv_test::random_values(2 * 3 * 4, 5);
    Tensor input = tensor_with(tensor4df(DT_F32, DF_NCHW, 2, 3, 2, 2), values);
    input.set_scale(0.25f);
    // The record is completed during the preparation: one group, 3 channels from the input, and 8
    // as the next multiple of 8.
    auto op = std::make_shared<ChannelResizeCPU>(DT_F32, resize_record(0, 0, 0));
    qiv_test::Driver d(op, {input});
    d.prepare();
    EXPECT_EQ(op->get_param().group, 1);
    EXPECT_EQ(op->get_param().channel_before, 3);
    EXPECT_EQ(op->get_param().channel_after, 8);
    // The output is blocked although the input is plain, which is why the values are unblocked
    // before they are compared.
    EXPECT_EQ(d.outputs[0].get_desc(), tensor4df(DT_F32, DF_NCHWC8, 2, 8, 2, 2));
    d.run();
    EXPECT_EQ(from_blocked(values_of<F32>(d.outputs[0]), {2, 8, 2, 2}), resize_model(values, 2, 3, 4, 1, 8));
    EXPECT_EQ(d.outputs[0].get_scale(), 0.25f);
    // The clone keeps the completed record.
    auto clone = std::dynamic_pointer_cast<ChannelResizeCPU>(op->clone());
    EXPECT_EQ(clone->get_param().channel_after, 8);
    EXPECT_TRUE(clone->is_enabled());
    // A second inference with another channel count.
    input.resize(tensor4df(DT_F32, DF_NCHW, 2, 5, 2, 2));
    // The first inference fixed channel_before at 3, so the operator is bound to that count and
    // refuses 5, even though 5 channels would pad to 8 as well.
    EXPECT_FATAL(d.infer(), "\\(int\\)inDesc.dims\\[channelAxis\\] == this->p.channel_before");
}

struct ResizeCase {
    std::string name;
    std::vector<U32> shape;  // n c h w
    DataFormat df;
    ChannelResizeParamSpec p;
    // The channels of the output as inferred. For a disabled operator these are the input's
    // channels and not the record's channel_after.
    U32 cout;
    DataFormat outDf;
    // False where the operator is expected to switch itself off and hand the input through with
    // its shape, layout and bytes.
    bool enabled;
};

class ChannelResizes : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ChannelResizes, DescriptorAndValues)
{
    const ResizeCase &c = GetParam();
    std::vector<F32> values = qiv_test::random_values(count_of(c.shape), 6);
    // Three channels do not fill a block of 8, so the case that combines them with a blocked
    // layout passes its values as they are. Its output is compared byte order for byte order with
    // the input, so no unblocking is needed there either.
    bool blocked = c.df == DF_NCHWC8 && c.shape[1] % 8 == 0;
    Tensor input = tensor_with(desc_of(DT_F32, c.df, c.shape), blocked ? to_blocked(values, c.shape) : values);
    auto op = std::make_shared<ChannelResizeCPU>(DT_F32, c.p);
    qiv_test::Driver d(op, {input});
    d.prepare();
    std::vector<U32> outShape = {c.shape[0], c.cout, c.shape[2], c.shape[3]};
    EXPECT_EQ(dims_outermost_first(d.outputs[0].get_desc()), outShape);
    EXPECT_EQ(d.outputs[0].get_desc().df, c.outDf);
    EXPECT_EQ(op->is_enabled(), c.enabled);
    d.run();
    std::vector<F32> got = values_of<F32>(d.outputs[0]);
    // A disabled operator still has to fill its output on a run, hence the comparison with the raw
    // input before leaving.
    if (!c.enabled) {
        EXPECT_EQ(got, values_of<F32>(input));
        return;
    }
    if (c.outDf == DF_NCHWC8) {
        got = from_blocked(got, outShape);
    }
    // A record of 0 groups is completed to one group, and the model needs the completed number
    // because it divides by it.
    U32 groups = c.p.group >= 1 ? static_cast<U32>(c.p.group) : 1;
    EXPECT_EQ(got, resize_model(values, c.shape[0], c.shape[1], c.shape[2] * c.shape[3], groups, c.cout));
}

// The operator switches itself off when it should pad an input that is already blocked or cut one
// that is plain. Otherwise the output is blocked when padding, or when a cut leaves whole blocks
// (16 to 8), and plain when a cut leaves a part of one (16 to 3) or the count stays the same (8 to
// 8 from a blocked input). Cases with several images check that each image is resized from its own
// start, and those with two groups check the same for each group.
INSTANTIATE_TEST_SUITE_P(Records, ChannelResizes,
    ::testing::Values(
        ResizeCase{"blocked_3_to_8_disables", {1, 3, 2, 2}, DF_NCHWC8, resize_record(1, 3, 8), 3, DF_NCHWC8, false},
        ResizeCase{"plain_cut_disables", {1, 8, 2, 2}, DF_NCHW, resize_record(1, 8, 3), 8, DF_NCHW, false},
        ResizeCase{"blocked_same_count_unblocks", {1, 8, 2, 3}, DF_NCHWC8, resize_record(1, 8, 8), 8, DF_NCHW, true},
        ResizeCase{"cut_16_to_8_stays_blocked", {1, 16, 2, 2}, DF_NCHWC8, resize_record(1, 16, 8), 8, DF_NCHWC8, true},
        ResizeCase{"cut_16_to_8_every_image", {3, 16, 1, 2}, DF_NCHWC8, resize_record(1, 16, 8), 8, DF_NCHWC8, true},
        ResizeCase{"cut_16_to_3_unblocks", {2, 16, 2, 2}, DF_NCHWC8, resize_record(1, 16, 3), 3, DF_NCHW, true},
        ResizeCase{"two_groups_every_image", {2, 6, 2, 1}, DF_NCHW, resize_record(2, 6, 16), 16, DF_NCHWC8, true},
        ResizeCase{"blocked_two_groups_cut", {2, 32, 1, 2}, DF_NCHWC8, resize_record(2, 32, 16), 16, DF_NCHWC8, true},
        ResizeCase{
            "plain_multiple_of_8_stays_in_order", {1, 8, 1, 3}, DF_NCHW, resize_record(0, 0, 0), 8, DF_NCHWC8, true}),
    [](const ::testing::TestParamInfo<ResizeCase> &testInfo) { return testInfo.param.name; });

TEST(ChannelResize, ADisabledResizeOfAnEmptyTensorCopiesNothing)
{
    // Planes of height 0: neither tensor has a buffer.
    Tensor input = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 8, 0, 2));
    // Cutting a plain input disables the operator, so its run is the plain copy, here of 0 bytes
    // and without buffers to copy from or to.
    qiv_test::Driver d(std::make_shared<ChannelResizeCPU>(DT_F32, resize_record(1, 8, 3)), {input});
    d.prepare();
    d.run();
    EXPECT_EQ(d.outputs[0].bytes(), 0u);
}

TEST(ChannelResize, RecordsThatDoNotFitEndTheProcess)
{
    // Inference and run are both inside, so a bad record is caught at whichever step refuses it.
    // The tensor is allocated but its values do not matter.
    auto prepared = [](ChannelResizeParamSpec p, TensorDesc desc) {
        qiv_test::Driver d(std::make_shared<ChannelResizeCPU>(DT_F32, p), {tensor_of(desc)});
        d.prepare();
        d.run();
    };
    // Six channels cannot be dealt out evenly to 4 groups.
    EXPECT_FATAL(prepared(resize_record(4, 6, 16), tensor4df(DT_F32, DF_NCHW, 1, 6, 2, 2)),
        "4 groups can not resize 6 channels to 16");
    EXPECT_FATAL(
        prepared(resize_record(-1, 6, 16), tensor4df(DT_F32, DF_NCHW, 1, 6, 2, 2)), "-1 groups can not resize");
    // Three groups of 2 channels are each padded to 8, which makes 24, so the record's 12
    // contradicts the padding rule.
    EXPECT_FATAL(prepared(resize_record(3, 6, 12), tensor4df(DT_F32, DF_NCHW, 1, 6, 2, 2)),
        "padding 6 channels in 3 groups gives 24 channels, not 12");
    // Padding goes to whole blocks of 8 a group and no further; a record of 0 groups takes no counts of its own.
    EXPECT_FATAL(prepared(resize_record(1, 3, 1000), tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2)),
        "padding 3 channels in 1 groups gives 8 channels, not 1000");
    EXPECT_FATAL(prepared(resize_record(1, 8, 16), tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2)),
        "padding 8 channels in 1 groups gives 8 channels, not 16");
    EXPECT_FATAL(prepared(resize_record(0, 8, 16), tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2)),
        "a record of 0 groups takes its channel counts from the input, but gives 8 and 16");
    // Counts that agree with the input are refused too: with 0 groups both counts have to be 0.
    EXPECT_FATAL(prepared(resize_record(0, 8, 8), tensor4df(DT_F32, DF_NCHWC8, 1, 8, 2, 2)),
        "a record of 0 groups takes its channel counts from the input, but gives 8 and 8");
    enginetest::expect_refused("regression-channel-resize-group-0");
    enginetest::expect_refused("regression-channel-resize-1000");
    EXPECT_FATAL(prepared(resize_record(0, 0, 0), tensor2df(DT_F32, DF_NORMAL, 3, 5)),
        "can resize the channels of a 3-D or 4-D tensor");
    // A disabled operator whose output no longer has the input's size.
    Tensor input = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2));
    // A plain cut from 8 to 3 disables the operator. Its output is then shrunk behind its back
    // from 128 bytes to 64, so the run must compare the sizes before it copies.
    qiv_test::Driver d(std::make_shared<ChannelResizeCPU>(DT_F32, resize_record(1, 8, 3)), {input});
    d.prepare();
    d.outputs[0].resize(tensor4df(DT_F32, DF_NCHW, 1, 4, 2, 2));
    EXPECT_FATAL(d.run(), "inputSize == outputSize");
    // An input that grew after the output was inferred: more channels or larger planes than the output holds.
    std::vector<TensorDesc> grown = {tensor4df(DT_F32, DF_NCHW, 1, 5, 2, 2), tensor4df(DT_F32, DF_NCHW, 1, 3, 4, 2)};
    for (const TensorDesc &desc : grown) {
        Tensor small = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2));
        qiv_test::Driver padded(std::make_shared<ChannelResizeCPU>(DT_F32, resize_record(1, 3, 8)), {small});
        padded.prepare();
        Tensor big = tensor_of(desc);
        // Swaps the input without a new inference. The operator still has the output made for 3
        // channels of 2 x 2, so only a check in the run itself can notice the larger input.
        padded.op->set_io_tensors({big}, padded.outputs);
        EXPECT_FATAL(padded.run(), "ChannelResize .*: the input .* does not fit the output");
    }
}

// ---- networks ----

TEST(SpaceDepthNetwork, SpaceToDepthAndBackThroughTheInterface)
{
    // 48 values are 2 channels of 4 x 6, the geometry given to the model below; blocks of 2 turn
    // them into 8 channels.
    std::vector<F32> input = qiv_test::random_values(48, 31);
    auto outputs = run_registered("shape-space-depth", 1, {enginetest::raw_bytes(input)});
    EXPECT_EQ(output_named(outputs, "depth").floats(), to_depth(input, Geometry{1, 2, 4, 6, 2, 2}));
    EXPECT_EQ(output_named(outputs, "depth").c, 8);
    EXPECT_EQ(output_named(outputs, "space").floats(), input);
}

TEST(ChannelResizeNetwork, PaddedIntoABlockAndCutBackThroughTheInterface)
{
    // 12 values are 3 channels of 2 x 2. The network pads them to a block of 8 and cuts them back,
    // and since the cut drops just the added zeros, the plain output equals the input.
    std::vector<F32> input = qiv_test::random_values(12, 32);
    auto outputs = run_registered("shape-channel-resize", 1, {enginetest::raw_bytes(input)});
    const auto &blocked = output_named(outputs, "blocked");
    EXPECT_EQ(blocked.df, FORMAT_NCHWC8);
    EXPECT_EQ(blocked.c, 8);
    EXPECT_EQ(from_blocked(blocked.floats(), {1, 8, 2, 2}), resize_model(input, 1, 3, 4, 1, 8));
    EXPECT_EQ(output_named(outputs, "plain").floats(), input);
}

}  // namespace
