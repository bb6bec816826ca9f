// Reduction: the front-end's output shapes and scratch sizes, the CPU layer's passes against a scalar model of each
// mode (contiguous and strided axes, masks, channel-blocked inputs, coefficients), and the refusals.
#include <cmath>
#include <string>
#include <vector>

#include "cpu_functions.h"
#include "reduce_norm_models.h"

namespace {

using rn::desc_of;
using rn::model_pass;

// Keeps the axes in the order given, which is the order the passes run in. The memset clears the
// unused axis slots, and a coefficient of 1 leaves the results unscaled.
ReductionParamSpec record(std::vector<I32> axes, I32 mode, bool keep = false, F32 coeff = 1.0f)
{
    ReductionParamSpec p;
    memset(&p, 0, sizeof(p));
    for (size_t i = 0; i < axes.size(); i++) {
        p.axes[i] = axes[i];
    }
    p.axes_num = static_cast<I32>(axes.size());
    p.reduction_mode = mode;
    p.coeff = coeff;
    p.keep_dim = keep ? 1 : 0;
    return p;
}

// ---- output shapes ----

struct ShapeCase {
    const char *label;
    TensorDesc input;
    TensorDesc mask;
    ReductionParamSpec p;
    TensorDesc output;
};

class ReductionShape : public ::testing::TestWithParam<ShapeCase> {};

// The output starts out as an empty descriptor, so what the comparison finds was written by the
// call.
TEST_P(ReductionShape, OutputDescriptor)
{
    const ShapeCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(c.input);
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(reduction_infer_output_size(&input, rn::described(c.mask), c.p, &output, &info), SUCCESS);
    TensorDesc got = output.get_desc();
    EXPECT_EQ(got, c.output) << tensorDescToString(got) << " against " << tensorDescToString(c.output);
}

// Dimensions are written outermost first. Dropping axes also changes the format: three dimensions
// left of NCHW come out as DF_MTK, two or fewer as DF_NORMAL. A blocked input loses its blocking
// when the channels are reduced but keeps it when the height is. With a mask, the number of mask
// rows takes the place of the axis: two rows over an axis of 4 leave 2, a single row removes it.
const ShapeCase kShapeCases[] = {
    {"WidthRemoved", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), tensor0d(), record({-1}, REDUCTION_SUM),
        desc_of(DT_F32, DF_MTK, {2, 3, 4})},
    {"WidthKept", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), tensor0d(), record({-1}, REDUCTION_SUM, true),
        desc_of(DT_F32, DF_NCHW, {2, 3, 4, 1})},
    {"TwoAxesRemoved", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), tensor0d(), record({0, 2}, REDUCTION_MEAN),
        desc_of(DT_F32, DF_NORMAL, {3, 5})},
    {"BlockedChannelsKept", desc_of(DT_F32, DF_NCHWC8, {1, 16, 4, 4}), tensor0d(), record({1}, REDUCTION_MEAN, true),
        desc_of(DT_F32, DF_NCHW, {1, 1, 4, 4})},
    {"BlockedChannelsRemoved", desc_of(DT_F32, DF_NCHWC8, {1, 16, 4, 4}), tensor0d(), record({-3}, REDUCTION_MEAN),
        desc_of(DT_F32, DF_MTK, {1, 4, 4})},
    {"BlockedHeightKeepsLayout", desc_of(DT_F32, DF_NCHWC8, {1, 16, 4, 4}), tensor0d(), record({2}, REDUCTION_MEAN),
        desc_of(DT_F32, DF_NCHWC8, {1, 16, 4})},
    // Axis -3 of a 3-dimensional input is its outermost axis, not its channels.
    {"BlockedRank3OutermostAxis", desc_of(DT_F32, DF_NCHWC8, {2, 8, 5}), tensor0d(), record({-3}, REDUCTION_SUM),
        desc_of(DT_F32, DF_NCHWC8, {8, 5})},
    {"EveryAxisRemoved", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), tensor0d(), record({0, 1, 2, 3}, REDUCTION_MAX),
        desc_of(DT_F32, DF_NORMAL, {1})},
    {"NoAxis", desc_of(DT_F16, DF_NCHW, {2, 3}), tensor0d(), record({}, REDUCTION_SUM),
        desc_of(DT_F16, DF_NORMAL, {2, 3})},
    {"MaskOfTwoRows", desc_of(DT_F32, DF_MTK, {2, 4, 3}), desc_of(DT_F32, DF_NORMAL, {2, 4}),
        record({1}, REDUCTION_SUM), desc_of(DT_F32, DF_MTK, {2, 2, 3})},
    {"MaskOfOneRow", desc_of(DT_F32, DF_MTK, {2, 4, 3}), desc_of(DT_F32, DF_NORMAL, {1, 4}), record({1}, REDUCTION_SUM),
        desc_of(DT_F32, DF_NORMAL, {2, 3})},
};

