// ARM fp32 convolution (GEMM on DF_NCHWC8 and DF_NCHW input, Winograd F(4x4, 3x3)) through the ARM dispatch, against
// the portable direct convolution, on a plain ARMv8 class and an ARMv8.2 big-core class.
//
// Tolerance: both results are fp32 sums of the D = fc x taps products and the bias in different orders, so each is
// within D x 2^-24 x S of the exact value (S the sum of absolute products and bias, computed by the portable kernel
// on absolute operands): GEMM within 2 (D + 2) x 2^-24 x S + 1e-6. Winograd adds the rounding of its input and output
// transforms, whose coefficients reach 5 and 8 and whose filter tiles are formed in fp32: within 64 (D + 2) x 2^-24 x
// S + 1e-6. The fused activations are 1-Lipschitz (the sigmoid 1/4, its estimate within 1e-6).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "arm/convolution_arm.h"
#include "arm/convolution_offset_cache.h"
#include "conv_arm_model.h"
#include "convolution_general.h"
#include "fatal_check.h"

namespace {

using namespace armop;
using convarm::activation;
using convarm::record;

using convarm::ConvCase;
using convarm::RULE;

// The fields run: batch, input channels, height and width, output channels, kernel, stride,
// padding, dilation, groups, blocked input, activation, algorithm asked for, algorithm expected.
// RULE leaves the choice to the dispatch. Counts in the names are output pixels or 4x4 tiles: a 52
// x 4 output is 13 tiles, and 9 x 9 without padding gives 7 x 7 = 49 pixels. In regrouped_4_groups
// a group has 16 / 4 = 4 input channels, not a whole block of 8, so the NCHW-input kernel is
// expected although the input is blocked.
const ConvCase kCases[] = {
    {"nchw_3_to_8", 1, 3, 7, 7, 8, 3, 1, 1, 1, 1, false, activation(AM_Relu), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_12_s2_p2", 1, 12, 9, 9, 16, 3, 2, 2, 1, 1, false, activation(AM_None), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_count23", 1, 3, 23, 1, 8, 1, 1, 0, 1, 1, false, activation(AM_Relu6), RULE, CONV_ALG_GEMM_ICNCHW},
    {"nchw_batch2_d2", 2, 5, 9, 8, 8, 3, 1, 2, 2, 1, false, activation(AM_None), RULE, CONV_ALG_GEMM_ICNCHW},
    {"winograd_odd_7x5", 1, 16, 7, 5, 16, 3, 1, 1, 1, 1, true, activation(AM_Relu6), RULE, CONV_ALG_WINOGRAD},
    {"winograd_13_tiles", 1, 24, 52, 4, 24, 3, 1, 1, 1, 1, true, activation(AM_None), RULE, CONV_ALG_WINOGRAD},
    {"winograd_23_tiles", 1, 8, 92, 4, 8, 3, 1, 1, 1, 1, true, activation(AM_Sigmoid), RULE, CONV_ALG_WINOGRAD},
    {"winograd_19_tiles_1x1", 1, 8, 19 * 4, 4, 16, 3, 1, 1, 1, 1, true, activation(AM_Relu, 0.1f), RULE,
        CONV_ALG_WINOGRAD},
    {"winograd_batch2", 2, 16, 8, 8, 16, 3, 1, 1, 1, 1, true, activation(AM_Relu), RULE, CONV_ALG_WINOGRAD},
    {"winograd_out1", 1, 8, 1, 1, 8, 3, 1, 1, 1, 1, true, activation(AM_None), RULE, CONV_ALG_WINOGRAD},
    {"winograd_grouped2", 1, 16, 6, 6, 16, 3, 1, 1, 1, 2, true, activation(AM_None), RULE, CONV_ALG_WINOGRAD},
    {"gemm_pad0_count49", 1, 16, 9, 9, 24, 3, 1, 0, 1, 1, true, activation(AM_Relu), RULE, CONV_ALG_GEMM},
    {"gemm_stride2", 1, 16, 11, 11, 16, 3, 2, 1, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_dilated", 1, 8, 11, 11, 8, 3, 1, 2, 2, 1, true, activation(AM_Relu6), RULE, CONV_ALG_GEMM},
    {"gemm_out1", 1, 8, 3, 3, 8, 3, 1, 0, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_batch2_1x1", 2, 16, 5, 3, 16, 1, 1, 0, 1, 1, true, activation(AM_Relu), RULE, CONV_ALG_GEMM},
    {"gemm_count19", 1, 8, 19, 1, 8, 1, 1, 0, 1, 1, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"gemm_grouped4_blocked", 1, 32, 5, 5, 32, 3, 2, 1, 1, 4, true, activation(AM_None), RULE, CONV_ALG_GEMM},
    {"regrouped_4_groups", 1, 16, 5, 5, 32, 3, 1, 1, 1, 4, true, activation(AM_Relu), RULE, CONV_ALG_GEMM_ICNCHW},
    {"forced_gemm_3x3s1p1", 1, 16, 7, 7, 16, 3, 1, 1, 1, 1, true, activation(AM_Relu), CONV_ALG_GEMM, CONV_ALG_GEMM},
    {"forced_icnchw_blocked", 1, 16, 7, 7, 16, 3, 1, 1, 1, 1, true, activation(AM_None), CONV_ALG_GEMM_ICNCHW,
        CONV_ALG_GEMM_ICNCHW},
    {"forced_gemm_12_channels", 1, 12, 6, 6, 8, 3, 1, 1, 1, 1, false, activation(AM_None), CONV_ALG_GEMM,
        CONV_ALG_GEMM},
    {"forced_winograd_grouped", 1, 16, 9, 6, 16, 3, 1, 1, 1, 2, true, activation(AM_Relu6), CONV_ALG_WINOGRAD,
        CONV_ALG_WINOGRAD},
    // The sloped ReLU on both GEMM kernels (tiles of 12, 8 and 4 pixels).
    {"gemm_leaky_count35", 1, 8, 9, 7, 16, 3, 1, 0, 1, 1, true, activation(AM_Relu, 0.1f), RULE, CONV_ALG_GEMM},
    {"nchw_leaky_5_to_16", 1, 5, 8, 6, 16, 3, 1, 1, 1, 1, false, activation(AM_Relu, 0.1f), RULE, CONV_ALG_GEMM_ICNCHW},
};

// One layer's operands with its reference result. The data stay in plain NCHW; run_arm makes a
// blocked copy where a case asks for one.
struct Operands {
    // refDesc and outputDesc have the same extents but differ in layout: the portable kernel
    // writes NCHW, the ARM kernels write NCHWC8.
    TensorDesc inputDesc, filterDesc, biasDesc, refDesc, outputDesc;
    // bound has one value for each value of reference: the sum S from which the tolerance at that
    // position is scaled.
    std::vector<F32> input, filter, bias, reference, bound;
};

// Input, filter and bias take seed, seed + 1 and seed + 2, so the same case and seed give the same
// operands again. The two-thread test relies on this when its workers rebuild them and compare
// results exactly.
Operands operands(const ConvCase &c, const ConvolutionParamSpec &p, U32 seed)
{
    Operands o;
    // The filter holds the input channels of one group only: 32 channels in 4 groups give 8.
    const U32 fc = c.ic / c.group;
    // For 9 rows, kernel 3, stride 2 and padding 2 the output has (9 + 4 - 3) / 2 + 1 = 6 rows.
    const U32 oh = convarm::extent(c.ih, c.k, c.stride, c.pad, c.dilation);
    const U32 ow = convarm::extent(c.iw, c.k, c.stride, c.pad, c.dilation);
    o.input = random_f32(static_cast<size_t>(c.in) * c.ic * c.ih * c.iw, seed);
    o.filter = random_f32(static_cast<size_t>(c.oc) * fc * c.k * c.k, seed + 1, -0.5f, 0.5f);
    o.bias = random_f32(c.oc, seed + 2);
    o.inputDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.ic, c.ih, c.iw);
    o.filterDesc = tensor4df(DT_F32, DF_NCHW, c.oc, fc, c.k, c.k);
    o.biasDesc = tensor1d(DT_F32, c.oc);
    o.refDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.oc, oh, ow);
    o.outputDesc = tensor4df(DT_F32, DF_NCHWC8, c.in, c.oc, oh, ow);
    o.reference.resize(tensorNumElements(o.refDesc));
    o.bound.resize(o.reference.size());
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(SUCCESS,
        convolution_general(o.inputDesc, o.input.data(), nullptr, o.filterDesc, o.filter.data(), p, o.filterDesc,
            nullptr, o.biasDesc, o.bias.data(), 0, nullptr, o.refDesc, o.reference.data(), c.act));
    // With absolute operands the portable kernel adds up magnitudes, so no terms cancel and its
    // output is S itself.
    std::vector<F32> ai = convarm::absolute(o.input), af = convarm::absolute(o.filter), ab = convarm::absolute(o.bias);
    // No activation here, whatever the case fuses: a ReLU6, for example, would cut a sum of 20
    // down to 6 and make the tolerance too tight.
    EXPECT_EQ(SUCCESS,
        convolution_general(o.inputDesc, ai.data(), nullptr, o.filterDesc, af.data(), p, o.filterDesc, nullptr,
            o.biasDesc, ab.data(), 0, nullptr, o.refDesc, o.bound.data(), activation(AM_None)));
    return o;
}

// The whole ARM path of one layer: algorithm, filter bytes and re-layout, scratch bytes, run.
Status run_arm(const ConvCase &c, const ConvolutionParamSpec &p, const Operands &o, Arch arch,
    ConvolutionAlgorithm *alg, std::vector<F32> *output)
{
    // Descriptor and data are copied, so that the blocked form is local to this run and the
    // operands stay as they were.
    TensorDesc inputDesc = o.inputDesc;
    std::vector<F32> input = o.input;
    if (c.blocked) {
        inputDesc.df = DF_NCHWC8;
        input = convarm::blocked_input(c, o.input);
    }
    *alg = c.forced;
    // The algorithm is both input and output: an unset one is chosen by the rule, a forced one
    // stays. It must be settled first, since the filter size, the filter layout and the scratch
    // size below all depend on it.
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            inputDesc, o.filterDesc, o.outputDesc, p, ALG_POLICY_HEURISTIC, alg, DT_F32));
    U32 filterBytes = 0, tmpBytes = 0;
    EXPECT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(o.filterDesc, p, *alg, &filterBytes));
    // The size comes in bytes and the vector counts fp32 values, hence the division by 4.
    std::vector<F32> ftm(filterBytes / 4);
    TensorDesc ftmDesc;
    // This call also fills ftmDesc, the description of the re-laid filter, which the run needs in
    // place of the original one.
    EXPECT_EQ(SUCCESS, convolution_transform_filter_arm(o.filterDesc, o.filter.data(), p, *alg, &ftmDesc, ftm.data()));
    EXPECT_EQ(
        SUCCESS, convolution_infer_forward_tmp_bytes_arm(inputDesc, o.filterDesc, o.outputDesc, p, *alg, &tmpBytes));
    // Scratch of just the size the library reported, with no slack, so the size query is tested
    // along with the kernel.
    std::vector<U8> tmp(tmpBytes);
    // One value more than the output holds, all set to a marker. The last one shows a write past
    // the end, and the others let the refusal test see that nothing was written.
    output->assign(tensorNumElements(o.outputDesc) + 1, 12345.0f);
    // The status is returned and not checked here, because the refusal test expects this call to
    // fail after the preparation has succeeded.
    Status status = convolution_arm(inputDesc, input.data(), ftmDesc, ftm.data(), p, *alg, ftmDesc, nullptr, o.biasDesc,
        o.bias.data(), tmpBytes, tmp.data(), o.outputDesc, output->data(), c.act, arch);
    EXPECT_EQ(12345.0f, output->back()) << "written past the output";
    // The marker goes, so the size is again that of the output; callers derive the pixel count
    // from it.
    output->pop_back();
    return status;
}

