// Element-wise front-end and CPU layer: the broadcast shape, the scratch, and the computation against a scalar
// model of the modes, with the refusals of shapes and types that do not combine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpu_functions.h"
#include "eltwise_ops_test_util.h"

namespace {

using namespace eltwise_test;

// The expected descriptor is compared whole, so a row fixes the data type and the layout of the
// result as well as its dimensions.
struct ShapeCase {
    const char *label;
    std::vector<TensorDesc> inputs;
    TensorDesc expected;
};

class EltwiseShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(EltwiseShape, BroadcastDescriptor)
{
    const ShapeCase &c = GetParam();
    TensorDesc out = tensor0d();
    ASSERT_EQ(eltwise_infer_output_size_cpu(c.inputs, &out), SUCCESS);
    EXPECT_EQ(out, c.expected) << tensorDescToString(out);
}

// The input of highest rank, or the first among equals, supplies type and layout: {4, 1} beside a
// DF_MTK {3, 4, 8} gives DF_MTK. Sizes then stretch from 1, so {1, 2, 3} with {4, 2, 1} gives {4,
// 2, 3}. A blocked layout survives beside a plain one only if the dimensions are equal; otherwise
// the result is DF_NCHW. A three-dimensional DF_NHWC template beside DF_NCHW has its last two
// sizes exchanged, from {1, 8, 16} to {1, 16, 8}.
INSTANTIATE_TEST_SUITE_P(Table, EltwiseShape,
    ::testing::Values(
        ShapeCase{"OnesStretch", {desc_of(DT_F32, DF_NCHW, {2, 4, 8}), desc_of(DT_F32, DF_NCHW, {1, 1, 8})},
            desc_of(DT_F32, DF_NCHW, {2, 4, 8})},
        ShapeCase{"HigherRankIsTemplate", {desc_of(DT_F32, DF_NORMAL, {4, 1}), desc_of(DT_F32, DF_MTK, {3, 4, 8})},
            desc_of(DT_F32, DF_MTK, {3, 4, 8})},
        ShapeCase{"FirstOfEqualRankIsTemplate",
            {desc_of(DT_F32, DF_MTK, {1, 2, 3}), desc_of(DT_F16, DF_NCHW, {4, 2, 1})},
            desc_of(DT_F32, DF_MTK, {4, 2, 3})},
        ShapeCase{"NhwcThreeDimsExchanged",
            {desc_of(DT_F32, DF_NHWC, {1, 8, 16}), desc_of(DT_F32, DF_NCHW, {1, 16, 8})},
            desc_of(DT_F32, DF_NHWC, {1, 16, 8})},
        ShapeCase{"BlockedBesidePlainSameDims",
            {desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), desc_of(DT_F32, DF_NCHW, {1, 8, 2, 2})},
            desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2})},
        ShapeCase{"BlockedBesidePlainOtherDims",
            {desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), desc_of(DT_F32, DF_NCHW, {1, 8, 1, 1})},
            desc_of(DT_F32, DF_NCHW, {1, 8, 2, 2})},
        ShapeCase{"OneInput", {desc_of(DT_I32, DF_NCHW, {3, 5})}, desc_of(DT_I32, DF_NCHW, {3, 5})},
        ShapeCase{"ZeroStaysWithOne", {desc_of(DT_F32, DF_NCHW, {0, 4}), desc_of(DT_F32, DF_NCHW, {1, 4})},
            desc_of(DT_F32, DF_NCHW, {0, 4})}),
    [](const ::testing::TestParamInfo<ShapeCase> &c) { return std::string(c.param.label); });

TEST(EltwiseShape, NoInputIsNotMatch)
{
    // An empty input list is an ordinary status, while sizes that clash end in a fatal check.
    TensorDesc out = tensor0d();
    EXPECT_EQ(eltwise_infer_output_size_cpu({}, &out), NOT_MATCH);
}

TEST(EltwiseShapeDeathTest, SizesThatDoNotBroadcastAreRefused)
{
    // Two sizes combine only if they are equal or one of them is 1. That refuses 5 against 3, and
    // also 0 against 2, although 0 against 1 is accepted and stays 0.
    TensorDesc out = tensor0d();
    EXPECT_FATAL(
        eltwise_infer_output_size_cpu({desc_of(DT_F32, DF_NCHW, {2, 5}), desc_of(DT_F32, DF_NCHW, {2, 3})}, &out),
        "does not broadcast");
    EXPECT_FATAL(
        eltwise_infer_output_size_cpu({desc_of(DT_F32, DF_NCHW, {4, 0}), desc_of(DT_F32, DF_NCHW, {4, 2})}, &out),
        "does not broadcast");
}

