// ARM half-precision depthwise(-pointwise) kernels (direct, no padding, 3x3 stride 1 pad 1) and the Winograd
// F(4x4, 3x3) convolution, little-core and big-core variants, against the portable single-precision kernels on the
// same half-precision operands.
//
// Tolerance of the depthwise(-pointwise) kernels: every fused step rounds to half (unit roundoff u = 2^-11), so a sum
// of D products lies within (D + 2)·u·S of the exact value, S the sum of absolute products and bias; the pointwise
// part's S is taken from the absolute depthwise results, which also carries the depthwise errors through the
// 1-Lipschitz activations. Checked: within 2·(D + 2)·u·S + 2^-10 (D = fh·fw + ic with a pointwise part).
//
// Tolerance of the Winograd convolution: the error is bounded in the transform domain. With |V| = |B^T|·|d|·|B| of
// each input tile, |U| = |G|·|g|·|G^T| of each filter tile and Y = |A^T|·(Σ_c |U|∘|V|)·|A|, the input transform
// rounds each point at most 6 times, the filter tile once, the sum over ic channels ic times and the output
// transform at most 8 times, so an output lies within (ic + 16)·u·Y (first order) of the exact value, plus u·|bias|
// for the bias addition. Checked: within 2·(ic + 16)·u·Y + u·|bias| + 2^-10. That bound is wide (Y grows with the
// transforms' coefficients, up to 10 and 8 per axis), so the steps themselves are checked bit for bit against a
// scalar model of the half-precision operations in their stated order.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arm/convolution_arm.h"
#include "arm/fp16/activation_fp16.h"
#include "arm/operators_arm.h"
#include "arm_test_rows.h"
#include "conv_arm_model.h"
#include "half_model.h"
#include "convolution_general.h"
#include "depthwise_pointwise_convolution_general.h"

namespace {

using namespace armop;
using convarm::activation;
using convarm::record;

std::vector<F32> widen(const std::vector<F16> &h)
{
    return std::vector<F32>(h.begin(), h.end());
}

struct DwShape {
    U32 in, ic, ih, iw, k, stride, pad, dilation, pwOc;  // pwOc 0: depthwise only
};

U32 out_extent(U32 i, const DwShape &s)
{
    const I32 e = (static_cast<I32>(i) + 2 * static_cast<I32>(s.pad) - static_cast<I32>(s.dilation * (s.k - 1)) - 1);
    return e < 0 ? 0 : static_cast<U32>(e) / s.stride + 1;
}

// The operands of one case and the portable result with its bound.
struct DwRun {
    DwShape s;
    ConvolutionParamSpec p;
    U32 oc, oh, ow;
    std::vector<F16> input, dw, pw, dwBias, pwBias;
    TensorDesc inDesc, dwDesc, pwDesc, outDesc;

    explicit DwRun(const DwShape &shape, unsigned seed) : s(shape)
    {
        p = record(s.pwOc ? s.pwOc : s.ic, s.k, s.stride, s.pad, s.dilation, 1);
        oc = s.pwOc ? s.pwOc : s.ic;
        oh = out_extent(s.ih, s);
        ow = out_extent(s.iw, s);
        input = random_f16(static_cast<size_t>(s.in) * s.ic * s.ih * s.iw, seed);
        dw = random_f16(static_cast<size_t>(s.ic) * s.k * s.k, seed + 1, -0.5f, 0.5f);
        pw = random_f16(static_cast<size_t>(oc) * s.ic, seed + 2, -0.5f, 0.5f);
        dwBias = random_f16(s.ic, seed + 3);
        pwBias = random_f16(oc, seed + 4);
        inDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.ic, s.ih, s.iw);
        dwDesc = tensor4df(DT_F16, DF_NCHW, 1, s.ic, s.k, s.k);
        pwDesc = s.pwOc ? tensor4df(DT_F16, DF_NCHW, oc, s.ic, 1, 1) : tensor0d();
        outDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, oc, oh, ow);
    }

    // The portable single-precision result (NCHW) and the sum of absolute terms of each value.
    void reference(
        ActivationParamSpec dwAct, ActivationParamSpec pwAct, std::vector<F32> *expected, std::vector<F32> *bound) const
    {
        TensorDesc i32 = tensor4df(DT_F32, DF_NCHW, s.in, s.ic, s.ih, s.iw);
        TensorDesc d32 = tensor4df(DT_F32, DF_NCHW, 1, s.ic, s.k, s.k);
        TensorDesc p32 = s.pwOc ? tensor4df(DT_F32, DF_NCHW, oc, s.ic, 1, 1) : tensor0d();
        TensorDesc o32 = tensor4df(DT_F32, DF_NCHW, s.in, oc, oh, ow);
        std::vector<F32> tmp(static_cast<size_t>(s.ic) * oh * ow * s.in + 8);
        auto run = [&](const std::vector<F32> &x, const std::vector<F32> &d, const std::vector<F32> &w,
                       const std::vector<F32> &db, const std::vector<F32> &pb, ActivationParamSpec a1,
                       ActivationParamSpec a2, std::vector<F32> *out) {
            out->assign(tensorNumElements(o32), 0.0f);
            EXPECT_EQ(SUCCESS,
                depthwise_pointwise_convolution_general(i32, x.data(), nullptr, d32, d.data(), p32,
                    s.pwOc ? w.data() : nullptr, p, tensor1d(DT_F32, s.ic), db.data(), tensor1d(DT_F32, oc), pb.data(),
                    tmp.size() * 4, tmp.data(), o32, out->data(), a1, a2));
        };
        run(widen(input), widen(dw), widen(pw), widen(dwBias), widen(pwBias), dwAct, pwAct, expected);
        run(convarm::absolute(widen(input)), convarm::absolute(widen(dw)), convarm::absolute(widen(pw)),
            convarm::absolute(widen(dwBias)), convarm::absolute(widen(pwBias)), activation(AM_None),
            activation(AM_None), bound);
    }

    // The ARM dispatch for algorithm alg on class arch; out is DF_NCHWC8, pre-filled with a marker.
    Status run(Arch arch, DepthwisePointwiseAlgorithm alg, ActivationParamSpec dwAct, ActivationParamSpec pwAct,
        std::vector<F16> *out, TensorDesc outD = tensor0d()) const
    {
        if (outD.nDims == 0) {
            outD = outDesc;
        }
        TensorDesc dwFtmDesc, pwFtmDesc = pwDesc;
        std::vector<F16> dwFtm(dw.size() + 16), pwFtm(pw.size());
        if (s.pwOc) {
            EXPECT_EQ(SUCCESS,
                depthwise_pointwise_convolution_transform_filter_arm(
                    dwDesc, dw.data(), pwDesc, pw.data(), p, alg, &dwFtmDesc, dwFtm.data(), &pwFtmDesc, pwFtm.data()));
            EXPECT_EQ(DF_NHWCN16, pwFtmDesc.df);
        } else {
            EXPECT_EQ(SUCCESS,
                depthwise_convolution_transform_filter_arm(dwDesc, dw.data(), DW_ALG_DIRECT, &dwFtmDesc, dwFtm.data()));
        }
        U32 tmpBytes = 0;
        if (s.pwOc) {
            EXPECT_EQ(SUCCESS,
                depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                    inDesc, dwDesc, pwDesc, outD, p, alg, &tmpBytes));
        } else {
            U32 dwOnly = 0;
            EXPECT_EQ(SUCCESS,
                depthwise_convolution_infer_forward_tmp_bytes_arm(inDesc, dwDesc, outD, p, DW_ALG_DIRECT, &dwOnly));
            tmpBytes = dwOnly;
            if (static_cast<I32>(alg) != DW_ALG_DIRECT && alg != DWPW_ALG_DIRECT) {
                // The depthwise-only forms of the other kernels use the depthwise-pointwise sizing.
                EXPECT_EQ(SUCCESS,
                    depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                        inDesc, dwDesc, pwDesc, outD, p, alg, &tmpBytes));
            }
        }
        std::vector<U8> tmp(tmpBytes);
        std::vector<F16> blocked = to_nchwc8(input, s.in, s.ic, static_cast<size_t>(s.ih) * s.iw);
        out->assign(tensorNumElements(outD), F16(1234.0f));
        return depthwise_pointwise_convolution_arm(inDesc, blocked.data(), dwFtmDesc, dwFtm.data(), pwFtmDesc,
            s.pwOc ? pwFtm.data() : nullptr, p, alg, tensor1d(DT_F16, s.ic), dwBias.data(), tensor1d(DT_F16, oc),
            pwBias.data(), tmpBytes, tmp.data(), outD, out->data(), dwAct, pwAct, arch);
    }
};

