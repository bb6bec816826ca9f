// Strided slice and slice: output shapes, the copies against a scalar model, the refusals, the operators and small
// networks through the C interface.
#include <gtest/gtest.h>

#include "cpu/slice_cpu.hpp"
#include "cpu/tfslice_cpu.hpp"
#include "cpu_functions.h"
#include "shape_test_util.h"
#include "regression_network.h"

using namespace shapetest;
using qiv_model_writer::slice_record;

namespace {

// The processor for the calls that are expected to work. Tests of an unsupported processor build
// their own ArchInfo, so this one is never changed.
ArchInfo kGeneral = arch_info(CPU_GENERAL);

// ---- strided slice ----

struct TfCase {
    // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
    // letters, digits and underscores.
    std::string name;
    std::vector<U32> shape;  // outermost first
    DataFormat df;
    // One entry per axis, outermost first, written as the record holds them, so begin and end may
    // be negative or past the axis. Empty strides stand for a stride of 1 on each axis.
    std::vector<I32> begin, end, strides;
    // Empty means that no axis is masked; otherwise there must be an entry for each axis, because
    // tf_record reads one per axis.
    std::vector<U8> beginMask, endMask;
    std::vector<U32> first;     // the normalised begin, outermost first
    std::vector<U32> outShape;  // outermost first
    DataFormat outDf;
};

// Fills the entries of the shape's axes only; the others, and the record's num_dims, keep what
// zero_record gave them.
TfSliceParamSpec tf_record(const TfCase &c)
{
    TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
    for (size_t i = 0; i < c.shape.size(); i++) {
        p.begin[i] = c.begin[i];
        p.end[i] = c.end[i];
        // An omitted stride must be written as 1, since a stride of 0 is refused.
        p.strides[i] = c.strides.empty() ? 1 : c.strides[i];
        p.begin_mask[i] = c.beginMask.empty() ? 0 : c.beginMask[i];
        p.end_mask[i] = c.endMask.empty() ? 0 : c.endMask[i];
        // With -1 in the slot no axis is named as dynamic; dynamic_channels below puts an axis
        // number there instead.
        p.axes[i] = -1;
    }
    return p;
}

// Scalar model: output element at coordinates x (outermost first) is the input element at first + x * stride.
template <typename T>
std::vector<T> window_model(const std::vector<T> &in, const TfCase &c)
{
    // The model starts from the hand-written c.first and not from c.begin, so it does not repeat
    // the normalisation under test. In odd_columns output 5 has coordinates (1, 1); with first {0,
    // 1} and strides {1, 2} they become (1, 3), which is element 1 x 8 + 3 = 11 of the input.
    std::vector<T> out(count_of(c.outShape));
    for (size_t o = 0; o < out.size(); o++) {
        std::vector<U32> x = coords_of(o, c.outShape);
        for (size_t i = 0; i < x.size(); i++) {
            x[i] = c.first[i] + x[i] * (c.strides.empty() ? 1 : c.strides[i]);
        }
        out[o] = in[offset_of(x, c.shape)];
    }
    return out;
}

// Each case goes through shape inference and then the copy into the tensor that inference
// described, so an error in the inferred descriptor is reported before the values are compared.
class StridedSlice : public ::testing::TestWithParam<TfCase> {
protected:
    // The values come in plain order whatever the layout of the case. They are blocked on the way
    // in and unblocked on the way out, so window_model needs to know one order only.
    template <typename T>
    void check(DataType dt, const std::vector<T> &plain)
    {
        const TfCase &c = GetParam();
        bool blocked = c.df == DF_NCHWC8;
        Tensor input = tensor_with(desc_of(dt, c.df, c.shape), blocked ? to_blocked(plain, c.shape) : plain);
        Tensor output;
        // A failed ASSERT leaves only this helper, so the test body still goes on to its next
        // element type.
        ASSERT_EQ(tfslice_infer_output_size(&input, tf_record(c), &output, &kGeneral), SUCCESS);
        TensorDesc od = output.get_desc();
        EXPECT_EQ(dims_outermost_first(od), c.outShape);
        EXPECT_EQ(od.df, c.outDf);
        EXPECT_EQ(od.dt, dt);
        // Inference only describes the output; the copy needs a buffer of that size.
        output.alloc();
        ASSERT_EQ(tfslice(input, tf_record(c), Tensor(), output, &kGeneral), SUCCESS);
        std::vector<T> got = values_of<T>(output);
        // The test is on the output's layout and not the input's, because a blocked input can give
        // a plain output, as in blocked_channel_cut_unblocks.
        if (c.outDf == DF_NCHWC8) {
            got = from_blocked(got, c.outShape);
        }
        EXPECT_EQ(got, window_model(plain, c));
    }
};

TEST_P(StridedSlice, ShapeAndValuesInFourAndTwoByteElements)
{
    size_t count = count_of(GetParam().shape);
    check<F32>(DT_F32, iota_values(count, 1.0f));
    // The half floats are consecutive bit patterns from 3 upwards. The slice only moves elements,
    // so they can be compared as integers, exactly and without half arithmetic on the processor.
    std::vector<U16> halves(count);
    std::iota(halves.begin(), halves.end(), U16(3));
    check<U16>(DT_F16, halves);
}

// Stride 3 over 10 takes positions 0, 3, 6 and 9. A begin of -2 on 5 elements is 3, and the end
// 100 is clipped to 5, leaving 2. A nonzero end mask ignores the end: from 1 to the end of 6 is 5
// elements even though the end says -1. A blocked input stays blocked if the window takes whole
// blocks of 8 channels (8 to 16) and becomes plain if it cuts them (4 to 12) or strides over
// channels; strides over rows and columns do not matter.
INSTANTIATE_TEST_SUITE_P(Windows, StridedSlice,
    ::testing::Values(TfCase{"rows_2_to_8", {1, 3, 10, 10}, DF_NCHW, {0, 0, 2, 0}, {1, 3, 8, 10}, {}, {}, {},
                          {0, 0, 2, 0}, {1, 3, 6, 10}, DF_NCHW},
        TfCase{"stride_3_over_10", {10}, DF_NORMAL, {0}, {10}, {3}, {}, {}, {0}, {4}, DF_NORMAL},
        TfCase{"negative_begin_and_clipped_end", {5}, DF_NORMAL, {-2}, {100}, {}, {}, {}, {3}, {2}, DF_NORMAL},
        TfCase{"negative_end", {5}, DF_NORMAL, {0}, {-1}, {}, {}, {}, {0}, {4}, DF_NORMAL},
        TfCase{"end_mask_takes_the_rest", {4, 6}, DF_NORMAL, {1, 2}, {0, 0}, {}, {}, {1, 1}, {1, 2}, {3, 4}, DF_NORMAL},
        TfCase{"begin_mask_starts_at_0", {4, 6}, DF_NORMAL, {3, 5}, {4, 6}, {}, {1, 0}, {}, {0, 5}, {4, 1}, DF_NORMAL},
        TfCase{"dynamic_end_mask_negative_end_is_whole", {6}, DF_NORMAL, {1}, {-1}, {}, {}, {2}, {1}, {5}, DF_NORMAL},
        TfCase{"odd_columns", {2, 8}, DF_NORMAL, {0, 1}, {2, 8}, {1, 2}, {}, {}, {0, 1}, {2, 4}, DF_NORMAL},
        TfCase{"blocked_whole_second_block", {1, 16, 4, 4}, DF_NCHWC8, {0, 8, 0, 0}, {1, 16, 4, 4}, {}, {}, {},
            {0, 8, 0, 0}, {1, 8, 4, 4}, DF_NCHWC8},
        TfCase{"blocked_channel_cut_unblocks", {2, 16, 4, 4}, DF_NCHWC8, {0, 4, 0, 0}, {2, 12, 4, 4}, {}, {}, {},
            {0, 4, 0, 0}, {2, 8, 4, 4}, DF_NCHW},
        TfCase{"blocked_spatial_strides_stay_blocked", {2, 16, 3, 5}, DF_NCHWC8, {1, 0, 1, 0}, {2, 16, 3, 5},
            {1, 1, 1, 2}, {}, {}, {1, 0, 1, 0}, {1, 16, 2, 3}, DF_NCHWC8},
        TfCase{"blocked_channel_stride_unblocks", {1, 16, 2, 2}, DF_NCHWC8, {0, 0, 0, 0}, {1, 16, 2, 2}, {1, 2, 1, 1},
            {}, {}, {0, 0, 0, 0}, {1, 8, 2, 2}, DF_NCHW},
        TfCase{
            "three_dims", {2, 5, 7}, DF_MTK, {1, -3, 0}, {2, 5, 7}, {1, 1, 3}, {}, {}, {1, 2, 0}, {1, 3, 3}, DF_MTK}),
    [](const ::testing::TestParamInfo<TfCase> &testInfo) { return testInfo.param.name; });

TEST(StridedSliceRefusals, RecordsThatNameNoWindowEndTheProcess)
{
    struct Bad {
        std::vector<I32> begin, end, strides;
        // A regular expression searched for in the output of the process that ends, not the
        // complete message.
        std::string message;
    };
    // All cases slice an axis of 5. The begin 7 lies past it, and 3 to 2 is empty although both
    // ends are inside. The end -9 is still negative after the axis is added (-9 + 5 = -4), so it
    // fails an earlier check with another message.
    std::vector<Bad> cases = {
        {{0}, {5}, {0}, "stride 0, but strides must be at least 1"},
        {{4}, {0}, {-1}, "stride -1, but strides must be at least 1"},
        {{7}, {5}, {1}, "axis 0 of size 5 takes nothing from 7 to 5"},
        {{3}, {2}, {1}, "takes nothing from 3 to 2"},
        {{0}, {-9}, {1}, "axisBegin >= 0 && axisEnd >= 0"},
    };
    for (const Bad &b : cases) {
        TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
        p.begin[0] = b.begin[0];
        p.end[0] = b.end[0];
        p.strides[0] = b.strides[0];
        Tensor input = tensor_of(tensor1d(DT_F32, 5));
        Tensor output;
        EXPECT_FATAL(tfslice_infer_output_size(&input, p, &output, &kGeneral), b.message);
        // The copy is called without an inference before it, so it has to check the record itself.
        // This output has a plausible shape, which leaves the record as the thing to refuse.
        Tensor planned = tensor_of(tensor1d(DT_F32, 5));
        EXPECT_FATAL(tfslice(input, p, Tensor(), planned, &kGeneral), b.message);
    }
}

TEST(StridedSliceRefusals, ARecordOfMoreAxesThanItHoldsEndsTheProcess)
{
    TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
    // The mask makes the end irrelevant, so the record is a valid window over all 5 elements and
    // num_dims is the one thing that varies below.
    p.end_mask[0] = 1;
    p.strides[0] = 1;
    Tensor input = tensor_of(tensor1d(DT_F32, 5));
    Tensor output;
    // Eight is the limit itself and is accepted, even for a tensor of one dimension.
    p.num_dims = 8;
    EXPECT_EQ(tfslice_infer_output_size(&input, p, &output, &kGeneral), SUCCESS);
    // The first count past the limit, and the largest a U32 can hold, which would turn negative if
    // it were read as a signed number.
    for (U32 axes : {9u, 4294967295u}) {
        p.num_dims = axes;
        EXPECT_FATAL(tfslice_infer_output_size(&input, p, &output, &kGeneral),
            "strided slice: the record describes " + std::to_string(axes) + " axes, but holds 8");
    }
    enginetest::expect_refused("regression-tfslice-nine-axes");
}

TEST(StridedSliceRefusals, AnOutputThatIsNotTheWindowEndsTheProcess)
{
    TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
    p.begin[0] = 0;
    p.end[0] = 6;
    p.strides[0] = 1;
    Tensor input = tensor_of(tensor1d(DT_F32, 8));
    // The window from 0 to 6 has 6 elements, so an output of 4 would be overrun if the copy
    // trusted the record alone.
    Tensor small = tensor_of(tensor1d(DT_F32, 4));
    EXPECT_FATAL(tfslice(input, p, Tensor(), small, &kGeneral), "is not the window");
}

TEST(StridedSliceRefusals, ProcessorsOutsideTheCpuClassAreNotSupported)
{
    TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
    p.end[0] = 4;
    p.strides[0] = 1;
    Tensor input = tensor_of(tensor1d(DT_F32, 4));
    Tensor output = tensor_of(tensor1d(DT_F32, 4));
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(tfslice(input, p, Tensor(), output, &mali), NOT_SUPPORTED);
    // Starts at a value other than 0 so that the last check proves that the successful call wrote
    // its answer.
    U32 bytes = 7;
    EXPECT_EQ(tfslice_infer_forward_tmp_bytes(input, output, &bytes, &mali), NOT_SUPPORTED);
    EXPECT_EQ(tfslice_infer_forward_tmp_bytes(input, output, &bytes, &kGeneral), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

// ---- slice ----

struct SliceShapeCase {
    std::string name;
    std::vector<U32> shape;
    DataFormat df;
    SliceParamSpec p;
    // Counts the outputs handed to the inference. lengths needs as many entries, because the test
    // indexes it by output.
    size_t outputs;
    std::vector<U32> lengths;  // along the axis
    DataFormat outDf;
};

class SliceShape : public ::testing::TestWithParam<SliceShapeCase> {};

TEST_P(SliceShape, PartLengthsAndLayout)
{
    const SliceShapeCase &c = GetParam();
    Tensor input;
    // Only the descriptor is set and no buffer is allocated, since the inference works on shapes
    // alone.
    input.resize(desc_of(DT_F32, c.df, c.shape));
    std::vector<Tensor> outputs(c.outputs);
    // The pointers refer to elements of outputs, so that vector must not grow once they are taken.
    std::vector<Tensor *> pointers;
    for (auto &t : outputs) {
        pointers.push_back(&t);
    }
    ASSERT_EQ(slice_infer_output_size(&input, c.p, pointers, &kGeneral), SUCCESS);
    U32 n = static_cast<U32>(c.shape.size());
    // Turns the record's axis, counted from the outermost and possibly negative, into an index of
    // dims, which counts from the innermost. For axis -1 of 2 dimensions the unsigned sum wraps to
    // 1, so k is 2 - 1 - 1 = 0; axis 1 of 4 gives k = 2, the channels.
    U32 k = n - 1 - ((static_cast<U32>(c.p.axis) + n) % n);
    for (size_t i = 0; i < c.outputs; i++) {
        TensorDesc d = outputs[i].get_desc();
        EXPECT_EQ(d.dims[k], c.lengths[i]) << "output " << i;
        EXPECT_EQ(d.df, c.outDf) << "output " << i;
    }
}

// The last argument of slice_record is the number of split points in use. With 0 the axis is
// divided evenly, so one output takes all 8 positions even though a point 3 is listed. Points 2
// and 5 cut 8 into 2, 3 and 3, and a point -3 counts from the end, 8 - 3 = 5. Sixteen blocked
// channels stay blocked in parts of 8 but become plain in parts of 4, which do not fill a block.
INSTANTIATE_TEST_SUITE_P(Splits, SliceShape,
    ::testing::Values(SliceShapeCase{"even_blocked_into_4", {1, 16, 4, 4}, DF_NCHWC8, slice_record(1, {}, 0), 4,
                          {4, 4, 4, 4}, DF_NCHW},
        SliceShapeCase{
            "even_blocked_into_2_stays", {1, 16, 4, 4}, DF_NCHWC8, slice_record(1, {}, 0), 2, {8, 8}, DF_NCHWC8},
        SliceShapeCase{"points_2_5", {3, 8}, DF_NORMAL, slice_record(1, {2, 5}, 2), 3, {2, 3, 3}, DF_NORMAL},
        SliceShapeCase{"negative_point", {3, 8}, DF_NORMAL, slice_record(-1, {-3}, 1), 2, {5, 3}, DF_NORMAL},
        SliceShapeCase{"one_output_size_1", {3, 8}, DF_NORMAL, slice_record(1, {3}, 1), 1, {3}, DF_NORMAL},
        SliceShapeCase{"one_output_size_0", {3, 8}, DF_NORMAL, slice_record(1, {3}, 0), 1, {8}, DF_NORMAL},
        SliceShapeCase{"three_dims", {2, 6, 5}, DF_MTK, slice_record(1, {}, 0), 2, {3, 3}, DF_MTK},
        SliceShapeCase{
            "equal_points_give_an_empty_part", {3, 8}, DF_NORMAL, slice_record(1, {4, 4}, 2), 3, {4, 0, 4}, DF_NORMAL}),
    [](const ::testing::TestParamInfo<SliceShapeCase> &testInfo) { return testInfo.param.name; });

TEST(SliceRefusals, SplitsThatDoNotFitTheAxisEndTheProcess)
{
    struct Bad {
        SliceParamSpec p;
        size_t outputs;
        std::string message;
    };
    // The axis has 10 positions. Three even parts would leave 1 over, and ten outputs need nine
    // points, one more than a record holds. A stated count of 9 or 4294967295 is refused before
    // the points are used, even if the number of outputs would not need so many. Brackets are
    // escaped because the messages are regular expressions.
    std::vector<Bad> cases = {
        {slice_record(1, {}, 0), 3, "0 == inputDesc.dims\\[target_axis\\] % num"},
        {slice_record(1, {5, 2}, 2), 3, "split points must not decrease"},
        {slice_record(1, {11}, 1), 2, "split point 11 lies past the axis of 10"},
        {slice_record(1, {1, 2, 3, 4, 5, 6, 7, 8}, 8), 10, "10 outputs need 9 split points"},
        {slice_record(1, {2}, 9), 1, "slice: the record gives 9 split points, but holds 8"},
        {slice_record(1, {2}, 4294967295u), 2, "slice: the record gives 4294967295 split points, but holds 8"},
    };
    for (const Bad &b : cases) {
        Tensor input;
        input.resize(tensor2df(DT_F32, DF_NORMAL, 2, 10));
        std::vector<Tensor> outputs(b.outputs);
        std::vector<Tensor *> pointers;
        for (auto &t : outputs) {
            pointers.push_back(&t);
        }
        EXPECT_FATAL(slice_infer_output_size(&input, b.p, pointers, &kGeneral), b.message);
    }
}

// There is no separate count of outputs here: one is made for each entry of lengths. The lengths
// may add up to less than the axis, as in prefix_of_every_row, which takes 3 of 8.
struct SliceCase {
    std::string name;
    std::vector<U32> shape;
    DataFormat df;
    SliceParamSpec p;
    std::vector<U32> lengths;  // along the axis, one per output
    DataFormat outDf;
};

class SliceValues : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceValues, EveryOutputHoldsItsPart)
{
    const SliceCase &c = GetParam();
    std::vector<F32> plain = iota_values(count_of(c.shape), 1.0f);
    bool blocked = c.df == DF_NCHWC8;
    Tensor input = tensor_with(desc_of(DT_F32, c.df, c.shape), blocked ? to_blocked(plain, c.shape) : plain);
    U32 n = static_cast<U32>(c.shape.size());
    // Counts from the outermost, as shapes do in these tests, so unlike k in the shape test it is
    // not reversed. Axis -1 of 4 wraps to 3, the columns.
    U32 a = (static_cast<U32>(c.p.axis) + n) % n;  // outermost first
    std::vector<Tensor> outputs;
    for (U32 length : c.lengths) {
        std::vector<U32> s = c.shape;
        s[a] = length;
        // The outputs are built from the expected lengths and not by inference, so this test
        // checks the copy alone.
        outputs.push_back(tensor_of(desc_of(DT_F32, c.outDf, s)));
    }
    ASSERT_EQ(slice(input, c.p, Tensor(), outputs, &kGeneral), SUCCESS);
    // The position on the axis at which the current output begins. In channels_2_4 the second
    // output starts at 2, so its channel 0 is compared with channel 2 of the input.
    U32 start = 0;
    for (size_t i = 0; i < outputs.size(); i++) {
        std::vector<U32> s = c.shape;
        s[a] = c.lengths[i];
        std::vector<F32> expected(count_of(s));
        for (size_t o = 0; o < expected.size(); o++) {
            std::vector<U32> x = coords_of(o, s);
            x[a] += start;
            expected[o] = plain[offset_of(x, c.shape)];
        }
        std::vector<F32> got = values_of<F32>(outputs[i]);
        if (c.outDf == DF_NCHWC8) {
            got = from_blocked(got, s);
        }
        EXPECT_EQ(got, expected) << "output " << i;
        start += c.lengths[i];
    }
}

// The blocked cases cover the three paths by layout: parts of whole blocks, channel cuts inside a
// block that give plain outputs, and a split along the rows, which leaves the channel blocks
// whole. The case with two batches checks that the cut is repeated at the start of each batch.
INSTANTIATE_TEST_SUITE_P(Parts, SliceValues,
    ::testing::Values(SliceCase{"channels_2_4", {1, 6, 2, 2}, DF_NCHW, slice_record(1, {2}, 1), {2, 4}, DF_NCHW},
        SliceCase{"columns_1_3", {1, 2, 2, 4}, DF_NCHW, slice_record(-1, {1}, 1), {1, 3}, DF_NCHW},
        SliceCase{"blocked_8_8", {1, 16, 2, 2}, DF_NCHWC8, slice_record(1, {}, 0), {8, 8}, DF_NCHWC8},
        SliceCase{"blocked_to_plain_4_12", {1, 16, 2, 2}, DF_NCHWC8, slice_record(1, {4}, 1), {4, 12}, DF_NCHW},
        SliceCase{"blocked_to_plain_two_batches", {2, 16, 2, 3}, DF_NCHWC8, slice_record(1, {4}, 1), {4, 12}, DF_NCHW},
        SliceCase{"blocked_rows_stay_blocked", {2, 16, 3, 3}, DF_NCHWC8, slice_record(2, {1}, 1), {1, 2}, DF_NCHWC8},
        // One prefix of every row: the rest of each row is skipped, not read into the next row.
        SliceCase{"prefix_of_every_row", {3, 8}, DF_NORMAL, slice_record(1, {3}, 1), {3}, DF_NORMAL},
        SliceCase{"batches", {3, 2, 2}, DF_MTK, slice_record(0, {1}, 1), {1, 2}, DF_MTK}),
    [](const ::testing::TestParamInfo<SliceCase> &testInfo) { return testInfo.param.name; });

TEST(SliceRefusals, ANetworkWithTooManySplitPointsIsRefusedWhenPrepared)
{
    // The same kind of refusal reached through a registered network, where it has to come while
    // the network is prepared.
    enginetest::expect_refused("regression-slice-size");
}

TEST(SliceRefusals, OutputsThatAreNoPartOfTheInputEndTheProcess)
{
    // Each refusal below calls the copy directly, without an inference that could have caught the
    // mismatch earlier.
    Tensor input = tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 8));
    // Together longer than the axis.
    std::vector<Tensor> tooLong = {
        tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 5)), tensor_of(tensor2df(DT_F32, DF_NORMAL, 2, 5))};
    EXPECT_FATAL(
        slice(input, slice_record(1, {5}, 1), Tensor(), tooLong, &kGeneral), "take 10 positions of an axis of 8");
    // Another row count.
    std::vector<Tensor> rows = {tensor_of(tensor2df(DT_F32, DF_NORMAL, 3, 8))};
    EXPECT_FATAL(slice(input, slice_record(1, {}, 0), Tensor(), rows, &kGeneral), "is not a part of the input");
    // A blocked input dealt out along the rows into plain outputs.
    Tensor blocked = tensor_of(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 4, 2));
    std::vector<Tensor> plain = {
        tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2)), tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2))};
    EXPECT_FATAL(slice(blocked, slice_record(2, {}, 0), Tensor(), plain, &kGeneral), "Not Supported");
    // A call without outputs is answered with a status and does not end the process, unlike the
    // mismatches above.
    EXPECT_EQ(slice(input, slice_record(1, {}, 0), Tensor(), {}, &kGeneral), NOT_MATCH);
}