TEST(EltwiseShape, FrontEndResizesTheOutputAndGpuIsNotSupported)
{
    // The front end takes tensors and an ArchInfo instead of bare descriptors, and writes the
    // inferred shape into the output tensor.
    Tensor a = tensor_with<F32>(desc_of(DT_F32, DF_NCHW, {2, 3}), {});
    Tensor b = tensor_with<F32>(desc_of(DT_F32, DF_NCHW, {1, 3}), {});
    Tensor out(CPUMem);
    ArchInfo general = arch_info(CPU_GENERAL);
    ASSERT_EQ(eltwise_infer_output_size({&a, &b}, &out, &general), SUCCESS);
    EXPECT_EQ(dims_of(out.get_desc()), (std::vector<U32>{2, 3}));
    Tensor gpu(CPUMem);
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(eltwise_infer_output_size({&a, &b}, &gpu, &mali), NOT_SUPPORTED);
    // After the refusal for MALI the output descriptor still has no dimensions, so a caller must
    // check the status before using the shape.
    EXPECT_EQ(gpu.get_desc().nDims, 0u);
}

// expected is a size in bytes, not in elements.
struct TmpCase {
    const char *label;
    std::vector<TensorDesc> inputs;
    TensorDesc output;
    U32 expected;
};

class EltwiseScratch : public ::testing::TestWithParam<TmpCase> {};

TEST_P(EltwiseScratch, Bytes)
{
    const TmpCase &c = GetParam();
    std::vector<Tensor> inputs;
    for (const TensorDesc &d : c.inputs) {
        Tensor t(CPUMem);
        t.resize(d);
        // The tensors are only resized, never allocated here, since the scratch query is answered
        // from the descriptors.
        inputs.push_back(t);
    }
    Tensor out(CPUMem);
    out.resize(c.output);
    // A nonzero start value proves that the query writes its result even when the answer is 0.
    U32 bytes = 12345;
    ArchInfo info = arch_info(CPU_GENERAL);
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes(inputs, out, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, c.expected);
}

// Scratch is needed for inputs that must be re-laid or dequantised, and it is counted in the
// output's element type. The blocked input of 1 * 8 * 2 * 2 = 32 elements takes 32 * 4 = 128
// bytes. The int8 input of 6 elements takes 6 * 4 = 24 bytes, not 6, as its copy is F32. Plain
// layouts mix without a copy, and so do two-dimensional inputs, even when one is marked DF_NCHWC8.
INSTANTIATE_TEST_SUITE_P(Table, EltwiseScratch,
    ::testing::Values(
        TmpCase{"TwoDimsNeverCount", {desc_of(DT_F32, DF_NCHWC8, {8, 2}), desc_of(DT_F32, DF_NCHW, {8, 2})},
            desc_of(DT_F32, DF_NCHW, {8, 2}), 0},
        TmpCase{"PlainBesidePlain", {desc_of(DT_F32, DF_NCHW, {2, 3, 4}), desc_of(DT_F32, DF_MTK, {2, 3, 4})},
            desc_of(DT_F32, DF_NORMAL, {2, 3, 4}), 0},
        TmpCase{"BlockedIntoPlain", {desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), desc_of(DT_F32, DF_NCHW, {1, 8, 2, 2})},
            desc_of(DT_F32, DF_NCHW, {1, 8, 2, 2}), 128},
        TmpCase{"Int8CopyInTheOutputType", {desc_of(DT_I8, DF_NCHW, {1, 2, 3}), desc_of(DT_F32, DF_NCHW, {1, 2, 3})},
            desc_of(DT_F32, DF_NCHW, {1, 2, 3}), 24}),
    [](const ::testing::TestParamInfo<TmpCase> &c) { return std::string(c.param.label); });

