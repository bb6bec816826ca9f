// The layer, L2 and instance normalisation front-ends and CPU entries: shapes and scratch, results against scalar
// models of their formulas (one epsilon per operation on every path), the int8 output, and the refusals.
#include <cmath>
#include <string>
#include <vector>

#include "cpu_functions.h"
#include "reduce_norm_models.h"

namespace {

using rn::desc_of;
using rn::model_instance_norm;
using rn::model_l2;
using rn::model_layer_norm;

// ---- layer normalisation ----

struct LayerNormFixture {
    // The value vectors stay beside the tensors built from them because the scalar models take
    // plain vectors, while the calls under test take tensors.
    std::vector<F32> x, gamma, beta;
    Tensor input, weight, bias;

    // Builds input, gamma and beta from three consecutive seeds, so a failing case can be repeated
    // exactly. The last dimension sets the row length: shape {2, 3, 8} gives 48 input values, and
    // 8 values each for gamma and beta, shared by the 6 rows.
    LayerNormFixture(std::vector<U32> shape, U32 seed)
    {
        U32 C = shape.back();
        x = rn::random_values(rn::product(shape, 0, shape.size()), seed);
        gamma = rn::random_values(C, seed + 1, 0.5f, 1.5f);
        beta = rn::random_values(C, seed + 2, -0.5f, 0.5f);
        input = rn::tensor_with(desc_of(DT_F32, DF_MTK, shape), x);
        weight = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {C}), gamma);
        bias = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {C}), beta);
    }
};

// Runs the calls in the order a caller needs: the inferred descriptor has to be in place before
// alloc() can size the output. The result is compared bit for bit, so the kernel has to round in
// the same order as the model.
TEST(LayerNorm, ShapeScratchAndResultBitForBit)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    LayerNormFixture f({2, 3, 8}, 71);
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(normalization_infer_output_size(&f.input, &output, &info), SUCCESS);
    EXPECT_EQ(output.get_desc(), f.input.get_desc());
    output.alloc();
    // Starts at a nonzero value, so the 0 expected below can only come from the call writing it.
    U32 bytes = 5;
    ASSERT_EQ(normalization_infer_forward_tmp_bytes(&bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, 0u);
    // Set before the run, so the last check can tell whether the floating-point path touched the
    // scale.
    output.set_scale(3.0f);
    ASSERT_EQ(layer_normalization(f.input, f.weight, f.bias, rn::scratch(0), output, &info), SUCCESS);
    rn::expect_bits_equal(rn::values_of<F32>(output), model_layer_norm(f.x, 8, f.gamma, f.beta));
    EXPECT_EQ(output.get_scale(), 3.0f);  // a floating-point output keeps its scale
}

// The int8 path has two stages: the normalised F32 rows go to the scratch, then one scale for the
// whole tensor turns them into codes. Both stages are checked, the first through the scratch
// tensor and the second through the output.
TEST(LayerNorm, Int8OutputQuantisedFromTheScratch)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    LayerNormFixture f({4, 16}, 72);
    Tensor output = rn::tensor_with(desc_of(DT_I8, DF_MTK, {4, 16}), std::vector<INT8>{});
    // One F32 for each of the 4 * 16 output elements, 256 bytes in all.
    Tensor tmp = rn::scratch(4 * 64);
    ASSERT_EQ(layer_normalization(f.input, f.weight, f.bias, tmp, output, &info), SUCCESS);
    std::vector<F32> want = model_layer_norm(f.x, 16, f.gamma, f.beta);
    rn::expect_bits_equal(rn::values_of<F32>(tmp), want);  // the floating-point result in the scratch
    // Read after the run, because the call itself derives the scale and stores it in the output.
    F32 scale = output.get_scale();
    std::vector<INT8> codes = rn::values_of<INT8>(output);
    F32 largest = 0;
    for (F32 v : want) {
        largest = std::max(largest, std::fabs(v));
    }
    // The largest magnitude maps to 127, so no code leaves the int8 range. With a largest
    // magnitude of 2 the scale is 63.5, and a value of 1 becomes round(63.5) = 64, since
    // std::round takes halves away from zero.
    EXPECT_FLOAT_EQ(scale, 127.0f / largest);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(codes[i], static_cast<INT8>(std::round(want[i] * scale))) << i;
    }
}