void expect_near_reference(const DwRun &r, const std::vector<F16> &out, const std::vector<F32> &expected,
    const std::vector<F32> &bound, const std::string &what)
{
    const size_t spatial = static_cast<size_t>(r.oh) * r.ow;
    std::vector<F32> got = from_nchwc8(widen(out), r.s.in, r.oc, spatial);
    const double D = r.s.k * r.s.k + (r.s.pwOc ? r.s.ic : 0);
    for (size_t i = 0; i < expected.size(); i++) {
        const double tol = 2.0 * (D + 2) * std::ldexp(1.0, -11) * bound[i] + std::ldexp(1.0, -10);
        if (!(std::fabs(got[i] - expected[i]) <= tol)) {
            ADD_FAILURE() << what << ": value " << i << " is " << got[i] << ", expected " << expected[i] << " within "
                          << tol;
            return;
        }
    }
}

std::string shape_name(const DwShape &s, DepthwisePointwiseAlgorithm alg)
{
    return "alg" + std::to_string(alg) + " n" + std::to_string(s.in) + " ic" + std::to_string(s.ic) + " " +
        std::to_string(s.ih) + "x" + std::to_string(s.iw) + " k" + std::to_string(s.k) + " s" +
        std::to_string(s.stride) + " p" + std::to_string(s.pad) + " d" + std::to_string(s.dilation) + " oc" +
        std::to_string(s.pwOc);
}

// Channels 8, 16 and 24 (the 16-channel blocks and the 8-channel tail of the pointwise part), heights and widths
// 1, 2, 3, 7 and 13, paddings 0 and 1, strides 1 and 2, 3x3 windows; then dilation 2, 1x1 and 5x5 windows, a batch
// of two and the depthwise-only form.
std::vector<DwShape> shape_table()
{
    std::vector<DwShape> t;
    const U32 sizes[] = {1, 2, 3, 7, 13};
    const U32 channels[][2] = {{8, 24}, {16, 8}, {24, 16}};
    U32 pick = 0;
    for (U32 h : sizes) {
        for (U32 w : sizes) {
            for (U32 pad = 0; pad <= 1; pad++) {
                for (U32 stride = 1; stride <= 2; stride++) {
                    const U32 *c = channels[pick++ % 3];
                    DwShape s = {1, c[0], h, w, 3, stride, pad, 1, c[1]};
                    if (out_extent(h, s) > 0 && out_extent(w, s) > 0) {
                        t.push_back(s);
                    }
                }
            }
        }
    }
    t.push_back({1, 16, 9, 8, 3, 1, 2, 2, 24});
    t.push_back({1, 8, 5, 6, 1, 1, 0, 1, 16});
    t.push_back({1, 24, 7, 9, 5, 2, 2, 1, 8});
    t.push_back({2, 16, 6, 12, 3, 1, 1, 1, 16});
    t.push_back({1, 16, 7, 13, 3, 1, 1, 1, 0});
    t.push_back({2, 8, 1, 12, 3, 1, 1, 1, 0});
    return t;
}

struct AlgCase {
    Arch arch;
    DepthwisePointwiseAlgorithm alg;
};

class DepthwiseFp16 : public ::testing::TestWithParam<AlgCase> {};

// The activations of both stages that the portable kernel and the half-precision kernels compute alike up to the
// rounding above (1-Lipschitz), cycled over the shapes.
const ActivationMode kSmoothModes[] = {AM_None, AM_Relu, AM_Relu6, AM_HSwish, AM_Sigmoid, AM_TanH};