// The scalar model of the modes for F32: the running value d meets the next input's value v.
F32 model_step(F32 d, F32 v, U32 mode)
{
    // d is the left operand, which matters for SUB and DIV. The strict comparisons in MAX and MIN
    // keep d on a tie. The logical modes test against zero and return exactly 1 or 0, so 0.5 AND
    // -2 is 1.
    switch (mode) {
        case ELTWISE_SUM: return d + v;
        case ELTWISE_MAX: return (v > d) ? v : d;
        case ELTWISE_MIN: return (v < d) ? v : d;
        case ELTWISE_PROD: return d * v;
        case ELTWISE_SUB: return d - v;
        case ELTWISE_DIV: return d / v;
        case ELTWISE_AND: return (d != 0.0f && v != 0.0f) ? 1.0f : 0.0f;
        case ELTWISE_OR: return (d != 0.0f || v != 0.0f) ? 1.0f : 0.0f;
        // XOR on floats is plain inequality: 0.5 and -2 give 1, although both count as true in AND
        // and OR. Any mode not listed above also ends up here, so a new mode needs its own case.
        default: return (v != d) ? 1.0f : 0.0f;
    }
}

U8 model_step(U8 d, U8 v, U32 mode)
{
    // Bytes combine bit by bit, unlike the F32 overload: 0xF0 AND 0x3C is 0x30, not 1. The default
    // is a sum that wraps modulo 256, so 200 + 100 gives 44.
    switch (mode) {
        case ELTWISE_AND: return d & v;
        case ELTWISE_OR: return d | v;
        case ELTWISE_XOR: return d ^ v;
        default: return static_cast<U8>(d + v);
    }
}

// Computes each output element by a left fold over the inputs, starting from the first one. Every
// input, the first included, goes through broadcast_index, because any of them may be smaller than
// the output. For {3, 1} and {1, 4} the output is {3, 4}; its element 7 is row 1, column 3, and
// reads element 1 of the first input and element 3 of the second.
template <typename T>
std::vector<T> model(const std::vector<std::vector<T>> &in, const std::vector<std::vector<U32>> &shapes,
    const std::vector<U32> &out, U32 mode, bool relu)
{
    std::vector<T> r(product(out));
    for (size_t e = 0; e < r.size(); e++) {
        T d = in[0][broadcast_index(e, out, shapes[0])];
        for (size_t j = 1; j < in.size(); j++) {
            d = model_step(d, in[j][broadcast_index(e, out, shapes[j])], mode);
        }
        // The clamp comes once, after the last input. Summing 1, -3 and 5 gives 3; clamping after
        // each step would give 5.
        if (relu && d < T(0)) {
            d = T(0);
        }
        r[e] = d;
    }
    return r;
}

// formats needs one entry for each shape, since the test indexes both with the same i. The rows
// use F32 in plain layouts, which is why the test can expect a scratch of 0 bytes.
struct ComputeCase {
    const char *label;
    std::vector<std::vector<U32>> shapes;  // outermost first
    std::vector<DataFormat> formats;
    U32 mode;
    ActivationMode activation;
};

class EltwiseCompute : public ::testing::TestWithParam<ComputeCase> {};