#if defined(__aarch64__)
// The ARM kernel computes the same normalisation (its own order of operations).
TEST(LayerNorm, ArmKindsRunTheArmKernel)
{
    // Compared within 1e-5 instead of by bits, because floating-point sums taken in another order
    // may differ in their last digits.
    LayerNormFixture f({3, 16}, 70);
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_MTK, {3, 16}), std::vector<F32>{});
    ArchInfo arm = rn::arch_info(ARM_V8);
    ASSERT_EQ(layer_normalization(f.input, f.weight, f.bias, rn::scratch(0), output, &arm), SUCCESS);
    rn::expect_near_all(rn::values_of<F32>(output), model_layer_norm(f.x, 16, f.gamma, f.beta), 1e-5f);
}
#endif

// An architecture without an implementation is reported through the returned status, so a caller
// can react to it. Arguments that do not fit end in a fatal error instead, as the death test below
// shows.
TEST(LayerNormStatus, OnlyPortableAndArmKinds)
{
    LayerNormFixture f({2, 4}, 73);
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_MTK, {2, 4}), std::vector<F32>{});
    for (Arch arch : {X86_AVX2, MALI}) {
        ArchInfo info = rn::arch_info(arch);
        EXPECT_EQ(layer_normalization(f.input, f.weight, f.bias, rn::scratch(0), output, &info), NOT_SUPPORTED);
    }
    ArchInfo gpu = rn::arch_info(QUALCOMM);
    U32 bytes = 0;
    EXPECT_EQ(normalization_infer_forward_tmp_bytes(&bytes, &gpu), NOT_SUPPORTED);
}

// Each call spoils one argument and keeps the others valid, so the expected message identifies the
// check that fired. The messages are regular expressions: .* covers the printed descriptors, and
// literal parentheses are escaped.
TEST(LayerNormDeathTest, WeightsAndOutputsThatDoNotFit)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    LayerNormFixture f({2, 4}, 74);
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_MTK, {2, 4}), std::vector<F32>{});
    Tensor shortGamma = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {3}), std::vector<F32>{1, 1, 1});
    EXPECT_FATAL(layer_normalization(f.input, shortGamma, f.bias, rn::scratch(0), output, &info),
        "LayerNorm: weights .* and biases .* for rows of 4 values");
    // The length of 4 is right here and only the element type differs from the F32 input, so the
    // type has to be part of the weight check.
    Tensor halfGamma = rn::tensor_with(desc_of(DT_F16, DF_NCHW, {4}), rn::to_f16({1, 1, 1, 1}));
    EXPECT_FATAL(layer_normalization(f.input, halfGamma, f.bias, rn::scratch(0), output, &info),
        "LayerNorm: weights .* for rows of 4 values");
    Tensor small = rn::tensor_with(desc_of(DT_F32, DF_MTK, {1, 4}), std::vector<F32>{});
    EXPECT_FATAL(layer_normalization(f.input, f.weight, f.bias, rn::scratch(0), small, &info),
        "LayerNorm: the output .* does not have the shape of the input");
    // An int8 output needs scratch for the F32 result: 2 * 4 values of 4 bytes are 32 bytes, twice
    // the 16 given.
    Tensor codes = rn::tensor_with(desc_of(DT_I8, DF_MTK, {2, 4}), std::vector<INT8>{});
    EXPECT_FATAL(layer_normalization(f.input, f.weight, f.bias, rn::scratch(16), codes, &info),
        "LayerNorm: 16 scratch bytes cannot hold the result of 32 bytes");
#if !defined(__aarch64__)
    // In a build for another processor the ARM kind is a fatal error, not NOT_SUPPORTED, so this
    // case is compiled only where the ARM kernel is absent.
    ArchInfo arm = rn::arch_info(ARM_V8);
    EXPECT_FATAL(layer_normalization(f.input, f.weight, f.bias, rn::scratch(0), output, &arm),
        "layer_normalization_arm is not available in this build");