// ---- the operators ----

TEST(SliceOperator, AFirstPartOfOneByOneRowsIsDescribedAsAMatrix)
{
    std::vector<F32> values = iota_values(10, 1.0f);
    // Splitting the two batches gives parts of 1 x 1 x 5. The operator describes the first of them
    // with two dimensions, 1 x 5, and leaves the second with three. The values are the same under
    // either description.
    Tensor input = tensor_with(tensor3df(DT_F32, DF_MTK, 2, 1, 5), values);
    input.set_scale(0.5f);
    qiv_test::Driver d(std::make_shared<SliceCPU>(DT_F32, slice_record(0, {}, 0)), {input}, 2);
    d.prepare();
    TensorDesc first = d.outputs[0].get_desc();
    EXPECT_EQ(first.nDims, 2u);
    EXPECT_EQ(first.df, DF_NORMAL);
    EXPECT_EQ(first.dims[0], 5u);
    EXPECT_EQ(first.dims[1], 1u);
    EXPECT_EQ(d.outputs[1].get_desc().nDims, 3u);
    d.run();
    EXPECT_EQ(values_of<F32>(d.outputs[0]), std::vector<F32>(values.begin(), values.begin() + 5));
    EXPECT_EQ(values_of<F32>(d.outputs[1]), std::vector<F32>(values.begin() + 5, values.end()));
    // The scale was set on the input before the operator was prepared, so finding it on an output
    // shows that the operator passes it on.
    EXPECT_EQ(d.outputs[1].get_scale(), 0.5f);
    EXPECT_EQ(d.op->op_type(), OT_Slice);
}