// Runs the sequence a caller needs: infer the output shape, allocate it, ask for the scratch size,
// then compute. The model works from the same raw values and from the inferred shape, so a wrong
// shape shows up as a difference in size or values.
TEST_P(EltwiseCompute, MatchesTheScalarModel)
{
    const ComputeCase &c = GetParam();
    std::vector<Tensor> inputs;
    std::vector<std::vector<F32>> data;
    std::vector<Tensor *> pointers;
    for (size_t i = 0; i < c.shapes.size(); i++) {
        std::vector<F32> v = random_values(product(c.shapes[i]), 11 + static_cast<unsigned>(i), -2.0f, 2.0f);
        if (c.mode == ELTWISE_AND || c.mode == ELTWISE_OR) {
            for (size_t k = 0; k < v.size(); k += 3) {
                v[k] = 0.0f;  // values that are zero beside values that are not
            }
        }
        // Random floats almost never coincide, so without this step XOR would be 1 nearly
        // everywhere. Every second value is copied from the first input, which is already in data
        // when i is 1. The remainder keeps the index in range should the second input be the
        // larger one.
        if (c.mode == ELTWISE_XOR && i == 1) {
            for (size_t k = 0; k < v.size(); k += 2) {
                v[k] = data[0][broadcast_index(k, c.shapes[0], c.shapes[0]) % data[0].size()];
            }
        }
        data.push_back(v);
        inputs.push_back(tensor_with(desc_of(DT_F32, c.formats[i], c.shapes[i]), v));
    }
    // The addresses are taken in a loop of their own, after the last push_back: growing the vector
    // may move its tensors and leave earlier pointers dangling.
    for (Tensor &t : inputs) {
        pointers.push_back(&t);
    }
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor out(CPUMem);
    ASSERT_EQ(eltwise_infer_output_size(pointers, &out, &info), SUCCESS);
    // The output has its shape only after the inference, so memory can be allocated no earlier
    // than this.
    out.alloc();
    U32 bytes = 0;
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes(inputs, out, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, 0u);
    EltwiseParamSpec p;
    // Zeroing gives every parameter that the test does not set a defined value before the struct
    // is passed on.
    std::memset(&p, 0, sizeof(p));
    p.mode = c.mode;
    p.fused_activation = c.activation;
    // With 0 bytes requested, a tensor without any memory is enough as scratch.
    Tensor tmp(CPUMem);
    ASSERT_EQ(eltwise(inputs, p, tmp, out, &info), SUCCESS);
    std::vector<U32> outShape = dims_of(out.get_desc());
    std::vector<F32> expected = model(data, c.shapes, outShape, c.mode, c.activation == AM_Relu);
    std::vector<F32> got = values_of<F32>(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t e = 0; e < got.size(); e++) {
        // Exact equality works because the model applies the same F32 operations in the same
        // order. In the case with three inputs, adding them in another order could round
        // differently and fail here.
        ASSERT_EQ(got[e], expected[e]) << "element " << e;
    }
}

// Serves the rows with two plain inputs; a row with three inputs must bring its own list of three.
const std::vector<DataFormat> kNchw2 = {DF_NCHW, DF_NCHW};

// The rows differ mainly in where the inputs stretch: innermost, middle, outermost, or all
// dimensions at once. LowerRankDifference aligns {3, 4} with the innermost dimensions of {2, 3,
// 4}, so both outer blocks subtract the same 12 values. In BothSidesBroadcast neither input has
// the output's shape {3, 4}. FusedRelu uses a difference, which yields the negative values that
// the clamp needs.
INSTANTIATE_TEST_SUITE_P(Table, EltwiseCompute,
    ::testing::Values(ComputeCase{"SameShapeSum", {{2, 3, 4, 5}, {2, 3, 4, 5}}, kNchw2, ELTWISE_SUM, AM_None},
        ComputeCase{"RowBroadcastMax", {{2, 3}, {2, 1}}, kNchw2, ELTWISE_MAX, AM_None},
        ComputeCase{"ColumnBroadcastMin", {{3, 4, 5}, {1, 1, 5}}, kNchw2, ELTWISE_MIN, AM_None},
        ComputeCase{"ScalarProduct", {{1, 8, 4, 4}, {1, 1, 1, 1}}, kNchw2, ELTWISE_PROD, AM_None},
        ComputeCase{"LowerRankDifference", {{2, 3, 4}, {3, 4}}, kNchw2, ELTWISE_SUB, AM_None},
        ComputeCase{"MiddleBroadcastQuotient", {{2, 3, 4}, {2, 1, 4}}, kNchw2, ELTWISE_DIV, AM_None},
        ComputeCase{"InnermostOnesSqueezed", {{4, 6, 1, 1}, {4, 1, 1, 1}}, kNchw2, ELTWISE_SUM, AM_None},
        ComputeCase{"BothSidesBroadcast", {{3, 1}, {1, 4}}, kNchw2, ELTWISE_SUB, AM_None},
        ComputeCase{"ThreeInputs", {{2, 5}, {1, 5}, {2, 1}}, {DF_NCHW, DF_NCHW, DF_NCHW}, ELTWISE_SUM, AM_None},
        ComputeCase{"PlainLayoutsMix", {{2, 3, 4}, {2, 3, 4}}, {DF_MTK, DF_NORMAL}, ELTWISE_PROD, AM_None},
        ComputeCase{"LogicalAndOnValues", {{4, 6}, {4, 6}}, kNchw2, ELTWISE_AND, AM_None},
        ComputeCase{"LogicalOrBroadcast", {{4, 6}, {1, 6}}, kNchw2, ELTWISE_OR, AM_None},
        ComputeCase{"XorIsInequality", {{4, 6}, {4, 6}}, kNchw2, ELTWISE_XOR, AM_None},
        ComputeCase{"FusedRelu", {{3, 7}, {3, 7}}, kNchw2, ELTWISE_SUB, AM_Relu}),
    [](const ::testing::TestParamInfo<ComputeCase> &c) { return std::string(c.param.label); });