INSTANTIATE_TEST_SUITE_P(Table, ReductionShape, ::testing::ValuesIn(kShapeCases),
    [](const ::testing::TestParamInfo<ShapeCase> &c) { return std::string(c.param.label); });

// For a GPU kind the call reports success without touching the output. The earlier descriptor
// differs from the input in type and shape, so a write would be noticed.
TEST(ReductionShape, GpuKeepsTheOutputDescriptor)
{
    ArchInfo info = rn::arch_info(MALI);
    Tensor input = rn::described(desc_of(DT_F32, DF_NCHW, {2, 3}));
    TensorDesc before = desc_of(DT_F16, DF_NORMAL, {7});
    Tensor output = rn::described(before);
    ASSERT_EQ(reduction_infer_output_size(&input, rn::described(tensor0d()), record({1}, 0), &output, &info), SUCCESS);
    EXPECT_EQ(output.get_desc(), before);
}

struct BytesCase {
    const char *label;
    TensorDesc input;
    ReductionParamSpec p;
    U32 bytes;
};

class ReductionScratch : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ReductionScratch, TwiceTheLargerTensorWhenPassesAlternate)
{
    const BytesCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(c.input);
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(reduction_infer_output_size(&input, rn::described(tensor0d()), c.p, &output, &info), SUCCESS);
    // A value that no case expects, so a call that does not write its result fails even where 0 is
    // right.
    U32 bytes = 12345;
    ASSERT_EQ(reduction_infer_forward_tmp_bytes(input, c.p, output, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, c.bytes);
}

// One axis is a single pass from input to output and needs no scratch. Two axes need two halves
// that each hold the larger tensor, here the input: 2 * 3 * 4 * 5 = 120 values of 4 bytes, so 960
// bytes in all. Reducing blocked channels takes two passes for its one axis, lanes and then
// blocks, hence 2 * 256 * 2 = 1024 bytes.
const BytesCase kBytesCases[] = {
    {"OneAxis", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), record({1}, 0), 0},
    {"TwoAxes", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), record({1, 3}, 0), 2 * 120 * 4},
    {"BlockedChannels", desc_of(DT_F16, DF_NCHWC8, {1, 16, 4, 4}), record({1}, 0), 2 * 256 * 2},
    {"BlockedWidth", desc_of(DT_F16, DF_NCHWC8, {1, 16, 4, 4}), record({3}, 0), 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ReductionScratch, ::testing::ValuesIn(kBytesCases),
    [](const ::testing::TestParamInfo<BytesCase> &c) { return std::string(c.param.label); });

// ---- results against the scalar model ----

struct ResultCase {
    const char *label;
    std::vector<U32> shape;
    ReductionParamSpec p;
};

class ReductionResult : public ::testing::TestWithParam<ResultCase> {};

// Runs the front-end on CPU_GENERAL over `data`; returns the output values.
std::vector<F32> run_reduction(TensorDesc inputDesc, const std::vector<F32> &data, ReductionParamSpec p,
    TensorDesc maskDesc = tensor0d(), const std::vector<F32> &mask = {})
{
    // Keeps the order the calls depend on: the shape, then the allocation it makes possible, then
    // the scratch size, then the run. An empty mask vector passes the descriptor alone, by default
    // tensor0d() for no mask.
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(inputDesc, data);
    Tensor maskTensor = mask.empty() ? rn::described(maskDesc) : rn::tensor_with(maskDesc, mask);
    Tensor output = rn::described(tensor0d());
    EXPECT_EQ(reduction_infer_output_size(&input, maskTensor, p, &output, &info), SUCCESS);
    output.alloc();
    U32 bytes = 0;
    EXPECT_EQ(reduction_infer_forward_tmp_bytes(input, p, output, &bytes, &info), SUCCESS);
    // Exactly the number of bytes asked for, so a query that answers too little makes the run
    // fail.
    Tensor tmp = rn::scratch(bytes);
    EXPECT_EQ(reduction(input, maskTensor, p, tmp, output, &info), SUCCESS);
    return rn::values_of<F32>(output);
}