// A record whose axis 1 gets its start at run time from a second input. recordBegin is the start
// the operator is prepared with, and so it decides the size of the output's buffer: for 8 channels
// of 2 floats, 0 reserves all 64 bytes and 4 reserves 32.
TfSliceParamSpec dynamic_channels(I32 recordBegin, U8 endMask)
{
    TfSliceParamSpec p = qiv_model_writer::zero_record<TfSliceParamSpec>();
    for (int i = 0; i < 8; i++) {
        p.strides[i] = 1;
        p.axes[i] = -1;
        // Every axis runs to its end by default, which leaves the start of axis 1 as the only
        // thing that limits the window.
        p.end_mask[i] = 1;
    }
    // Slot 0 holds the number of the dynamic axis; the masks are indexed by the axis itself, which
    // is why the lines below use index 1.
    p.axes[0] = 1;
    p.begin[1] = recordBegin;
    p.begin_mask[1] = ATTRIBUTE_DYNAMIC;
    p.end_mask[1] = endMask;
    return p;
}

TEST(TfSliceOperator, AStartFromASecondInputIsDividedByItsScaleAndTruncated)
{
    struct Case {
        F32 value, scale;
        U32 start;
    };
    // A scale of 0 means no division, so 3.7 truncates to 3; with scale 2 it is 1.85 and gives 1.
    // A start of -2 gives 0 and is not counted from the end of the axis, where it would be 6.
    for (Case c : {Case{3.7f, 0.0f, 3}, Case{3.7f, 2.0f, 1}, Case{-2.0f, 0.0f, 0}}) {
        std::vector<F32> values = iota_values(8 * 2, 0.0f);
        Tensor input = tensor_with(tensor3df(DT_F32, DF_MTK, 1, 8, 2), values);
        Tensor start = tensor_with(tensor1d(DT_F32, 1), std::vector<F32>{c.value});
        start.set_scale(c.scale);
        auto op = std::make_shared<TfSliceCPU>(DT_F32, dynamic_channels(0, 1));
        qiv_test::Driver d(op, {input, start});
        d.prepare();
        // The window is not settled after the preparation, because its start is a value the run
        // has yet to read. That is why the shape is checked only after the run.
        EXPECT_TRUE(d.outputs[0].get_memory()->marked());
        d.run();
        EXPECT_EQ(dims_outermost_first(d.outputs[0].get_desc()), (std::vector<U32>{1, 8 - c.start, 2}));
        // Each channel holds 2 values, so a start of 3 skips the first 6.
        EXPECT_EQ(values_of<F32>(d.outputs[0]), std::vector<F32>(values.begin() + 2 * c.start, values.end()));
        // The run writes the start it computed into the operator's own record, over the one it was
        // prepared with.
        EXPECT_EQ(op->get_param().begin[1], static_cast<I32>(c.start));
        // A clone carries the value that the run filled in.
        auto clone = std::dynamic_pointer_cast<TfSliceCPU>(op->clone());
        EXPECT_EQ(clone->get_param().begin[1], static_cast<I32>(c.start));
    }
}