#endif
    EXPECT_FATAL(normalization_infer_output_size(&f.input, nullptr, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

// ---- L2 normalisation ----

struct L2Case {
    // Becomes the test name, so it has to be unique within the table and free of spaces and
    // punctuation, as GoogleTest requires.
    const char *label;
    TensorDesc input;
    // Length of the run that shares one norm. It is handed only to the model; the operation has to
    // find the same length from the descriptor.
    U32 len;
};

class L2Normalization : public ::testing::TestWithParam<L2Case> {};

// Takes the output shape from the inference call, then compares with the model by bits. The model
// sees a flat vector cut into runs of len: {3, 7, 1, 1} holds 21 values, which makes 3 runs of 7.
TEST_P(L2Normalization, EveryRunDividedByItsNorm)
{
    const L2Case &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    std::vector<F32> x = rn::random_values(tensorNumElements(c.input), 75);
    Tensor input = rn::tensor_with(c.input, x);
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(l2normalization_infer_output_size(&input, &output, &info), SUCCESS);
    EXPECT_EQ(output.get_desc(), c.input);
    output.alloc();
    ASSERT_EQ(l2normalization(input, output, &info), SUCCESS);
    rn::expect_bits_equal(rn::values_of<F32>(output), model_l2(x, c.len));
}

const L2Case kL2Cases[] = {
    {"Rows", desc_of(DT_F32, DF_NORMAL, {4, 6}), 6},
    {"ThreeDims", desc_of(DT_F32, DF_MTK, {2, 3, 5}), 5},
    // Every image's channel vector, the whole batch.
    {"ChannelVectorsOfABatch", desc_of(DT_F32, DF_NCHW, {3, 7, 1, 1}), 7},
};

INSTANTIATE_TEST_SUITE_P(Table, L2Normalization, ::testing::ValuesIn(kL2Cases),
    [](const ::testing::TestParamInfo<L2Case> &c) { return std::string(c.param.label); });

// The first row has the norm sqrt(9 + 16) = 5, giving 3 / 5 and 4 / 5. The second row has norm 0,
// where a plain division would give NaN, so the expected zeros depend on the denominator being
// kept above zero.
TEST(L2NormalizationResult, KnownValuesAndZeroRuns)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 2}), std::vector<F32>{3, 4, 0, 0});
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 2}), std::vector<F32>{});
    ASSERT_EQ(l2normalization(input, output, &info), SUCCESS);
    std::vector<F32> y = rn::values_of<F32>(output);
    EXPECT_FLOAT_EQ(y[0], 0.6f);
    EXPECT_FLOAT_EQ(y[1], 0.8f);
    EXPECT_EQ(y[2], 0.0f);  // a run of zeros stays zero
    EXPECT_EQ(y[3], 0.0f);
    ArchInfo gpu = rn::arch_info(MALI);
    EXPECT_EQ(l2normalization(input, output, &gpu), NOT_SUPPORTED);
}

// Covers shape inference first, then the CPU entry, which receives both descriptors from the
// caller and so has to compare them itself.
TEST(L2NormalizationDeathTest, ShapesOutsideTheRows)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor output = rn::described(tensor0d());
    // The three refused shapes are a 4-dimensional one whose last dimension is 2 instead of 1, a
    // single dimension, and five dimensions.
    for (TensorDesc d : {desc_of(DT_F32, DF_NCHW, {2, 3, 1, 2}), desc_of(DT_F32, DF_NORMAL, {6}),
             desc_of(DT_F32, DF_NCHW, {1, 2, 3, 1, 1})}) {
        Tensor input = rn::described(d);
        EXPECT_FATAL(l2normalization_infer_output_size(&input, &output, &info),
            "Invalid return code: Expected SUCCESS, but got \\(Not Match\\) = NOT_MATCH");
    }
    // Larger than any shape used below, so the descriptors alone decide the outcome of each call.
    std::vector<F32> x(64, 1.0f), y(64);
    TensorDesc three = desc_of(DT_F32, DF_MTK, {2, 1, 3});
    // Both shapes hold 6 values, so comparing element counts would not tell them apart; the
    // dimensions have to be compared one by one.
    EXPECT_FATAL(l2normalization_cpu(three, x.data(), desc_of(DT_F32, DF_MTK, {3, 1, 2}), y.data(), CPU_GENERAL),
        "failed: Expected true = \\(ic == oc\\)");
    // The rank of the input chooses how the output descriptor is read: a 3-dimensional input
    // demands a 3-dimensional output, and the next call shows the same for two dimensions.
    EXPECT_FATAL(l2normalization_cpu(three, x.data(), desc_of(DT_F32, DF_NORMAL, {2, 3}), y.data(), CPU_GENERAL),
        "\\(Not Match\\) = tensor3dGet\\(outputDesc, &odt, &odf, &oc, &oh, &ow\\)");
    EXPECT_FATAL(l2normalization_cpu(desc_of(DT_F32, DF_NORMAL, {2, 3}), x.data(), three, y.data(), CPU_GENERAL),
        "\\(Not Match\\) = tensor2dGet\\(outputDesc, &odt, &odf, &oh, &ow\\)");
    EXPECT_FATAL(l2normalization_cpu(desc_of(DT_F32, DF_NORMAL, {2, 3}), x.data(), desc_of(DT_F32, DF_NORMAL, {2, 2}),
                     y.data(), CPU_GENERAL),
        "L2Normalization: the output .* does not have the shape of the input");
    EXPECT_FATAL(l2normalization_cpu(desc_of(DT_F32, DF_NCHW, {2, 3, 2, 1}), x.data(),
                     desc_of(DT_F32, DF_NCHW, {2, 3, 2, 1}), y.data(), CPU_GENERAL),
        "\\(Not Match\\) = NOT_MATCH");
    // The CPU entry ends in a fatal error when it finds no kernel for the architecture, unlike the
    // front-end, which returned NOT_SUPPORTED for MALI above.
    EXPECT_FATAL(l2normalization_cpu(desc_of(DT_F32, DF_NORMAL, {2, 3}), x.data(), desc_of(DT_F32, DF_NORMAL, {2, 3}),
                     y.data(), X86_AVX2),
        "failed: Expected true = \\(func != nullptr\\)");
}