// Compares the front-end with one model pass per axis. Equal bits require the layer to add in the
// same order as the model, so a change in how sums are accumulated can fail here although the
// results are still accurate.
TEST_P(ReductionResult, MatchesTheScalarModelBitForBit)
{
    const ResultCase &c = GetParam();
    std::vector<F32> x = rn::random_values(rn::product(c.shape, 0, c.shape.size()), 7);
    std::vector<F32> want = x;
    std::vector<U32> shape = c.shape;
    for (I32 j = 0; j < c.p.axes_num; j++) {
        // Negative axes count from the end: -1 on rank 4 becomes 3. The shape goes to the model by
        // address, so each pass works on the dimensions the one before it left.
        I32 a = c.p.axes[j] < 0 ? c.p.axes[j] + static_cast<I32>(shape.size()) : c.p.axes[j];
        want = model_pass(want, &shape, static_cast<size_t>(a), c.p.reduction_mode);
    }
    if (c.p.coeff != 1.0f) {
        for (F32 &v : want) {
            // Adding 0.0f turns a product of -0 into +0. The two are equal as numbers but not in
            // their bits, which is what the comparison looks at.
            v = c.p.coeff * v + 0.0f;
        }
    }
    rn::expect_bits_equal(run_reduction(desc_of(DT_F32, DF_NCHW, c.shape), x, c.p), want);
}

// Innermost entries reduce contiguous values, while outer and middle axes are walked with a
// stride. The deviation appears on the innermost axis alone, because a strided one is refused
// (DeviationOnAStridedAxis). In TwoAxesThroughTheScratch axis 3 goes first and takes 120 values to
// 24, then axis 1 takes them to 8. NoAxisScaledCopy has nothing to reduce and just halves the
// values.
const ResultCase kResultCases[] = {
    {"SumInnermost", {2, 3}, record({1}, REDUCTION_SUM)},
    {"SumOutermost", {2, 3}, record({0}, REDUCTION_SUM)},
    {"MeanInnermost", {3, 5, 7}, record({-1}, REDUCTION_MEAN)},
    {"MeanMiddle", {3, 5, 7}, record({1}, REDUCTION_MEAN)},
    {"DeviationInnermost", {4, 9}, record({-1}, REDUCTION_STD_DEVIATION)},
    {"SquareInnermost", {4, 9}, record({1}, REDUCTION_SQUARE)},
    {"SquareOutermost", {4, 9}, record({0}, REDUCTION_SQUARE)},
    {"MaxInnermost", {2, 3, 6}, record({2}, REDUCTION_MAX, true)},
    {"MaxMiddle", {2, 3, 6}, record({1}, REDUCTION_MAX)},
    {"L2Innermost", {5, 4}, record({1}, REDUCTION_L2)},
    {"L2Outermost", {5, 4}, record({0}, REDUCTION_L2)},
    {"TwoAxesThroughTheScratch", {2, 3, 4, 5}, record({3, 1}, REDUCTION_SUM)},
    {"ThreeAxes", {2, 3, 4, 5}, record({0, -1, 1}, REDUCTION_MEAN, true)},
    {"HalvedByTheCoefficient", {3, 4}, record({0}, REDUCTION_SUM, false, 0.5f)},
    {"NoAxisScaledCopy", {3, 4}, record({}, REDUCTION_SUM, false, 0.5f)},
};

INSTANTIATE_TEST_SUITE_P(Table, ReductionResult, ::testing::ValuesIn(kResultCases),
    [](const ::testing::TestParamInfo<ResultCase> &c) { return std::string(c.param.label); });