TEST_P(DepthwiseFp16, MatchesThePortableKernel)
{
    const AlgCase c = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    U32 i = 0;
    for (const DwShape &s : shape_table()) {
        const ActivationParamSpec dwAct = activation(kSmoothModes[i % 6]);
        const ActivationParamSpec pwAct = activation(kSmoothModes[(i / 6 + i) % 6]);
        i++;
        const std::string what =
            shape_name(s, c.alg) + " modes " + std::to_string(dwAct.mode) + "/" + std::to_string(pwAct.mode);
        SCOPED_TRACE(what);
        DwRun r(s, 100 + i);
        std::vector<F32> expected, bound;
        r.reference(dwAct, pwAct, &expected, &bound);
        std::vector<F16> out;
        ASSERT_EQ(SUCCESS, r.run(c.arch, c.alg, dwAct, pwAct, &out));
        expect_near_reference(r, out, expected, bound, what);
    }
}

// The little-core and big-core variants give the same bits.
TEST_P(DepthwiseFp16, VariantsAgreeBitForBit)
{
    const AlgCase c = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    if (c.arch != ARM_A55) {
        GTEST_SKIP() << "compared once, from the little-core case";
    }
    for (const DwShape &s : {DwShape{1, 24, 7, 13, 3, 1, 1, 1, 24}, DwShape{2, 16, 5, 5, 3, 2, 0, 1, 8}}) {
        DwRun r(s, 7);
        std::vector<F16> little, big;
        ASSERT_EQ(SUCCESS, r.run(ARM_A55, c.alg, activation(AM_HSwish), activation(AM_Relu6), &little));
        ASSERT_EQ(SUCCESS, r.run(ARM_A76, c.alg, activation(AM_HSwish), activation(AM_Relu6), &big));
        ASSERT_EQ(0, std::memcmp(little.data(), big.data(), little.size() * sizeof(F16)));
    }
}

// Every activation the engine knows is applied in both stages: the result with mode m equals the array activation
// applied to the result without one (depthwise-only form for the depthwise stage).
TEST_P(DepthwiseFp16, AppliesEveryActivationInBothStages)
{
    const AlgCase c = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const DwRun pointwise({1, 16, 5, 12, 3, 1, 1, 1, 24}, 31);
    const DwRun depthwise({1, 16, 5, 12, 3, 1, 1, 1, 0}, 32);
    std::vector<F16> plain, plainDw;
    ASSERT_EQ(SUCCESS, pointwise.run(c.arch, c.alg, activation(AM_Relu6), activation(AM_None), &plain));
    ASSERT_EQ(SUCCESS, depthwise.run(c.arch, c.alg, activation(AM_None), activation(AM_None), &plainDw));
    for (U32 m = AM_HSigmoid; m <= AM_Swish; m++) {
        SCOPED_TRACE(m);
        const ActivationParamSpec a = activation(static_cast<ActivationMode>(m));
        std::vector<F16> want = plain, got;
        ASSERT_EQ(SUCCESS, activation_fp16(want.data(), want.size(), a, want.data()));
        ASSERT_EQ(SUCCESS, pointwise.run(c.arch, c.alg, activation(AM_Relu6), a, &got));
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size() * sizeof(F16))) << "pointwise stage";
        want = plainDw;
        ASSERT_EQ(SUCCESS, activation_fp16(want.data(), want.size(), a, want.data()));
        ASSERT_EQ(SUCCESS, depthwise.run(c.arch, c.alg, a, activation(AM_None), &got));
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size() * sizeof(F16))) << "depthwise stage";
    }
}

// Refused before anything is written: an activation the engine does not know (either stage), an output size the
// paddings do not give (one row more than the bottom padding allows), a channel count below one 8-channel block.
TEST_P(DepthwiseFp16, RefusesWhatItCannotComputeWithoutWriting)
{
    const AlgCase c = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const DwRun r({1, 16, 6, 12, 3, 1, 1, 1, 16}, 41);
    std::vector<F16> out;
    ActivationParamSpec unknown = activation(AM_None);
    unknown.mode = static_cast<ActivationMode>(AM_Swish + 1);
    EXPECT_EQ(NOT_SUPPORTED, r.run(c.arch, c.alg, unknown, activation(AM_None), &out));
    EXPECT_EQ(NOT_SUPPORTED, r.run(c.arch, c.alg, activation(AM_None), unknown, &out));
    TensorDesc taller = r.outDesc;
    taller.dims[1] += 1;
    EXPECT_EQ(NOT_SUPPORTED, r.run(c.arch, c.alg, activation(AM_None), activation(AM_None), &out, taller));
    for (const F16 &v : out) {
        ASSERT_EQ(1234.0f, static_cast<F32>(v));
    }
    // Fewer than 8 channels reach the half-precision dispatcher (in the blocked layout) and are refused there.
    TensorDesc in4 = tensor4df(DT_F16, DF_NCHWC8, 1, 4, 6, 12), f4 = tensor4df(DT_F16, DF_NCHWC8, 1, 4, 3, 3);
    TensorDesc o4 = tensor4df(DT_F16, DF_NCHWC8, 1, 16, 6, 12);
    std::vector<F16> x(8 * 6 * 12, F16(1.0f)), w(8 * 9, F16(1.0f)), pw(16 * 8, F16(1.0f)), b(16, F16(0.0f));
    std::vector<F16> o(16 * 6 * 12, F16(1234.0f));
    std::vector<U8> tmp(1 << 16);
    TensorDesc pw4 = tensor4df(DT_F16, DF_NHWCN16, 16, 4, 1, 1);
    EXPECT_EQ(NOT_SUPPORTED,
        armtest::conv_row(c.arch).dwpw_fp16(in4, x.data(), f4, w.data(), pw4, pw.data(), r.p, c.alg,
            tensor1d(DT_F16, 4), b.data(), tensor1d(DT_F16, 16), b.data(), tmp.size(), tmp.data(), o4, o.data(),
            activation(AM_None), activation(AM_None), c.arch));
    for (const F16 &v : o) {
        ASSERT_EQ(1234.0f, static_cast<F32>(v));
    }
}