TEST(TfSliceOperator, OneInputNeverMarksItsOutput)
{
    Tensor input = tensor_of(tensor3df(DT_F32, DF_MTK, 1, 8, 2));
    // With one input the record's own start counts, even though its mask says dynamic: 8 - 2
    // leaves 6 channels.
    TfSliceParamSpec p = dynamic_channels(2, 1);
    p.axes[0] = 77;  // never read with one input
    qiv_test::Driver d(std::make_shared<TfSliceCPU>(DT_F32, p), {input});
    d.prepare();
    EXPECT_FALSE(d.outputs[0].get_memory()->marked());
    d.run();
    EXPECT_EQ(d.outputs[0].get_desc().dims[1], 6u);
}

TEST(TfSliceOperator, DynamicRecordsThatDoNotFitEndTheProcess)
{
    // Input 0 is the tensor to slice and the others are one-element tensors that all hold value.
    // Construction, preparation and run happen in one call, so a refusal at any of these stages is
    // caught.
    auto prepared = [](TfSliceParamSpec p, size_t inputs, F32 value) {
        std::vector<Tensor> in = {tensor_of(tensor3df(DT_F32, DF_MTK, 1, 8, 2))};
        for (size_t i = 1; i < inputs; i++) {
            in.push_back(tensor_with(tensor1d(DT_F32, 1), std::vector<F32>{value}));
        }
        qiv_test::Driver d(std::make_shared<TfSliceCPU>(DT_F32, p), in);
        d.prepare();
        d.run();
    };
    // Three inputs and an axis whose end is not dynamic.
    EXPECT_FATAL(prepared(dynamic_channels(0, 1), 3, 1.0f),
        "this->p.begin_mask\\[axis_idx\\] == ATTRIBUTE_DYNAMIC && this->p.end_mask\\[axis_idx\\] == "
        "ATTRIBUTE_DYNAMIC");
    // Two inputs and an axis with neither mask dynamic.
    TfSliceParamSpec neither = dynamic_channels(0, 1);
    // Slot 0 still names axis 1 as dynamic, but its begin mask no longer says so, and its end mask
    // of 1 is not the dynamic one.
    neither.begin_mask[1] = 0;
    EXPECT_FATAL(prepared(neither, 2, 1.0f), "Op: layer error: if only one of the attributes is dynamic");
    EXPECT_FATAL(prepared(dynamic_channels(0, 1), 4, 1.0f), "Op: layer error: only support dynamic starts and ends");
    TfSliceParamSpec outside = dynamic_channels(0, 1);
    // Uses the second slot, so the check has to go through the slots and not stop at the first,
    // which is valid.
    outside.axes[1] = 5;
    EXPECT_FATAL(prepared(outside, 2, 1.0f), "dynamic axis 5 is not an axis of a 3-dim input");
    // Prepared for a window of 4 channels (the record's start), run for 8: more than its buffer holds.
    EXPECT_FATAL(prepared(dynamic_channels(4, 1), 2, 0.0f), "needs 64 bytes at run time, but its buffer holds 32");
}