// The mean of squares is the same operation on a strided axis as on a contiguous one.
TEST(ReductionResult, SquareIsTheMeanOfSquaresOnEveryAxis)
{
    // The squares are averaged and no root is taken: (1 + 4 + 9) / 3.
    std::vector<F32> row = run_reduction(desc_of(DT_F32, DF_NCHW, {1, 3}), {1, 2, 3}, record({1}, REDUCTION_SQUARE));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_FLOAT_EQ(row[0], 14.0f / 3);
    // The values are stored row by row, so both columns read 1, 2, 3 and must give the same 14 /
    // 3.
    std::vector<F32> column =
        run_reduction(desc_of(DT_F32, DF_NCHW, {3, 2}), {1, 1, 2, 2, 3, 3}, record({0}, REDUCTION_SQUARE));
    ASSERT_EQ(column.size(), 2u);
    EXPECT_FLOAT_EQ(column[0], 14.0f / 3);
    EXPECT_FLOAT_EQ(column[1], 14.0f / 3);
}

// Axis 0 has length 1, so each result is the root of a single square, that is the absolute value:
// -3 becomes 3.
TEST(ReductionResult, L2OfOneRowIsItsMagnitude)
{
    std::vector<F32> y = run_reduction(desc_of(DT_F32, DF_NCHW, {1, 3}), {-3, 4, -0.5f}, record({0}, REDUCTION_L2));
    EXPECT_EQ(y, (std::vector<F32>{3, 4, 0.5f}));
}

// The mask keeps positions 0 and 2 of an axis of 4, yet the sum is divided by 4 and not by the 2
// selected values. With 3 inner values per position, position 2 starts at x[6].
TEST(ReductionResult, MaskedMeanDividesByTheAxisLength)
{
    std::vector<F32> x = rn::random_values(2 * 4 * 3, 3);
    std::vector<F32> mask = {1, 0, 1, 0};
    std::vector<F32> y = run_reduction(
        desc_of(DT_F32, DF_MTK, {2, 4, 3}), x, record({1}, REDUCTION_MEAN), desc_of(DT_F32, DF_NORMAL, {1, 4}), mask);
    std::vector<U32> shape = {2, 4, 3};
    rn::expect_bits_equal(y, model_pass(x, &shape, 1, REDUCTION_MEAN, mask));
    EXPECT_FLOAT_EQ(y[0], (x[0] + x[6]) / 4);
}

TEST(ReductionResult, MaskOfTwoRowsWritesTwoSlicesPerPosition)
{
    std::vector<F32> x = rn::random_values(2 * 4 * 3, 4);
    // Two rows of four: the first selects positions 0 and 1, the second 2 and 3. The output is
    // therefore 2 x 2 x 3, with the mask row as its middle dimension.
    std::vector<F32> mask = {1, 1, 0, 0, 0, 0, 1, 1};
    std::vector<F32> y = run_reduction(
        desc_of(DT_F32, DF_MTK, {2, 4, 3}), x, record({1}, REDUCTION_SUM), desc_of(DT_F32, DF_NORMAL, {2, 4}), mask);
    std::vector<U32> shape = {2, 4, 3};
    rn::expect_bits_equal(y, model_pass(x, &shape, 1, REDUCTION_SUM, mask));
    EXPECT_FLOAT_EQ(y[3 + 1], x[6 + 1] + x[9 + 1]);  // outer 0, group 1, inner 1
}

// The first mask row is all zeros, so its results for the two columns, y[0] and y[1], must be 0 in
// each listed mode. For the maximum this means that neither a starting value nor unselected data
// may come through. The other two values belong to the second mask row and are not checked.
TEST(ReductionResult, MaskRowThatSelectsNothingGivesZeros)
{
    std::vector<F32> x = rn::random_values(4 * 2, 5);
    for (I32 mode : {REDUCTION_SUM, REDUCTION_MAX, REDUCTION_SQUARE, REDUCTION_L2}) {
        std::vector<F32> y = run_reduction(desc_of(DT_F32, DF_NORMAL, {4, 2}), x, record({0}, mode),
            desc_of(DT_F32, DF_NORMAL, {2, 4}), {0, 0, 0, 0, 1, 0, 0, 1});
        ASSERT_EQ(y.size(), 4u) << mode;
        EXPECT_EQ(y[0], 0.0f) << mode;
        EXPECT_EQ(y[1], 0.0f) << mode;
    }
}

