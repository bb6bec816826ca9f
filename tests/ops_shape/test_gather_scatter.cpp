// Gather and scatter: output shapes, the three gather forms and the two scatter forms against scalar models, every
// index refused that would read or write outside a buffer, the operators and networks through the C interface.
#include <gtest/gtest.h>

#include <climits>

#include "arm_cpu_info.h"
#include "cpu/gather_cpu.hpp"
#include "cpu/scatter_cpu.hpp"
#include "cpu_functions.h"
#include "shape_test_util.h"
#include "regression_network.h"

using namespace shapetest;
using qiv_test::bytes_of;

namespace {

ArchInfo kGeneral = arch_info(CPU_GENERAL);
// This axis value selects the tuple form in both gather and scatter. It is the largest I32, so it
// can not collide with the axis of a real dim.
const I32 kTuples = 2147483647;

// dims innermost first, as the engine stores them.
TensorDesc inner_first(DataType dt, std::vector<U32> dims, DataFormat df = DF_NORMAL)
{
    return desc_innermost_first(dt, df, dims);
}

// The data and index descriptors stay zeroed, which means both tensors come from the operator's
// inputs. The operator tests fill in one of them to have that tensor taken from the model instead.
GatherParamSpec gather_record(I32 axis, bool elements = false, I32 batchDims = 0, bool scalar = false)
{
    GatherParamSpec p = qiv_model_writer::zero_record<GatherParamSpec>();
    p.axis = axis;
    p.element_level = elements;
    p.batch_dims = batchDims;
    p.index_scalar = scalar;
    return p;
}

// Copies only the dims in use, so entries of the fixed array past nDims do not take part in the
// comparison.
std::vector<U32> inner_dims(TensorDesc d)
{
    return std::vector<U32>(d.dims, d.dims + d.nDims);
}

// ---- gather shapes ----

struct GatherShapeCase {
    std::string name;
    TensorDesc data, index;
    GatherParamSpec p;
    std::vector<U32> output;  // innermost first
    DataFormat df;
};

class GatherShape : public ::testing::TestWithParam<GatherShapeCase> {};

TEST_P(GatherShape, OutputDims)
{
    const GatherShapeCase &c = GetParam();
    Tensor data, index, output;
    // The tensors get a shape but no memory, because the output shape depends on descriptors alone
    // and no index value is read.
    data.resize(c.data);
    index.resize(c.index);
    ASSERT_EQ(gather_infer_output_size(&data, &index, c.p, &output, &kGeneral), SUCCESS);
    EXPECT_EQ(inner_dims(output.get_desc()), c.output);
    // The output has the type of the data, here DT_F32 or DT_F16, whatever the type of the index.
    EXPECT_EQ(output.get_desc().dt, c.data.dt);
    EXPECT_EQ(output.get_desc().df, c.df);
}

// The axis form replaces the axis by the index dims: data [2][3][4] with axis 1 and an index
// [7][2] gives [2][7][2][4], listed here innermost first. The element form takes the shape of the
// index. The tuple form drops the tuple dim and appends the data dims the tuple leaves open, so
// [2][3][4] with one batch dim and an index [2][6][1] gives [2][6][4].
INSTANTIATE_TEST_SUITE_P(Forms, GatherShape,
    ::testing::Values(GatherShapeCase{"rows", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {5}), gather_record(0),
                          {4, 5}, DF_NORMAL},
        GatherShapeCase{"middle_axis", inner_first(DT_F32, {4, 3, 2}, DF_MTK), inner_first(DT_I32, {2, 7}),
            gather_record(1), {4, 2, 7, 2}, DF_NCHW},
        GatherShapeCase{"scalar_index_removes_the_axis", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1}),
            gather_record(0, false, 0, true), {4}, DF_NORMAL},
        GatherShapeCase{"one_element_index_keeps_the_axis", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1}),
            gather_record(0), {4, 1}, DF_NORMAL},
        GatherShapeCase{"elements", inner_first(DT_F16, {3, 3}), inner_first(DT_I32, {3, 2}), gather_record(1, true),
            {3, 2}, DF_NORMAL},
        GatherShapeCase{"tuples", inner_first(DT_F32, {2, 3, 4}), inner_first(DT_I32, {2, 5}), gather_record(kTuples),
            {2, 5}, DF_NORMAL},
        GatherShapeCase{"tuples_with_a_batch", inner_first(DT_F32, {4, 3, 2}), inner_first(DT_I32, {1, 6, 2}),
            gather_record(kTuples, false, 1), {4, 6, 2}, DF_NORMAL},
        GatherShapeCase{"blocked_data", inner_first(DT_F32, {2, 2, 8, 1}, DF_NCHWC8), inner_first(DT_I32, {3}),
            gather_record(2), {2, 3, 8, 1}, DF_NCHW}),
    [](const ::testing::TestParamInfo<GatherShapeCase> &testInfo) { return testInfo.param.name; });

TEST(GatherShapeRefusals, TuplesAndRanksThatDoNotFit)
{
    Tensor data, index, output;
    data.resize(inner_first(DT_F32, {2, 3, 4}));
    // Each tuple holds 4 values, but the data has only 3 dims to address.
    index.resize(inner_first(DT_I32, {4, 5}));
    EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(kTuples), &output, &kGeneral),
        "k <= data_rank - p.batch_dims");
    // More batch dims than the data has: refused, not wrapped.
    index.resize(inner_first(DT_I32, {1, 5}));
    // The tuple length is 1 and the allowed length is 3 - 7 = -4. Done in unsigned arithmetic, the
    // difference would be a huge number and the check would pass.
    EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(kTuples, false, 7), &output, &kGeneral),
        "k <= data_rank - p.batch_dims");
    EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(kTuples, false, -1), &output, &kGeneral),
        "-1 batch dims");
    // An axis form whose output would have more than six dims.
    data.resize(inner_first(DT_F32, {2, 2, 2, 2}));
    // The index's four dims replace one of the data's four, which gives 4 - 1 + 4 = 7.
    index.resize(inner_first(DT_I32, {2, 2, 2, 2}));
    EXPECT_FATAL(
        gather_infer_output_size(&data, &index, gather_record(1), &output, &kGeneral), "the output would have 7 dims");
    EXPECT_FATAL(gather_infer_output_size(&data, nullptr, gather_record(1), &output, &kGeneral), "NULL_POINTER");
    Tensor scalar;
    scalar.resize(tensor0d());
    // Data without dims has no axis to gather along, not even axis 0.
    EXPECT_FATAL(gather_infer_output_size(&scalar, &index, gather_record(0), &output, &kGeneral), "nDims >= 1");
    // Rows of 4096 values looked up 2^18 times: 4 GiB, whose 32-bit byte count would wrap to 0.
    data.resize(inner_first(DT_F32, {4096, 2}));
    index.resize(inner_first(DT_I32, {1u << 18}));
    EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(0), &output, &kGeneral),
        "gather: .* does not fit 32 bits");
}