// A 3x3 stride-1 pad-1 layer of one row: the kernels without a padded copy take filter row 1 alone (an infinite
// weight in filter rows 0 and 2 reaches no output); the portable comparison above covers the values.
TEST_P(DepthwiseFp16, OneRowLayerReadsOnlyItsRow)
{
    const AlgCase c = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    if (c.alg == DWPW_ALG_DIRECT) {
        GTEST_SKIP() << "the direct kernel multiplies its zero-padded copy";
    }
    DwRun r({1, 8, 1, 12, 3, 1, 1, 1, 8}, 51);
    for (U32 l = 0; l < 8; l++) {
        r.dw[l * 9 + 0] = F16(INFINITY);
        r.dw[l * 9 + 8] = F16(INFINITY);
    }
    std::vector<F16> out;
    ASSERT_EQ(SUCCESS, r.run(c.arch, c.alg, activation(AM_None), activation(AM_None), &out));
    for (const F16 &v : out) {
        ASSERT_TRUE(std::isfinite(static_cast<F32>(v)));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DepthwiseFp16,
    ::testing::Values(AlgCase{ARM_A55, DWPW_ALG_DIRECT}, AlgCase{ARM_A76, DWPW_ALG_DIRECT},
        AlgCase{ARM_A55, DWPW_ALG_DIRECT_NO_PADDING}, AlgCase{ARM_A76, DWPW_ALG_DIRECT_NO_PADDING},
        AlgCase{ARM_A55, DWPW_ALG_3X3S1P1}, AlgCase{ARM_A76, DWPW_ALG_3X3S1P1}),
    [](const ::testing::TestParamInfo<AlgCase> &p) {
        const char *alg =
            p.param.alg == DWPW_ALG_DIRECT ? "direct" : (p.param.alg == DWPW_ALG_3X3S1P1 ? "s1p1" : "no_padding");
        return class_name(p.param.arch) + "_" + alg;
    });

// The classes without half-precision arithmetic have no half-precision kernels.
TEST(DepthwiseFp16Table, NoKernelsWithoutHalfPrecision)
{
    for (Arch arch : {ARM_V7, ARM_V8}) {
        const ArmConvolutionKernels row = armtest::conv_row(arch);
        EXPECT_EQ(nullptr, row.dwpw_fp16);
        EXPECT_EQ(nullptr, row.dwpw_direct_fp16);
        EXPECT_EQ(nullptr, row.dwpw_no_padding_fp16);
        EXPECT_EQ(nullptr, row.dwpw_3x3s1p1_fp16);
    }
    const ArmConvolutionKernels none = arm_convolution_kernels_for(ARM_A76, 0, 0);
    EXPECT_EQ(nullptr, none.dwpw_fp16);
    const ArmConvolutionKernels little = arm_convolution_kernels_for(ARM_A55, QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP, 0);
    const ArmConvolutionKernels big = arm_convolution_kernels_for(ARM_A76, QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP, 0);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_A55, little.dwpw_direct_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_A76, big.dwpw_direct_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_3x3s1p1_A55, little.dwpw_3x3s1p1_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_3x3s1p1_A76, big.dwpw_3x3s1p1_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_no_padding_A55, little.dwpw_no_padding_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_no_padding_A76, big.dwpw_no_padding_fp16);
}

// ---------------------------------------------------------------------------------------------------------------------
// Winograd F(4x4, 3x3)

struct WgShape {
    U32 in, ic, oc, ih, iw, pt, pb, pl, pr;
};

// The operands of one Winograd case, the portable result and the transform-domain bound of each output.
struct WgRun {
    WgShape s;
    ConvolutionParamSpec p;
    U32 oh, ow;
    std::vector<F16> input, filter, bias;
    TensorDesc inDesc, filterDesc, outDesc;

