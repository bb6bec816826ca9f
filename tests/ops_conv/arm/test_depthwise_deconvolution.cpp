// ARM fp32 depthwise and depthwise-pointwise convolution, and the ARM steps of the deconvolution (filter re-layout,
// overlap-add), against the portable kernels on a plain ARMv8 class and an ARMv8.2 big-core class.
//
// Tolerance: fp32 sums in another order than the portable kernels', each within (D + 2) x 2^-24 x S of the exact
// value (D the products per value: fh x fw for the depthwise part, ic more for the pointwise part; S the sum of
// absolute products and bias): within 2 (D + 2) x 2^-24 x S + 1e-6 (the pointwise part's S from the absolute
// depthwise results).
#include <gtest/gtest.h>

#include "arm/convolution_arm.h"
#include "arm/operators_arm.h"
#include "blas_enhance.h"
#include "conv_arm_model.h"
#include "cpu_functions.h"
#include "deconvolution_general.h"
#include "depthwise_pointwise_convolution_general.h"

namespace {

using namespace armop;
using convarm::activation;
using convarm::record;

// Runs the portable kernel twice on one random problem, once as given for the expected values and
// once on absolute values without activation for the size of the allowed rounding error, then
// holds the ARM result against both. The ARM side keeps a fixed order: re-lay the filter, ask for
// the scratch size, allocate it, then run with the re-laid filter and the descriptor the re-layout
// returned. Kernel outputs are prefilled with 12345, so a value left unwritten fails the
// comparison and a refused call can be shown to have written nothing. The overlap-add and the
// filter rotation are checked apart from this, against a plain loop and a single marked weight.
struct DwCase {
    const char *name;
    U32 in, ic, ih, iw, k, stride, pad, dilation, pwOc;  // pwOc 0: depthwise only
    bool blocked;
    ActivationParamSpec dwAct, pwAct;
};

// The sizes aim at small and odd pixel counts. In dw_dilated_out1 a 3x3 kernel with dilation 2
// spans 2 x 2 + 1 = 5, so the 5x5 input gives a single output pixel; in dwpw_13_pixels the 13x1
// input with padding 1 keeps its 13 x 1 pixels. A row with 12 channels must have blocked false and
// a pointwise part, as the kernel refuses the other combinations.
const DwCase kDwCases[] = {
    {"dw_3x3_p1", 1, 8, 7, 7, 3, 1, 1, 1, 0, true, activation(AM_Relu), activation(AM_None)},
    {"dw_no_padding_batch2", 2, 16, 6, 5, 3, 1, 0, 1, 0, true, activation(AM_Relu6), activation(AM_None)},
    {"dw_stride2_pad2", 1, 24, 9, 9, 5, 2, 2, 1, 0, false, activation(AM_HSwish), activation(AM_None)},
    {"dw_dilated_out1", 1, 8, 5, 5, 3, 1, 0, 2, 0, true, activation(AM_None), activation(AM_None)},
    {"dwpw_13_pixels", 1, 8, 13, 1, 3, 1, 1, 1, 16, true, activation(AM_Relu), activation(AM_Relu6)},
    {"dwpw_stride2_batch2", 2, 16, 9, 9, 3, 2, 1, 1, 24, false, activation(AM_Relu6), activation(AM_HSwish)},
    {"dwpw_dilated", 1, 24, 8, 7, 3, 1, 2, 2, 8, true, activation(AM_None), activation(AM_Relu, 0.1f)},
    // A plain input of 12 channels is blocked with zero channels to 16; the filters have zero weights there.
    {"dwpw_12_channels", 1, 12, 5, 5, 3, 1, 1, 1, 16, false, activation(AM_None), activation(AM_None)},
    {"dwpw_12_channels_stride2_batch2", 2, 12, 9, 7, 3, 2, 1, 1, 8, false, activation(AM_Relu), activation(AM_HSwish)},
    // The activations no row above gives its stage: h-swish before the pointwise part, none and a plain ReLU after.
    {"dwpw_hswish_then_none", 1, 16, 6, 6, 3, 1, 1, 1, 8, true, activation(AM_HSwish), activation(AM_None)},
    {"dwpw_relu6_then_relu_plain_input", 1, 8, 7, 5, 3, 1, 1, 1, 16, false, activation(AM_Relu6), activation(AM_Relu)},
};

// Returns the status of the final ARM call alone, so a caller can expect a refusal there. The
// steps before it must succeed even for a case that is refused later, and they use EXPECT because
// the ASSERT macros need a function that returns void.
Status run_dwpw(const DwCase &c, Arch arch, std::vector<F32> *out, std::vector<F32> *expected, std::vector<F32> *bound)
{
    ConvolutionParamSpec p = record(c.pwOc ? c.pwOc : c.ic, c.k, c.stride, c.pad, c.dilation, 1);
    const U32 oh = convarm::extent(c.ih, c.k, c.stride, c.pad, c.dilation);
    const U32 ow = convarm::extent(c.iw, c.k, c.stride, c.pad, c.dilation);
    // Without a pointwise part the output has the channels of the input, so pwOc 0 falls back to
    // ic here and in the parameter record.
    const U32 oc = c.pwOc ? c.pwOc : c.ic;
    // The generator gets fixed numbers, so the two processor classes see the same problem and a
    // failure can be repeated.
    std::vector<F32> input = random_f32(static_cast<size_t>(c.in) * c.ic * c.ih * c.iw, 21);
    std::vector<F32> dw = random_f32(static_cast<size_t>(c.ic) * c.k * c.k, 22, -0.5f, 0.5f);
    std::vector<F32> pw = random_f32(static_cast<size_t>(oc) * c.ic, 23, -0.5f, 0.5f);
    std::vector<F32> dwBias = random_f32(c.ic, 24), pwBias = random_f32(oc, 25);
    TensorDesc inDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.ic, c.ih, c.iw);
    TensorDesc dwDesc = tensor4df(DT_F32, DF_NCHW, 1, c.ic, c.k, c.k);
    TensorDesc pwDesc = c.pwOc ? tensor4df(DT_F32, DF_NCHW, oc, c.ic, 1, 1) : tensor0d();
    // The reference stays in plain NCHW while the ARM output is in blocks of 8 channels. The two
    // vectors therefore differ in element order and must not be compared index by index.
    TensorDesc refDesc = tensor4df(DT_F32, DF_NCHW, c.in, oc, oh, ow);
    TensorDesc outDesc = tensor4df(DT_F32, DF_NCHWC8, c.in, oc, oh, ow);
    expected->assign(tensorNumElements(refDesc), 0.0f);
    bound->assign(expected->size(), 0.0f);
    // Room for the depthwise results of the whole batch, which the portable kernel needs before
    // its pointwise part. The size is handed over in bytes, hence the factor 4.
    std::vector<F32> refTmp(static_cast<size_t>(c.ic) * oh * ow * c.in);
    EXPECT_EQ(SUCCESS,
        depthwise_pointwise_convolution_general(inDesc, input.data(), nullptr, dwDesc, dw.data(), pwDesc,
            c.pwOc ? pw.data() : nullptr, p, tensor1d(DT_F32, c.ic), dwBias.data(), tensor1d(DT_F32, oc), pwBias.data(),
            refTmp.size() * 4, refTmp.data(), refDesc, expected->data(), c.dwAct, c.pwAct));
    // With inputs, weights and biases all non-negative and no activation, nothing cancels, so the
    // second run of the portable kernel yields S for each output value. An activation here could
    // clip S and make the tolerance too tight.
    std::vector<F32> ai = convarm::absolute(input), adw = convarm::absolute(dw), apw = convarm::absolute(pw),
                     adb = convarm::absolute(dwBias), apb = convarm::absolute(pwBias);
    EXPECT_EQ(SUCCESS,
        depthwise_pointwise_convolution_general(inDesc, ai.data(), nullptr, dwDesc, adw.data(), pwDesc,
            c.pwOc ? apw.data() : nullptr, p, tensor1d(DT_F32, c.ic), adb.data(), tensor1d(DT_F32, oc), apb.data(),
            refTmp.size() * 4, refTmp.data(), refDesc, bound->data(), activation(AM_None), activation(AM_None)));
    TensorDesc armIn = inDesc;
    std::vector<F32> armInput = input;
    // Only the ARM side sees the blocked layout; the portable runs above have already used the
    // plain data. With blocked false the ARM kernel gets NCHW and has to do the blocking itself.
    if (c.blocked) {
        armIn.df = DF_NCHWC8;
        armInput = to_nchwc8(input, c.in, c.ic, c.ih * c.iw);
    }
    DepthwisePointwiseAlgorithm alg = DWPW_ALG_UNSET;
    U32 tmpBytes = 0;
    // The re-laid filters hold whole blocks of 8 input channels.
    const size_t blockedIc = (c.ic + 7) / 8 * 8;
    // For 12 channels blockedIc is (12 + 7) / 8 * 8 = 16, so the pointwise filter of
    // dwpw_12_channels needs 16 x 16 values although the source has 16 x 12. Sizing these by ic
    // would let the re-layout write past the end.
    std::vector<F32> dwFtm(blockedIc * c.k * c.k + 8), pwFtm(oc * blockedIc + 8);
    TensorDesc dwFtmDesc, pwFtmDesc;
    // The combined convolution picks its algorithm through the heuristic, which must settle on the
    // direct one before the filter is re-laid for it. The depthwise-only branch has no such step
    // and names its algorithm outright.
    if (c.pwOc) {
        EXPECT_EQ(SUCCESS,
            depthwise_pointwise_convolution_infer_forward_algorithm_arm(
                armIn, dwDesc, pwDesc, outDesc, p, ALG_POLICY_HEURISTIC, &alg, DT_F32));
        EXPECT_EQ(DWPW_ALG_DIRECT, alg);
        EXPECT_EQ(SUCCESS,
            depthwise_pointwise_convolution_transform_filter_arm(
                dwDesc, dw.data(), pwDesc, pw.data(), p, alg, &dwFtmDesc, dwFtm.data(), &pwFtmDesc, pwFtm.data()));
        EXPECT_EQ(SUCCESS,
            depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                armIn, dwDesc, pwDesc, outDesc, p, alg, &tmpBytes));
    } else {
        EXPECT_EQ(SUCCESS,
            depthwise_convolution_transform_filter_arm(dwDesc, dw.data(), DW_ALG_DIRECT, &dwFtmDesc, dwFtm.data()));
        EXPECT_EQ(SUCCESS,
            depthwise_convolution_infer_forward_tmp_bytes_arm(armIn, dwDesc, outDesc, p, DW_ALG_DIRECT, &tmpBytes));
    }
    // The scratch buffer has exactly the size that was asked for, with no slack, so a kernel that
    // needs more than it reports runs over the end of the allocation.
    std::vector<U8> tmp(tmpBytes);
    // The fill value is also what the refusal test looks for; changing it here means changing it
    // there.
    out->assign(tensorNumElements(outDesc), 12345.0f);
    if (c.pwOc) {
        return depthwise_pointwise_convolution_arm(armIn, armInput.data(), dwFtmDesc, dwFtm.data(), pwFtmDesc,
            pwFtm.data(), p, alg, tensor1d(DT_F32, c.ic), dwBias.data(), tensor1d(DT_F32, oc), pwBias.data(), tmpBytes,
            tmp.data(), outDesc, out->data(), c.dwAct, c.pwAct, arch);
    }
    return depthwise_convolution_arm(armIn, armInput.data(), dwFtmDesc, dwFtm.data(), p, DW_ALG_DIRECT,
        tensor1d(DT_F32, c.ic), dwBias.data(), tmpBytes, tmp.data(), outDesc, out->data(), c.dwAct, arch);
}