TEST(GatherShapeRefusals, AxesThatNameNoDimOfTheData)
{
    Tensor data, index, output;
    data.resize(inner_first(DT_F32, {4, 5}));
    index.resize(inner_first(DT_I32, {3}));
    // With two dims the valid axes run from -2 to 1. Both the axis form and the element form must
    // accept the whole range.
    for (I32 axis : {-2, -1, 0, 1}) {
        EXPECT_EQ(gather_infer_output_size(&data, &index, gather_record(axis), &output, &kGeneral), SUCCESS);
        EXPECT_EQ(gather_infer_output_size(&data, &index, gather_record(axis, true), &output, &kGeneral), SUCCESS);
    }
    // 2 and -3 lie just outside the range on either side. INT_MIN is still negative after the rank
    // is added, and 2147483646 is one below the value that selects the tuple form, so it must be
    // treated as an axis and refused.
    for (I32 axis : {2, -3, 7, INT_MIN, 2147483646}) {
        const std::string message = "gather: the axis " + std::to_string(axis) + " names no dim of the 2-dim data";
        EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(axis), &output, &kGeneral), message);
        EXPECT_FATAL(gather_infer_output_size(&data, &index, gather_record(axis, true), &output, &kGeneral), message);
    }
    for (const char *name :
        {"regression-gather-axis-2", "regression-gather-axis-minus-3", "regression-gather-axis-int-min"}) {
        enginetest::expect_refused(name);
    }
}

TEST(ScatterShapeRefusals, AxesThatNameNoDimOfTheData)
{
    Tensor data, output;
    data.resize(inner_first(DT_F32, {4, 3}));
    ScatterParamSpec p = qiv_model_writer::zero_record<ScatterParamSpec>();
    // The last value is no axis but the selector of the tuple form, so it passes the axis check
    // although it is far past the rank.
    for (I32 axis : {-2, 1, 2147483647}) {
        p.axis = axis;
        EXPECT_EQ(scatter_infer_output_size(&data, p, &output, &kGeneral), SUCCESS);
    }
    for (I32 axis : {2, 5, -3, INT_MIN}) {
        p.axis = axis;
        EXPECT_FATAL(scatter_infer_output_size(&data, p, &output, &kGeneral),
            "scatter: the axis " + std::to_string(axis) + " names no dim of the 2-dim data");
    }
    enginetest::expect_refused("regression-scatter-axis-5");
}

TEST(GatherShapeRefusals, OtherProcessorsAreNotSupportedAndLeaveTheScratchSize)
{
    Tensor data = tensor_of(inner_first(DT_F32, {4, 3}, DF_NCHWC8));
    Tensor index = tensor_of(inner_first(DT_I32, {1}));
    Tensor output = tensor_of(inner_first(DT_F32, {4}));
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(gather(data, index, gather_record(0), Tensor(), output, &mali), NOT_SUPPORTED);
    // An arbitrary marker. For the other processor the function reports success without writing a
    // size, so the marker must survive.
    U32 bytes = 77;
    EXPECT_EQ(gather_infer_forward_tmp_bytes(data, index, gather_record(0), output, &bytes, &mali), SUCCESS);
    EXPECT_EQ(bytes, 77u);
    EXPECT_EQ(gather_infer_forward_tmp_bytes(data, index, gather_record(0), output, &bytes, &kGeneral), SUCCESS);
    // The blocked data holds 4 * 3 floats, and its plain form needs the same 48 bytes.
    EXPECT_EQ(bytes, 48u);
}

// ---- gather values ----

// Runs the gather front-end on plain data and returns the output.
template <typename O = F32, typename T, typename I>
std::vector<O> gather_values(TensorDesc dataDesc, const std::vector<T> &data, TensorDesc indexDesc,
    const std::vector<I> &index, GatherParamSpec p, DataType outputDt = DT_F32, void *table = nullptr)
{
    Tensor d = tensor_with(dataDesc, data);
    Tensor i = tensor_with(indexDesc, index);
    Tensor output;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a vector can not do. A failure here is therefore recorded and the helper carries on.
    EXPECT_EQ(gather_infer_output_size(&d, &i, p, &output, &kGeneral), SUCCESS);
    TensorDesc od = output.get_desc();
    // Shape inference gives the output the type of the data. The requested type is put in before
    // alloc(), so that the buffer is sized for it, for example for floats gathered from int8
    // codes.
    od.dt = outputDt;
    output.resize(od);
    output.alloc();
    // Room for the whole data in plain order plus one byte, given in each case, whether or not the
    // data is blocked.
    Tensor scratch = tensor_of(tensor1d(DT_U8, tensorNumBytes(dataDesc) + 1));
    EXPECT_EQ(gather(d, i, p, scratch, output, &kGeneral, table), SUCCESS);
    return values_of<O>(output);
}