    WgRun(const WgShape &shape, unsigned seed) : s(shape)
    {
        p = record(s.oc, 3, 1, 0, 1, 1);
        p.pad_top = s.pt;
        p.pad_bottom = s.pb;
        p.pad_left = s.pl;
        p.pad_right = s.pr;
        oh = s.ih + s.pt + s.pb - 2;
        ow = s.iw + s.pl + s.pr - 2;
        input = random_f16(static_cast<size_t>(s.in) * s.ic * s.ih * s.iw, seed);
        filter = random_f16(static_cast<size_t>(s.oc) * s.ic * 9, seed + 1, -0.5f, 0.5f);
        bias = random_f16(s.oc, seed + 2);
        inDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.ic, s.ih, s.iw);
        filterDesc = tensor4df(DT_F16, DF_NCHW, s.oc, s.ic, 3, 3);
        outDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.oc, oh, ow);
    }

    std::vector<F32> reference(ActivationParamSpec act) const
    {
        TensorDesc i32 = tensor4df(DT_F32, DF_NCHW, s.in, s.ic, s.ih, s.iw);
        TensorDesc f32 = tensor4df(DT_F32, DF_NCHW, s.oc, s.ic, 3, 3);
        TensorDesc o32 = tensor4df(DT_F32, DF_NCHW, s.in, s.oc, oh, ow);
        std::vector<F32> out(tensorNumElements(o32));
        std::vector<F32> x = widen(input), f = widen(filter), b = widen(bias);
        EXPECT_EQ(SUCCESS,
            convolution_general(i32, x.data(), nullptr, f32, f.data(), p, f32, nullptr, tensor1d(DT_F32, s.oc),
                b.data(), 0, nullptr, o32, out.data(), act));
        return out;
    }

    // Y of every output (NCHW), from the absolute transforms in double precision.
    std::vector<double> bound() const
    {
        static const double Bt[6][6] = {{4, 0, -5, 0, 1, 0}, {0, -4, -4, 1, 1, 0}, {0, 4, -4, -1, 1, 0},
            {0, -2, -1, 2, 1, 0}, {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
        static const double G[6][3] = {{1.0 / 4, 0, 0}, {-1.0 / 6, -1.0 / 6, -1.0 / 6}, {-1.0 / 6, 1.0 / 6, -1.0 / 6},
            {1.0 / 24, 1.0 / 12, 1.0 / 6}, {1.0 / 24, -1.0 / 12, 1.0 / 6}, {0, 0, 1}};
        static const double At[4][6] = {
            {1, 1, 1, 1, 1, 0}, {0, 1, -1, 2, -2, 0}, {0, 1, 1, 4, 4, 0}, {0, 1, -1, 8, -8, 1}};
        // |U| of every (o, c).
        std::vector<double> U(static_cast<size_t>(s.oc) * s.ic * 36);
        for (size_t oc = 0; oc < static_cast<size_t>(s.oc) * s.ic; oc++) {
            for (U32 i = 0; i < 6; i++) {
                for (U32 j = 0; j < 6; j++) {
                    double u = 0;
                    for (U32 a = 0; a < 3; a++) {
                        for (U32 b = 0; b < 3; b++) {
                            u += std::fabs(G[i][a]) * std::fabs(static_cast<F32>(filter[oc * 9 + a * 3 + b])) *
                                std::fabs(G[j][b]);
                        }
                    }
                    U[oc * 36 + 6 * i + j] = u;
                }
            }
        }
        const U32 th = (oh + 3) / 4, tw = (ow + 3) / 4;
        std::vector<double> out(static_cast<size_t>(s.in) * s.oc * oh * ow);
        for (U32 n = 0; n < s.in; n++) {
            for (U32 h = 0; h < th; h++) {
                for (U32 w = 0; w < tw; w++) {
                    std::vector<double> V(static_cast<size_t>(s.ic) * 36);
                    for (U32 c = 0; c < s.ic; c++) {
                        double d[6][6];
                        for (U32 r = 0; r < 6; r++) {
                            for (U32 q = 0; q < 6; q++) {
                                const I32 y = static_cast<I32>(4 * h + r) - static_cast<I32>(s.pt);
                                const I32 x = static_cast<I32>(4 * w + q) - static_cast<I32>(s.pl);
                                d[r][q] = (y < 0 || x < 0 || y >= static_cast<I32>(s.ih) || x >= static_cast<I32>(s.iw))
                                    ? 0.0
                                    : std::fabs(static_cast<F32>(
                                          input[((static_cast<size_t>(n) * s.ic + c) * s.ih + y) * s.iw + x]));
                            }
                        }
                        for (U32 i = 0; i < 6; i++) {
                            for (U32 j = 0; j < 6; j++) {
                                double v = 0;
                                for (U32 r = 0; r < 6; r++) {
                                    for (U32 q = 0; q < 6; q++) {
                                        v += std::fabs(Bt[i][r]) * d[r][q] * std::fabs(Bt[j][q]);
                                    }
                                }
                                V[c * 36 + 6 * i + j] = v;
                            }
                        }
                    }
                    for (U32 o = 0; o < s.oc; o++) {
                        double M[36] = {};
                        for (U32 c = 0; c < s.ic; c++) {
                            for (U32 pt = 0; pt < 36; pt++) {
                                M[pt] += U[(static_cast<size_t>(o) * s.ic + c) * 36 + pt] * V[c * 36 + pt];
                            }
                        }
                        for (U32 i = 0; i < 4 && 4 * h + i < oh; i++) {
                            for (U32 k = 0; k < 4 && 4 * w + k < ow; k++) {
                                double y = 0;
                                for (U32 r = 0; r < 6; r++) {
                                    for (U32 q = 0; q < 6; q++) {
                                        y += std::fabs(At[i][r]) * M[6 * r + q] * std::fabs(At[k][q]);
                                    }
                                }
                                out[((static_cast<size_t>(n) * s.oc + o) * oh + 4 * h + i) * ow + 4 * w + k] = y;
                            }
                        }
                    }
                }
            }
        }
        return out;
    }

    // The filter re-laid into ftm (whose last element is the re-layout's last), through the class's table row.
    void transform(Arch arch, F16 *ftm, TensorDesc *ftmDesc) const
    {
        ASSERT_EQ(SUCCESS,
            armtest::conv_row(arch).conv_winograd_transform_filter_fp16(filterDesc, filter.data(), ftmDesc, ftm));
    }

    Status run(Arch arch, ActivationParamSpec act, std::vector<F16> *out, ConvolutionParamSpec q, TensorDesc outD) const
    {
        const ArmConvolutionKernels row = armtest::conv_row(arch);
        std::vector<F16> ftm(static_cast<size_t>(s.oc) * s.ic * 36);
        TensorDesc ftmDesc;
        transform(arch, ftm.data(), &ftmDesc);
        U32 tmpBytes = 0;
        Status status = row.conv_winograd_tmp_bytes_fp16(inDesc, ftmDesc, outD, q, act, &tmpBytes);
        std::vector<U8> tmp(status == SUCCESS ? tmpBytes : 1 << 16);
        std::vector<F16> blocked = to_nchwc8(input, s.in, s.ic, static_cast<size_t>(s.ih) * s.iw);
        out->assign(tensorNumElements(outD), F16(1234.0f));
        Status ran = row.conv_winograd_fp16(inDesc, blocked.data(), ftmDesc, ftm.data(), q, tensor1d(DT_F16, s.oc),
            bias.data(), tmp.size(), tmp.data(), outD, out->data(), act);
        EXPECT_EQ(status, ran) << "the scratch sizing and the kernel refuse the same cases";
        return ran;
    }

    Status run(Arch arch, ActivationParamSpec act, std::vector<F16> *out) const
    {
        return run(arch, act, out, p, outDesc);
    }
};

class WinogradFp16 : public ::testing::TestWithParam<Arch> {};

// Channels 8, 16 and 24 (16-channel blocks and the 8-channel tail), heights and widths 1, 2, 3, 7 and 13 with
// padding 1 (3 and larger also without), cycling the activations; then a batch of two and uneven paddings. Tile
// counts cover passes of 8, 4 and 1 tiles and cut last tile rows and columns.
TEST_P(WinogradFp16, MatchesThePortableConvolutionWithinTheTransformBound)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    std::vector<WgShape> shapes;
    const U32 sizes[] = {1, 2, 3, 7, 13};
    const U32 channels[][2] = {{8, 24}, {16, 8}, {24, 16}};
    U32 pick = 0;
    for (U32 h : sizes) {
        for (U32 w : sizes) {
            for (U32 pad = 0; pad <= 1; pad++) {
                if (h + 2 * pad >= 3 && w + 2 * pad >= 3) {
                    const U32 *c = channels[pick++ % 3];
                    shapes.push_back({1, c[0], c[1], h, w, pad, pad, pad, pad});
                }
            }
        }
    }
    shapes.push_back({2, 16, 16, 9, 10, 1, 1, 1, 1});
    shapes.push_back({1, 8, 16, 6, 11, 1, 0, 0, 1});
    U32 i = 0;
    for (const WgShape &sh : shapes) {
        const ActivationParamSpec act = activation(kSmoothModes[i++ % 6]);
        const std::string what = "n" + std::to_string(sh.in) + " ic" + std::to_string(sh.ic) + " oc" +
            std::to_string(sh.oc) + " " + std::to_string(sh.ih) + "x" + std::to_string(sh.iw) + " pads " +
            std::to_string(sh.pt) + std::to_string(sh.pb) + std::to_string(sh.pl) + std::to_string(sh.pr) + " mode " +
            std::to_string(act.mode);
        SCOPED_TRACE(what);
        WgRun r(sh, 200 + i);
        std::vector<F32> expected = r.reference(act);
        std::vector<double> Y = r.bound();
        std::vector<F16> out;
        ASSERT_EQ(SUCCESS, r.run(arch, act, &out));
        std::vector<F32> got = from_nchwc8(widen(out), sh.in, sh.oc, static_cast<size_t>(r.oh) * r.ow);
        const double u = std::ldexp(1.0, -11);
        for (size_t k = 0; k < expected.size(); k++) {
            const size_t o = (k / (static_cast<size_t>(r.oh) * r.ow)) % sh.oc;
            const double tol =
                2.0 * (sh.ic + 16) * u * Y[k] + u * std::fabs(static_cast<F32>(r.bias[o])) + std::ldexp(1.0, -10);
            ASSERT_LE(std::fabs(got[k] - expected[k]), tol) << what << ": value " << k;
        }
    }
}