// The parameter is the processor class handed to convolution_arm; the cases themselves are looped
// over inside the test.
class ConvolutionArm : public ::testing::TestWithParam<Arch> {};

// For each case the operands and reference are built, the ARM path is run and the result is
// compared within the case's own tolerance. A failed status ends the test for that class, as there
// would be no output worth comparing.
TEST_P(ConvolutionArm, MatchesThePortableConvolution)
{
    for (const ConvCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
        Operands o = operands(c, p, 7);
        ConvolutionAlgorithm alg;
        std::vector<F32> out;
        ASSERT_EQ(SUCCESS, run_arm(c, p, o, GetParam(), &alg, &out));
        // Checked apart from the values, because another algorithm would also give close results
        // and hide a wrong choice.
        EXPECT_EQ(c.expected, alg);
        // For nchw_3_to_8, D = 3 x 3 x 3 = 27 and the GEMM factor is 2 x 29 = 58. For 16 channels
        // through Winograd, D = 144 and the factor is 64 x 146 = 9344.
        const double D = static_cast<double>(c.ic / c.group) * c.k * c.k;
        const double factor = (alg == CONV_ALG_WINOGRAD ? 64.0 : 2.0) * (D + 2);
        // The output is blocked and the reference is plain, so the comparison gets batch, channels
        // and pixels per channel. For nchw_batch2_d2 that is 1152 / 2 / 8 = 72, a 9 x 8 plane.
        convarm::expect_close(out, o.reference, o.bound, c.in, c.oc, out.size() / c.in / c.oc, factor, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, ConvolutionArm, ::testing::Values(ARM_V8, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &p) { return class_name(p.param); });

// Starts from a layer that gets Winograd and changes one property at a time, so a different answer
// can be put down to that property.
TEST(ConvolutionArmRule, ChoosesByLayoutShapeAndTarget)
{
    ConvolutionParamSpec p = record(16, 3, 1, 1, 1, 1);
    TensorDesc blocked = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 10);
    TensorDesc filter = tensor4df(DT_F32, DF_NCHW, 16, 16, 3, 3);
    // Starts from an unset algorithm, so the rule has to decide. The input description also serves
    // as the output's.
    auto choose = [&](TensorDesc in, TensorDesc f, ConvolutionParamSpec q, DataType target) {
        ConvolutionAlgorithm alg = CONV_ALG_UNSET;
        EXPECT_EQ(SUCCESS, convolution_infer_forward_algorithm_arm(in, f, in, q, ALG_POLICY_HEURISTIC, &alg, target));
        return alg;
    };
    EXPECT_EQ(CONV_ALG_WINOGRAD, choose(blocked, filter, p, DT_F32));
    ConvolutionParamSpec q = p;
    // A dilation of 0 counts as 1, so the layer still qualifies for Winograd.
    q.dilation_h = q.dilation_w = 0;
    EXPECT_EQ(CONV_ALG_WINOGRAD, choose(blocked, filter, q, DT_F32));
    q = p;
    // One side without its padding is enough to rule Winograd out; below, a stride in width alone
    // or a dilation in height alone does the same.
    q.pad_top = 0;
    EXPECT_EQ(CONV_ALG_GEMM, choose(blocked, filter, q, DT_F32));
    q = p;
    q.stride_w = 2;
    EXPECT_EQ(CONV_ALG_GEMM, choose(blocked, filter, q, DT_F32));
    q = p;
    q.dilation_h = 2;
    EXPECT_EQ(CONV_ALG_GEMM, choose(blocked, filter, q, DT_F32));
    TensorDesc plain = blocked;
    plain.df = DF_NCHW;
    EXPECT_EQ(CONV_ALG_GEMM_ICNCHW, choose(plain, filter, p, DT_F32));
    // 12 channels are one and a half blocks of 8, so even an input marked as blocked goes to the
    // kernel for NCHW input.
    TensorDesc twelve = tensor4df(DT_F32, DF_NCHWC8, 1, 12, 10, 10);
    EXPECT_EQ(CONV_ALG_GEMM_ICNCHW, choose(twelve, tensor4df(DT_F32, DF_NCHW, 16, 12, 3, 3), p, DT_F32));
    // The target type decides here, not the type in the descriptions, which are still fp32.
    EXPECT_EQ(CONV_ALG_BNN, choose(blocked, filter, p, DT_BIN11));
    // An int8 layer runs the GEMM kernel, whose filter re-layout it then gets, on every input.
    TensorDesc int8 = tensor4df(DT_I8, DF_NCHW, 1, 16, 10, 10);
    EXPECT_EQ(CONV_ALG_GEMM, choose(int8, filter, p, DT_I8));
    // The same blocked layer gets Winograd with an fp32 target; the int8 target takes precedence
    // over the shape rule.
    EXPECT_EQ(CONV_ALG_GEMM, choose(blocked, filter, p, DT_I8));
    // A chosen algorithm (from the algorithm map) stays.
    ConvolutionAlgorithm alg = CONV_ALG_DIRECT;
    // The rule would pick Winograd for this layer, so the direct algorithm coming back shows that
    // the preset value was not overwritten.
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(blocked, filter, blocked, p, ALG_POLICY_HEURISTIC, &alg, DT_F32));
    EXPECT_EQ(CONV_ALG_DIRECT, alg);
}