TEST(GatherValues, RowsOfTheOutermostAxis)
{
    std::vector<F32> data = iota_values(12);  // 3 rows of 4
    // Row 2 starts at element 8 and row 1 at element 4. The rows come out in the order of the
    // index, not of the data.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {2}), std::vector<I32>{2, 1},
                  gather_record(0)),
        (std::vector<F32>{8, 9, 10, 11, 4, 5, 6, 7}));
    // Float indices are cut off towards zero, not rounded: 2.9 reads row 2 and 0.2 reads row 0.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_F32, {2}), std::vector<F32>{2.9f, 0.2f},
                  gather_record(0)),
        (std::vector<F32>{8, 9, 10, 11, 0, 1, 2, 3}));
    // 32-bit indices count from the end when negative: -1 the last row, -3 (minus the row count) the first.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {2}), std::vector<I32>{2, -1},
                  gather_record(0)),
        (std::vector<F32>{8, 9, 10, 11, 8, 9, 10, 11}));
    // With three rows, -3 becomes 0 and -2 becomes 1. -3 is the lowest index the row lookup
    // accepts.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {2}), std::vector<I32>{-3, -2},
                  gather_record(0)),
        (std::vector<F32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Scalar model of the axis form on data of shape [outer, length, inner] (outermost first).
std::vector<F32> axis_model(const std::vector<F32> &data, U32 outer, U32 length, U32 inner, const std::vector<U32> &idx)
{
    std::vector<F32> out;
    for (U32 o = 0; o < outer; o++) {
        for (U32 v : idx) {
            for (U32 i = 0; i < inner; i++) {
                // With length 3 and inner 4, outer position 1 and index value 0 start at (1 * 3 +
                // 0) * 4 = element 12 and copy elements 12 to 15.
                out.push_back(data[(o * length + v) * inner + i]);
            }
        }
    }
    return out;
}

TEST(GatherValues, AMiddleAxisReadsEveryIndexTypeByItsValue)
{
    std::vector<F32> data = qiv_test::random_values(24, 41);  // dims {4, 3, 2}: [2][3][4]
    TensorDesc dd = inner_first(DT_F32, {4, 3, 2});
    // One expected result serves the four index types below. They name the same positions 2, 0 and
    // 1, so a type whose bits were misread would give other values.
    std::vector<F32> expected = axis_model(data, 2, 3, 4, {2, 0, 1});
    EXPECT_EQ(gather_values(dd, data, inner_first(DT_I32, {3}), std::vector<I32>{2, 0, 1}, gather_record(1)), expected);
    EXPECT_EQ(gather_values(dd, data, inner_first(DT_U32, {3}), std::vector<U32>{2, 0, 1}, gather_record(1)), expected);
    // Float indices are values, not bit patterns.
    EXPECT_EQ(gather_values(dd, data, inner_first(DT_F32, {3}), std::vector<F32>{2.0f, 0.5f, 1.9f}, gather_record(1)),
        expected);
    // Half indices travel as their raw 16 bits, so the gather has to convert them before it can
    // use them as positions.
    std::vector<U16> halves = {F16(2.0f).bits(), F16(0.0f).bits(), F16(1.0f).bits()};
    EXPECT_EQ(gather_values(dd, data, inner_first(DT_F16, {3}), halves, gather_record(1)), expected);
    // The innermost axis, counted from the end.
    EXPECT_EQ(gather_values(dd, data, inner_first(DT_I32, {2}), std::vector<I32>{3, 0}, gather_record(-1)),
        axis_model(data, 6, 4, 1, {3, 0}));
}

TEST(GatherValues, ElementsTakeTheIndexAlongTheAxis)
{
    std::vector<F32> data = {10, 11, 20, 21};  // data[r][c] = data[2r + c]
    // The row stays and the index picks the column: index row {1, 0} reads 11 and 10 from row 0,
    // and {0, 1} reads 20 and 21 from row 1.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {2, 2}), data, inner_first(DT_I32, {2, 2}),
                  std::vector<I32>{1, 0, 0, 1}, gather_record(1, true)),
        (std::vector<F32>{11, 10, 20, 21}));
    // Along the outer axis of a 3 x 4 data with a 2 x 3 index.
    std::vector<F32> grid = iota_values(12);
    // Now the column stays and the index picks the row: the first index value, 2 at column 0,
    // reads element 2 * 4 + 0 = 8. The index covers only three of the four columns, and the output
    // has the shape of the index.
    EXPECT_EQ(gather_values(inner_first(DT_F32, {4, 3}), grid, inner_first(DT_I32, {3, 2}),
                  std::vector<I32>{2, 0, 1, 0, 1, 2}, gather_record(0, true)),
        (std::vector<F32>{8, 1, 6, 0, 5, 10}));
}

TEST(GatherValues, TuplesAddressTheOuterDims)
{
    std::vector<F32> data = iota_values(24);  // dims {2, 3, 4}: [4][3][2]
    // (1, 2) -> data[1][2][0..1], (3, 0) -> data[3][0][0..1]
    EXPECT_EQ(gather_values(inner_first(DT_F32, {2, 3, 4}), data, inner_first(DT_I32, {2, 2}),
                  std::vector<I32>{1, 2, 3, 0}, gather_record(kTuples)),
        (std::vector<F32>{10, 11, 18, 19}));
    // One batch dim: the tuple of batch b reads batch b of the data ([2][3][4], rows of 4).
    std::vector<F32> batched = qiv_test::random_values(24, 42);
    // The batch number supplies the outermost coordinate: batch 0 with tuple 2 starts at (0 * 3 +
    // 2) * 4 = 8, and batch 1 with tuple 1 at (1 * 3 + 1) * 4 = 16.
    std::vector<F32> got = gather_values(inner_first(DT_F32, {4, 3, 2}), batched, inner_first(DT_I32, {1, 1, 2}),
        std::vector<I32>{2, 1}, gather_record(kTuples, false, 1));
    std::vector<F32> expected(batched.begin() + 8, batched.begin() + 12);
    expected.insert(expected.end(), batched.begin() + 16, batched.begin() + 20);
    EXPECT_EQ(got, expected);
}

TEST(GatherValues, TypesOfDataAndOutput)
{
    // fp16 data widened into an fp32 output off the row lookup.
    std::vector<U16> halves = {F16(0.5f).bits(), F16(-1.0f).bits(), F16(2.0f).bits(), F16(4.0f).bits()};
    Tensor d = tensor_with(inner_first(DT_F16, {2, 2}), halves);
    Tensor i = tensor_with(inner_first(DT_I32, {2, 2}), std::vector<I32>{1, 1, 0, 0});
    Tensor out = tensor_of(inner_first(DT_F32, {2, 2}));
    // The output was given DT_F32 by hand, since inference would have kept DT_F16. Row 0 reads
    // column 1 twice and row 1 reads column 0 twice.
    ASSERT_EQ(gather(d, i, gather_record(1, true), Tensor(), out, &kGeneral), SUCCESS);
    EXPECT_EQ(values_of<F32>(out), (std::vector<F32>{-1.0f, -1.0f, 2.0f, 2.0f}));
    // int8 codes through the lookup table, along a middle axis.
    std::vector<F32> table(255);
    // Entry k belongs to code k - 127, so a code is looked up at code + 127. Code 3 sits at entry
    // 130 and gives 1.5.
    for (int k = 0; k < 255; k++) {
        table[k] = static_cast<F32>(k - 127) * 0.5f;
    }
    std::vector<INT8> codes = {1, 2, 3, 4, 5, 6, 7, 8};  // dims {2, 2, 2}
    // Index 1 on the middle axis of [2][2][2] selects elements 2, 3, 6 and 7, the codes 3, 4, 7
    // and 8. Halved by the table, they give the expected values.
    EXPECT_EQ(gather_values(inner_first(DT_I8, {2, 2, 2}), codes, inner_first(DT_I32, {1}), std::vector<I32>{1},
                  gather_record(1), DT_F32, table.data()),
        (std::vector<F32>{1.5f, 2.0f, 3.5f, 4.0f}));
    // Blocked data is gathered from its NCHW form: [1, 8, 1, 2], channels 5 and 2.
    std::vector<F32> plain = iota_values(16);
    Tensor blocked = tensor_with(tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 2), to_blocked(plain, {1, 8, 1, 2}));
    Tensor ci = tensor_with(inner_first(DT_I32, {2}), std::vector<I32>{5, 2});
    Tensor co = tensor_of(tensor4df(DT_F32, DF_NCHW, 1, 2, 1, 2));
    // Exactly the 16 floats of the blocked data in plain order.
    Tensor scratch = tensor_of(tensor1d(DT_U8, 64));
    ASSERT_EQ(gather(blocked, ci, gather_record(1), scratch, co, &kGeneral), SUCCESS);
    // Each channel holds two values in NCHW order, so channel 5 is elements 10 and 11 and channel
    // 2 is elements 4 and 5.
    EXPECT_EQ(values_of<F32>(co), (std::vector<F32>{10, 11, 4, 5}));
    EXPECT_EQ(
        gather(blocked, ci, gather_record(1), scratch, tensor_of(inner_first(DT_I8, {4})), &kGeneral), NOT_SUPPORTED);
    // Without scratch there is no place for the plain form of the blocked data, so the call is
    // refused before it gathers.
    EXPECT_FATAL(gather(blocked, ci, gather_record(1), Tensor(), co, &kGeneral), "NULL_POINTER");
}

