// ARM int8 convolution (dot-product GEMM on the ARMv8.2 classes) through the ARM convolution dispatch: the filter
// re-layout, the algorithm rule, the scratch sizer and the run, against the scalar model of its integer arithmetic
// (bit for bit: int32 sums, dequantisation, requantisation and the scale cells), and a float layer against its float
// computation.
//
// Float tolerance: the input is truncated to codes (error below 1 / s per value), the filter rounded (error at most
// 0.5 / fs), so each product x w is off by at most |x| / (2 fs) + |w| / s + 1 / (2 s fs); the float finishing adds
// a few ulp. An output is within the sum of those bounds over its taps, plus 1e-5 of its magnitude.
#include <gtest/gtest.h>

#include <random>

#include "arm/convolution_arm.h"
#include "arm/int8/convolution_int8.h"
#include "arm_op_test_util.h"
#include "conv_arm_model.h"
#include "conv_int8_model.h"
#include "fatal_check.h"

namespace {

using armop::bits_of;
using convint8::Shape;

const Arch kDotClasses[] = {ARM_A55, ARM_A76};

struct Int8Case {
    const char *name;
    Shape shape;
    DataFormat idf;
    DataType idt, odt;
    ActivationMode mode;
    F32 inputScale, outputScale;  // the cells on entry (-1: chosen by the call)
    F32 secondImageGain;          // the second image's values are this much larger
};

const Int8Case kCases[] = {
    {"blocked16_i8_to_f16_relu", {1, 16, 7, 7, 16, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_F16, AM_Relu, 20.0f, -1, 1},
    {"nchw3_f16_to_i8_range", {1, 3, 6, 5, 8, 3, 1, 1}, DF_NCHW, DT_F16, DT_I8, AM_None, -1, -1, 1},
    {"nchw12_f32_to_f32_s2_relu6_batch2", {2, 12, 9, 9, 24, 3, 2, 1}, DF_NCHW, DT_F32, DT_F32, AM_Relu6, -1, -1, 1},
    {"blocked8_1x1_batch2_i8_to_i8_relu", {2, 8, 5, 5, 8, 1, 1, 0}, DF_NCHWC8, DT_I8, DT_I8, AM_Relu, 30.0f, -1, 1},
    {"blocked16_pad0_f16_to_i8_given", {1, 16, 8, 8, 24, 3, 1, 0}, DF_NCHWC8, DT_F16, DT_I8, AM_None, 47.3f, 0.4f, 1},
    {"blocked8_i8_to_i8_relu6", {1, 8, 6, 6, 16, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_I8, AM_Relu6, 40.0f, -1, 1},
    {"nchw12_i8_3x3s1p1", {1, 12, 5, 4, 8, 3, 1, 1}, DF_NCHW, DT_I8, DT_F16, AM_None, 25.0f, -1, 1},
    {"batch2_f16_wider_second_image", {2, 8, 4, 4, 8, 3, 1, 1}, DF_NCHWC8, DT_F16, DT_F16, AM_None, -1, -1, 8},
    {"nchw3_f32_to_f16_s2_pad0", {1, 3, 9, 9, 16, 3, 2, 0}, DF_NCHW, DT_F32, DT_F16, AM_Relu, -1, -1, 1},
    {"blocked16_1x1_count13_i8_to_f32", {1, 16, 13, 1, 8, 1, 1, 0}, DF_NCHWC8, DT_I8, DT_F32, AM_None, 15.0f, -1, 1},
    {"blocked8_batch2_f32_to_i8_count28", {2, 8, 7, 4, 24, 1, 1, 0}, DF_NCHWC8, DT_F32, DT_I8, AM_None, -1, -1, 3},
    // Every output type under every activation: the half-precision and single-precision finishing each clamp at 6
    // for AM_Relu6 and at 0 for AM_Relu, whatever the input type (pixel counts 35 and 25 end in partial tiles).
    {"blocked8_f16_to_f16_relu6_count35", {1, 8, 7, 5, 16, 3, 1, 1}, DF_NCHWC8, DT_F16, DT_F16, AM_Relu6, -1, -1, 1},
    {"nchw12_i8_to_f16_relu6", {1, 12, 6, 6, 8, 3, 1, 1}, DF_NCHW, DT_I8, DT_F16, AM_Relu6, 25.0f, -1, 1},
    {"blocked16_i8_to_f32_relu_count25", {1, 16, 5, 5, 8, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_F32, AM_Relu, 20.0f, -1, 1},
    {"nchw5_f16_to_f32_s2_relu6", {1, 5, 9, 9, 16, 3, 2, 1}, DF_NCHW, DT_F16, DT_F32, AM_Relu6, -1, -1, 1},
    {"blocked8_f32_to_f16_relu6_batch2", {2, 8, 5, 5, 8, 3, 1, 1}, DF_NCHWC8, DT_F32, DT_F16, AM_Relu6, -1, -1, 1},
    {"blocked8_f32_to_i8_relu", {1, 8, 6, 5, 16, 3, 1, 1}, DF_NCHWC8, DT_F32, DT_I8, AM_Relu, -1, -1, 1},
    {"nchw8_f16_to_i8_relu6", {1, 8, 6, 6, 8, 3, 1, 1}, DF_NCHW, DT_F16, DT_I8, AM_Relu6, -1, -1, 1},
};

const F32 kFilterScale = 50.0f;

// The bias type of the layer: single precision where input or output is, else half precision.
DataType bias_type(DataType idt, DataType odt)
{
    return (idt == DT_F32 || odt == DT_F32) ? DT_F32 : DT_F16;
}

convint8::Operands operands(const Int8Case &c, unsigned seed)
{
    const Shape &s = c.shape;
    convint8::Operands o;
    const size_t image = static_cast<size_t>(s.ic) * s.ih * s.iw;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> code(-127, 127);
    if (c.idt == DT_I8) {
        o.input.resize(image * s.in);
        for (F32 &v : o.input) {
            v = static_cast<F32>(code(gen));
        }
    } else {
        o.input = armop::random_f32(image * s.in, seed, -2.0f, 2.0f);
        for (size_t i = image; i < o.input.size(); i++) {
            o.input[i] *= c.secondImageGain;
        }
        if (c.idt == DT_F16) {
            for (F32 &v : o.input) {
                v = convint8::h(v);
            }
        }
    }
    o.filter.resize(static_cast<size_t>(s.oc) * s.ic * s.k * s.k);
    for (INT8 &w : o.filter) {
        w = static_cast<INT8>(code(gen));
    }
    o.bias = armop::random_f32(s.oc, seed + 7, -1.0f, 1.0f);
    if (bias_type(c.idt, c.odt) == DT_F16) {
        for (F32 &b : o.bias) {
            b = convint8::h(b);
        }
    }
    return o;
}

// One run through the dispatch; the scratch carries 64 guard bytes past the sizer's count.
struct RunResult {
    Status status;
    ConvolutionAlgorithm algorithm;
    std::vector<U8> output;
    F32 scales[3];
    bool guardIntact;
};

RunResult run(const Int8Case &c, const convint8::Operands &o, Arch arch, F32 fs = kFilterScale, U32 group = 1)
{
    const Shape &s = c.shape;
    RunResult r;
    ConvolutionParamSpec p = convarm::record(s.oc, s.k, s.stride, s.pad, 1, group);
    TensorDesc inputDesc = tensor4df(c.idt, c.idf, s.in, s.ic, s.ih, s.iw);
    TensorDesc filterDesc = tensor4df(DT_I8, DF_NCHW, s.oc, s.ic / group, s.k, s.k);
    TensorDesc outputDesc = tensor4df(c.odt, DF_NCHWC8, s.in, s.oc, s.oh(), s.ow());
    const DataType bdt = bias_type(c.idt, c.odt);
    TensorDesc biasDesc = tensor1d(bdt, s.oc);
    // The GEMM kernel for a channel-blocked input (a stored choice: the rule gives such 3x3 stride-1 layers the
    // Winograd kernel); the rule's own choice for any other input, which must be converted and runs GEMM.
    r.algorithm = c.idf == DF_NCHWC8 ? CONV_ALG_GEMM : CONV_ALG_UNSET;
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            inputDesc, filterDesc, outputDesc, p, ALG_POLICY_HEURISTIC, &r.algorithm, DT_I8));
    U32 ftmBytes = 0;
    EXPECT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(filterDesc, p, r.algorithm, &ftmBytes));
    std::vector<U8> ftm(ftmBytes, 0xA5);
    TensorDesc ftmDesc;
    EXPECT_EQ(
        SUCCESS, convolution_transform_filter_arm(filterDesc, o.filter.data(), p, r.algorithm, &ftmDesc, ftm.data()));
    U32 tmpBytes = 0;
    EXPECT_EQ(
        SUCCESS, convolution_infer_forward_tmp_bytes_arm(inputDesc, ftmDesc, outputDesc, p, r.algorithm, &tmpBytes));
    std::vector<U8> tmp(tmpBytes + 64, 0x5A);
    std::vector<U8> input = convarm::stored_bytes(o.input, c.idt, c.idf, s.in, s.ic, static_cast<size_t>(s.ih) * s.iw);
    std::vector<U8> bias = convarm::stored_bytes(o.bias, bdt, DF_NCHW, 1, s.oc, 1);
    r.output.assign(tensorNumBytes(outputDesc), 0xEE);
    r.scales[0] = c.inputScale;
    r.scales[1] = c.outputScale;
    r.scales[2] = fs;
    ActivationParamSpec act = convarm::activation(c.mode);
    r.status = convolution_arm(inputDesc, input.data(), ftmDesc, ftm.data(), p, r.algorithm, biasDesc, r.scales,
        biasDesc, bias.data(), tmpBytes, tmp.data(), outputDesc, r.output.data(), act, arch);
    r.guardIntact = true;
    for (U32 i = tmpBytes; i < tmp.size(); i++) {
        r.guardIntact = r.guardIntact && tmp[i] == 0x5A;
    }
    return r;
}

F32 output_value(const RunResult &r, DataType odt, size_t i)
{
    if (odt == DT_F16) {
        F16 v;
        memcpy(&v, &r.output[2 * i], 2);
        return static_cast<F32>(v);
    }
    F32 v;
    memcpy(&v, &r.output[4 * i], 4);
    return v;
}

void expect_model(const Int8Case &c, const RunResult &r, const convint8::Expected &e)
{
    const Shape &s = c.shape;
    const size_t plane = static_cast<size_t>(s.oh()) * s.ow();
    ASSERT_EQ(SUCCESS, r.status);
    EXPECT_TRUE(r.guardIntact) << "scratch written past the sizer's count";
    EXPECT_EQ(bits_of(e.inputScale), bits_of(r.scales[0])) << r.scales[0] << " vs " << e.inputScale;
    if (c.odt == DT_I8) {
        EXPECT_EQ(bits_of(e.outputScale), bits_of(r.scales[1])) << r.scales[1] << " vs " << e.outputScale;
        std::vector<U8> expected(e.codes.size());
        std::vector<INT8> blocked = to_nchwc8(e.codes, s.in, s.oc, plane);
        memcpy(expected.data(), blocked.data(), blocked.size());
        size_t bad = 0;
        for (size_t i = 0; i < expected.size(); i++) {
            bad += expected[i] != r.output[i];
        }
        EXPECT_EQ(0u, bad) << "of " << expected.size() << " codes";
        return;
    }
    std::vector<F32> blocked = to_nchwc8(e.values, s.in, s.oc, plane);
    size_t bad = 0;
    for (size_t i = 0; i < blocked.size(); i++) {
        F32 got = output_value(r, c.odt, i);
        if (bits_of(got) != bits_of(blocked[i]) && !(got == 0 && blocked[i] == 0)) {
            if (bad++ < 4) {
                ADD_FAILURE() << "element " << i << ": " << got << " vs " << blocked[i];
            }
        }
    }
    EXPECT_EQ(0u, bad) << "of " << blocked.size() << " values";
}

class Int8ConvolutionCases : public ::testing::TestWithParam<std::tuple<Int8Case, Arch>> {};

TEST_P(Int8ConvolutionCases, MatchesTheIntegerModelBitForBit)
{
    const Int8Case &c = std::get<0>(GetParam());
    const Arch arch = std::get<1>(GetParam());
    if (!armtest::caps(arch).dotprod) {
        GTEST_SKIP() << "no dot products on this processor";
    }
    const convint8::Operands o = operands(c, 11);
    const RunResult r = run(c, o, arch);
    EXPECT_NE(CONV_ALG_WINOGRAD, r.algorithm);
    expect_model(c, r, convint8::model(c.shape, c.idt, c.odt, c.mode, o, c.inputScale, c.outputScale, kFilterScale));
}

INSTANTIATE_TEST_SUITE_P(Shapes, Int8ConvolutionCases,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDotClasses)),
    [](const ::testing::TestParamInfo<Int8ConvolutionCases::ParamType> &c) {
        return std::string(std::get<0>(c.param).name) + "_" + armop::class_name(std::get<1>(c.param));
    });