// ---- instance normalisation ----

InstanceNormParamSpec in_record(I32 axis, I32 axisDim)
{
    // axis_dim is the number of groups the axis is split into, and 0 means one group per position
    // of the axis. A negative axis counts from the innermost dimension, so -3 of 4 dimensions is
    // axis 1.
    InstanceNormParamSpec p;
    p.word0 = 0;
    p.axis = axis;
    p.axis_dim = axisDim;
    return p;
}

// Runs scratch inference and then the operation, with the scratch sized by the former. Input and
// result are both in the layout named by inputDesc, so blocked callers convert on either side. The
// checks are EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::vector<F32> run_instance_norm(TensorDesc inputDesc, const std::vector<F32> &x, InstanceNormParamSpec p,
    const std::vector<F32> &gamma, const std::vector<F32> &beta, Arch arch = CPU_GENERAL)
{
    ArchInfo info = rn::arch_info(arch);
    Tensor input = rn::tensor_with(inputDesc, x);
    Tensor weight = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {(U32)gamma.size()}), gamma);
    Tensor bias = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {(U32)beta.size()}), beta);
    Tensor output = rn::tensor_with(inputDesc, std::vector<F32>{});
    U32 bytes = 0;
    EXPECT_EQ(instance_norm_infer_forward_tmp_bytes(input, p, &bytes, &info), SUCCESS);
    EXPECT_EQ(instance_norm(input, rn::scratch(bytes), weight, bias, p, output, &info), SUCCESS);
    return rn::values_of<F32>(output);
}

// Channel 0 holds {1, 3}: mean 2 and variance 1, so the results are -1 and 1, shrunk slightly by
// the epsilon, hence the tolerance. Channel 1 holds {2, 2}: both deviations are exactly 0, so
// exact zeros are expected.
TEST(InstanceNorm, TheTwoChannelExample)
{
    std::vector<F32> y =
        run_instance_norm(desc_of(DT_F32, DF_NCHW, {1, 2, 1, 2}), {1, 3, 2, 2}, in_record(1, 0), {1, 1}, {0, 0});
    EXPECT_NEAR(y[0], -1.0f, 1e-5f);
    EXPECT_NEAR(y[1], 1.0f, 1e-5f);
    EXPECT_EQ(y[2], 0.0f);
    EXPECT_EQ(y[3], 0.0f);
}

struct InstanceCase {
    const char *label;
    std::vector<U32> shape;
    InstanceNormParamSpec p;
    // The grouping the model is told to use: perGroup elements share one mean and variance, and G
    // groups make up one image. For {2, 8, 2, 3} in 4 groups, each group has 2 channels of 6
    // positions, so perGroup is 12.
    U64 perGroup, G;
};

class InstanceNormResult : public ::testing::TestWithParam<InstanceCase> {};