// Operands on which the half-precision Winograd convolution is exact, so that its result must equal the exact
// convolution: inputs -1, 0 and 1 (four in five zero), and in every 3x3 kernel a single tap of +-9 or +-18 (9 cancels
// the 36 of the transform's sixths, so each tile U = G g G^T holds multiples of 1/64, and the half-precision constants
// round to them); biases -2 to 2. Every transform, product and sum of these stays on values half precision holds.
void small_integer_operands(WgRun *r)
{
    const WgShape &s = r->s;
    for (U32 n = 0; n < s.in; n++) {
        for (U32 c = 0; c < s.ic; c++) {
            for (U32 y = 0; y < s.ih; y++) {
                for (U32 x = 0; x < s.iw; x++) {
                    const bool set = (3 * c + 5 * y + 7 * x + 2 * n) % 5 == 0;
                    const F32 v = set ? ((c + y + x) % 2 ? 1.0f : -1.0f) : 0.0f;
                    r->input[((static_cast<size_t>(n) * s.ic + c) * s.ih + y) * s.iw + x] = F16(v);
                }
            }
        }
    }
    for (U32 o = 0; o < s.oc; o++) {
        for (U32 c = 0; c < s.ic; c++) {
            F16 *g = &r->filter[(static_cast<size_t>(o) * s.ic + c) * 9];
            std::fill(g, g + 9, F16(0.0f));
            const F32 v = static_cast<F32>(9 << ((o + c) % 2)) * ((3 * o + c) % 2 ? -1.0f : 1.0f);
            g[(4 * o + 7 * c) % 9] = F16(v);
        }
        r->bias[o] = F16(static_cast<F32>(o % 5) - 2.0f);
    }
}

// Exact on small integers: every output equals the exact convolution (the portable one, whose fp32 sums of these
// integers are exact), through the fused AM_Relu and AM_Relu6; one wrong transform coefficient shows.
TEST_P(WinogradFp16, ExactOnSmallIntegers)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const WgShape shapes[] = {{1, 8, 8, 7, 7, 1, 1, 1, 1}, {1, 16, 24, 13, 10, 1, 1, 1, 1},
        {2, 24, 16, 6, 9, 0, 0, 0, 0}, {1, 8, 16, 6, 11, 1, 0, 0, 1}};
    const ActivationMode modes[] = {AM_None, AM_Relu, AM_None, AM_Relu6};
    for (U32 i = 0; i < 4; i++) {
        const WgShape &sh = shapes[i];
        SCOPED_TRACE("shape " + std::to_string(i));
        WgRun r(sh, 1);
        small_integer_operands(&r);
        const ActivationParamSpec act = activation(modes[i]);
        const std::vector<F32> expected = r.reference(act);
        std::vector<F16> out;
        ASSERT_EQ(SUCCESS, r.run(arch, act, &out));
        const std::vector<F32> got = from_nchwc8(widen(out), sh.in, sh.oc, static_cast<size_t>(r.oh) * r.ow);
        size_t bad = 0;
        for (size_t k = 0; k < expected.size(); k++) {
            if (got[k] != expected[k] && bad++ < 4) {
                ADD_FAILURE() << "value " << k << ": " << got[k] << " vs " << expected[k];
            }
        }
        EXPECT_EQ(0u, bad) << "of " << expected.size() << " values";
    }
}

TEST_P(WinogradFp16, VariantsAgreeAndEveryActivationIsApplied)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const WgRun r({1, 24, 24, 10, 9, 1, 1, 1, 1}, 61);
    std::vector<F16> plain, other;
    ASSERT_EQ(SUCCESS, r.run(arch, activation(AM_None), &plain));
    ASSERT_EQ(SUCCESS, r.run(arch == ARM_A55 ? ARM_A76 : ARM_A55, activation(AM_None), &other));
    ASSERT_EQ(0, std::memcmp(plain.data(), other.data(), plain.size() * sizeof(F16)));
    for (U32 m = AM_HSigmoid; m <= AM_Swish; m++) {
        SCOPED_TRACE(m);
        const ActivationParamSpec a = activation(static_cast<ActivationMode>(m));
        std::vector<F16> want = plain, got;
        ASSERT_EQ(SUCCESS, activation_fp16(want.data(), want.size(), a, want.data()));
        ASSERT_EQ(SUCCESS, r.run(arch, a, &got));
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size() * sizeof(F16)));
    }
}