TEST(Int8FilterRelayout, CellsGroupsAndZeroSlots)
{
    // A 1x1 filter of 8 output and 3 input channels: one cell per 4 input channels; byte 4k + m is the weight of
    // output channel k for input channel m, and the slots of channels 3 to 7 are zero.
    std::vector<INT8> w(8 * 3);
    for (size_t i = 0; i < w.size(); i++) {
        w[i] = static_cast<INT8>(i + 1);
    }
    ConvolutionParamSpec p = convarm::record(8, 1, 1, 0, 1, 1);
    TensorDesc fd = tensor4df(DT_I8, DF_NCHW, 8, 3, 1, 1);
    U32 bytes = 0;
    ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(fd, p, CONV_ALG_GEMM, &bytes));
    EXPECT_GE(bytes, 64u);
    std::vector<INT8> out(bytes, 0x11);
    TensorDesc ftm;
    ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(fd, w.data(), p, CONV_ALG_GEMM, &ftm, out.data()));
    EXPECT_EQ(DF_NCHWN8C4, ftm.df);
    for (U32 k = 0; k < 8; k++) {
        for (U32 m = 0; m < 8; m++) {
            const INT8 expected = m < 3 ? w[k * 3 + m] : 0;
            EXPECT_EQ(expected, out[(m / 4) * 32 + 4 * k + m % 4]) << k << "," << m;
        }
    }
    // The same cells from algorithm 4; another algorithm writes nothing.
    std::vector<INT8> again(bytes, 0x11);
    ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(fd, w.data(), p, CONV_ALG_GEMM_ICNCHW, &ftm, again.data()));
    EXPECT_EQ(0, memcmp(out.data(), again.data(), 64));
    std::vector<INT8> none(bytes, 0x11);
    EXPECT_EQ(NOT_MATCH, convolution_transform_filter_int8(fd, w.data(), p, CONV_ALG_DIRECT, &ftm, none.data()));
    EXPECT_EQ(0x11, none[0]);
    // A filter already in the layout is copied with its descriptor.
    TensorDesc laid = ftm, copied;
    std::vector<INT8> copy(64, 0);
    ASSERT_EQ(SUCCESS, convolution_transform_filter_kernel_int8(laid, out.data(), &copied, copy.data(), DF_NCHWN8C4));
    EXPECT_EQ(0, memcmp(out.data(), copy.data(), 64));

    // Two groups of 12 output channels, 4 input channels, 3x3: the second group starts 16 channels in.
    std::vector<INT8> g(24 * 4 * 9);
    for (size_t i = 0; i < g.size(); i++) {
        g[i] = static_cast<INT8>(i % 251 - 125);
    }
    ConvolutionParamSpec p2 = convarm::record(24, 3, 1, 1, 1, 2);
    TensorDesc fd2 = tensor4df(DT_I8, DF_NCHW, 24, 4, 3, 3);
    ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(fd2, p2, CONV_ALG_GEMM, &bytes));
    std::vector<INT8> out2(bytes, 0);
    ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(fd2, g.data(), p2, CONV_ALG_GEMM, &ftm, out2.data()));
    EXPECT_EQ(24u, ftm.dims[3]);
    const size_t group2 = 16 * 8 * 9;
    // Output channel 12 (group 2, channel 0), input channel 1, tap 4.
    EXPECT_EQ(g[(12 * 4 + 1) * 9 + 4], out2[group2 + 4 * 32 + 0 * 4 + 1]);
}