TEST(GatherRefusals, IndicesOutsideTheDataEndTheProcess)
{
    struct Bad {
        std::string name;
        TensorDesc data, index, output;
        std::vector<I32> values;
        GatherParamSpec p;
        std::string message;
    };
    // The negative index limits differ by form: the row lookup on axis 0 takes indices down to
    // minus the row count and so refuses -4 for three rows, whereas the middle axis refuses -1
    // already. For output_too_small, two indices on [2][3][4] yield 2 * 2 * 4 = 16 elements and
    // the output holds 8. The element index [3][2] is refused because its outer extent exceeds the
    // 2 rows of the data.
    std::vector<Bad> cases = {
        {"axis_past_the_end", inner_first(DT_F32, {4, 3, 2}), inner_first(DT_I32, {1}), inner_first(DT_F32, {4, 1, 2}),
            {3}, gather_record(1), "must lie in \\[0, 3\\), but got 3"},
        {"axis_negative", inner_first(DT_F32, {4, 3, 2}), inner_first(DT_I32, {1}), inner_first(DT_F32, {4, 1, 2}),
            {-1}, gather_record(1), "must lie in \\[0, 3\\), but got -1"},
        {"rows_below_minus_the_row_count", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1}),
            inner_first(DT_F32, {4, 1}), {-4}, gather_record(0),
            "must not be below minus the number of entries \\(3\\)"},
        {"rows_past_the_end", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1}), inner_first(DT_F32, {4, 1}), {3},
            gather_record(0), "wordIndex < nEntry"},
        {"element_past_the_end", inner_first(DT_F32, {2, 2}), inner_first(DT_I32, {2, 2}), inner_first(DT_F32, {2, 2}),
            {0, 2, 0, 0}, gather_record(1, true), "must lie in \\[0, 2\\), but got 2"},
        {"element_index_of_another_rank", inner_first(DT_F32, {2, 2}), inner_first(DT_I32, {4}),
            inner_first(DT_F32, {4}), {0, 0, 0, 0}, gather_record(1, true), "does not fit the data"},
        {"element_index_wider_than_the_data", inner_first(DT_F32, {2, 2}), inner_first(DT_I32, {2, 3}),
            inner_first(DT_F32, {2, 3}), {0, 0, 0, 0, 0, 0}, gather_record(1, true), "does not fit the data"},
        {"tuple_past_the_end", inner_first(DT_F32, {2, 3, 4}), inner_first(DT_I32, {2, 1}), inner_first(DT_F32, {2, 1}),
            {4, 0}, gather_record(kTuples), "must lie in \\[0, 4\\), but got 4"},
        {"tuple_batches_past_the_data", inner_first(DT_F32, {2, 3, 4}), inner_first(DT_I32, {1, 5}),
            inner_first(DT_F32, {3, 5}), {0, 0, 0, 0, 0}, gather_record(kTuples, false, 1), "does not fit the data"},
        {"output_too_small", inner_first(DT_F32, {4, 3, 2}), inner_first(DT_I32, {2}), inner_first(DT_F32, {4, 2}),
            {0, 1}, gather_record(1), "does not hold the 16 gathered elements"},
        {"output_of_another_width", inner_first(DT_F32, {4, 3, 2}), inner_first(DT_I32, {1}),
            inner_first(DT_F16, {4, 1, 2}), {0}, gather_record(1), "can not move DT_F32 data into a DT_F16 output"},
    };
    for (const Bad &b : cases) {
        // Adds the case's name to a failure message, since the cases share the one check below.
        SCOPED_TRACE(b.name);
        Tensor data = tensor_of(b.data);
        Tensor index = tensor_with(b.index, b.values);
        // The output comes from the case instead of from shape inference, so the gather itself has
        // to notice an output that does not fit.
        Tensor output = tensor_of(b.output);
        EXPECT_FATAL(gather(data, index, b.p, Tensor(), output, &kGeneral), b.message);
    }
    // NaN indices and index types that hold no positions.
    Tensor data = tensor_of(inner_first(DT_F32, {4, 3, 2}));
    Tensor output = tensor_of(inner_first(DT_F32, {4, 1, 2}));
    // NaN has no integer value to be cut off to, so it needs a check of its own ahead of the range
    // check.
    Tensor nan = tensor_with(inner_first(DT_F32, {1}), std::vector<F32>{std::nanf("")});
    EXPECT_FATAL(gather(data, nan, gather_record(1), Tensor(), output, &kGeneral), "element 0 is NaN");
    Tensor codes = tensor_of(inner_first(DT_I8, {1}));
    // An index type that can not hold positions is reported as a status, not by ending the
    // process.
    EXPECT_EQ(gather(data, codes, gather_record(1), Tensor(), output, &kGeneral), NOT_SUPPORTED);
}

// ---- scatter ----

ScatterParamSpec scatter_record(I32 axis)
{
    ScatterParamSpec p = qiv_model_writer::zero_record<ScatterParamSpec>();
    p.axis = axis;
    return p;
}