TEST(EltwiseCompute, BytesCombineBitwise)
{
    // Most pairs share some bits and differ in others, so a logical result could not pass: 0xF0
    // with 0x3C gives 0x30 for AND, 0xFC for OR and 0xCC for XOR.
    std::vector<U8> a = {0x0F, 0xF0, 0x33, 0x01, 0x00, 0xFF};
    std::vector<U8> b = {0x3C, 0x3C, 0x55, 0x01, 0x01, 0x80};
    for (U32 mode : {ELTWISE_AND, ELTWISE_OR, ELTWISE_XOR}) {
        Tensor ta = tensor_with(desc_of(DT_U8, DF_NCHW, {2, 3}), a);
        Tensor tb = tensor_with(desc_of(DT_U8, DF_NCHW, {2, 3}), b);
        Tensor out = make_tensor_from_desc(desc_of(DT_U8, DF_NCHW, {2, 3}));
        EltwiseParamSpec p;
        std::memset(&p, 0, sizeof(p));
        p.mode = mode;
        ArchInfo info = arch_info(CPU_GENERAL);
        ASSERT_EQ(eltwise({ta, tb}, p, Tensor(CPUMem), out, &info), SUCCESS);
        std::vector<U8> got = values_of<U8>(out);
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(got[i], model_step(a[i], b[i], mode)) << "mode " << mode << " element " << i;
        }
    }
}

TEST(EltwiseCompute, BlockedInputAndPlainInputInTheBlockedLayout)
{
    // Output in DF_NCHWC8; the DF_NCHW input is re-laid in the scratch: element (c, h, w) of it lies at
    // (h * W + w) * 8 + c in the blocked order.
    std::vector<F32> blocked = random_values(32, 3), plain = random_values(32, 4);
    // These values are stored as they stand, so they are already in blocked order; only b has to
    // change its layout.
    Tensor a = tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), blocked);
    Tensor b = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 2, 2}), plain);
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor out(CPUMem);
    ASSERT_EQ(eltwise_infer_output_size({&a, &b}, &out, &info), SUCCESS);
    // Both inputs have the same dimensions, so the first one's blocked layout is kept. The index
    // arithmetic at the end relies on this.
    ASSERT_EQ(out.get_desc().df, DF_NCHWC8);
    out.alloc();
    U32 bytes = 0;
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes({a, b}, out, &bytes, &info), SUCCESS);
    // One re-laid copy of 8 * 2 * 2 = 32 F32 values takes 128 bytes.
    ASSERT_EQ(bytes, 128u);
    Tensor tmp = make_tensor_from_desc(tensor1d(DT_U8, bytes));
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = ELTWISE_SUM;
    ASSERT_EQ(eltwise({a, b}, p, tmp, out, &info), SUCCESS);
    std::vector<F32> got = values_of<F32>(out);
    for (U32 c = 0; c < 8; c++) {
        // s counts the positions in the 2 by 2 plane as h * 2 + w. For c = 3 and s = 2, the output
        // and the blocked input use element 2 * 8 + 3 = 19, the plain one 3 * 4 + 2 = 14.
        for (U32 s = 0; s < 4; s++) {
            EXPECT_EQ(got[s * 8 + c], blocked[s * 8 + c] + plain[c * 4 + s]);
        }
    }
}

TEST(EltwiseCompute, Int8InputIsDequantisedIntoTheScratch)
{
    std::vector<I8> codes = {-127, -3, 0, 5, 64, 127};
    std::vector<F32> x = random_values(6, 9);
    Tensor q = tensor_with(desc_of(DT_I8, DF_NCHW, {2, 3}), codes);
    // The scale divides: code 5 stands for 5 / 4 = 1.25 and -127 for -31.75. It belongs to the
    // tensor and is not part of the parameters.
    q.set_scale(4.0f);
    Tensor f = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3}), x);
    ArchInfo info = arch_info(CPU_GENERAL);
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2, 3}));
    U32 bytes = 0;
    ASSERT_EQ(eltwise_infer_forward_tmp_bytes({q, f}, out, &bytes, &info), SUCCESS);
    // Six codes become six F32 values, hence 24 bytes of scratch.
    ASSERT_EQ(bytes, 24u);
    Tensor tmp = make_tensor_from_desc(tensor1d(DT_U8, bytes));
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = ELTWISE_SUM;
    ASSERT_EQ(eltwise({q, f}, p, tmp, out, &info), SUCCESS);
    std::vector<F32> got = values_of<F32>(out);
    for (size_t i = 0; i < codes.size(); i++) {
        // The factor 0.25 is a power of two, so the dequantised value is exact and only the sum
        // rounds. That makes exact equality a fair demand.
        EXPECT_EQ(got[i], codes[i] * (1.0f / 4.0f) + x[i]) << i;
    }
}