const Int8Case kPlain = {"plain", {1, 8, 5, 5, 8, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_F16, AM_None, 20.0f, -1, 1};

TEST(Int8ConvolutionDispatch, ClassWithoutDotProductsRefusesAndWritesNothing)
{
    const convint8::Operands o = operands(kPlain, 3);
    for (Arch arch : {ARM_V8, ARM_A55, ARM_A76}) {
        if (armtest::caps(arch).dotprod) {
            continue;
        }
        const RunResult r = run(kPlain, o, arch);
        EXPECT_EQ(NOT_SUPPORTED, r.status) << armop::class_name(arch);
        EXPECT_EQ(std::vector<U8>(r.output.size(), 0xEE), r.output);
    }
}

TEST(Int8ConvolutionDispatch, UnappliedActivationRefusesAndWritesNothing)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    Int8Case c = kPlain;
    c.mode = AM_Sigmoid;
    const RunResult r = run(c, operands(c, 3), ARM_A76);
    EXPECT_EQ(NOT_SUPPORTED, r.status);
    EXPECT_EQ(std::vector<U8>(r.output.size(), 0xEE), r.output);
}

TEST(Int8ConvolutionDispatch, AllZeroDataGivesTheBias)
{
    ARM_SKIP_UNLESS(ARM_A55, dotprod);
    for (DataType odt : {DT_F16, DT_I8}) {
        Int8Case c = kPlain;
        c.idt = DT_F16;
        c.odt = odt;
        c.inputScale = -1;
        convint8::Operands o = operands(c, 5);
        std::fill(o.input.begin(), o.input.end(), 0.0f);
        if (odt == DT_I8) {
            std::fill(o.bias.begin(), o.bias.end(), 0.0f);
        }
        const RunResult r = run(c, o, ARM_A55);
        ASSERT_EQ(SUCCESS, r.status);
        EXPECT_EQ(1.0f, r.scales[0]);
        expect_model(
            c, r, convint8::model(c.shape, c.idt, c.odt, c.mode, o, c.inputScale, c.outputScale, kFilterScale));
        if (odt == DT_I8) {
            EXPECT_EQ(std::vector<U8>(r.output.size(), 0), r.output);
            EXPECT_GT(r.scales[1], 0.0f);
        }
    }
}

