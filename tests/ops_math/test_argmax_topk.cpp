// Argmax and top-k: output shapes and scratch, results against plain loops (first maximum, value order with ties
// in index order, the index order when unsorted, the one-largest path), and the refusals.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cpu_functions.h"
#include "reduce_norm_models.h"

namespace {

using rn::desc_of;
using rn::model_argmax;
using rn::model_topk;

// ---- argmax ----

struct ArgMaxShapeCase {
    // Becomes part of the generated test name, so it must be unique in its table and hold only
    // letters, digits or underscores.
    const char *label;
    TensorDesc input;
    I32 axis;
    TensorDesc output;
};

class ArgMaxShape : public ::testing::TestWithParam<ArgMaxShapeCase> {};

TEST_P(ArgMaxShape, AxisRemovedIndicesInt32)
{
    const ArgMaxShapeCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(c.input);
    // The scalar descriptor is a placeholder that the size inference replaces.
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(argmax_infer_output_size(&input, ArgMaxParamSpec{c.axis}, &output, &info), SUCCESS);
    EXPECT_EQ(output.get_desc(), c.output) << tensorDescToString(output.get_desc());
}

// The result's layout follows its number of dimensions: two give DF_NORMAL, three DF_MTK and four
// DF_NCHW. A two-dimensional input keeps its own layout instead, and a one-dimensional input
// yields one index in a dimension of length 1, not an empty shape.
const ArgMaxShapeCase kArgMaxShapes[] = {
    {"ThreeDims", desc_of(DT_F32, DF_MTK, {2, 3, 4}), 1, desc_of(DT_I32, DF_NORMAL, {2, 4})},
    {"FourDimsLastAxis", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), -1, desc_of(DT_I32, DF_MTK, {2, 3, 4})},
    {"TwoDimsKeepLayout", desc_of(DT_F16, DF_NCHW, {6, 7}), 0, desc_of(DT_I32, DF_NCHW, {7})},
    {"FiveDims", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 3, 4}), 2, desc_of(DT_I32, DF_NCHW, {1, 8, 3, 4})},
    {"OneDimGivesOneIndex", desc_of(DT_F32, DF_NORMAL, {9}), 0, desc_of(DT_I32, DF_NORMAL, {1})},
};

INSTANTIATE_TEST_SUITE_P(Table, ArgMaxShape, ::testing::ValuesIn(kArgMaxShapes),
    [](const ::testing::TestParamInfo<ArgMaxShapeCase> &c) { return std::string(c.param.label); });

// Runs the steps in the order they depend on each other: the inferred shape is needed for the
// allocation, and the allocation for the computation. The checks are EXPECT, not ASSERT, because a
// googletest ASSERT can only be used in a function returning void.
std::vector<I32> run_argmax(TensorDesc inputDesc, const std::vector<F32> &x, I32 axis, Arch arch = CPU_GENERAL)
{
    ArchInfo info = rn::arch_info(arch);
    Tensor input = rn::tensor_with(inputDesc, x);
    Tensor output = rn::described(tensor0d());
    EXPECT_EQ(argmax_infer_output_size(&input, ArgMaxParamSpec{axis}, &output, &info), SUCCESS);
    output.alloc();
    EXPECT_EQ(argmax(input, ArgMaxParamSpec{axis}, rn::scratch(0), output, &info), SUCCESS);
    return rn::values_of<I32>(output);
}

TEST(ArgMaxResult, EveryAxisAgainstPlainLoops)
{
    std::vector<U32> shape = {3, 4, 5};
    std::vector<F32> x = rn::random_values(60, 11);
    for (I32 axis : {0, 1, 2, -1, -3}) {
        // The model wants a plain dimension number, so negative axes get the rank added: -1
        // becomes 2 and -3 becomes 0.
        size_t a = axis < 0 ? axis + 3 : axis;
        EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_MTK, shape), x, axis), model_argmax(x, shape, a)) << axis;
    }
}