TEST(ConvolutionArmSizes, FilterAndScratchBytes)
{
    ConvolutionParamSpec p = record(20, 3, 1, 1, 1, 1);
    U32 bytes = 0;
    EXPECT_EQ(SUCCESS,
        convolution_transform_filter_bytes_arm(tensor4df(DT_F32, DF_NCHW, 20, 16, 3, 3), p, CONV_ALG_GEMM, &bytes));
    // 20 output channels are rounded up to 24, whole blocks of 8: 24 x 16 x 9 x 4 = 13824 bytes,
    // plus 32.
    EXPECT_EQ(13856u, bytes);
    EXPECT_EQ(SUCCESS,
        convolution_transform_filter_bytes_arm(tensor4df(DT_F32, DF_NCHW, 20, 16, 3, 3), p, CONV_ALG_WINOGRAD, &bytes));
    // The 3 x 3 taps become 6 x 6 = 36 values in the Winograd domain: 24 x 16 x 36 x 4 = 55296
    // bytes, plus 32.
    EXPECT_EQ(55328u, bytes);
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 10), out = tensor4df(DT_F32, DF_NCHWC8, 1, 32, 10, 10);
    TensorDesc f = tensor4df(DT_F32, DF_NCHW, 32, 16, 3, 3);
    EXPECT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(in, f, out, p, CONV_ALG_GEMM, &bytes));
    // Equals 16 x 12 x 12 x 4 = 9216 for the padded input, 12 x 16 x 9 x 4 = 6912 for a tile of 12
    // pixels, and 32 more.
    EXPECT_EQ(16160u, bytes);
    EXPECT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(in, f, out, p, CONV_ALG_WINOGRAD, &bytes));
    // 10 output rows need three tiles of 4, so the padded input grows to 14 x 14: 16 x 14 x 14 x 4
    // = 12544. With 12 x 36 x (16 + 8) x 4 = 41472 for the transformed tiles and 32 more, this
    // gives 54048.
    EXPECT_EQ(54048u, bytes);
}