TEST(Int8ConvolutionDispatch, OutputScaleBeyondOneCodePerSumSaturates)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    Int8Case c = kPlain;
    c.odt = DT_I8;
    c.outputScale = 1e6f;  // one unit of the int32 sum is 1e6 / (20 x 50) = 1000 output codes
    convint8::Operands o = operands(c, 9);
    std::fill(o.bias.begin(), o.bias.end(), 0.0f);
    const RunResult r = run(c, o, ARM_A76);
    ASSERT_EQ(SUCCESS, r.status);
    EXPECT_EQ(1e6f, r.scales[1]);
    std::vector<INT8> q(o.input.size());
    for (size_t i = 0; i < q.size(); i++) {
        q[i] = static_cast<INT8>(o.input[i]);
    }
    const std::vector<I32> acc = convint8::sums(c.shape, q, o.filter);
    const size_t plane = static_cast<size_t>(c.shape.oh()) * c.shape.ow();
    std::vector<INT8> got(r.output.size());
    memcpy(got.data(), r.output.data(), got.size());
    got = from_nchwc8(got, 1, 8, plane);
    for (size_t i = 0; i < acc.size(); i++) {
        EXPECT_EQ(acc[i] > 0 ? 127 : (acc[i] < 0 ? -127 : 0), got[i]) << i;
    }
    expect_model(c, r, convint8::model(c.shape, c.idt, c.odt, c.mode, o, c.inputScale, c.outputScale, kFilterScale));
}