// Calls eltwise_cpu directly, with descriptors, raw pointers and a scratch size, to reach
// combinations that the shape inference would not produce. Each of them has to end in a status and
// not in a fatal check.
TEST(EltwiseCompute, StatusesOfTheCpuLayer)
{
    std::vector<F32> v = {1, 2, 3, 4};
    Tensor a = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 2}), v);
    // The output starts as all sevens; finding them unchanged after the refusals shows that
    // nothing was written.
    std::vector<F32> sentinel = {7, 7, 7, 7};
    Tensor out = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 2}), sentinel);
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.fused_activation = AM_Relu;
    TensorDesc d = a.get_desc();
    // One input; an output without dims.
    EXPECT_EQ(eltwise_cpu({d}, {ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), CPU_GENERAL), NOT_MATCH);
    EXPECT_EQ(
        eltwise_cpu({d, d}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, tensor0d(), ptr_of(out), CPU_GENERAL), NOT_MATCH);
    // Modes without a kernel: nothing written, no activation.
    for (U32 mode : {6u, 7u, 11u}) {
        p.mode = mode;
        EXPECT_EQ(
            eltwise_cpu({d, d}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), CPU_GENERAL), NOT_SUPPORTED);
    }
    EXPECT_EQ(values_of<F32>(out), sentinel);
    // An output without elements; a processor kind without a kernel.
    p.mode = ELTWISE_SUM;
    // An output with a zero dimension is reported as NOT_SUPPORTED, not as a success with nothing
    // to do, so callers with empty tensors must expect that status.
    TensorDesc empty = desc_of(DT_F32, DF_NCHW, {0, 2});
    EXPECT_EQ(eltwise_cpu({empty, empty}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, empty, ptr_of(out), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(eltwise_cpu({d, d}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), X86_AVX2), NOT_SUPPORTED);
    EXPECT_EQ(values_of<F32>(out), sentinel);
    // I32 has no portable kernel.
    TensorDesc i32 = desc_of(DT_I32, DF_NCHW, {2, 2});
    EXPECT_EQ(
        eltwise_cpu({i32, i32}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, i32, ptr_of(out), CPU_GENERAL), NOT_SUPPORTED);
}