// Runs the whole sequence a caller needs: infer the output, allocate it, ask for the scratch size,
// then scatter. The output starts as a copy of the data, and positions no index names keep the
// data's value.
template <typename I>
std::vector<F32> scatter_values(TensorDesc dataDesc, const std::vector<F32> &data, TensorDesc indexDesc,
    const std::vector<I> &index, TensorDesc updateDesc, const std::vector<F32> &update, I32 axis)
{
    Tensor d = tensor_with(dataDesc, data);
    Tensor i = tensor_with(indexDesc, index);
    Tensor u = tensor_with(updateDesc, update);
    Tensor output;
    // This form takes no record, because the output shape follows from the data alone. The form
    // that takes a record also checks its axis.
    EXPECT_EQ(scatter_infer_output_size(&d, &output, &kGeneral), SUCCESS);
    output.alloc();
    U32 bytes = 0;
    EXPECT_EQ(scatter_infer_forward_tmp_bytes(d, u, &bytes, &kGeneral), SUCCESS);
    // The extra byte keeps the scratch from being empty when neither the data nor the update is
    // blocked.
    Tensor scratch = tensor_of(tensor1d(DT_U8, bytes + 1));
    EXPECT_EQ(scatter(d, i, u, scatter_record(axis), scratch, output, &kGeneral), SUCCESS);
    return values_of<F32>(output);
}

TEST(ScatterValues, AlongAnAxisTheLaterUpdateWins)
{
    std::vector<F32> data = iota_values(6);
    std::vector<F32> update = {10, 11, 12, 13, 14, 15};
    TensorDesc dd = inner_first(DT_F32, {3, 2});
    // The index says where in its row each update goes: in row 0 the values 10, 11 and 12 go to
    // columns 2, 1 and 0, which gives 12, 11, 10.
    EXPECT_EQ(scatter_values(dd, data, inner_first(DT_I32, {3, 2}), std::vector<I32>{2, 1, 0, 0, 1, 2}, dd, update, -1),
        (std::vector<F32>{12, 11, 10, 13, 14, 15}));
    // Row 0 sends 10, 11 and 12 to column 0, and the last one stays. Row 1 sends 13 and then 14 to
    // column 2 and 15 to column 1, so its column 0 keeps the data's 3.
    EXPECT_EQ(scatter_values(dd, data, inner_first(DT_I32, {3, 2}), std::vector<I32>{0, 0, 0, 2, 2, 1}, dd, update, -1),
        (std::vector<F32>{12, 1, 2, 3, 15, 14}));
    // Float indices by value, along the outer axis.
    EXPECT_EQ(scatter_values(dd, data, inner_first(DT_F32, {3, 2}), std::vector<F32>{1, 1, 1, 0, 0, 0}, dd, update, 0),
        (std::vector<F32>{13, 14, 15, 10, 11, 12}));
}

TEST(ScatterValues, TuplesReplaceWholeSlices)
{
    std::vector<F32> data = iota_values(12);  // 3 rows of 4
    std::vector<F32> update = qiv_test::random_values(8, 43);
    // Tuple 0 names row 2 and tuple 1 names row 0, so the first four updates end up in the last
    // row.
    std::vector<F32> got = scatter_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {1, 2}),
        std::vector<I32>{2, 0}, inner_first(DT_F32, {4, 2}), update, kTuples);
    // Built row by row: row 0 takes the second half of the update, row 1 keeps the data, and row 2
    // takes the first half.
    std::vector<F32> expected(update.begin() + 4, update.end());
    expected.insert(expected.end(), data.begin() + 4, data.begin() + 8);
    expected.insert(expected.end(), update.begin(), update.begin() + 4);
    EXPECT_EQ(got, expected);
    // An index of one dim is one tuple; a tuple of two values names one element.
    got = scatter_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {1}), std::vector<I32>{1},
        inner_first(DT_F32, {4}), std::vector<F32>{-1, -2, -3, -4}, kTuples);
    EXPECT_EQ(std::vector<F32>(got.begin() + 4, got.begin() + 8), (std::vector<F32>{-1, -2, -3, -4}));
    got = scatter_values(inner_first(DT_F32, {4, 3}), data, inner_first(DT_I32, {2, 1}), std::vector<I32>{2, 3},
        inner_first(DT_F32, {1}), std::vector<F32>{99}, kTuples);
    // The tuple (2, 3) names element 2 * 4 + 3 = 11 and replaces that single value.
    EXPECT_EQ(got[11], 99.0f);
}

TEST(ScatterValues, BlockedDataAndUpdateAreScatteredInNchwOrder)
{
    std::vector<U32> shape = {1, 8, 1, 2};
    std::vector<F32> data = iota_values(16), update = iota_values(16, 100.0f);
    std::vector<I32> index(16);
    for (size_t i = 0; i < index.size(); i++) {
        index[i] = static_cast<I32>(1 - i % 2);  // swap the two columns
    }
    // Data and update are both blocked while the index is plain NCHW. The three only match up once
    // the blocked ones are brought into plain order.
    std::vector<F32> got = scatter_values(desc_of(DT_F32, DF_NCHWC8, shape), to_blocked(data, shape),
        desc_of(DT_I32, DF_NCHW, shape), index, desc_of(DT_F32, DF_NCHWC8, shape), to_blocked(update, shape), -1);
    std::vector<F32> expected(16);
    for (size_t i = 0; i < 16; i++) {
        // i ^ 1 is the other column of the same pair: positions 0 and 1 trade places, then 2 and
        // 3, and so on.
        expected[i] = update[i ^ 1];
    }
    EXPECT_EQ(got, expected);
}

TEST(ScatterShapes, BlockedDataGivesAPlainOutputAndScratch)
{
    Tensor data, update, output;
    data.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 4, 8));
    update.resize(tensor4df(DT_F32, DF_NCHW, 1, 16, 4, 8));
    ASSERT_EQ(scatter_infer_output_size(&data, &output, &kGeneral), SUCCESS);
    EXPECT_EQ(output.get_desc(), tensor4df(DT_F32, DF_NCHW, 1, 16, 4, 8));
    U32 bytes = 0;
    ASSERT_EQ(scatter_infer_forward_tmp_bytes(data, update, &bytes, &kGeneral), SUCCESS);
    // Only the data is blocked: 16 * 4 * 8 floats are 2048 bytes. With a blocked update as well,
    // the need doubles to 4096 below.
    EXPECT_EQ(bytes, 2048u);
    update.resize(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 4, 8));
    ASSERT_EQ(scatter_infer_forward_tmp_bytes(data, update, &bytes, &kGeneral), SUCCESS);
    EXPECT_EQ(bytes, 4096u);
    data.resize(tensor4df(DT_F32, DF_NCHW, 1, 16, 4, 8));
    update.resize(tensor4df(DT_F32, DF_NCHW, 1, 16, 4, 8));
    ASSERT_EQ(scatter_infer_forward_tmp_bytes(data, update, &bytes, &kGeneral), SUCCESS);
    // The variable still held 4096 from the previous call, so the function must write the 0 and
    // not merely leave the size alone.
    EXPECT_EQ(bytes, 0u);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(scatter(data, update, update, scatter_record(0), Tensor(), output, &mali), NOT_SUPPORTED);
}