TEST(ArgMaxResult, FirstOfEqualMaximaAndNaN)
{
    F32 nan = std::numeric_limits<F32>::quiet_NaN();
    // The two sevens tie, and the lower index, 1, is returned.
    EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_NORMAL, {1, 4}), {3, 7, 7, 1}, 1), std::vector<I32>{1});
    // The result fits a scan that replaces its best value only on a strict greater-than. A leading
    // NaN is never beaten and keeps index 0; in the next check the NaN in the middle never beats
    // 1, but 2 does.
    EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_NORMAL, {1, 3}), {nan, 1, 2}, 1), std::vector<I32>{0});
    EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_NORMAL, {1, 3}), {1, nan, 2}, 1), std::vector<I32>{2});
    // An axis of length 1 leaves index 0 as the only answer for each of the three rows.
    EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_NORMAL, {3, 1}), {5, 6, 7}, 1), (std::vector<I32>{0, 0, 0}));
    // The x86 kinds compute too.
    EXPECT_EQ(run_argmax(desc_of(DT_F32, DF_NORMAL, {1, 4}), {3, 7, 8, 1}, -1, X86_AVX2), std::vector<I32>{2});
}

TEST(ArgMaxResult, HalfInput)
{
    // The values go to half and back before use, so the model sees exactly what the tensor holds.
    // Otherwise two values that become equal only in half precision could give a different first
    // maximum.
    std::vector<F32> x = rn::to_f32(rn::to_f16(rn::random_values(24, 12)));
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F16, DF_NCHW, {2, 3, 4}), rn::to_f16(x));
    Tensor output = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2, 4}), std::vector<I32>{});
    ASSERT_EQ(argmax(input, ArgMaxParamSpec{1}, rn::scratch(0), output, &info), SUCCESS);
    EXPECT_EQ(rn::values_of<I32>(output), model_argmax(x, {2, 3, 4}, 1));
}

TEST(ArgMaxStatus, Returned)
{
    ArchInfo general = rn::arch_info(CPU_GENERAL);
    ArchInfo gpu = rn::arch_info(QUALCOMM);
    // Integer input is refused even on the general CPU, while the floats below are refused only
    // because of the GPU kind.
    Tensor ints = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2, 3}), std::vector<I32>{1, 2, 3, 4, 5, 6});
    Tensor output = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2}), std::vector<I32>{});
    EXPECT_EQ(argmax(ints, ArgMaxParamSpec{1}, rn::scratch(0), output, &general), NOT_SUPPORTED);
    Tensor floats = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>(6, 1.0f));
    EXPECT_EQ(argmax(floats, ArgMaxParamSpec{1}, rn::scratch(0), output, &gpu), NOT_SUPPORTED);
    // Starts at 99 so that the zero must have been written by the call.
    U32 bytes = 99;
    EXPECT_EQ(argmax_infer_forward_tmp_bytes(floats, ArgMaxParamSpec{1}, output, &bytes, &general), SUCCESS);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(argmax_infer_forward_tmp_bytes(floats, ArgMaxParamSpec{1}, output, &bytes, &gpu), NOT_SUPPORTED);
}