// The parameter is the processor class alone. The cases are looped over inside the test, so a
// fatal failure in one case ends the remaining cases for that class.
class DepthwiseArm : public ::testing::TestWithParam<Arch> {};

TEST_P(DepthwiseArm, MatchesThePortableKernel)
{
    for (const DwCase &c : kDwCases) {
        SCOPED_TRACE(c.name);
        std::vector<F32> out, expected, bound;
        ASSERT_EQ(SUCCESS, run_dwpw(c, GetParam(), &out, &expected, &bound));
        const U32 oc = c.pwOc ? c.pwOc : c.ic;
        // A depthwise value sums k x k products and a pointwise value ic more, so dwpw_13_pixels
        // has D = 9 + 8 = 17 and dw_stride2_pad2 has D = 25.
        const double D = c.k * c.k + (c.pwOc ? c.ic : 0);
        // Dividing the output size by batch and channels leaves the pixels of one image: 392 / 1 /
        // 8 = 49 for the 7x7 output of dw_3x3_p1.
        convarm::expect_close(out, expected, bound, c.in, oc, out.size() / c.in / oc, 2.0 * (D + 2) * 4, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, DepthwiseArm, ::testing::Values(ARM_V8, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &p) { return class_name(p.param); });

// Activations the kernel lacks in either part, and channel counts that are not whole blocks of 8 in a blocked input
// or without a pointwise part, are refused with nothing written (they were dropped or left channels unwritten).
TEST(DepthwiseArmFaults, UnsupportedActivationsAndPartialBlocksWriteNothing)
{
    for (Arch arch : {ARM_V8, ARM_A76}) {
        std::vector<F32> out, expected, bound;
        // Each case has one reason to be refused. The last two differ from the accepted
        // dwpw_12_channels row just in the blocked input or in the absent pointwise part, which
        // marks where the support for 12 channels ends.
        for (const DwCase &c :
            {DwCase{"pw sigmoid", 1, 8, 5, 5, 3, 1, 1, 1, 8, true, activation(AM_None), activation(AM_Sigmoid)},
                DwCase{"dw tanh", 1, 8, 5, 5, 3, 1, 1, 1, 0, true, activation(AM_TanH), activation(AM_None)},
                DwCase{
                    "12 channels blocked", 1, 12, 5, 5, 3, 1, 1, 1, 16, true, activation(AM_None), activation(AM_None)},
                DwCase{"12 channels depthwise only", 1, 12, 5, 5, 3, 1, 1, 1, 0, false, activation(AM_None),
                    activation(AM_None)}}) {
            EXPECT_EQ(NOT_SUPPORTED, run_dwpw(c, arch, &out, &expected, &bound)) << c.name;
            // The status alone would not show a kernel that starts writing and then gives up, so
            // the whole output must still hold the fill value.
            for (F32 v : out) {
                ASSERT_EQ(12345.0f, v) << c.name;
            }
        }
    }
}

// The deconvolution's ARM steps through the CPU layer: the matrix-product method (overlap-add of every image) and the
// per-channel method (re-laid filter, then the depthwise kernel), batch 2.
TEST(DeconvolutionArm, MatchesThePortableKernel)
{
    struct DeconvCase {
        const char *name;
        U32 in, ic, ih, iw, oc, k, stride, pad;
        I32 alg;
        ActivationParamSpec act;
    };
    const DeconvCase cases[] = {
        {"gemm_4x4_s2_p1_batch2", 2, 8, 4, 3, 16, 4, 2, 1, CONV_ALG_DECONV_GEMM, activation(AM_Relu)},
        {"gemm_3x3_s1_p0", 1, 16, 3, 5, 8, 3, 1, 0, CONV_ALG_DECONV_GEMM, activation(AM_Relu)},
        {"channelwise_3x3_s2_p1_batch2", 2, 16, 4, 4, 16, 3, 2, 1, CONV_ALG_DECONV_CHANNELWISE, activation(AM_Relu)},
        // Both methods without an activation and with a sloped ReLU.
        {"gemm_2x2_s2_p0_leaky", 1, 8, 3, 4, 8, 2, 2, 0, CONV_ALG_DECONV_GEMM, activation(AM_Relu, 0.1f)},
        {"gemm_3x3_s1_p1_none", 1, 8, 4, 4, 16, 3, 1, 1, CONV_ALG_DECONV_GEMM, activation(AM_None)},
        {"channelwise_3x3_s2_p1_leaky", 1, 8, 5, 3, 8, 3, 2, 1, CONV_ALG_DECONV_CHANNELWISE, activation(AM_Relu, 0.1f)},
        {"channelwise_3x3_s1_p1_none", 1, 8, 4, 5, 8, 3, 1, 1, CONV_ALG_DECONV_CHANNELWISE, activation(AM_None)},
    };
    for (Arch arch : {ARM_V8, ARM_A76}) {
        for (const DeconvCase &c : cases) {
            SCOPED_TRACE(c.name);
            const bool channelwise = c.alg == CONV_ALG_DECONV_CHANNELWISE;
            // The per-channel method passes the channel count as the last argument of the record,
            // the matrix-product method passes 1. The channelwise rows keep oc equal to ic for
            // this reason.
            ConvolutionParamSpec p = record(c.oc, c.k, c.stride, c.pad, 1, channelwise ? c.ic : 1);
            // This inverts the convolution's size formula. For gemm_4x4_s2_p1_batch2 the height is
            // 2 x 3 + 4 - 2 = 8 and the width 2 x 2 + 4 - 2 = 6. The arithmetic is unsigned, so a
            // new row must not have padding that takes the result below zero.
            const U32 oh = c.stride * (c.ih - 1) + c.k - 2 * c.pad, ow = c.stride * (c.iw - 1) + c.k - 2 * c.pad;
            // The matrix-product filter has one kernel for each pair of input and output channel,
            // with the input channels in the leading dimension. The per-channel filter has a
            // single kernel per channel, so its leading dimension is 1.
            const U32 fn = channelwise ? 1 : c.ic, fc = channelwise ? c.ic : c.oc;
            std::vector<F32> input = random_f32(static_cast<size_t>(c.in) * c.ic * c.ih * c.iw, 31);
            std::vector<F32> filter = random_f32(static_cast<size_t>(fn) * fc * c.k * c.k, 32, -0.5f, 0.5f);
            std::vector<F32> bias = random_f32(c.oc, 33);
            TensorDesc inDesc = tensor4df(DT_F32, DF_NCHWC8, c.in, c.ic, c.ih, c.iw);
            TensorDesc fDesc = tensor4df(DT_F32, DF_NCHW, fn, fc, c.k, c.k);
            TensorDesc outDesc = tensor4df(DT_F32, DF_NCHWC8, c.in, c.oc, oh, ow);
            TensorDesc refDesc = tensor4df(DT_F32, DF_NCHW, c.in, c.oc, oh, ow);
            std::vector<F32> expected(tensorNumElements(refDesc)), bound(expected.size());
            // The descriptor of the ARM input already says NCHWC8, but the portable kernel is
            // given the plain data, so it needs a copy of the descriptor with the plain format.
            TensorDesc plainIn = inDesc;
            plainIn.df = DF_NCHW;
            ASSERT_EQ(SUCCESS,
                deconvolution_general(plainIn, input.data(), fDesc, filter.data(), p, fDesc, nullptr,
                    tensor1d(DT_F32, c.oc), bias.data(), refDesc, expected.data(), c.act));
            std::vector<F32> ai = convarm::absolute(input), af = convarm::absolute(filter),
                             ab = convarm::absolute(bias);
            ASSERT_EQ(SUCCESS,
                deconvolution_general(plainIn, ai.data(), fDesc, af.data(), p, fDesc, nullptr, tensor1d(DT_F32, c.oc),
                    ab.data(), refDesc, bound.data(), activation(AM_None)));
            std::vector<F32> blockedIn = to_nchwc8(input, c.in, c.ic, c.ih * c.iw);
            U32 fb = 0, tb = 0;
            // The size is asked for with the same algorithm that the re-layout and the run use
            // below; the two methods lay the filter out differently, so mixing them would mismatch
            // size and content.
            ASSERT_EQ(SUCCESS, deconvolution_transform_filter_bytes_cpu(fDesc, p, c.alg, &fb));
            std::vector<U8> ftm(fb + 64);
            TensorDesc ftmDesc;
            ASSERT_EQ(SUCCESS,
                deconvolution_transform_filter_cpu(fDesc, filter.data(), p, c.alg, &ftmDesc, ftm.data(), arch));
            ASSERT_EQ(SUCCESS, deconvolution_infer_forward_tmp_bytes_cpu(inDesc, fDesc, outDesc, p, c.alg, &tb, arch));
            std::vector<U8> tmp(tb);
            std::vector<F32> out(tensorNumElements(outDesc), 12345.0f);
            // The run gets ftmDesc, not fDesc, because the data now has the layout that the
            // re-layout step reported.
            ASSERT_EQ(SUCCESS,
                deconvolution_cpu(inDesc, blockedIn.data(), ftmDesc, ftm.data(), p, c.alg, ftmDesc, nullptr,
                    tensor1d(DT_F32, c.oc), bias.data(), tb, tmp.data(), outDesc, out.data(), c.act, arch));
            // An output pixel gathers at most k x k products from each input channel, so
            // gemm_4x4_s2_p1_batch2 allows for 8 x 16 = 128 products. The per-channel method sums
            // fewer, which makes this limit looser for it.
            convarm::expect_close(out, expected, bound, c.in, c.oc, oh * ow, 2.0 * (c.ic * c.k * c.k + 2), c.name);
        }
    }
}

// The overlap-add adds the rows of every image, not only of the first, in fp32 and (on a class with half precision)
// in fp16; a kernel rotated by the re-layout puts the corner value at the opposite corner.
TEST(DeconvolutionArm, OverlapAddCoversEveryImageAndTheFilterIsRotated)
{
    // With stride 2 and no padding the output side is 2 x (2 - 1) + 3 = 5. Neighbouring 3x3
    // patches share row 2 and column 2, and the centre pixel (2, 2) receives a value from all four
    // input pixels.
    const U32 in = 2, ih = 2, iw = 2, oc = 8, k = 3, oh = 5, ow = 5;
    ConvolutionParamSpec p = record(oc, k, 2, 0, 1, 1);
    std::vector<F32> columns = random_f32(static_cast<size_t>(in) * ih * iw * oc * k * k, 41);
    // The start value 0.5, used for the ARM output too, proves that the step adds to what the
    // output holds; a version that overwrites or clears it first would be off by 0.5.
    std::vector<F32> expected(static_cast<size_t>(in) * oc * oh * ow, 0.5f);
    for (U32 n = 0; n < in; n++) {
        for (U32 y = 0; y < ih; y++) {
            for (U32 x = 0; x < iw; x++) {
                for (U32 c = 0; c < oc; c++) {
                    for (U32 r = 0; r < k; r++) {
                        for (U32 s = 0; s < k; s++) {
                            // The columns are ordered image, input row, input column, output
                            // channel, kernel row, kernel column, and the target is NCHWC8. For y
                            // = 1, x = 0, r = 0, s = 1 the value lands in row 2, column 1, where
                            // the patch of y = 0 has already put its last row.
                            expected[(((n * (oc / 8) + c / 8) * oh + y * 2 + r) * ow + x * 2 + s) * 8 + c % 8] +=
                                columns[((((n * ih + y) * iw + x) * oc + c) * k + r) * k + s];
                        }
                    }
                }
            }
        }
    }
    // The input descriptor gives the batch and the pixel grid of the deconvolution's input, not
    // the shape of the columns, which hold oc x k x k values per pixel.
    TensorDesc inDesc = tensor4df(DT_F32, DF_NCHWC8, in, 8, ih, iw),
               outDesc = tensor4df(DT_F32, DF_NCHWC8, in, oc, oh, ow);
    for (Arch arch : {ARM_V8, ARM_A76}) {
        std::vector<F32> out(expected.size(), 0.5f);
        ASSERT_EQ(SUCCESS, deconvolution_overlap_crop_arm(columns.data(), out.data(), inDesc, outDesc, p, arch));
        for (size_t i = 0; i < out.size(); i++) {
            ASSERT_NEAR(expected[i], out[i], 1e-5) << i;
        }
    }
    // Half precision can be run only where the processor has it. The expected values stay in fp32,
    // and the tolerance grows from 1e-5 to 0.02 to cover the rounding of the converted columns and
    // of the sums.
    if (armtest::caps(ARM_A76).fp16) {
        std::vector<__fp16> c16(columns.begin(), columns.end()), o16(expected.size(), 0.5f);
        TensorDesc in16 = inDesc, out16 = outDesc;
        in16.dt = out16.dt = DT_F16;
        ASSERT_EQ(SUCCESS, deconvolution_overlap_crop_arm(c16.data(), o16.data(), in16, out16, p, ARM_A76));
        for (size_t i = 0; i < o16.size(); i++) {
            ASSERT_NEAR(expected[i], static_cast<F32>(o16[i]), 0.02) << i;
        }
    } else {
        // Only the status is checked here, so the columns serve as both source and target.
        EXPECT_EQ(NOT_SUPPORTED,
            deconvolution_overlap_crop_arm(columns.data(), columns.data(), tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1),
                tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1), p, ARM_A76));
    }
    // This stands outside the branch because the plain class has to refuse fp16 on any processor,
    // even one that could run it.
    EXPECT_EQ(NOT_SUPPORTED,
        deconvolution_overlap_crop_arm(columns.data(), columns.data(), tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1),
            tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1), p, ARM_V8));
    // A 2x2 kernel with 1 at (0, 0): the re-laid DF_NHWCN8 filter holds it at position 3.
    std::vector<F32> f(8 * 8 * 4, 0.0f), ftm(f.size(), -1.0f);
    f[0] = 1.0f;  // filter 0, channel 0, (0, 0)
    TensorDesc ftmDesc;
    ASSERT_EQ(SUCCESS,
        deconvolution_transform_filter_arm(
            tensor4df(DT_F32, DF_NCHW, 8, 8, 2, 2), f.data(), CONV_ALG_GEMM, &ftmDesc, ftm.data(), ARM_V8));
    // Rotation by 180 degrees moves (0, 0) of a 2x2 kernel to (1, 1), which is position 1 x 2 + 1
    // = 3. Each position holds 8 x 8 weights, so the index is 3 x 64 = 192; without the rotation
    // the 1 would sit at index 0.
    EXPECT_EQ(1.0f, ftm[(3 * 8 + 0) * 8 + 0]);
    EXPECT_EQ(DF_NHWCN8, ftmDesc.df);
    // The ARM re-layout takes the algorithm name of the inner convolution. The deconvolution's own
    // name, which the CPU layer accepts in the test above, has to be answered with NOT_MATCH.
    EXPECT_EQ(NOT_MATCH,
        deconvolution_transform_filter_arm(
            tensor4df(DT_F32, DF_NCHW, 8, 8, 2, 2), f.data(), CONV_ALG_DECONV_GEMM, &ftmDesc, ftm.data(), ARM_V8));
}

}  // namespace