TEST(ScatterRefusals, IndicesThatWouldWriteOutsideTheOutputEndTheProcess)
{
    struct Bad {
        std::string name;
        TensorDesc data, index, update;
        std::vector<I32> values;
        I32 axis;
        std::string message;
    };
    // These indices would become write positions, so each one has to be inside its extent. Unlike
    // the row gather, scatter along an axis takes no negative index. In huge_index, 0x40000000
    // times 4 bytes is 2^32, which would wrap to offset 0 in 32-bit arithmetic and look harmless.
    // For tuple_update_too_small, two tuples that each replace a row of 4 need 8 values, and the
    // update has 4.
    std::vector<Bad> cases = {
        {"axis_past_the_end", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3, 2}), inner_first(DT_F32, {3, 2}),
            {0, 1, 2, 3, 0, 0}, -1, "must lie in \\[0, 3\\), but got 3"},
        {"axis_negative", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3, 2}), inner_first(DT_F32, {3, 2}),
            {0, 0, 0, 0, 0, -5}, 0, "must lie in \\[0, 2\\), but got -5"},
        {"huge_index", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3, 2}), inner_first(DT_F32, {3, 2}),
            {0, 0, 0x40000000, 0, 0, 0}, -1, "but got 1073741824"},
        {"index_smaller_than_the_data", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3}),
            inner_first(DT_F32, {3, 2}), {0, 0, 0}, -1, "the index .* holds fewer than the 6 elements"},
        {"update_smaller_than_the_data", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3, 2}),
            inner_first(DT_F32, {3}), {0, 0, 0, 0, 0, 0}, -1, "the update .* holds fewer than the 6 elements"},
        {"tuple_past_the_end", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1, 2}), inner_first(DT_F32, {4, 2}),
            {0, 3}, kTuples, "must lie in \\[0, 3\\), but got 3"},
        {"tuple_too_long", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {3, 1}), inner_first(DT_F32, {4}),
            {0, 0, 0}, kTuples, "tuples of 3 values can not address the 2 dims"},
        {"tuple_update_too_small", inner_first(DT_F32, {4, 3}), inner_first(DT_I32, {1, 2}), inner_first(DT_F32, {4}),
            {0, 1}, kTuples, "the update .* holds fewer than the 8 elements"},
        {"update_of_another_type", inner_first(DT_F32, {3, 2}), inner_first(DT_I32, {3, 2}),
            inner_first(DT_F16, {3, 2}), {0, 0, 0, 0, 0, 0}, -1, "do not agree"},
    };
    for (const Bad &b : cases) {
        SCOPED_TRACE(b.name);
        Tensor data = tensor_of(b.data);
        Tensor index = tensor_with(b.index, b.values);
        Tensor update = tensor_of(b.update);
        // The output has the shape and type of the data, so the refusals stem from the index and
        // the update alone.
        Tensor output = tensor_of(b.data);
        EXPECT_FATAL(scatter(data, index, update, scatter_record(b.axis), Tensor(), output, &kGeneral), b.message);
    }
    Tensor q = tensor_of(inner_first(DT_F16_8Q, {2}));
    Tensor qi = tensor_of(inner_first(DT_I32, {2}));
    // Index and update shapes fit here, so the element type is what scatter turns down, and it
    // does so with a status.
    EXPECT_EQ(scatter(q, qi, q, scatter_record(0), Tensor(), tensor_of(inner_first(DT_F16_8Q, {2})), &kGeneral),
        NOT_SUPPORTED);
}

// ---- the operators ----

// A gather operator with a weight record for its stored tensors.
struct StoredGather {
    std::shared_ptr<GatherCPU> op;
    qiv_test::WeightRecord record;

    // recordDt is the type of the stored bytes. The weight bytes carry stored data and the bias
    // bytes a stored index; an empty vector means the model has none.
    StoredGather(GatherParamSpec p, DataType recordDt, std::vector<U8> weight, std::vector<U8> bias)
        : op(std::make_shared<GatherCPU>(DT_F32, p)), record(recordDt, std::move(weight), std::move(bias))
    {
        // Connects the record once, at construction. A scale set later reaches the operator only
        // after another attach().
        record.attach(op.get());
    }
};

TEST(GatherOperator, DataAndIndexFromInputsOrFromTheModel)
{
    std::vector<F32> data = iota_values(12);  // 3 rows of 4
    Tensor dataIn = tensor_with(inner_first(DT_F32, {4, 3}), data);
    Tensor rows = tensor_with(inner_first(DT_I32, {2}), std::vector<I32>{2, 0});
    // Both inputs.
    qiv_test::Driver both(std::make_shared<GatherCPU>(DT_F32, gather_record(0)), {dataIn, rows});
    both.prepare();
    both.run();
    EXPECT_EQ(values_of<F32>(both.outputs[0]), (std::vector<F32>{8, 9, 10, 11, 0, 1, 2, 3}));
    EXPECT_EQ(both.op->op_type(), OT_Gather);
    // A stored index (the bias bytes), data from input 0.
    GatherParamSpec storedIndex = gather_record(0);
    // A filled index descriptor tells the operator that its index is stored, so the driver passes
    // the data as the only input.
    storedIndex.index_desc = inner_first(DT_I32, {1});
    StoredGather si(storedIndex, DT_I32, {}, bytes_of(std::vector<I32>{1}));
    qiv_test::Driver indexFromModel(si.op, {dataIn});
    indexFromModel.prepare();
    indexFromModel.run();
    EXPECT_EQ(values_of<F32>(indexFromModel.outputs[0]), (std::vector<F32>{4, 5, 6, 7}));
    // Stored data (the weight bytes), index from input 0.
    GatherParamSpec storedData = gather_record(0);
    // The opposite case: with the data stored, input 0 is the index.
    storedData.data_desc = inner_first(DT_F32, {4, 3});
    StoredGather sd(storedData, DT_F32, bytes_of(iota_values(12, 100.0f)), {});
    qiv_test::Driver dataFromModel(sd.op, {rows});
    dataFromModel.prepare();
    dataFromModel.run();
    // The stored values start at 100, unlike those of the data input, so a gather from the wrong
    // source would show. Rows 2 and 0 begin at 108 and 100.
    EXPECT_EQ(values_of<F32>(dataFromModel.outputs[0]), (std::vector<F32>{108, 109, 110, 111, 100, 101, 102, 103}));
    // A clone borrows the table and gathers the same.
    auto clone = std::dynamic_pointer_cast<GatherCPU>(sd.op->clone());
    EXPECT_EQ(clone->get_param().data_desc, storedData.data_desc);
}