TEST(ArgMaxDeathTest, AxisOutsideTheInputAndOutputOfAnotherShape)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>(6, 1.0f));
    Tensor output = rn::described(tensor0d());
    // A tensor of two dimensions accepts axes -2 to 1, so 2 and -3 are the nearest values outside
    // on either side.
    EXPECT_FATAL(argmax_infer_output_size(&input, ArgMaxParamSpec{2}, &output, &info),
        "ArgMax: axis 2 names no dimension of a 2-dimensional tensor");
    EXPECT_FATAL(
        argmax_infer_output_size(&input, ArgMaxParamSpec{-3}, &output, &info), "ArgMax: axis -3 names no dimension");
    // Reducing {2, 3} along axis 1 gives two indices, and this output has room for one.
    Tensor small = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {1}), std::vector<I32>{0});
    EXPECT_FATAL(argmax(input, ArgMaxParamSpec{1}, rn::scratch(0), small, &info),
        "ArgMax: the output .* does not hold one index per position");
    // The null pointer status is turned into a fatal stop inside the function, so no status
    // reaches the caller.
    EXPECT_FATAL(argmax_infer_output_size(nullptr, ArgMaxParamSpec{0}, &output, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

// ---- top-k ----

TopKParamSpec topk_record(I32 axis, I32 largest, I32 sorted, I32 k)
{
    // largest and sorted act as flags: largest = 0 selects the smallest values, and sorted = 0
    // returns the selected values in the order they have along the axis.
    TopKParamSpec p;
    p.axis = axis;
    p.largest = largest;
    p.sorted = sorted;
    p.k = k;
    return p;
}

TEST(TopKShape, ValuesAndIndicesWithKAlongTheAxis)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(desc_of(DT_F32, DF_NORMAL, {3, 5}));
    Tensor values = rn::described(tensor0d());
    Tensor indices = rn::described(tensor0d());
    TopKParamSpec p = topk_record(-1, 1, 1, 2);
    ASSERT_EQ(topk_infer_output_size(&input, p, &values, &indices, &info), SUCCESS);
    // Only the axis length changes, from 5 to k = 2. The values keep the input type, while the
    // indices are I32.
    EXPECT_EQ(values.get_desc(), desc_of(DT_F32, DF_NORMAL, {3, 2}));
    EXPECT_EQ(indices.get_desc(), desc_of(DT_I32, DF_NORMAL, {3, 2}));
    U32 bytes = 0;
    ASSERT_EQ(topk_infer_forward_tmp_bytes(input, p, values, &bytes, &info), SUCCESS);
    // The scratch depends on the length of the axis and not on k: 5 positions at 4 bytes each make
    // 20.
    EXPECT_EQ(bytes, 20u);
    ArchInfo gpu = rn::arch_info(MALI);
    EXPECT_EQ(topk_infer_forward_tmp_bytes(input, p, values, &bytes, &gpu), NOT_SUPPORTED);

    Tensor four = rn::described(desc_of(DT_F16, DF_NCHW, {2, 6, 3, 3}));
    ASSERT_EQ(topk_infer_output_size(&four, topk_record(1, 0, 0, 4), &values, &indices, &info), SUCCESS);
    EXPECT_EQ(values.get_desc(), desc_of(DT_F16, DF_NCHW, {2, 4, 3, 3}));
    EXPECT_EQ(indices.get_desc(), desc_of(DT_I32, DF_NCHW, {2, 4, 3, 3}));
}

// Returns its results through pointers so that it can be void and use ASSERT. A failed step leaves
// the caller's vectors unfilled. The scratch size is queried after the shapes are known, because
// the query takes the output tensor.
template <typename T>
void run_topk(TensorDesc inputDesc, const std::vector<T> &x, TopKParamSpec p, std::vector<T> *values,
    std::vector<I32> *indices, Arch arch = CPU_GENERAL)
{
    ArchInfo info = rn::arch_info(arch);
    Tensor input = rn::tensor_with(inputDesc, x);
    Tensor v = rn::described(tensor0d());
    Tensor ix = rn::described(tensor0d());
    ASSERT_EQ(topk_infer_output_size(&input, p, &v, &ix, &info), SUCCESS);
    v.alloc();
    ix.alloc();
    U32 bytes = 0;
    ASSERT_EQ(topk_infer_forward_tmp_bytes(input, p, v, &bytes, &info), SUCCESS);
    ASSERT_EQ(topk(input, p, rn::scratch(bytes), v, ix, &info), SUCCESS);
    *values = rn::values_of<T>(v);
    *indices = rn::values_of<I32>(ix);
}

struct TopKCase {
    const char *label;
    std::vector<U32> shape;
    TopKParamSpec p;
};

class TopKResult : public ::testing::TestWithParam<TopKCase> {};

// Each case runs once with F32 and once with I32 values against the same model, so both types must
// break ties in the same way.
TEST_P(TopKResult, AgainstPlainLoops)
{
    const TopKCase &c = GetParam();
    // Values on a coarse grid, so that lines hold ties.
    std::vector<F32> x = rn::random_values(rn::product(c.shape, 0, c.shape.size()), 21, -4, 4);
    // Rounding the range -4 to 4 leaves at most nine distinct values.
    for (F32 &v : x) {
        v = std::round(v);
    }
    // For a negative axis the sum is unsigned and wraps around to the right dimension: -1 plus a
    // rank of 3 gives 2.
    size_t a = c.p.axis < 0 ? c.p.axis + c.shape.size() : c.p.axis;
    std::vector<F32> want, values;
    std::vector<I32> wantIndices, indices;
    model_topk(x, c.shape, a, c.p, &want, &wantIndices);
    run_topk(desc_of(DT_F32, DF_NCHW, c.shape), x, c.p, &values, &indices);
    EXPECT_EQ(values, want);
    EXPECT_EQ(indices, wantIndices);

    // The values are already whole, so this conversion loses nothing and the ties stay where they
    // were.
    std::vector<I32> ints(x.begin(), x.end());
    std::vector<I32> wantInts, gotInts;
    model_topk(ints, c.shape, a, c.p, &wantInts, &wantIndices);
    run_topk(desc_of(DT_I32, DF_NCHW, c.shape), ints, c.p, &gotInts, &indices);
    EXPECT_EQ(gotInts, wantInts);
    EXPECT_EQ(indices, wantIndices);
}

// The cases choose between two paths: k = 1 with largest set has its own, and the rest are sorted,
// including the smallest single value. LargestOneInner reads neighbouring values, while
// LargestOneStrided has a dimension of 4 inside its axis, so its values lie 4 apart. WholeAxis has
// k equal to the axis length, the largest allowed.
const TopKCase kTopKCases[] = {
    {"LargestSortedLastAxis", {3, 9}, topk_record(-1, 1, 1, 4)},
    {"SmallestSortedMiddle", {2, 7, 3}, topk_record(1, 0, 1, 3)},
    {"LargestInAxisOrder", {2, 7, 3}, topk_record(1, 1, 0, 5)},
    {"SmallestOneIsTheSortingPath", {4, 6}, topk_record(1, 0, 1, 1)},
    {"LargestOneInner", {4, 6}, topk_record(1, 1, 1, 1)},
    {"LargestOneStrided", {3, 5, 4}, topk_record(1, 1, 1, 1)},
    {"WholeAxis", {2, 5}, topk_record(0, 1, 1, 2)},
};

INSTANTIATE_TEST_SUITE_P(Table, TopKResult, ::testing::ValuesIn(kTopKCases),
    [](const ::testing::TestParamInfo<TopKCase> &c) { return std::string(c.param.label); });

TEST(TopKResult, TiesAndNaNAreOrdered)
{
    F32 nan = std::numeric_limits<F32>::quiet_NaN();
    std::vector<F32> values;
    std::vector<I32> indices;
    run_topk(
        desc_of(DT_F32, DF_NORMAL, {1, 4}), std::vector<F32>{1, 5, 3, 5}, topk_record(-1, 1, 1, 2), &values, &indices);
    // Both fives are selected, and the one at index 1 precedes the one at index 3.
    EXPECT_EQ(values, (std::vector<F32>{5, 5}));
    EXPECT_EQ(indices, (std::vector<I32>{1, 3}));
    run_topk(
        desc_of(DT_F32, DF_NORMAL, {1, 3}), std::vector<F32>{4, 2, 9}, topk_record(-1, 0, 1, 1), &values, &indices);
    EXPECT_EQ(values, std::vector<F32>{2});
    EXPECT_EQ(indices, std::vector<I32>{1});
    // NaN values are never selected before a number, whichever the order.
    std::vector<F32> withNaN = {nan, 3, nan, -1, 7, nan};
    run_topk(desc_of(DT_F32, DF_NORMAL, {1, 6}), withNaN, topk_record(1, 1, 1, 3), &values, &indices);
    // There are exactly three numbers among the six values, and they come out as 7, 3 and -1, at
    // indices 4, 1 and 3.
    EXPECT_EQ(indices, (std::vector<I32>{4, 1, 3}));
    run_topk(desc_of(DT_F32, DF_NORMAL, {1, 6}), withNaN, topk_record(1, 0, 0, 4), &values, &indices);
    // Four results are asked for but only three numbers exist, so the first NaN, at index 0, fills
    // the last place. Unsorted output then lists the chosen positions in ascending order.
    EXPECT_EQ(indices, (std::vector<I32>{0, 1, 3, 4}));
}

TEST(TopKResult, HalfValuesKeepTheirBits)
{
    std::vector<F16> x = rn::to_f16(rn::random_values(2 * 8, 22));
    std::vector<F16> values, want;
    std::vector<I32> indices, wantIndices;
    TopKParamSpec p = topk_record(-1, 1, 1, 3);
    run_topk(desc_of(DT_F16, DF_NORMAL, {2, 8}), x, p, &values, &indices);
    model_topk(x, {2, 8}, 1, p, &want, &wantIndices);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the length of
    // one.
    ASSERT_EQ(values.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        // Top-k only moves values, so a half must come out with the bits it went in with; a
        // conversion to F32 and back is not what is being tested for closeness.
        EXPECT_EQ(values[i].bits(), want[i].bits());
    }
    EXPECT_EQ(indices, wantIndices);
}

TEST(TopKStatus, ReturnedAndUnknownKindSorts)
{
    std::vector<F32> values;
    std::vector<I32> indices;
    // The sorting path reads no helper table: UNKNOWN passes the dispatch.
    run_topk(desc_of(DT_F32, DF_NORMAL, {1, 4}), std::vector<F32>{1, 4, 2, 3}, topk_record(-1, 1, 1, 2), &values,
        &indices, ARCH_UNKNOWN);
    // The two largest values are 4 at index 1 and 3 at index 3.
    EXPECT_EQ(indices, (std::vector<I32>{1, 3}));

    ArchInfo gpu = rn::arch_info(MALI);
    ArchInfo general = rn::arch_info(CPU_GENERAL);
    // U8 is a type that top-k does not sort. Shapes and scratch are otherwise large enough, so the
    // refusal on the general CPU comes from the type alone.
    Tensor input = rn::tensor_with(desc_of(DT_U8, DF_NORMAL, {1, 4}), std::vector<U8>{1, 2, 3, 4});
    Tensor v = rn::tensor_with(desc_of(DT_U8, DF_NORMAL, {1, 2}), std::vector<U8>{});
    Tensor ix = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {1, 2}), std::vector<I32>{});
    EXPECT_EQ(topk(input, topk_record(1, 1, 1, 2), rn::scratch(16), v, ix, &general), NOT_SUPPORTED);
    EXPECT_EQ(topk(input, topk_record(1, 1, 1, 2), rn::scratch(16), v, ix, &gpu), NOT_SUPPORTED);
}