// Refused by the scratch sizing and by the kernel before anything is written: time-axis paddings, an activation the
// engine does not know, stride 2, an output size the paddings do not give.
TEST_P(WinogradFp16, RefusesWhatItCannotComputeWithoutWriting)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    const WgRun r({1, 8, 8, 6, 6, 1, 1, 1, 1}, 71);
    std::vector<F16> out;
    auto untouched = [&]() {
        for (const F16 &v : out) {
            ASSERT_EQ(1234.0f, static_cast<F32>(v));
        }
    };
    ConvolutionParamSpec q = r.p;
    q.pad_before = 1;
    EXPECT_EQ(NOT_SUPPORTED, r.run(arch, activation(AM_None), &out, q, r.outDesc));
    untouched();
    q = r.p;
    q.pad_after = 2;
    EXPECT_EQ(NOT_SUPPORTED, r.run(arch, activation(AM_None), &out, q, r.outDesc));
    untouched();
    ActivationParamSpec unknown = activation(AM_None);
    unknown.mode = static_cast<ActivationMode>(AM_Swish + 1);
    EXPECT_EQ(NOT_SUPPORTED, r.run(arch, unknown, &out));
    untouched();
    q = r.p;
    q.stride_h = q.stride_w = 2;
    EXPECT_EQ(NOT_SUPPORTED, r.run(arch, activation(AM_None), &out, q, r.outDesc));
    untouched();
    TensorDesc wider = r.outDesc;
    wider.dims[0] += 1;
    EXPECT_EQ(NOT_SUPPORTED, r.run(arch, activation(AM_None), &out, r.p, wider));
    untouched();
    // No images: nothing written.
    TensorDesc none = r.outDesc;
    none.dims[3] = 0;
    TensorDesc noneIn = r.inDesc;
    noneIn.dims[3] = 0;
    std::vector<F16> ftm(8 * 8 * 36);
    TensorDesc ftmDesc;
    r.transform(arch, ftm.data(), &ftmDesc);
    F16 marker(1234.0f);
    std::vector<U8> tmp(1 << 16);
    EXPECT_EQ(SUCCESS,
        armtest::conv_row(arch).conv_winograd_fp16(noneIn, r.input.data(), ftmDesc, ftm.data(), r.p,
            tensor1d(DT_F16, 8), r.bias.data(), tmp.size(), tmp.data(), none, &marker, activation(AM_None)));
    EXPECT_EQ(1234.0f, static_cast<F32>(marker));
    // The filter re-layout takes 3x3 filters of whole 8-channel blocks only.
    EXPECT_EQ(NOT_SUPPORTED,
        armtest::conv_row(arch).conv_winograd_transform_filter_fp16(
            tensor4df(DT_F16, DF_NCHW, 12, 8, 3, 3), r.filter.data(), &ftmDesc, ftm.data()));
    EXPECT_EQ(NOT_SUPPORTED,
        armtest::conv_row(arch).conv_winograd_transform_filter_fp16(
            tensor4df(DT_F16, DF_NCHW, 8, 8, 5, 5), r.filter.data(), &ftmDesc, ftm.data()));
}

// The kernel reads no filter value past the last filter block: the re-laid filter ends at a page that cannot be read.
TEST_P(WinogradFp16, ReadsNothingPastTheFilter)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (const WgShape &sh : {WgShape{1, 8, 24, 7, 7, 1, 1, 1, 1}, WgShape{1, 16, 16, 8, 8, 1, 1, 1, 1}}) {
        const WgRun r(sh, 81);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = static_cast<size_t>(sh.oc) * sh.ic * 36 * sizeof(F16);
        const size_t span = (bytes + page - 1) / page * page;
        U8 *map =
            static_cast<U8 *>(mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(MAP_FAILED, static_cast<void *>(map));
        ASSERT_EQ(0, mprotect(map + span, page, PROT_NONE));
        F16 *ftm = reinterpret_cast<F16 *>(map + span - bytes);
        TensorDesc ftmDesc;
        r.transform(arch, ftm, &ftmDesc);
        U32 tmpBytes = 0;
        ASSERT_EQ(SUCCESS,
            armtest::conv_row(arch).conv_winograd_tmp_bytes_fp16(
                r.inDesc, ftmDesc, r.outDesc, r.p, activation(AM_Relu), &tmpBytes));
        std::vector<U8> tmp(tmpBytes);
        std::vector<F16> blocked = to_nchwc8(r.input, sh.in, sh.ic, static_cast<size_t>(sh.ih) * sh.iw);
        std::vector<F16> out(tensorNumElements(r.outDesc));
        EXPECT_EQ(SUCCESS,
            armtest::conv_row(arch).conv_winograd_fp16(r.inDesc, blocked.data(), ftmDesc, ftm, r.p,
                tensor1d(DT_F16, sh.oc), r.bias.data(), tmpBytes, tmp.data(), r.outDesc, out.data(),
                activation(AM_Relu)));
        munmap(map, span + page);
    }
}