TEST(GatherOperator, StoredTensorsWithoutTheirBytesAreRefused)
{
    GatherParamSpec storedData = gather_record(0);
    storedData.data_desc = inner_first(DT_F32, {4, 3});
    // The descriptor announces stored data, but no record was attached to deliver it.
    auto noRecord = std::make_shared<GatherCPU>(DT_F32, storedData);
    Tensor rows = tensor_with(inner_first(DT_I32, {1}), std::vector<I32>{0});
    EXPECT_FATAL(qiv_test::Driver(noRecord, {rows}).prepare(), "stores its data, but the model holds no data bytes");
    GatherParamSpec storedIndex = gather_record(0);
    storedIndex.index_desc = inner_first(DT_I32, {1});
    // Here a record is attached, but both of its byte vectors are empty, so the announced index is
    // still absent.
    StoredGather noBias(storedIndex, DT_I32, {}, {});
    Tensor data = tensor_of(inner_first(DT_F32, {4, 3}));
    EXPECT_FATAL(qiv_test::Driver(noBias.op, {data}).prepare(), "stores its index, but the model holds no index");
    // A record shorter than its descriptor.
    StoredGather shortData(storedData, DT_F32, bytes_of(iota_values(5)), {});
    // The 4 x 3 floats of the descriptor take 48 bytes and the five stored floats only 20. Reading
    // by the descriptor would run past the record.
    EXPECT_FATAL(qiv_test::Driver(shortData.op, {rows}).prepare(), "needs 48 weight bytes, but the model holds 20");
    GatherParamSpec badDesc = gather_record(0);
    badDesc.data_desc = inner_first(DT_F32, {4, 3});
    // The twelve stored floats would fit the first two dims. The rank of nine alone makes the
    // descriptor unacceptable, and it must be refused before the dims are walked.
    badDesc.data_desc.nDims = 9;
    StoredGather wide(badDesc, DT_F32, bytes_of(iota_values(12)), {});
    EXPECT_FATAL(qiv_test::Driver(wide.op, {rows}).prepare(), "the stored data is described as");
    // Input selectors with too few inputs.
    EXPECT_FATAL(qiv_test::Driver(std::make_shared<GatherCPU>(DT_F32, gather_record(0)), {data}).prepare(),
        "inputCount < inTensors.size\\(\\)");
}

TEST(GatherOperator, HalfOutputsFollowTheProcessorAndInt8DataGetsItsTable)
{
    std::vector<U16> halves = {F16(1.0f).bits(), F16(2.0f).bits(), F16(3.0f).bits(), F16(4.0f).bits()};
    Tensor data = tensor_with(inner_first(DT_F16, {2, 2}), halves);
    Tensor index = tensor_with(inner_first(DT_I32, {1}), std::vector<I32>{1});
    qiv_test::Driver half(std::make_shared<GatherCPU>(DT_F16, gather_record(0)), {data, index});
    half.prepare();
    half.run();
    // Where the processor has no fp16 support, an operator asked for halves delivers singles, so
    // the same row is expected as 3.0 and 4.0 instead of as raw half bits.
    if (cpu_supports_fp16()) {
        EXPECT_EQ(half.outputs[0].get_desc().dt, DT_F16);
        EXPECT_EQ(values_of<U16>(half.outputs[0]), (std::vector<U16>{halves[2], halves[3]}));
    } else {
        EXPECT_EQ(half.outputs[0].get_desc().dt, DT_F32);
        EXPECT_EQ(values_of<F32>(half.outputs[0]), (std::vector<F32>{3.0f, 4.0f}));
    }
    // Stored int8 data gathered into fp32: the 255-entry table from the weight scale.
    GatherParamSpec p = gather_record(1);
    p.data_desc = inner_first(DT_I8, {2, 3});
    // Does by hand what prepare() does elsewhere, because the output type has to be changed
    // between shape inference and allocation. With an empty scale list no scale is set, which
    // leads to the refusal checked last.
    auto into_floats = [&p](std::vector<INT8> codes, std::vector<F32> scale) {
        StoredGather g(p, DT_I8, bytes_of(codes), {});
        if (!scale.empty()) {
            g.record.set_scale(scale);
            // The record was attached when it was built, before it had a scale, so it is attached
            // again to pass the scale on.
            g.record.attach(g.op.get());
        }
        qiv_test::Driver d(g.op, {tensor_with(inner_first(DT_I32, {1}), std::vector<I32>{1})});
        d.infer();
        EXPECT_EQ(d.outputs[0].get_desc().dt, DT_I8);  // the data's type; the test asks for floats
        TensorDesc od = d.outputs[0].get_desc();
        od.dt = DT_F32;
        // Resized before alloc() below, so the buffer gets four bytes an element instead of one.
        d.outputs[0].resize(od);
        CHECK_STATUS(g.op->init_weight_bias_from_model(nullptr));
        CHECK_STATUS(g.op->transform_filter());
        d.outputs[0].alloc();
        // Gives the operator the retyped and allocated output. This has to come after alloc() and
        // before run().
        g.op->set_io_tensors(d.inputs, d.outputs);
        // One float for each code from -127 to 127, 1020 bytes.
        EXPECT_EQ(g.op->get_table().size, 255u * 4);
        d.run();
        return values_of<F32>(d.outputs[0]);
    };
    // The data is [3][2] and index 1 on the inner axis takes the codes -2, 2 and 6, which the
    // scale of 2 turns into -1, 1 and 3.
    EXPECT_EQ(into_floats({-4, -2, 0, 2, 4, 6}, {2.0f}), (std::vector<F32>{-1.0f, 1.0f, 3.0f}));
    EXPECT_FATAL(into_floats({0, 0, 0, 0, 0, 0}, {}), "INT8 data without a weight scale");
}

TEST(GatherOperator, AHalfIndexThatTheReaderWidenedIsReadAsSingles)
{
    GatherParamSpec p = gather_record(0);
    p.index_desc = inner_first(DT_F16, {2});
    // The descriptor says DT_F16, but the record is DT_F32 and holds two floats, 8 bytes instead
    // of 4. The type of the record decides how the bytes are read; taken as halves they would name
    // other rows.
    StoredGather g(p, DT_F32, {}, bytes_of(std::vector<F32>{2.0f, 1.0f}));
    Tensor data = tensor_with(inner_first(DT_F32, {2, 3}), iota_values(6));
    qiv_test::Driver d(g.op, {data});
    d.prepare();
    d.run();
    // Rows of two values: index 2 reads elements 4 and 5, index 1 reads elements 2 and 3.
    EXPECT_EQ(values_of<F32>(d.outputs[0]), (std::vector<F32>{4, 5, 2, 3}));
}