TEST(TopKDeathTest, RecordsThatDoNotFitTheInput)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>(6, 1.0f));
    Tensor v = rn::described(tensor0d());
    Tensor ix = rn::described(tensor0d());
    // k must lie between 1 and the axis length. The checks here try 5 above it, then -2 and 0
    // below it.
    EXPECT_FATAL(topk_infer_output_size(&input, topk_record(-1, 1, 1, 5), &v, &ix, &info),
        "TopK: k = 5, but the axis holds 3 values");
    EXPECT_FATAL(topk_infer_output_size(&input, topk_record(-1, 1, 1, -2), &v, &ix, &info),
        "TopK: k = -2, but the axis holds 3 values");
    EXPECT_FATAL(topk_infer_output_size(&input, topk_record(-1, 1, 1, 0), &v, &ix, &info), "TopK: k = 0");
    EXPECT_FATAL(topk_infer_output_size(&input, topk_record(2, 1, 1, 1), &v, &ix, &info),
        "TopK: axis 2 names no dimension of a 2-dimensional tensor");
    // A missing output is fatal in the same way as a missing input is for argmax.
    EXPECT_FATAL(topk_infer_output_size(&input, topk_record(0, 1, 1, 1), nullptr, &ix, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");

    // Outputs and scratch that do not fit the record.
    Tensor values = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 1}), std::vector<F32>{});
    Tensor indices = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2, 1}), std::vector<I32>{});
    // k = 2 for each of two rows makes 4 results, while the outputs hold 2. The 64 scratch bytes
    // are ample, so the output check is the one that fires.
    EXPECT_FATAL(topk(input, topk_record(1, 0, 1, 2), rn::scratch(64), values, indices, &info),
        "TopK: outputs .* do not hold 4 results");
    // These outputs do fit k = 1, which leaves the scratch as the fault: three positions of 4
    // bytes need 12 and only 8 are given. The smallest value is requested because that takes the
    // sorting path, which uses the scratch.
    EXPECT_FATAL(topk(input, topk_record(1, 0, 1, 1), rn::scratch(8), values, indices, &info),
        "TopK: indices .* and 8 scratch bytes for an axis of 3 values");
    // The one-largest path reads the helper tables.
    EXPECT_FATAL(topk_cpu(input.get_desc(), get_ptr_from_tensor(input, CPU_GENERAL), topk_record(1, 1, 1, 1), nullptr,
                     values.get_desc(), get_ptr_from_tensor(values, CPU_GENERAL), indices.get_desc(),
                     get_ptr_from_tensor(indices, CPU_GENERAL), X86_AVX512),
        "failed: Expected true = \\(func != nullptr\\)");
}

}  // namespace