TEST(Int8ConvolutionDispatch, FloatLayerWithinTheQuantisationError)
{
    // A float layer quantised: float input, filter rounded to codes of scale 127 / max |w|, float output.
    const Int8Case c = {"float", {2, 16, 6, 6, 16, 3, 1, 1}, DF_NCHWC8, DT_F32, DT_F32, AM_None, -1, -1, 1};
    const Shape &s = c.shape;
    const std::vector<F32> x = armop::random_f32(static_cast<size_t>(s.in) * s.ic * s.ih * s.iw, 21);
    const std::vector<F32> w = armop::random_f32(static_cast<size_t>(s.oc) * s.ic * 9, 22, -0.5f, 0.5f);
    F32 wmax = 0;
    for (F32 v : w) {
        wmax = std::max(wmax, std::fabs(v));
    }
    const F32 fs = 127.0f / wmax;
    convint8::Operands o;
    o.input = x;
    o.bias = armop::random_f32(s.oc, 23, -1.0f, 1.0f);
    o.filter.resize(w.size());
    for (size_t i = 0; i < w.size(); i++) {
        o.filter[i] = static_cast<INT8>(std::lround(w[i] * fs));
    }
    for (Arch arch : kDotClasses) {
        if (!armtest::caps(arch).dotprod) {
            continue;
        }
        const RunResult r = run(c, o, arch, fs);
        ASSERT_EQ(SUCCESS, r.status);
        const F32 sx = r.scales[0];
        for (U32 n = 0; n < s.in; n++) {
            for (U32 oc = 0; oc < s.oc; oc++) {
                for (U32 y = 0; y < s.oh(); y++) {
                    for (U32 xx = 0; xx < s.ow(); xx++) {
                        double ref = o.bias[oc], bound = 0;
                        for (U32 ci = 0; ci < s.ic; ci++) {
                            for (U32 kh = 0; kh < 3; kh++) {
                                for (U32 kw = 0; kw < 3; kw++) {
                                    const int iy = static_cast<int>(y + kh) - 1, ix = static_cast<int>(xx + kw) - 1;
                                    if (iy < 0 || ix < 0 || iy >= static_cast<int>(s.ih) ||
                                        ix >= static_cast<int>(s.iw)) {
                                        continue;
                                    }
                                    const double xv = x[((static_cast<size_t>(n) * s.ic + ci) * s.ih + iy) * s.iw + ix];
                                    const double wv = w[((static_cast<size_t>(oc) * s.ic + ci) * 3 + kh) * 3 + kw];
                                    ref += xv * wv;
                                    bound += std::fabs(xv) / (2 * fs) + std::fabs(wv) / sx + 1 / (2.0 * sx * fs);
                                }
                            }
                        }
                        const size_t at = storage_index(DF_NCHWC8, n, oc, y, xx, s.oc, s.oh(), s.ow());
                        const F32 got = output_value(r, DT_F32, at);
                        EXPECT_NEAR(ref, got, bound + 1e-5 * std::fabs(ref)) << armop::class_name(arch) << " " << at;
                    }
                }
            }
        }
    }
}