TEST(ScatterOperator, ThreeInputsAndItsScratch)
{
    std::vector<U32> shape = {1, 8, 1, 2};
    Tensor data = tensor_with(desc_of(DT_F32, DF_NCHW, shape), iota_values(16));
    // Each index is 0, so the two updates of a row both go to column 0 and column 1 is never
    // written.
    Tensor index = tensor_with(desc_of(DT_I32, DF_NCHW, shape), std::vector<I32>(16, 0));
    Tensor update = tensor_with(desc_of(DT_F32, DF_NCHWC8, shape), to_blocked(iota_values(16, 50.0f), shape));
    qiv_test::Driver d(std::make_shared<ScatterCPU>(DT_F32, scatter_record(-1)), {data, index, update});
    d.prepare();
    // Only the update is blocked, and its 16 floats in plain order take 64 bytes.
    EXPECT_EQ(d.op->infer_tmp_bytes(), 64u);
    EXPECT_EQ(dims_outermost_first(d.outputs[0].get_desc()), shape);
    d.run();
    std::vector<F32> got = values_of<F32>(d.outputs[0]);
    for (U32 c = 0; c < 8; c++) {
        // For row 0 the updates are 50 and then 51, and 51 must remain.
        EXPECT_EQ(got[2 * c], 50.0f + 2 * c + 1) << c;  // the later update of each row
        // The untouched column still shows the data, 1 for row 0 and 15 for row 7.
        EXPECT_EQ(got[2 * c + 1], static_cast<F32>(2 * c + 1)) << c;
    }
    EXPECT_EQ(d.op->op_type(), OT_Scatter);
    // Scatter needs data, index and update. With only two inputs it is refused in prepare().
    EXPECT_FATAL(qiv_test::Driver(std::make_shared<ScatterCPU>(DT_F32, scatter_record(0)), {data, index}).prepare(),
        "needs 3 input tensors, but has 2");
}

// ---- networks ----

TEST(GatherNetwork, TheThreeFormsAndTheThreeSourcesThroughTheInterface)
{
    std::vector<F32> data = qiv_test::random_values(20, 51);  // 5 rows of 4
    std::vector<I32> rows = {4, 0, 2}, columns = {1, 5};
    qiv_model_writer::ModelDescription model;
    // The description of the model is handed back as well, because the expected values depend on
    // tensors stored inside the network.
    auto outputs = run_registered("shape-gather", 7,
        {enginetest::raw_bytes(data), enginetest::raw_bytes(rows), enginetest::raw_bytes(columns)}, &model);
    // The stored tensors of the network, as the model holds them.
    std::vector<F32> table(18);
    // The copies rely on the order of the model's weight records: record 0 is the table, record 1
    // the element index and record 2 the tuples. The table is kept as weight bytes and the two
    // indices as bias bytes.
    std::memcpy(table.data(), model.weights[0].weight.data(), 18 * sizeof(F32));  // 3 rows of 6
    std::vector<I32> elements(10), tuples(6);
    std::memcpy(elements.data(), model.weights[1].vec.data(), 10 * sizeof(I32));  // 5 rows of 2
    std::memcpy(tuples.data(), model.weights[2].vec.data(), 6 * sizeof(I32));     // 3 pairs
    std::vector<F32> byRows, byColumns, byElements, byTuples;
    for (I32 r : rows) {
        byRows.insert(byRows.end(), data.begin() + 4 * r, data.begin() + 4 * r + 4);
    }
    for (U32 r = 0; r < 3; r++) {
        for (I32 c : columns) {
            // A gather along the inner axis: for each of the three table rows, columns 1 and 5, so
            // row 1 reads elements 7 and 11.
            byColumns.push_back(table[6 * r + c]);
        }
    }
    for (U32 r = 0; r < 5; r++) {
        for (U32 c = 0; c < 2; c++) {
            // The row is fixed by the position in the index, and the stored value picks the column
            // within that row of four.
            byElements.push_back(data[4 * r + elements[2 * r + c]]);
        }
    }
    for (U32 t = 0; t < 3; t++) {
        // A pair is a row and a column and names a single value, so three pairs give three
        // outputs.
        byTuples.push_back(data[4 * tuples[2 * t] + tuples[2 * t + 1]]);
    }
    EXPECT_EQ(output_named(outputs, "by_rows").floats(), byRows);
    EXPECT_EQ(output_named(outputs, "by_columns").floats(), byColumns);
    EXPECT_EQ(output_named(outputs, "by_elements").floats(), byElements);
    EXPECT_EQ(output_named(outputs, "by_tuples").floats(), byTuples);
}

TEST(ScatterNetwork, ElementsAndRowsThroughTheInterface)
{
    std::vector<F32> data = qiv_test::random_values(12, 52), update = qiv_test::random_values(12, 53);
    // Row 0 is a permutation, while rows 1 and 2 name columns twice, which also tests the order of
    // the writes.
    std::vector<I32> index = {3, 2, 1, 0, 0, 0, 1, 1, 2, 3, 2, 3};
    std::vector<I32> rows = {2, 0};
    std::vector<F32> rowUpdate = qiv_test::random_values(8, 54);
    auto outputs = run_registered("shape-scatter", 1,
        {enginetest::raw_bytes(data), enginetest::raw_bytes(index), enginetest::raw_bytes(update),
            enginetest::raw_bytes(rows), enginetest::raw_bytes(rowUpdate)});
    std::vector<F32> scattered = data;
    for (U32 r = 0; r < 3; r++) {
        for (U32 c = 0; c < 4; c++) {
            // Going through the columns in ascending order lets the later update win. Row 1 has
            // the index 0, 0, 1, 1, so its column 0 ends with update[5] and its column 1 with
            // update[7], while columns 2 and 3 keep the data.
            scattered[4 * r + index[4 * r + c]] = update[4 * r + c];
        }
    }
    std::vector<F32> rowScattered = data;
    for (U32 t = 0; t < 2; t++) {
        // Tuple t replaces the whole row rows[t]: the first four updates go to elements 8 to 11,
        // the next four to elements 0 to 3, and row 1 is left as it was.
        std::copy(rowUpdate.begin() + 4 * t, rowUpdate.begin() + 4 * t + 4, rowScattered.begin() + 4 * rows[t]);
    }
    EXPECT_EQ(output_named(outputs, "scattered").floats(), scattered);
    EXPECT_EQ(output_named(outputs, "row_scattered").floats(), rowScattered);
}

}  // namespace