TEST(EltwiseComputeDeathTest, InputsThatDoNotFitTheOutputAreRefused)
{
    // 64 values fill 1 * 8 * 2 * 4 exactly. The calls below reuse this buffer under other
    // descriptors, as each one should stop at a check.
    std::vector<F32> v(64, 1.0f);
    Tensor a = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 2, 4}), v);
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {1, 8, 2, 4}));
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    TensorDesc d = a.get_desc();
    // Width 3 against 4 is neither equal nor 1.
    TensorDesc narrow = desc_of(DT_F32, DF_NCHW, {1, 8, 2, 3});
    EXPECT_FATAL(eltwise_cpu({d, narrow}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), CPU_GENERAL),
        "does not broadcast");
    // An F16 input is not converted to the F32 output type: the layer refuses it, whereas int8
    // input is dequantised.
    TensorDesc f16 = desc_of(DT_F16, DF_NCHW, {1, 8, 2, 4});
    EXPECT_FATAL(eltwise_cpu({d, f16}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), CPU_GENERAL),
        "does not have the output's type");
    TensorDesc blocked = desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 4});
    // A blocked input with fewer elements is copied into the scratch first.
    Tensor tmp = make_tensor_from_desc(tensor1d(DT_U8, 1024));
    // Width 1 would stretch in a plain layout but is refused in a blocked one. The 1024 bytes of
    // scratch exceed the 64 * 4 = 256 of a full copy, so lack of space can not be the cause.
    TensorDesc blockedRow = desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 1});
    EXPECT_FATAL(eltwise_cpu({blocked, blockedRow}, {ptr_of(a), ptr_of(a)}, p, 1024, ptr_of(tmp), blocked, ptr_of(out),
                     CPU_GENERAL),
        "For NCHWC8 and NCHWC16, eltwise can only handle inputs with matching widths");
    // Here the widths match and the height is 1 against 2, which a different check catches; its
    // message names the input by its index.
    TensorDesc blockedColumn = desc_of(DT_F32, DF_NCHWC8, {1, 8, 1, 4});
    EXPECT_FATAL(eltwise_cpu({blocked, blockedColumn}, {ptr_of(a), ptr_of(a)}, p, 1024, ptr_of(tmp), blocked,
                     ptr_of(out), CPU_GENERAL),
        "channel-blocked input 1");
    // A blocked input beside a plain output needs the scratch.
    EXPECT_FATAL(
        eltwise_cpu({blocked, d}, {ptr_of(a), ptr_of(a)}, p, 0, nullptr, d, ptr_of(out), CPU_GENERAL), "scratch");
    // The pointer is valid this time but the stated size is too small: the copy of 64 F32 values
    // needs 256 bytes.
    EXPECT_FATAL(eltwise_cpu({blocked, d}, {ptr_of(a), ptr_of(a)}, p, 100, ptr_of(out), d, ptr_of(out), CPU_GENERAL),
        "scratch of 100 bytes");
}

TEST(EltwiseComputeDeathTest, Int8InputNeedsItsScratch)
{
    Tensor q = tensor_with(desc_of(DT_I8, DF_NCHW, {2, 3}), std::vector<I8>(6, 1));
    Tensor f = tensor_with(desc_of(DT_F32, DF_NCHW, {2, 3}), std::vector<F32>(6, 1.0f));
    Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {2, 3}));
    EltwiseParamSpec p;
    std::memset(&p, 0, sizeof(p));
    ArchInfo info = arch_info(CPU_GENERAL);
    // One byte short of the 6 * 4 = 24 that the dequantised copy takes, which pins the limit
    // exactly.
    Tensor small = make_tensor_from_desc(tensor1d(DT_U8, 23));
    EXPECT_FATAL(eltwise({q, f}, p, small, out, &info), "can not hold the dequantised input 0");
}

#if defined(__aarch64__)
// The ARM kinds run the ARM kernels where they serve the mode, and the logical forms of floating-point masks by
// value as on CPU_GENERAL.
TEST(EltwiseArm, SameResultsAsThePortableSchedule)
{
    // The 8 values of b are repeated over the 5 rows of a.
    std::vector<F32> a = random_values(40, 71), b = random_values(8, 72);
    // Only a receives zeros, so AND and OR meet a zero beside a nonzero value. As 3 does not
    // divide the row length 8, the zeros fall in different columns from row to row.
    for (size_t k = 0; k < a.size(); k += 3) {
        a[k] = 0.0f;
    }
    for (U32 mode : {ELTWISE_SUM, ELTWISE_PROD, ELTWISE_AND, ELTWISE_OR}) {
        EltwiseParamSpec p;
        std::memset(&p, 0, sizeof(p));
        p.mode = mode;
        std::vector<std::vector<F32>> results;
        // The order fixes the meaning of the results: index 0 is the portable run, index 1 the ARM
        // run. Each run builds its own tensors, so the second can not pass on output left by the
        // first.
        for (Arch arch : {CPU_GENERAL, ARM_V8}) {
            Tensor ta = tensor_with(desc_of(DT_F32, DF_NCHW, {5, 8}), a);
            Tensor tb = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8}), b);
            Tensor out = make_tensor_from_desc(desc_of(DT_F32, DF_NCHW, {5, 8}));
            ArchInfo info = arch_info(arch);
            ASSERT_EQ(eltwise({ta, tb}, p, Tensor(CPUMem), out, &info), SUCCESS) << mode;
            results.push_back(values_of<F32>(out));
        }
        // The ARM result must equal the portable one exactly, without a tolerance. Each element
        // comes from a single operation, so there is no order of additions that could differ.
        EXPECT_EQ(results[0], results[1]) << "mode " << mode;
    }
}
#endif

}  // namespace