TEST(Int8ConvolutionDispatch, GroupsRunOnTheirOwnChannels)
{
    // Two groups of 8 input and 8 output channels: each group's output is that of its own convolution; the filter
    // of the second group starts at its own block of the re-laid filter, its bias 8 values on.
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    const Int8Case c = {"groups", {1, 16, 5, 6, 16, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_F16, AM_Relu, 20.0f, -1, 1};
    convint8::Operands o = operands(c, 41);
    o.filter.resize(16 * 8 * 9);  // [oc][ic / 2][3][3]
    const RunResult r = run(c, o, ARM_A76, kFilterScale, 2);
    ASSERT_EQ(SUCCESS, r.status);
    const size_t plane = 5 * 6, image = 8 * plane;
    for (U32 g = 0; g < 2; g++) {
        Int8Case half = c;
        half.shape.ic = 8;
        half.shape.oc = 8;
        convint8::Operands h;
        h.input.assign(o.input.begin() + g * image, o.input.begin() + (g + 1) * image);
        h.filter.assign(o.filter.begin() + g * 8 * 72, o.filter.begin() + (g + 1) * 8 * 72);
        h.bias.assign(o.bias.begin() + g * 8, o.bias.begin() + (g + 1) * 8);
        const convint8::Expected e = convint8::model(half.shape, DT_I8, DT_F16, AM_Relu, h, 20.0f, -1, kFilterScale);
        for (size_t i = 0; i < image; i++) {
            EXPECT_EQ(bits_of(e.values[(i % 8) * plane + i / 8]), bits_of(output_value(r, DT_F16, g * image + i)))
                << g << " " << i;
        }
    }
}

TEST(Int8ConvolutionDispatch, GroupsOfAnInt8OutputShareTheFinestScale)
{
    // Two groups and a DT_I8 output whose scale is chosen: the second group's results span about four times the
    // first's range. Both are narrowed with the scale that the second group chooses alone (the first group's own
    // choice would clip the second's), and that scale is the layer's output scale.
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    const Int8Case c = {"groups_i8", {1, 16, 5, 6, 16, 3, 1, 1}, DF_NCHWC8, DT_I8, DT_I8, AM_None, 20.0f, -1, 1};
    convint8::Operands o = operands(c, 43);
    o.filter.resize(16 * 8 * 9);  // [oc][ic / 2][3][3]
    for (size_t i = 0; i < 8 * 72; i++) {
        o.filter[i] = static_cast<INT8>(o.filter[i] / 4);
    }
    const RunResult r = run(c, o, ARM_A76, kFilterScale, 2);
    ASSERT_EQ(SUCCESS, r.status);
    Int8Case half = c;
    half.shape.ic = 8;
    half.shape.oc = 8;
    const size_t plane = 5 * 6, image = 8 * plane;
    std::vector<convint8::Operands> groups(2);
    F32 own[2];
    for (U32 g = 0; g < 2; g++) {
        groups[g].input.assign(o.input.begin() + g * image, o.input.begin() + (g + 1) * image);
        groups[g].filter.assign(o.filter.begin() + g * 8 * 72, o.filter.begin() + (g + 1) * 8 * 72);
        groups[g].bias.assign(o.bias.begin() + g * 8, o.bias.begin() + (g + 1) * 8);
        own[g] = convint8::model(half.shape, DT_I8, DT_I8, AM_None, groups[g], 20.0f, -1, kFilterScale).outputScale;
    }
    ASSERT_GT(own[0], 2 * own[1]) << "the second group's range must be the wider";
    EXPECT_EQ(bits_of(own[1]), bits_of(r.scales[1]));
    for (U32 g = 0; g < 2; g++) {
        const convint8::Expected e =
            convint8::model(half.shape, DT_I8, DT_I8, AM_None, groups[g], 20.0f, own[1], kFilterScale);
        size_t bad = 0;
        for (size_t i = 0; i < image; i++) {
            bad += static_cast<INT8>(r.output[g * image + i]) != e.codes[(i % 8) * plane + i / 8];
        }
        EXPECT_EQ(0u, bad) << "group " << g << ", of " << image << " codes";
    }
}

TEST(Int8ConvolutionDispatch, EachCallTakesItsOwnInputRange)
{
    // A quiet input, then a loud one, each with the cell reset as the layer does before every run: the loud run
    // gives what it gives alone (no range is carried from the first run), and both match the model.
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    Int8Case quiet = kPlain;
    quiet.idt = DT_F16;
    quiet.inputScale = -1;
    Int8Case loud = quiet;
    loud.secondImageGain = 1;
    convint8::Operands a = operands(quiet, 31), b = operands(loud, 32);
    for (F32 &v : b.input) {
        v = convint8::h(v * 6);
    }
    const RunResult first = run(quiet, a, ARM_A76);
    const RunResult second = run(loud, b, ARM_A76);
    const RunResult alone = run(loud, b, ARM_A76);
    EXPECT_EQ(alone.output, second.output);
    EXPECT_LT(second.scales[0], first.scales[0]);
    expect_model(loud, second, convint8::model(loud.shape, loud.idt, loud.odt, loud.mode, b, -1, -1, kFilterScale));
}

}  // namespace