// ---- networks ----

TEST(SliceNetwork, SliceThenStridedSliceThroughTheInterface)
{
    // 72 values are 6 channels of 4 rows and 3 columns, which is the layout the index below
    // assumes.
    std::vector<F32> input = qiv_test::random_values(72, 11);
    auto outputs = run_registered("shape-slice", 1, {enginetest::raw_bytes(input)});
    // part0: channels 0 and 1; window: channels 3 and 5 of the input, every row, columns 0 and 2.
    std::vector<F32> part0(input.begin(), input.begin() + 24), window;
    for (U32 c : {3u, 5u}) {
        for (U32 h = 0; h < 4; h++) {
            for (U32 w : {0u, 2u}) {
                // Channel c, row h and column w lie at (c x 4 + h) x 3 + w; channel 3, row 1,
                // column 2 is element 41. The loops run in the order of a plain output, so pushing
                // the values is enough.
                window.push_back(input[(c * 4 + h) * 3 + w]);
            }
        }
    }
    EXPECT_EQ(output_named(outputs, "part0").floats(), part0);
    const auto &win = output_named(outputs, "window");
    EXPECT_EQ(win.floats(), window);
    EXPECT_EQ(win.c, 2);
    EXPECT_EQ(win.w, 2);
}

TEST(SliceNetwork, DynamicStartThroughTheInterface)
{
    std::vector<F32> input = qiv_test::random_values(32, 12);
    for (F32 start : {0.0f, 3.0f, 7.0f}) {
        auto outputs = run_registered(
            "shape-tfslice-dynamic", 1, {enginetest::raw_bytes(input), enginetest::raw_bytes(std::vector<F32>{start})});
        // Each of the 8 channels has 4 values, so a start of 3 skips 12 of them and leaves 5
        // channels. The start 7 leaves a single channel, the smallest window there is.
        U32 s = static_cast<U32>(start);
        EXPECT_EQ(output_named(outputs, "window").floats(), std::vector<F32>(input.begin() + 4 * s, input.end()));
        EXPECT_EQ(output_named(outputs, "window").c, static_cast<int>(8 - s));
    }
}

}  // namespace