// Every case runs in the plain layout. Those with 4 dimensions and a multiple of 8 channels run
// again blocked, and have to give the same bits once converted back, so the blocked kernels must
// accumulate in an order that rounds like the plain one.
TEST_P(InstanceNormResult, PlainAndBlockedAgainstTheModel)
{
    const InstanceCase &c = GetParam();
    std::vector<F32> x = rn::random_values(rn::product(c.shape, 0, c.shape.size()), 76);
    std::vector<F32> gamma = rn::random_values(c.G, 77, 0.5f, 1.5f);
    std::vector<F32> beta = rn::random_values(c.G, 78);
    std::vector<F32> want = model_instance_norm(x, c.perGroup, c.G, gamma, beta);
    rn::expect_bits_equal(run_instance_norm(desc_of(DT_F32, DF_NCHW, c.shape), x, c.p, gamma, beta), want);
    if (c.shape.size() == 4 && c.shape[1] % 8 == 0) {
        // The channel-blocked kernels: the same statistics over the same elements, read in the blocked layout.
        U32 n = c.shape[0], ch = c.shape[1];
        // Widened before the multiplication, so the product is formed in 64 bits.
        U64 spatial = static_cast<U64>(c.shape[2]) * c.shape[3];
        std::vector<F32> y =
            run_instance_norm(desc_of(DT_F32, DF_NCHWC8, c.shape), rn::to_nchwc8(x, n, ch, spatial), c.p, gamma, beta);
        rn::expect_bits_equal(rn::from_nchwc8(y, n, ch, spatial), want);
    }
}

const InstanceCase kInstanceCases[] = {
    {"PerChannelTwoImages", {2, 2, 3, 3}, in_record(1, 0), 9, 2},
    {"OneGroupPerImage", {1, 4, 2, 2}, in_record(1, 1), 16, 1},
    {"GroupsOfChannels", {2, 8, 2, 3}, in_record(1, 4), 12, 4},
    {"BlockedPerChannel", {2, 16, 2, 3}, in_record(-3, 16), 6, 16},
    {"BlockedGroups", {1, 16, 2, 2}, in_record(1, 2), 32, 2},
    {"InnermostAxis", {3, 10}, in_record(-1, 5), 2, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, InstanceNormResult, ::testing::ValuesIn(kInstanceCases),
    [](const ::testing::TestParamInfo<InstanceCase> &c) { return std::string(c.param.label); });

// Compares the two layouts with each other instead of with a model. The 8 channels form one block
// but two groups of 4 channels, so the group boundary falls inside a block.
TEST(InstanceNorm, HalfBlockedMatchesHalfPlain)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    const U32 n = 1, c = 8, spatial = 6;
    std::vector<F16> x = rn::to_f16(rn::random_values(n * c * spatial, 79));
    std::vector<F16> gamma = rn::to_f16(rn::random_values(2, 80, 0.5f, 1.5f));
    std::vector<F16> beta = rn::to_f16(rn::random_values(2, 81));
    auto run = [&](DataFormat df, const std::vector<F16> &data) {
        Tensor input = rn::tensor_with(desc_of(DT_F16, df, {n, c, 2, 3}), data);
        Tensor weight = rn::tensor_with(desc_of(DT_F16, DF_NCHW, {2}), gamma);
        Tensor bias = rn::tensor_with(desc_of(DT_F16, DF_NCHW, {2}), beta);
        Tensor output = rn::tensor_with(desc_of(DT_F16, df, {n, c, 2, 3}), std::vector<F16>{});
        // A fixed size in place of the inference call. The F32 sizes checked in
        // InstanceNormScratch would give (48 + 2 * 2) * 4 = 208 bytes for this shape, which fits
        // in 256.
        EXPECT_EQ(instance_norm(input, rn::scratch(256), weight, bias, in_record(1, 2), output, &info), SUCCESS);
        return rn::values_of<F16>(output);
    };
    std::vector<F16> plain = run(DF_NCHW, x);
    std::vector<F16> blocked = rn::from_nchwc8(run(DF_NCHWC8, rn::to_nchwc8(x, n, c, spatial)), n, c, spatial);
    ASSERT_EQ(plain.size(), blocked.size());
    for (size_t i = 0; i < plain.size(); i++) {
        // Comparing bit patterns also tells 0 from -0, which a numeric comparison would treat as
        // equal.
        EXPECT_EQ(plain[i].bits(), blocked[i].bits()) << i;
    }
}

