// The cumulative sum, softmax and log-softmax front-ends: output layouts, scratch, dispatch by processor kind,
// results against plain loops, and the refusals.
#include <cmath>
#include <string>
#include <vector>

#include "reduce_norm_models.h"

namespace {

using rn::desc_of;
using rn::model_cumsum;
using rn::model_softmax;

// ---- cumulative sum ----

struct CumSumShapeCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char *label;
    TensorDesc input;
    I32 axis;
    DataFormat df;
    U32 bytes;
};

class CumSumShape : public ::testing::TestWithParam<CumSumShapeCase> {};

TEST_P(CumSumShape, LayoutAndScratch)
{
    const CumSumShapeCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(c.input);
    // Starts as a 0-dimensional descriptor, so shape, type and layout must all come from the call
    // below.
    Tensor output = rn::described(tensor0d());
    CumSumParamSpec p = {c.axis, 0, 0};
    ASSERT_EQ(cumsum_infer_output_size(&input, p, &output), SUCCESS);
    // Only the layout may differ from the input; comparing whole descriptors catches a change in
    // type or extents too.
    TensorDesc want = c.input;
    want.df = c.df;
    EXPECT_EQ(output.get_desc(), want);
    // Preset to a value no row expects, so a row that wants 0 proves that the count was written.
    U32 bytes = 7;
    ASSERT_EQ(cumsum_infer_forward_tmp_bytes(input, output, &bytes, &info), SUCCESS);
    EXPECT_EQ(bytes, c.bytes);
}

// Only a channel axis given as 1 turns the blocked input plain, and the converted copy needs 1 * 8
// * 2 * 2 floats = 128 bytes. The same axis written as -3 keeps the blocks and needs no scratch;
// softmax treats the two spellings alike.
const CumSumShapeCase kCumSumShapes[] = {
    {"BlockedChannelsGivePlain", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), 1, DF_NCHW, 128},
    {"BlockedNegativeChannelAxisStaysBlocked", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), -3, DF_NCHWC8, 0},
    {"Plain", desc_of(DT_F16, DF_NCHW, {2, 3, 4}), 1, DF_NCHW, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, CumSumShape, ::testing::ValuesIn(kCumSumShapes),
    [](const ::testing::TestParamInfo<CumSumShapeCase> &c) { return std::string(c.param.label); });

// Follows the order a caller needs: infer the output's shape, allocate it, ask for the scratch
// size, then compute. The size query takes the output as well, because scratch depends on whether
// the layouts differ. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<F32> run_cumsum(TensorDesc inputDesc, const std::vector<F32> &x, CumSumParamSpec p)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(inputDesc, x);
    Tensor output = rn::described(tensor0d());
    EXPECT_EQ(cumsum_infer_output_size(&input, p, &output), SUCCESS);
    output.alloc();
    U32 bytes = 0;
    EXPECT_EQ(cumsum_infer_forward_tmp_bytes(input, output, &bytes, &info), SUCCESS);
    EXPECT_EQ(cumsum(input, p, rn::scratch(bytes), output, &info), SUCCESS);
    return rn::values_of<F32>(output);
}

TEST(CumSumResult, EveryDirectionAgainstPlainLoops)
{
    // The parameters are axis, reverse and exclusive. For 1, 2, 3 reverse gives 6, 5, 3, and
    // reverse with exclusive gives 5, 3, 0.
    EXPECT_EQ(run_cumsum(desc_of(DT_F32, DF_NORMAL, {1, 3}), {1, 2, 3}, {1, 0, 0}), (std::vector<F32>{1, 3, 6}));
    EXPECT_EQ(run_cumsum(desc_of(DT_F32, DF_NORMAL, {1, 3}), {1, 2, 3}, {1, 0, 1}), (std::vector<F32>{0, 1, 3}));
    EXPECT_EQ(run_cumsum(desc_of(DT_F32, DF_NORMAL, {1, 3}), {1, 2, 3}, {1, 1, 0}), (std::vector<F32>{6, 5, 3}));
    EXPECT_EQ(run_cumsum(desc_of(DT_F32, DF_NORMAL, {1, 3}), {1, 2, 3}, {1, 1, 1}), (std::vector<F32>{5, 3, 0}));
    std::vector<U32> shape = {2, 5, 3};
    std::vector<F32> x = rn::random_values(30, 31);
    for (I32 axis : {0, 1, -1}) {
        for (I32 reverse : {0, 1}) {
            for (I32 exclusive : {0, 1}) {
                // The model wants a non-negative index, so -1 becomes 2 in this 3-dimensional
                // shape.
                size_t a = axis < 0 ? axis + 3 : axis;
                // Equality is bit for bit, so the front-end must add in the same order as the
                // plain loop; float addition is not associative.
                rn::expect_bits_equal(run_cumsum(desc_of(DT_F32, DF_MTK, shape), x, {axis, reverse, exclusive}),
                    model_cumsum(x, shape, a, reverse != 0, exclusive != 0));
            }
        }
    }
}

