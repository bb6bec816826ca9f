// ARM half-precision depthwise(-pointwise) kernels (direct, no padding, 3x3 stride 1 pad 1) and the Winograd
// F(4x4, 3x3) convolution, little-core and big-core variants, against the portable single-precision kernels on the
// same half-precision operands.
//
// Tolerance of the depthwise(-pointwise) kernels: every fused step rounds to half (unit roundoff u = 2^-11), so a sum
// of D products lies within (D + 2)·u·S of the exact value, S the sum of absolute products and bias; the pointwise
// part's S is taken from the absolute depthwise results, which also carries the depthwise errors through the
// 1-Lipschitz activations. Checked: within 2·(D + 2)·u·S + 2^-10 (D = fh·fw + ic with a pointwise part).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "arm/convolution_arm.h"
#include "arm/fp16/activation_fp16.h"
#include "arm/operators_arm.h"
#include "arm_test_util.h"
#include "conv_arm_model.h"
#include "depthwise_pointwise_convolution_general.h"

namespace {

using namespace armop;
using convarm::activation;
using convarm::record;

std::vector<F32> widen(const std::vector<F16> &h)
{
    return std::vector<F32>(h.begin(), h.end());
}

// A (oc, ic, 1, 1) filter in DF_NHWCN16: blocks of 16 output channels, then an 8-wide tail block.
std::vector<F16> pointwise_nhwcn16(const std::vector<F16> &w, U32 oc, U32 ic)
{
    std::vector<F16> out(static_cast<size_t>(oc) * ic);
    size_t i = 0;
    for (U32 b = 0; b + 16 <= oc; b += 16) {
        for (U32 k = 0; k < ic; k++) {
            for (U32 j = 0; j < 16; j++) {
                out[i++] = w[static_cast<size_t>(b + j) * ic + k];
            }
        }
    }
    if (oc % 16 == 8) {
        for (U32 k = 0; k < ic; k++) {
            for (U32 j = 0; j < 8; j++) {
                out[i++] = w[static_cast<size_t>(oc - 8 + j) * ic + k];
            }
        }
    }
    return out;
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
        pwDesc = s.pwOc ? tensor4df(DT_F16, DF_NHWCN16, oc, s.ic, 1, 1) : tensor0d();
        outDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, oc, oh, ow);
    }

    // The portable single-precision result (NCHW) and the sum of absolute terms of each value.
    void reference(ActivationParamSpec dwAct, ActivationParamSpec pwAct, std::vector<F32> *expected,
        std::vector<F32> *bound) const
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
            EXPECT_EQ(SUCCESS, depthwise_pointwise_convolution_general(i32, x.data(), nullptr, d32, d.data(), p32,
                                   s.pwOc ? w.data() : nullptr, p, tensor1d(DT_F32, s.ic), db.data(),
                                   tensor1d(DT_F32, oc), pb.data(), tmp.size() * 4, tmp.data(), o32, out->data(), a1,
                                   a2));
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
        TensorDesc dwFtmDesc;
        std::vector<F16> dwFtm(dw.size() + 16);
        EXPECT_EQ(SUCCESS, depthwise_convolution_transform_filter_arm(dwDesc, dw.data(), DW_ALG_DIRECT, &dwFtmDesc,
                               dwFtm.data()));
        std::vector<F16> pwFtm = pointwise_nhwcn16(pw, oc, s.ic);
        U32 tmpBytes = 0;
        if (s.pwOc) {
            EXPECT_EQ(SUCCESS, depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                                   inDesc, dwDesc, pwDesc, outD, p, alg, &tmpBytes));
        } else {
            U32 dwOnly = 0;
            EXPECT_EQ(SUCCESS,
                depthwise_convolution_infer_forward_tmp_bytes_arm(inDesc, dwDesc, outD, p, DW_ALG_DIRECT, &dwOnly));
            tmpBytes = dwOnly;
            if (alg != DW_ALG_DIRECT && alg != DWPW_ALG_DIRECT) {
                // The depthwise-only forms of the other kernels use the depthwise-pointwise sizing.
                EXPECT_EQ(SUCCESS, depthwise_pointwise_convolution_infer_forward_tmp_bytes_arm(
                                       inDesc, dwDesc, pwDesc, outD, p, alg, &tmpBytes));
            }
        }
        std::vector<U8> tmp(tmpBytes);
        std::vector<F16> blocked = to_nchwc8(input, s.in, s.ic, static_cast<size_t>(s.ih) * s.iw);
        out->assign(tensorNumElements(outD), F16(1234.0f));
        return depthwise_pointwise_convolution_arm(inDesc, blocked.data(), dwFtmDesc, dwFtm.data(), pwDesc,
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
        const std::string what = shape_name(s, c.alg) + " modes " + std::to_string(dwAct.mode) + "/" +
            std::to_string(pwAct.mode);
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
    EXPECT_EQ(NOT_SUPPORTED, armtest::row(c.arch).dwpw_fp16(in4, x.data(), f4, w.data(), r.pwDesc, pw.data(), r.p,
                                 c.alg, tensor1d(DT_F16, 4), b.data(), tensor1d(DT_F16, 16), b.data(), tmp.size(),
                                 tmp.data(), o4, o.data(), activation(AM_None), activation(AM_None), c.arch));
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
        const char *alg = p.param.alg == DWPW_ALG_DIRECT ? "direct"
                                                         : (p.param.alg == DWPW_ALG_3X3S1P1 ? "s1p1" : "no_padding");
        return class_name(p.param.arch) + "_" + alg;
    });

// The classes without half-precision arithmetic have no half-precision kernels.
TEST(DepthwiseFp16Table, NoKernelsWithoutHalfPrecision)
{
    for (Arch arch : {ARM_V7, ARM_V8}) {
        const ArmKernels row = armtest::row(arch);
        EXPECT_EQ(nullptr, row.dwpw_fp16);
        EXPECT_EQ(nullptr, row.dwpw_direct_fp16);
        EXPECT_EQ(nullptr, row.dwpw_no_padding_fp16);
        EXPECT_EQ(nullptr, row.dwpw_3x3s1p1_fp16);
    }
    const ArmKernels none = arm_kernels_for(ARM_A76, 0, 0);
    EXPECT_EQ(nullptr, none.dwpw_fp16);
    const ArmKernels little = arm_kernels_for(ARM_A55, QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP, 0);
    const ArmKernels big = arm_kernels_for(ARM_A76, QIV_HWCAP_FPHP | QIV_HWCAP_ASIMDHP, 0);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_A55, little.dwpw_direct_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_A76, big.dwpw_direct_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_3x3s1p1_A55, little.dwpw_3x3s1p1_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_3x3s1p1_A76, big.dwpw_3x3s1p1_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_no_padding_A55, little.dwpw_no_padding_fp16);
    EXPECT_EQ(depthwise_pointwise_convolution_direct_no_padding_A76, big.dwpw_no_padding_fp16);
}

}  // namespace