TEST(ConvolutionArmDeathTest, SizesBeyond32BitsEndTheProcess)
{
    ConvolutionParamSpec p = record(8, 3, 1, 1, 1, 1);
    U32 bytes = 0;
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits: without the check the reported size
    // would be tiny and the caller's buffer far too small.
    TensorDesc f = tensor4df(DT_F32, DF_NCHW, 65536, 65536, 3, 3);
    EXPECT_FATAL(convolution_transform_filter_bytes_arm(f, p, CONV_ALG_GEMM, &bytes), "do not fit 32 bits");
    // 4096^3 is 2^36 values, beyond 32 bits even before padding and the 4 bytes per value.
    TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 4096, 4096, 4096);
    EXPECT_FATAL(convolution_infer_forward_tmp_bytes_arm(
                     in, tensor4df(DT_F32, DF_NCHW, 8, 4096, 3, 3), in, p, CONV_ALG_GEMM, &bytes),
        "do not fit 32 bits");
}

// Faults the dispatch mends: a group of 0, output channels per group that are not whole blocks of 8 and a fused
// activation the kernel lacks are refused, with nothing written.
TEST(ConvolutionArmFaults, RefusedShapesAndActivationsWriteNothing)
{
    for (Arch arch : {ARM_V8, ARM_A76}) {
        // Stride 2 leads the rule to GEMM, and 16 / 2 = 8 channels per group are a whole block, so
        // the sigmoid is the one thing left to refuse.
        ConvCase c = {
            "sigmoid_gemm", 1, 16, 5, 5, 16, 3, 2, 1, 1, 2, true, activation(AM_Sigmoid), RULE, CONV_ALG_GEMM};
        ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
        Operands o = operands(c, p, 3);
        ConvolutionAlgorithm alg;
        std::vector<F32> out;
        EXPECT_EQ(NOT_SUPPORTED, run_arm(c, p, o, arch, &alg, &out));
        for (F32 v : out) {
            ASSERT_EQ(12345.0f, v);
        }
        TensorDesc in = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 5, 5);
        ConvolutionParamSpec zero = p;
        // Channels per group come from a division by the group count, so a 0 must be refused by
        // each entry point before it divides.
        zero.group = 0;
        alg = CONV_ALG_UNSET;
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_infer_forward_algorithm_arm(
                in, o.filterDesc, o.outputDesc, zero, ALG_POLICY_HEURISTIC, &alg, DT_F32));
        U32 bytes = 0;
        EXPECT_EQ(NOT_SUPPORTED, convolution_transform_filter_bytes_arm(o.filterDesc, zero, CONV_ALG_GEMM, &bytes));
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_arm(in, out.data(), o.filterDesc, o.filter.data(), zero, CONV_ALG_GEMM, o.filterDesc, nullptr,
                o.biasDesc, o.bias.data(), 0, out.data(), o.outputDesc, out.data(), c.act, arch));
        // 8 output channels in 2 groups: 4 per group, not a whole block.
        ConvolutionParamSpec half = record(8, 1, 1, 0, 1, 2);
        // A group has 8 input channels, a whole block, so only the output side breaks the rule.
        TensorDesc f = tensor4df(DT_F32, DF_NCHW, 8, 8, 1, 1);
        TensorDesc o8 = tensor4df(DT_F32, DF_NCHWC8, 1, 8, 5, 5);
        std::vector<F32> ftm(1024);
        TensorDesc ftmDesc;
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_transform_filter_arm(f, o.filter.data(), half, CONV_ALG_GEMM, &ftmDesc, ftm.data()));
        // The output still holds the markers of the first run; the copy shows that this refusal
        // leaves them alone too.
        std::vector<F32> before = out;
        EXPECT_EQ(NOT_SUPPORTED,
            convolution_arm(tensor4df(DT_F32, DF_NCHWC8, 1, 16, 5, 5), o.input.data(), f, ftm.data(), half,
                CONV_ALG_GEMM, f, nullptr, o.biasDesc, o.bias.data(), 1 << 16, ftm.data(), o8, out.data(),
                activation(AM_None), arch));
        EXPECT_EQ(before, out);
    }
}