TEST(CumSumResult, BlockedChannelsSumOverConsecutiveChannels)
{
    // Sixteen channels fill two blocks of 8, so the sum has to cross a block boundary.
    const U32 n = 1, c = 16, hw = 3;
    std::vector<F32> plain = rn::random_values(n * c * hw, 32);
    std::vector<F32> y =
        run_cumsum(desc_of(DT_F32, DF_NCHWC8, {n, c, 1, hw}), rn::to_nchwc8(plain, n, c, hw), {1, 0, 0});
    // The input goes in blocked but the result is compared directly with the plain model, since
    // axis 1 makes the output plain.
    rn::expect_bits_equal(y, model_cumsum(plain, {n, c, 1, hw}, 1, false, false));
}

TEST(CumSumStatus, OnlyTheCpuKindsCompute)
{
    ArchInfo gpu = rn::arch_info(QUALCOMM);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 3}), std::vector<F32>{1, 2, 3});
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 3}), std::vector<F32>{});
    // The processor kind is refused through the status. The same tensors then succeed with
    // X86_AVX2, so the kind alone caused the refusal.
    EXPECT_EQ(cumsum(input, {1, 0, 0}, rn::scratch(0), output, &gpu), NOT_SUPPORTED);
    ArchInfo x86 = rn::arch_info(X86_AVX2);
    EXPECT_EQ(cumsum(input, {1, 0, 0}, rn::scratch(0), output, &x86), SUCCESS);
    EXPECT_EQ(rn::values_of<F32>(output), (std::vector<F32>{1, 3, 6}));
}

TEST(CumSumDeathTest, AxisOutsideTheInputAndMismatchedOutput)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>(6, 1.0f));
    Tensor output = rn::described(tensor0d());
    // With 2 dimensions the valid axes run from -2 to 1, so 2 and -3 are the nearest values
    // outside on either side.
    EXPECT_FATAL(cumsum_infer_output_size(&input, {2, 0, 0}, &output),
        "CumSum: axis 2 names no dimension of a 2-dimensional tensor");
    EXPECT_FATAL(cumsum_infer_output_size(&input, {-3, 0, 0}, &output), "CumSum: axis -3 names no dimension");
    // The shape is checked again at computation, because a caller can pass an output that did not
    // come from the inference call.
    Tensor small = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 2}), std::vector<F32>{});
    EXPECT_FATAL(cumsum(input, {1, 0, 0}, rn::scratch(0), small, &info),
        "CumSum: the output .* does not have the shape of the input");
    Tensor blocked = rn::tensor_with(desc_of(DT_F32, DF_NCHWC8, {1, 8, 1, 2}), std::vector<F32>(16, 1.0f));
    Tensor plain = rn::tensor_with(desc_of(DT_F32, DF_NCHW, {1, 8, 1, 2}), std::vector<F32>{});
    // The blocked input holds 1 * 8 * 1 * 2 = 16 floats, or 64 bytes. A scratch tensor that is too
    // small ends the process with both sizes in the message.
    EXPECT_FATAL(cumsum(blocked, {1, 0, 0}, rn::scratch(8), plain, &info),
        "CumSum: 8 scratch bytes cannot hold the converted input of 64 bytes");
    // A null output is not returned as a status: the inner NULL_POINTER result reaches a check
    // that expects SUCCESS and ends the process.
    EXPECT_FATAL(cumsum_infer_output_size(&input, {0, 0, 0}, nullptr),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

// ---- softmax and log-softmax ----

struct SoftmaxShapeCase {
    const char *label;
    TensorDesc input;
    I32 axis;
    DataFormat df;
};

class SoftmaxShape : public ::testing::TestWithParam<SoftmaxShapeCase> {};

TEST_P(SoftmaxShape, Layout)
{
    const SoftmaxShapeCase &c = GetParam();
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::described(c.input);
    Tensor output = rn::described(tensor0d());
    ASSERT_EQ(softmax_infer_output_size(&input, SoftmaxParamSpec{c.axis}, &output, &info), SUCCESS);
    TensorDesc want = c.input;
    want.df = c.df;
    EXPECT_EQ(output.get_desc(), want);
}

// A channel axis gives a plain output whether it is written 1 or -3. Along the width the blocks
// stay, because a line then keeps to one position within the block.
const SoftmaxShapeCase kSoftmaxShapes[] = {
    {"BlockedChannels", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), 1, DF_NCHW},
    {"BlockedChannelsFromTheEnd", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), -3, DF_NCHW},
    {"BlockedWidth", desc_of(DT_F32, DF_NCHWC8, {1, 8, 2, 2}), -1, DF_NCHWC8},
    {"Plain", desc_of(DT_F16, DF_NCHW, {1, 3, 2, 2}), 1, DF_NCHW},
};