// The half-precision steps of the Winograd convolution, one value at a time: the input transform, the point sums
// from 0 over the input channels (one fused step each), the output transform, the bias, AM_None. U is read from the
// re-laid filter.
std::vector<F16> winograd_model(const WgRun &r, const std::vector<F16> &ftm)
{
    using namespace halfmodel;
    const WgShape &s = r.s;
    auto in1d = [](const F16 x[6], F16 y[6]) {
        const F16 a = hfma(x[1], h(-4), x[3]), b = hfma(x[2], h(-4), x[4]);
        const F16 d31 = hsub(x[3], x[1]), d42 = hsub(x[4], x[2]), tw = hadd(d31, d31);
        y[0] = hfma(x[2], h(-5), hfma(x[0], h(4), x[4]));
        y[1] = hadd(a, b);
        y[2] = hsub(b, a);
        y[3] = hadd(tw, d42);
        y[4] = hsub(d42, tw);
        y[5] = hfma(x[3], h(-5), hfma(x[1], h(4), x[5]));
    };
    auto out1d = [](const F16 x[6], F16 z[4]) {
        const F16 s1 = hadd(x[1], x[2]), s2 = hadd(x[3], x[4]), d1 = hsub(x[1], x[2]), d2 = hsub(x[3], x[4]);
        z[0] = hadd(x[0], hadd(s1, s2));
        z[1] = hfma(d2, h(2), d1);
        z[2] = hfma(s2, h(4), s1);
        z[3] = hadd(hfma(d2, h(8), d1), x[5]);
    };
    const U32 OB = s.oc / 8;
    auto U = [&](U32 o, U32 c, U32 pt) {
        if (OB % 2 == 1 && o / 8 == OB - 1) {
            return ftm[static_cast<size_t>(OB - 1) * 288 * s.ic + (static_cast<size_t>(pt) * s.ic + c) * 8 + o % 8];
        }
        return ftm[((static_cast<size_t>(o / 16) * 36 + pt) * s.ic + c) * 16 + o % 16];
    };
    std::vector<F16> out(static_cast<size_t>(s.in) * s.oc * r.oh * r.ow);
    for (U32 n = 0; n < s.in; n++) {
        for (U32 th = 0; th < (r.oh + 3) / 4; th++) {
            for (U32 tw = 0; tw < (r.ow + 3) / 4; tw++) {
                std::vector<F16> V(static_cast<size_t>(s.ic) * 36);
                for (U32 c = 0; c < s.ic; c++) {
                    F16 d[6][6], t[6][6];
                    for (U32 y = 0; y < 6; y++) {
                        for (U32 x = 0; x < 6; x++) {
                            const I32 iy = static_cast<I32>(4 * th + y) - static_cast<I32>(s.pt);
                            const I32 ix = static_cast<I32>(4 * tw + x) - static_cast<I32>(s.pl);
                            const bool inside =
                                iy >= 0 && ix >= 0 && iy < static_cast<I32>(s.ih) && ix < static_cast<I32>(s.iw);
                            d[y][x] =
                                inside ? r.input[((static_cast<size_t>(n) * s.ic + c) * s.ih + iy) * s.iw + ix] : h(0);
                        }
                    }
                    for (U32 x = 0; x < 6; x++) {
                        F16 col[6], y6[6];
                        for (U32 y = 0; y < 6; y++) {
                            col[y] = d[y][x];
                        }
                        in1d(col, y6);
                        for (U32 i = 0; i < 6; i++) {
                            t[i][x] = y6[i];
                        }
                    }
                    for (U32 i = 0; i < 6; i++) {
                        F16 y6[6];
                        in1d(t[i], y6);
                        for (U32 j = 0; j < 6; j++) {
                            V[static_cast<size_t>(c) * 36 + 6 * i + j] = y6[j];
                        }
                    }
                }
                for (U32 o = 0; o < s.oc; o++) {
                    F16 M[6][6], T[4][6];
                    for (U32 pt = 0; pt < 36; pt++) {
                        F16 acc = h(0);
                        for (U32 c = 0; c < s.ic; c++) {
                            acc = hfma(U(o, c, pt), V[static_cast<size_t>(c) * 36 + pt], acc);
                        }
                        M[pt / 6][pt % 6] = acc;
                    }
                    for (U32 j = 0; j < 6; j++) {
                        F16 col[6], z[4];
                        for (U32 i = 0; i < 6; i++) {
                            col[i] = M[i][j];
                        }
                        out1d(col, z);
                        for (U32 k = 0; k < 4; k++) {
                            T[k][j] = z[k];
                        }
                    }
                    for (U32 i = 0; i < 4 && 4 * th + i < r.oh; i++) {
                        F16 z[4];
                        out1d(T[i], z);
                        for (U32 k = 0; k < 4 && 4 * tw + k < r.ow; k++) {
                            out[((static_cast<size_t>(n) * s.oc + o) * r.oh + 4 * th + i) * r.ow + 4 * tw + k] =
                                hadd(z[k], r.bias[o]);
                        }
                    }
                }
            }
        }
    }
    return out;
}

// Every output, bit for bit, as the model computes it (passes of 8, 4 and 1 tiles, cut tiles, the 8-channel tail,
// padded and in-place images, two images).
TEST_P(WinogradFp16, FollowsTheHalfPrecisionStepsBitForBit)
{
    const Arch arch = GetParam();
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (const WgShape &sh : {WgShape{1, 8, 24, 13, 10, 1, 1, 1, 1}, WgShape{2, 16, 8, 6, 6, 0, 0, 0, 0},
             WgShape{1, 24, 16, 7, 20, 1, 0, 1, 0}}) {
        const WgRun r(sh, 91);
        std::vector<F16> ftm(static_cast<size_t>(sh.oc) * sh.ic * 36), out;
        TensorDesc ftmDesc;
        r.transform(arch, ftm.data(), &ftmDesc);
        ASSERT_EQ(SUCCESS, r.run(arch, activation(AM_None), &out));
        const std::vector<F16> want = winograd_model(r, ftm);
        const std::vector<F16> got = from_nchwc8(out, sh.in, sh.oc, static_cast<size_t>(r.oh) * r.ow);
        for (size_t k = 0; k < want.size(); k++) {
            ASSERT_EQ(F32(want[k]), F32(got[k])) << "value " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, WinogradFp16, ::testing::Values(ARM_A55, ARM_A76),
    [](const ::testing::TestParamInfo<Arch> &p) { return class_name(p.param); });

TEST(WinogradFp16Table, TheClassVariantOnHalfPrecisionClassesOnly)
{
    const U32 fp16 = QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP;
    EXPECT_EQ(convolution_winograd_A55_fp16, arm_convolution_kernels_for(ARM_A55, fp16, 0).conv_winograd_fp16);
    EXPECT_EQ(convolution_winograd_A76_fp16, arm_convolution_kernels_for(ARM_A76, fp16, 0).conv_winograd_fp16);
    for (Arch arch : {ARM_V7, ARM_V8}) {
        const ArmConvolutionKernels row = arm_convolution_kernels_for(arch, fp16, 0);
        EXPECT_EQ(nullptr, row.conv_winograd_fp16);
        EXPECT_EQ(nullptr, row.conv_winograd_transform_filter_fp16);
        EXPECT_EQ(nullptr, row.conv_winograd_tmp_bytes_fp16);
    }
    EXPECT_EQ(nullptr, arm_convolution_kernels_for(ARM_A76, 0, 0).conv_winograd_fp16);
}

}  // namespace