// 5-D convolutions whose tables would coincide without the depth stride in the key: it = 4, ft = 1 gives ot = 2 for
// depth strides 2 and 3.
TEST(ConvolutionArmOffsetCache, KeyHoldsTheDepthStride)
{
    const U32 ic = 8, it = 4, ih = 5, iw = 6, oc = 8;
    std::vector<F32> input = random_f32(ic * it * ih * iw, 5), filter = random_f32(oc * ic, 6),
                     bias = random_f32(oc, 7);
    // Stride 2 reads depths 0 and 2, stride 3 reads depths 0 and 3. Both run in one process, so a
    // table shared between them would make the second pass read depth 2 where it needs 3.
    for (U32 strideT : {2u, 3u}) {
        ConvolutionParamSpec p = record(oc, 1, 1, 0, 1, 1);
        // The record call is given no depth stride, so it is set afterwards.
        p.stride_t = strideT;
        TensorDesc in = desc_innermost_first(DT_F32, DF_NCHW, {iw, ih, it, ic, 1});
        TensorDesc f = desc_innermost_first(DT_F32, DF_NCHW, {1, 1, 1, ic, oc});
        TensorDesc ref = desc_innermost_first(DT_F32, DF_NCHW, {iw, ih, 2, oc, 1});
        TensorDesc outDesc = desc_innermost_first(DT_F32, DF_NCHWC8, {iw, ih, 2, oc, 1});
        // A flat 10 takes the place of the S computed elsewhere: with a 1 x 1 kernel an output
        // value is the sum of just 8 products and the bias.
        std::vector<F32> expected(tensorNumElements(ref)), bound(expected.size(), 10.0f);
        ASSERT_EQ(SUCCESS,
            convolution_general(in, input.data(), nullptr, f, filter.data(), p, f, nullptr, tensor1d(DT_F32, oc),
                bias.data(), 0, nullptr, ref, expected.data(), activation(AM_None)));
        ConvolutionAlgorithm alg = CONV_ALG_UNSET;
        ASSERT_EQ(
            SUCCESS, convolution_infer_forward_algorithm_arm(in, f, outDesc, p, ALG_POLICY_HEURISTIC, &alg, DT_F32));
        U32 fb = 0, tb = 0;
        ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(f, p, alg, &fb));
        std::vector<F32> ftm(fb / 4);
        TensorDesc ftmDesc;
        ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(f, filter.data(), p, alg, &ftmDesc, ftm.data()));
        ASSERT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(in, f, outDesc, p, alg, &tb));
        std::vector<U8> tmp(tb);
        std::vector<F32> out(expected.size());
        ASSERT_EQ(SUCCESS,
            convolution_arm(in, input.data(), ftmDesc, ftm.data(), p, alg, ftmDesc, nullptr, tensor1d(DT_F32, oc),
                bias.data(), tb, tmp.data(), outDesc, out.data(), activation(AM_None), ARM_V8));
        // Both output depths count as one plane per channel: 2 x 5 x 6 = 60 values. D is 8, so the
        // factor is 2 x 10 = 20.
        convarm::expect_close(out, expected, bound, 1, oc, 2 * ih * iw, 2.0 * (ic + 2), "depth stride");
    }
}