INSTANTIATE_TEST_SUITE_P(Table, SoftmaxShape, ::testing::ValuesIn(kSoftmaxShapes),
    [](const ::testing::TestParamInfo<SoftmaxShapeCase> &c) { return std::string(c.param.label); });

TEST(SoftmaxShape, GpuLeavesTheOutputAndAsksNoScratch)
{
    ArchInfo gpu = rn::arch_info(QUALCOMM);
    Tensor input = rn::described(desc_of(DT_F32, DF_NCHW, {1, 3}));
    // Differs from the input in type, layout and shape, so anything the call wrote to the output
    // would show.
    TensorDesc before = desc_of(DT_F16, DF_NORMAL, {5});
    Tensor output = rn::described(before);
    // Inference succeeds for the GPU kind but leaves the descriptor as it was, so SUCCESS alone
    // does not mean that the output is ready for allocation.
    ASSERT_EQ(softmax_infer_output_size(&input, SoftmaxParamSpec{-1}, &output, &gpu), SUCCESS);
    EXPECT_EQ(output.get_desc(), before);
    U32 bytes = 3;
    // The scratch query, unlike the shape inference, refuses this kind. The general processor then
    // overwrites the preset 3 with 0.
    EXPECT_EQ(softmax_infer_forward_tmp_bytes(input, SoftmaxParamSpec{-1}, &bytes, &gpu), NOT_SUPPORTED);
    ArchInfo general = rn::arch_info(CPU_GENERAL);
    EXPECT_EQ(softmax_infer_forward_tmp_bytes(input, SoftmaxParamSpec{-1}, &bytes, &general), SUCCESS);
    EXPECT_EQ(bytes, 0u);
}

// Shape inference must come before the allocation, since the output begins as a 0-dimensional
// descriptor. Both functions share the parameter record and the inferred shape, so the flag only
// selects the final call.
std::vector<F32> run_softmax(TensorDesc inputDesc, const std::vector<F32> &x, I32 axis, bool log)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(inputDesc, x);
    Tensor output = rn::described(tensor0d());
    EXPECT_EQ(softmax_infer_output_size(&input, SoftmaxParamSpec{axis}, &output, &info), SUCCESS);
    output.alloc();
    Status s = log ? logsoftmax(input, SoftmaxParamSpec{axis}, rn::scratch(0), output, &info)
                   : softmax(input, SoftmaxParamSpec{axis}, rn::scratch(0), output, &info);
    EXPECT_EQ(s, SUCCESS);
    return rn::values_of<F32>(output);
}

TEST(SoftmaxResult, EveryAxisAgainstDoublePrecision)
{
    std::vector<U32> shape = {2, 3, 5};
    std::vector<F32> x = rn::random_values(30, 41, -5, 5);
    for (bool log : {false, true}) {
        for (I32 axis : {0, 1, 2, -1, -3}) {
            // Turns the negative axes into the index the model expects: -1 becomes 2 and -3
            // becomes 0.
            size_t a = axis < 0 ? axis + 3 : axis;
            // Exponentials and logarithms are not compared by bits as the sums are; a tolerance of
            // 2e-6 allows for rounding in single precision.
            rn::expect_near_all(
                run_softmax(desc_of(DT_F32, DF_MTK, shape), x, axis, log), model_softmax(x, shape, a, log), 2e-6f);
        }
    }
}