// Channel-blocked input: the lanes of every block first, then the blocks.
TEST(ReductionResult, BlockedChannelMeanIsTheMeanOverAllChannels)
{
    // The mean over the 8 lanes and then over the 2 blocks equals the mean over 16 channels
    // because the blocks are equally large. The rounding differs from the model's single pass,
    // hence a tolerance. The result has one channel and is no longer blocked, so it needs no
    // conversion.
    const U32 n = 2, c = 16, h = 3, w = 2;
    std::vector<F32> plain = rn::random_values(n * c * h * w, 9);
    std::vector<F32> y = run_reduction(
        desc_of(DT_F32, DF_NCHWC8, {n, c, h, w}), rn::to_nchwc8(plain, n, c, h * w), record({1}, REDUCTION_MEAN, true));
    std::vector<U32> shape = {n, c, h, w};
    rn::expect_near_all(y, model_pass(plain, &shape, 1, REDUCTION_MEAN), 1e-6f);
}

TEST(ReductionResult, BlockedHeightStaysBlocked)
{
    // The maximum is one of the input values, so its bits can be compared even after the blocked
    // layout. The height shrinks to 1, which leaves w as the inner size when converting back.
    const U32 n = 1, c = 8, h = 3, w = 2;
    std::vector<F32> plain = rn::random_values(n * c * h * w, 10);
    std::vector<F32> y = run_reduction(
        desc_of(DT_F32, DF_NCHWC8, {n, c, h, w}), rn::to_nchwc8(plain, n, c, h * w), record({2}, REDUCTION_MAX, true));
    std::vector<U32> shape = {n, c, h, w};
    std::vector<F32> want = model_pass(plain, &shape, 2, REDUCTION_MAX);
    rn::expect_bits_equal(rn::from_nchwc8(y, n, c, w), want);
}

// One axis takes one pass, so the scratch can be empty. The first row is all negative: its maximum
// is -2, which a search starting from 0 would miss.
TEST(ReductionResult, HalfAndIntegerRowsStoredInTheirType)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    std::vector<I32> ints = {-5, -2, -9, 4, 7, 1};
    Tensor input = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2, 3}), ints);
    Tensor output = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {2}), std::vector<I32>{});
    ReductionParamSpec p = record({1}, REDUCTION_MAX);
    ASSERT_EQ(reduction(input, rn::described(tensor0d()), p, rn::scratch(0), output, &info), SUCCESS);
    EXPECT_EQ(rn::values_of<I32>(output), (std::vector<I32>{-2, 7}));

    std::vector<F16> halves = rn::to_f16({0.1f, 0.2f, 0.3f});
    Tensor hin = rn::tensor_with(desc_of(DT_F16, DF_NORMAL, {1, 3}), halves);
    Tensor hout = rn::tensor_with(desc_of(DT_F16, DF_NORMAL, {1}), std::vector<F16>{});
    ASSERT_EQ(
        reduction(hin, rn::described(tensor0d()), record({1}, REDUCTION_SUM), rn::scratch(0), hout, &info), SUCCESS);
    // The halves are widened, added in F32 and rounded to F16 once. Rounding after every addition
    // could give other bits.
    F32 sum = static_cast<F32>(halves[0]) + static_cast<F32>(halves[1]) + static_cast<F32>(halves[2]);
    EXPECT_EQ(rn::values_of<F16>(hout)[0].bits(), F16(sum).bits());
}

// ---- statuses returned and refusals ----

struct StatusCase {
    const char *label;
    TensorDesc input;
    TensorDesc mask;
    ReductionParamSpec p;
    Arch arch;
    Status status;
};

class ReductionStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReductionStatus, Returned)
{
    const StatusCase &c = GetParam();
    ArchInfo info = rn::arch_info(c.arch);
    Tensor input = rn::tensor_with(c.input, std::vector<U8>{});
    Tensor mask = rn::tensor_with(c.mask, std::vector<U8>{});
    // The output has the input's shape, which does not match the reduced result. A wrong output
    // size ends the process (OutputLargerThanTheResult), so the CPU entries also rely on the
    // status coming back before that check.
    Tensor output = rn::tensor_with(c.input, std::vector<U8>{});
    EXPECT_EQ(reduction(input, mask, c.p, rn::scratch(4096), output, &info), c.status);
}