// Asks for twice as many distinct tables as the cache may hold, so older ones have to go. Each
// table is checked as it is returned, which shows that it was built for its own key.
TEST(ConvolutionArmOffsetCache, HoldsABoundedNumberOfTables)
{
    for (size_t i = 0; i < 2 * CONVOLUTION_OFFSET_CACHE_CAPACITY; i++) {
        // The callback gets a table already sized to the 3 entries asked for, so it may write by
        // index.
        ConvolutionOffsetTable t = convolution_offset_table(
            "bound test " + std::to_string(i), 3, [&](std::vector<I32> &table) { table[1] = static_cast<I32>(i); });
        ASSERT_EQ(static_cast<I32>(i), (*t)[1]);
    }
    EXPECT_LE(convolution_offset_cache_entries(), CONVOLUTION_OFFSET_CACHE_CAPACITY);
}

// Two threads preparing and running convolutions at once, with more shapes than the cache holds: every result is
// the one a single thread computes.
TEST(ConvolutionArmOffsetCache, TwoThreadsAtOnce)
{
    // Heights 6 to 17 make the 12 shapes distinct, while width, stride, padding and layout vary
    // with i: i = 5 gives 11 x 13, stride 2, padding 2, plain input. GEMM is forced because the
    // rule would send some of them, such as i = 4, to Winograd.
    std::vector<ConvCase> cases;
    for (U32 i = 0; i < 12; i++) {
        cases.push_back({"thread", 1, 8, 6 + i, 13 - i % 5, 8, 3, 1 + i % 2, i % 3, 1, 1, i % 2 == 0,
            activation(AM_None), CONV_ALG_GEMM, CONV_ALG_GEMM});
    }
    // Computed on this thread before the workers start; afterwards the workers only read it.
    std::vector<std::vector<F32>> expected;
    for (const ConvCase &c : cases) {
        ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
        ConvolutionAlgorithm alg;
        std::vector<F32> out;
        Operands o = operands(c, p, 11);
        EXPECT_EQ(SUCCESS, run_arm(c, p, o, ARM_V8, &alg, &out));
        expected.push_back(out);
    }
    // Atomic, since both workers may count a difference at the same moment.
    std::atomic<int> mismatches{0};
    auto worker = [&](U32 first) {
        for (U32 round = 0; round < 4; round++) {
            for (size_t j = 0; j < cases.size(); j++) {
                // The second worker starts five cases ahead, so the two tend to work on different
                // shapes and compete for room in the cache.
                const ConvCase &c = cases[(j + first) % cases.size()];
                ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, c.dilation, c.group);
                ConvolutionAlgorithm alg;
                std::vector<F32> out;
                Operands o = operands(c, p, 11);
                // Exact equality, with no tolerance, although the expected values came from the
                // ARM_V8 class: on these shapes both classes must give the same bits.
                if (run_arm(c, p, o, ARM_A76, &alg, &out) != SUCCESS || out != expected[(j + first) % cases.size()]) {
                    mismatches++;
                }
                // Crowd the cache so that tables are dropped while the other thread may hold them.
                for (U32 k = 0; k < CONVOLUTION_OFFSET_CACHE_CAPACITY / 4; k++) {
                    // A quarter of the capacity is added after each case. Keys include the
                    // worker's start index, so the second worker's begin at 500000. The contents
                    // are not read, hence the empty callback.
                    convolution_offset_table("crowd " + std::to_string(first * 100000 + round * 1000 + j * 100 + k), 16,
                        [](std::vector<I32> &) {});
                }
            }
        }
    };
    std::thread a(worker, 0), b(worker, 5);
    // Both joins must come before the count is read and before the vectors the workers refer to go
    // out of scope.
    a.join();
    b.join();
    EXPECT_EQ(0, mismatches.load());
    // The limit must also hold after insertions from two threads, not only in the single-threaded
    // case.
    EXPECT_LE(convolution_offset_cache_entries(), CONVOLUTION_OFFSET_CACHE_CAPACITY);
}

}  // namespace