// Large inputs stay finite: the maximum is subtracted before the exponentials.
TEST(SoftmaxResult, LargeValuesDoNotOverflow)
{
    // exp(1000) is far beyond the float range. After subtracting the maximum 1002 the exponents
    // are -2, -1, 0 and -2002, the last of which simply underflows to 0.
    std::vector<F32> x = {1000, 1001, 1002, -1000};
    std::vector<F32> y = run_softmax(desc_of(DT_F32, DF_NORMAL, {1, 4}), x, -1, false);
    rn::expect_near_all(y, model_softmax(x, {1, 4}, 1, false), 1e-6f);
    // x - (max + log(sum)) is rounded at the magnitude of the maximum (an ulp of 1002 is 6e-5).
    std::vector<F32> l = run_softmax(desc_of(DT_F32, DF_NORMAL, {1, 4}), x, -1, true);
    std::vector<F32> want = model_softmax(x, {1, 4}, 1, true);
    // The fourth element is left out: its result is near -2002.4, where floats are about 1.2e-4
    // apart, too coarse for this tolerance.
    for (size_t i = 0; i < 3; i++) {
        EXPECT_NEAR(l[i], want[i], 6.2e-5f) << i;
    }
    // This covers the fourth element as well. Taking the logarithm of its softmax value, which
    // underflows to 0, would give minus infinity.
    for (F32 v : l) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(SoftmaxResult, BlockedChannelsComeOutPlain)
{
    // Two blocks of 8 channels with 2 x 2 positions, so the normalising sum has to gather both
    // blocks.
    const U32 n = 1, c = 16, hw = 4;
    std::vector<F32> plain = rn::random_values(n * c * hw, 42);
    std::vector<F32> y =
        run_softmax(desc_of(DT_F32, DF_NCHWC8, {n, c, 2, 2}), rn::to_nchwc8(plain, n, c, hw), 1, false);
    // The result is compared with the plain model without unpacking, because a channel axis makes
    // the output plain.
    rn::expect_near_all(y, model_softmax(plain, {n, c, 2, 2}, 1, false), 2e-6f);
}

TEST(SoftmaxStatus, DispatchByKind)
{
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 3}), std::vector<F32>{1, 2, 3});
    Tensor output = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 3}), std::vector<F32>{});
    // X86_AVX2 is refused here although the cumulative sum accepts it, so support for a kind has
    // to be checked per operator.
    for (Arch arch : {X86_AVX2, MALI, ARCH_UNKNOWN}) {
        ArchInfo info = rn::arch_info(arch);
        EXPECT_EQ(softmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), output, &info), NOT_SUPPORTED) << arch;
        EXPECT_EQ(logsoftmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), output, &info), NOT_SUPPORTED) << arch;
    }
    ArchInfo general = rn::arch_info(CPU_GENERAL);
    Tensor ints = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {1, 3}), std::vector<I32>{1, 2, 3});
    Tensor intOutput = rn::tensor_with(desc_of(DT_I32, DF_NORMAL, {1, 3}), std::vector<I32>{});
    // Input and output agree in type and shape, which leaves the integer type as the reason. It is
    // reported as a status and does not end the process.
    EXPECT_EQ(softmax(ints, SoftmaxParamSpec{-1}, rn::scratch(0), intOutput, &general), NOT_SUPPORTED);
}

TEST(SoftmaxDeathTest, RefusedRecordsAndShapes)
{
    ArchInfo info = rn::arch_info(CPU_GENERAL);
    Tensor input = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>(6, 1.0f));
    Tensor output = rn::described(tensor0d());
    EXPECT_FATAL(softmax_infer_output_size(&input, SoftmaxParamSpec{2}, &output, &info),
        "Softmax: axis 2 names no dimension of a 2-dimensional tensor");
    // A 0-dimensional tensor has no valid axis, so even 0 is refused.
    Tensor scalar = rn::described(tensor0d());
    EXPECT_FATAL(softmax_infer_output_size(&scalar, SoftmaxParamSpec{0}, &output, &info),
        "Softmax: axis 0 names no dimension of a 0-dimensional tensor");
    // The log variant is used here, and its message still begins with "Softmax".
    Tensor small = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 2}), std::vector<F32>{});
    EXPECT_FATAL(logsoftmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), small, &info),
        "Softmax: the output .* does not match the input");
    ArchInfo arm = rn::arch_info(ARM_A76);
    // Has the shape and type of the input, so the ARM calls cannot fail on the output check and
    // reach the kernel selection.
    Tensor same = rn::tensor_with(desc_of(DT_F32, DF_NORMAL, {2, 3}), std::vector<F32>{});
#if defined(__aarch64__)
    // The ARM kernels run: all six values equal gives 1/3 along the rows of 3, and their logarithm.
    EXPECT_EQ(SUCCESS, softmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), same, &arm));
    // Index 5 is the last value of the second row, so the kernel must have processed both rows.
    EXPECT_NEAR(1.0f / 3.0f, rn::values_of<F32>(same)[5], 1e-6);
    EXPECT_EQ(SUCCESS, logsoftmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), same, &arm));
    EXPECT_NEAR(-std::log(3.0f), rn::values_of<F32>(same)[0], 1e-6);
#else
    // On other processors, choosing the ARM kind is fatal, unlike the kinds above that return
    // NOT_SUPPORTED.
    EXPECT_FATAL(
        softmax(input, SoftmaxParamSpec{-1}, rn::scratch(0), same, &arm), "softmax_arm is not available in this build");
#endif
    EXPECT_FATAL(softmax_infer_output_size(&input, SoftmaxParamSpec{0}, nullptr, &info),
        "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