// An unknown mode is tried on the innermost axis and on a strided one. A mask works on strided
// axes, as the masked tests above show, but is refused on the innermost.
const StatusCase kStatusCases[] = {
    {"ModeFive", desc_of(DT_F32, DF_NORMAL, {2, 3}), tensor0d(), record({1}, 5), CPU_GENERAL, NOT_SUPPORTED},
    {"NegativeMode", desc_of(DT_F32, DF_NORMAL, {2, 3}), tensor0d(), record({0}, -1), CPU_GENERAL, NOT_SUPPORTED},
    {"MaskOnTheInnermostAxis", desc_of(DT_F32, DF_NORMAL, {2, 3}), desc_of(DT_F32, DF_NORMAL, {1, 3}),
        record({1}, REDUCTION_SUM), CPU_GENERAL, NOT_SUPPORTED},
    {"ByteElements", desc_of(DT_U8, DF_NORMAL, {2, 3}), tensor0d(), record({1}, REDUCTION_SUM), CPU_GENERAL,
        NOT_SUPPORTED},
    {"Gpu", desc_of(DT_F32, DF_NORMAL, {2, 3}), tensor0d(), record({1}, REDUCTION_SUM), QUALCOMM, NOT_SUPPORTED},
};

INSTANTIATE_TEST_SUITE_P(Table, ReductionStatus, ::testing::ValuesIn(kStatusCases),
    [](const ::testing::TestParamInfo<StatusCase> &c) { return std::string(c.param.label); });

struct FatalCase {
    const char *label;
    TensorDesc input;
    TensorDesc mask;
    TensorDesc output;
    ReductionParamSpec p;
    Arch arch;
    const char *message;
};

class ReductionDeathTest : public ::testing::TestWithParam<FatalCase> {};

// The CPU layer called directly with descriptors that a model could make disagree.
TEST_P(ReductionDeathTest, EndsTheProcess)
{
    const FatalCase &c = GetParam();
    std::vector<F32> x(tensorNumElements(c.input), 1.0f);
    // A mask vector that stays empty is handed over below as a null pointer.
    std::vector<F32> mask(tensorNumElements(c.mask), 1.0f);
    std::vector<F32> out(tensorNumElements(c.output) + 1, 0.0f);
    std::vector<U8> tmp(4096);
    EXPECT_FATAL(reduction_cpu(c.input, x.data(), c.mask, mask.empty() ? nullptr : mask.data(), c.p, 4096, tmp.data(),
                     c.output, out.data(), c.arch),
        c.message);
}