// Scratch is needed when groups span several channels of a blocked tensor. The CPU entry goes by
// shape and groups and reports a size even for a plain descriptor, while the front-end answers 0
// for plain input.
TEST(InstanceNormScratch, GroupedBlockedFormOnly)
{
    U32 bytes = 1;
    ASSERT_EQ(
        instance_norm_infer_forward_tmp_bytes_cpu(desc_of(DT_F32, DF_NCHW, {1, 4, 2, 2}), in_record(1, 2), &bytes),
        SUCCESS);
    // The 16 values of the image plus two per group: (16 + 2 * 2) * 4 = 80 bytes.
    EXPECT_EQ(bytes, 80u);
    ASSERT_EQ(
        instance_norm_infer_forward_tmp_bytes_cpu(desc_of(DT_F32, DF_NCHW, {1, 4, 2, 2}), in_record(1, 4), &bytes),
        SUCCESS);
    // Four groups over 4 channels is one channel per group, so nothing has to be gathered and the
    // size drops to 0.
    EXPECT_EQ(bytes, 0u);
    ArchInfo general = rn::arch_info(CPU_GENERAL);
    Tensor plain = rn::described(desc_of(DT_F32, DF_NCHW, {1, 16, 2, 2}));
    bytes = 1;
    ASSERT_EQ(instance_norm_infer_forward_tmp_bytes(plain, in_record(1, 4), &bytes, &general), SUCCESS);
    EXPECT_EQ(bytes, 0u);
    Tensor blocked = rn::described(desc_of(DT_F32, DF_NCHWC8, {1, 16, 2, 2}));
    ASSERT_EQ(instance_norm_infer_forward_tmp_bytes(blocked, in_record(1, 4), &bytes, &general), SUCCESS);
    // The same sum for a larger shape: 16 * 2 * 2 = 64 values plus 2 * 4 for the groups, at 4
    // bytes each.
    EXPECT_EQ(bytes, (64u + 8u) * 4);
    ArchInfo x86 = rn::arch_info(X86_AVX2);
    EXPECT_EQ(instance_norm_infer_forward_tmp_bytes(blocked, in_record(1, 4), &bytes, &x86), NOT_SUPPORTED);
    ArchInfo gpu = rn::arch_info(MALI);
    EXPECT_EQ(instance_norm_infer_forward_tmp_bytes(plain, in_record(1, 4), &bytes, &gpu), NOT_SUPPORTED);
}

// Blocked input is limited by element type, rank, axis and architecture. Each call breaks one of
// these and expects a status, not a fatal error, so a caller may still choose another route.
TEST(InstanceNormStatus, BlockedFormsThatAreNotComputed)
{
    std::vector<F32> x(2 * 8 * 2 * 2 * 2, 1.0f), y(x.size()), g(8, 1.0f), b(8, 0.0f);
    std::vector<I32> ix(64, 1), iy(64);
    EXPECT_EQ(instance_norm_cpu(desc_of(DT_I32, DF_NCHWC8, {1, 8, 2, 4}), ix.data(), nullptr, ix.data(), ix.data(),
                  in_record(1, 0), iy.data(), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(instance_norm_cpu(desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2, 2}), x.data(), nullptr, g.data(), b.data(),
                  in_record(1, 2), y.data(), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(instance_norm_cpu(desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 4}), x.data(), nullptr, g.data(), b.data(),
                  in_record(2, 0), y.data(), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(instance_norm_cpu(desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 4}), x.data(), nullptr, g.data(), b.data(),
                  in_record(1, 0), y.data(), X86_AVX2),
        NOT_SUPPORTED);
    ArchInfo gpu = rn::arch_info(QUALCOMM);
    Tensor t = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {1, 2}), std::vector<F32>{1, 2});
    // One tensor can stand for every argument here, because the call is expected to be refused for
    // its architecture.
    EXPECT_EQ(instance_norm(t, rn::scratch(0), t, t, in_record(1, 0), t, &gpu), NOT_SUPPORTED);
}