// Axis -3 on rank 2 becomes -1, still before the first. Two mask rows over {2, 4, 3} give 2 * 2 *
// 3 = 12 values where the output has 6. A mask of 6 cannot be cut into rows of 4, and 12 channels
// are one and a half blocks of 8. X86Kind ends the process for want of a function, whereas the GPU
// kind in the status table gets NOT_SUPPORTED back from the front-end.
const FatalCase kFatalCases[] = {
    {"AxisBeyondTheRank", desc_of(DT_F32, DF_NCHW, {2, 3, 4, 5}), tensor0d(), desc_of(DT_F32, DF_NCHW, {2, 3, 4}),
        record({4}, REDUCTION_SUM), CPU_GENERAL, "Reduction: axis 4 names no dimension of a 4-dimensional tensor"},
    {"AxisBeforeTheFirst", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {2}),
        record({-3}, REDUCTION_SUM), CPU_GENERAL, "Reduction: axis -3 names no dimension"},
    {"NineAxes", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {2}),
        [] {
            // The count is raised by hand while one axis is filled in, so it is the count itself
            // that gets refused.
            ReductionParamSpec p = record({1}, REDUCTION_SUM);
            p.axes_num = 9;
            return p;
        }(),
        CPU_GENERAL, "Reduction: 9 axes, at most 8 are possible"},
    {"DeviationOnAStridedAxis", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {3}),
        record({0}, REDUCTION_STD_DEVIATION), CPU_GENERAL,
        "failed: Expected true = \\(REDUCTION_STD_DEVIATION != reductionMode\\)"},
    // Two mask rows write two slices per position: an output sized for one is refused.
    {"MaskRowsBeyondTheOutput", desc_of(DT_F32, DF_NCHW, {2, 4, 3}), desc_of(DT_F32, DF_NORMAL, {2, 4}),
        desc_of(DT_F32, DF_NCHW, {2, 3}), record({1}, REDUCTION_SUM), CPU_GENERAL,
        "Reduction: a pass writes 12 values into room for 6"},
    {"MaskNotInRowsOfTheAxis", desc_of(DT_F32, DF_NCHW, {2, 4, 3}), desc_of(DT_F32, DF_NORMAL, {1, 6}),
        desc_of(DT_F32, DF_NCHW, {2, 3}), record({1}, REDUCTION_SUM), CPU_GENERAL,
        "Reduction: a mask of 6 values does not divide into rows of the axis length 4"},
    {"OutputLargerThanTheResult", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {3, 2}),
        record({1}, REDUCTION_SUM), CPU_GENERAL, "Reduction: the result holds 2 values, but the output"},
    {"CopyIntoAnotherShape", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {7}),
        record({}, REDUCTION_SUM), CPU_GENERAL, "Reduction: nothing to reduce, but the output"},
    {"BlockedPartialChannels", desc_of(DT_F32, DF_NCHWC8, {1, 12, 2, 2}), tensor0d(),
        desc_of(DT_F32, DF_NCHW, {1, 1, 2, 2}), record({1}, REDUCTION_SUM), CPU_GENERAL,
        "channel-blocked input needs channels in whole blocks of 8"},
    {"X86Kind", desc_of(DT_F32, DF_NCHW, {2, 3}), tensor0d(), desc_of(DT_F32, DF_NCHW, {2}), record({1}, REDUCTION_SUM),
        X86_AVX2, "failed: Expected true = \\(func != nullptr\\)"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReductionDeathTest, ::testing::ValuesIn(kFatalCases),
    [](const ::testing::TestParamInfo<FatalCase> &c) { return std::string(c.param.label); });

// Two passes alternate between the halves of the scratch: a half too small for the first result is refused.
TEST(ReductionDeathTest, ScratchTooSmallForTwoPasses)
{
    TensorDesc inputDesc = desc_of(DT_F32, DF_NCHW, {2, 3, 4});
    // The scratch vector really has 64 bytes, but the first call is told 40 and has to go by that
    // number.
    std::vector<F32> x(24, 1.0f), out(2, 0.0f), tmp(16, 0.0f);
    ReductionParamSpec p = record({2, 1}, REDUCTION_SUM);
    // The first pass writes 6 values; half of 40 bytes holds 5.
    EXPECT_FATAL(reduction_cpu(inputDesc, x.data(), tensor0d(), nullptr, p, 40, tmp.data(),
                     desc_of(DT_F32, DF_NCHW, {2}), out.data(), CPU_GENERAL),
        "Reduction: a pass writes 6 values into room for 5");
    // With two passes to make, a null scratch of 0 bytes is refused with a null pointer status and
    // not with the message about room.
    EXPECT_FATAL(reduction_cpu(inputDesc, x.data(), tensor0d(), nullptr, p, 0, nullptr, desc_of(DT_F32, DF_NCHW, {2}),
                     out.data(), CPU_GENERAL),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

// Shape inference itself ends the process, so a bad axis does not get as far as an output shape.
// Rank 2 allows axes 0 and 1, or -2 and -1 counted from the end. A null input tensor is fatal here
// too.
TEST(ReductionDeathTest, FrontEndRefusesAnAxisOutsideTheInput)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(desc_of(DT_F32, DF_NCHW, {2, 3}));
    Tensor output = rn::described(tensor0d());
    EXPECT_FATAL(reduction_infer_output_size(&input, rn::described(tensor0d()), record({2}, 0), &output, &info),
        "Reduction: axis 2 names no dimension of a 2-dimensional tensor");
    EXPECT_FATAL(reduction_infer_output_size(nullptr, rn::described(tensor0d()), record({1}, 0), &output, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