// The first two calls give weights as long as the requested group count, so only the division of
// the axis can be at fault: 6 leaves a remainder of 2 for 4 groups, and 12 groups exceed the 6
// positions.
TEST(InstanceNormDeathTest, GroupsWeightsAndShapesThatDoNotFit)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    std::vector<F32> x = rn::random_values(1 * 6 * 2 * 2, 82);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {1, 6, 2, 2}), x);
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {1, 6, 2, 2}), std::vector<F32>{});
    Tensor four = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {4}), std::vector<F32>(4, 1.0f));
    Tensor six = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {6}), std::vector<F32>(6, 1.0f));
    Tensor twelve = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {12}), std::vector<F32>(12, 1.0f));
    EXPECT_FATAL(instance_norm(input, rn::scratch(0), four, four, in_record(1, 4), output, &info),
        "InstanceNorm: 4 groups do not divide the 6 positions of axis 1");
    EXPECT_FATAL(instance_norm(input, rn::scratch(0), twelve, twelve, in_record(1, 12), output, &info),
        "InstanceNorm: 12 groups do not divide the 6 positions of axis 1");
    // axis_dim 0 means 6 groups here, so the bias of 6 fits and the weight of 4 does not.
    EXPECT_FATAL(instance_norm(input, rn::scratch(0), four, six, in_record(1, 0), output, &info),
        "InstanceNorm: weights .* and biases .* for 6 groups");
    EXPECT_FATAL(instance_norm(input, rn::scratch(0), six, six, in_record(4, 0), output, &info),
        "InstanceNorm: axis 4 names no dimension of a 4-dimensional tensor");
    EXPECT_FATAL(instance_norm(input, rn::scratch(0), six, six, in_record(1, 0), four, &info),
        "InstanceNorm: the output .* differs from the input");
    // 12 channels fill one block of 8 and leave 4 over, so the blocked form is refused even though
    // weights, groups and output shape agree.
    Tensor blocked = rn::tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 12, 1, 2}), std::vector<F32>(24, 1.0f));
    Tensor twelveOut = rn::tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 12, 1, 2}), std::vector<F32>{});
    EXPECT_FATAL(instance_norm(blocked, rn::scratch(0), twelve, twelve, in_record(1, 0), twelveOut, &info),
        "InstanceNorm: 12 channels do not fill whole blocks of 8");
    // Plain input on an x86 kind passed straight to the CPU entry finds no kernel and is fatal,
    // whereas blocked input on X86_AVX2 returned NOT_SUPPORTED above.
    EXPECT_FATAL(instance_norm_cpu(
                     input.get_desc(), x.data(), nullptr, x.data(), x.data(), in_record(1, 0), x.data(), X86_AVX512),
        "failed: Expected true = \\(func != nullptr\\)");
}

#if defined(__aarch64__)
// One epsilon on every processor kind: a group of variance 1e-6 normalised with 1e-5 on the ARM kinds too.
TEST(InstanceNorm, ArmKindsUseTheSameEpsilon)
{
    // The deviations are about 0.001, so the variance of 1e-6 is smaller than the epsilon and the
    // epsilon dominates: 0.001 / sqrt(1.1e-5) is about 0.30, where a negligible epsilon would give
    // about 1. The tolerance of 1e-4 easily separates the two.
    std::vector<F32> x = {1.0f, 1.002f};
    std::vector<F32> want = model_instance_norm(x, 2, 1, {1}, {0});
    for (DataFormat df : {DF_NCHW}) {
        rn::expect_near_all(
            run_instance_norm(desc_of(DT_F32, df, {1, 1, 1, 2}), x, in_record(1, 0), {1}, {0}, ARM_V8), want, 1e-4f);
    }
    std::vector<F32> blocked(16, 1.0f);
    // In the blocked layout the 8 channels of one position lie together, so channel 0 of position
    // 1 is at index 1 * 8 + 0. The results are read back from the same two indices, 0 and 8.
    blocked[8] = 1.002f;  // channel 0 at positions 0 and 1
    std::vector<F32> g(8, 1.0f), b(8, 0.0f);
    std::vector<F32> y =
        run_instance_norm(desc_of(DT_F32, DF_NCHWC8, {1, 8, 1, 2}), blocked, in_record(1, 0), g, b, ARM_A76);
    EXPECT_NEAR(y[0], want[0], 1e-4f);
    EXPECT_NEAR(y[8], want[1], 1e-4f);
}
#endif

}  // namespace
