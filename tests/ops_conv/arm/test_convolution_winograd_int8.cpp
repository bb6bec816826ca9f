// ARM int8 Winograd convolution (dot products, ARM_A55 and ARM_A76) through the ARM convolution dispatch: the
// algorithm rule, the filter re-layout, the scratch sizer and the run, against the scalar model of its arithmetic
// (bit for bit: transforms, per-point quantisation, int32 sums, fp16 results, output transform, requantisation and
// the output scale), and a float layer against its float computation.
//
// Float tolerance: every Winograd point carries two 8-bit codes (the transformed input, truncated, and the filter,
// rounded, each scaled to the largest magnitude of its point), so a point's product is off by up to about 1/127 of
// the largest product of that point, and the output transform adds 36 points with coefficients up to 8 x 8 whose
// sum largely cancels. For inputs and weights spread evenly over their range the outputs keep a cosine of at least
// 0.99 to the float convolution and an error of at most 15 % of their root mean square (measured 8 to 12 %; single
// outputs may be off by a quarter of the largest output).
#include <gtest/gtest.h>

#include <random>

#include "arm/convolution_arm.h"
#include "arm/int8/convolution_int8.h"
#include "arm_op_test_util.h"
#include "conv_arm_model.h"
#include "cpu_functions.h"
#include "winograd_int8_model.h"

namespace {

using armop::bits_of;
using wino8::Shape;

const Arch kDotClasses[] = {ARM_A55, ARM_A76};

struct WinoCase {
    const char *name;
    Shape shape;
    DataType idt, odt;
    ActivationMode mode;
};

// Tile tails: 23 tiles (12 + 8 + 1 + 1 + 1), 7 (4 + 1 + 1 + 1), 11 (8 + 1 + 1 + 1), cropped last rows and columns.
const WinoCase kCases[] = {
    {"i8_to_f16_c8_o8_23tiles_pad0", {1, 8, 4, 94, 8, 0}, DT_I8, DT_F16, AM_None},
    {"i8_to_i8_c16_o16_7tiles_relu", {1, 16, 2, 26, 16, 1}, DT_I8, DT_I8, AM_Relu},
    {"f16_to_f16_c8_o24_11tiles", {1, 8, 2, 42, 24, 1}, DT_F16, DT_F16, AM_None},
    {"f16_to_i8_c16_o8_crop_relu6", {1, 16, 10, 9, 8, 1}, DT_F16, DT_I8, AM_Relu6},
    {"i8_to_f16_c16_o24_batch2_crop", {2, 16, 7, 6, 24, 1}, DT_I8, DT_F16, AM_Relu},
    {"f16_to_i8_c8_o16_batch2_pad0", {2, 8, 9, 11, 16, 0}, DT_F16, DT_I8, AM_None},
    {"i8_to_i8_c8_o24_14x14", {1, 8, 14, 14, 24, 1}, DT_I8, DT_I8, AM_None},
    {"f16_to_f16_c16_o16_relu6_pad0", {1, 16, 8, 8, 16, 0}, DT_F16, DT_F16, AM_Relu6},
    // The activations no row above gives its pair of types.
    {"i8_to_f16_c8_o16_relu6", {1, 8, 6, 7, 16, 1}, DT_I8, DT_F16, AM_Relu6},
    {"i8_to_i8_c16_o8_relu6_crop", {1, 16, 5, 9, 8, 1}, DT_I8, DT_I8, AM_Relu6},
    {"f16_to_f16_c8_o8_relu_crop", {1, 8, 7, 5, 8, 1}, DT_F16, DT_F16, AM_Relu},
    {"f16_to_i8_c8_o16_relu_pad0", {1, 8, 6, 6, 16, 0}, DT_F16, DT_I8, AM_Relu},
};

const F32 kInputScale = 30.0f;

wino8::Operands operands(const WinoCase &c, unsigned seed, F32 inputRange = 2.0f)
{
    const Shape &s = c.shape;
    wino8::Operands o;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> code(-127, 127);
    const size_t count = static_cast<size_t>(s.in) * s.ic * s.ih * s.iw;
    if (c.idt == DT_I8) {
        o.input.resize(count);
        for (F32 &v : o.input) {
            v = static_cast<F32>(code(gen));
        }
    } else {
        o.input = armop::random_f32(count, seed, -inputRange, inputRange);
        for (F32 &v : o.input) {
            v = static_cast<F32>(F16(v));
        }
    }
    o.filter.resize(static_cast<size_t>(s.oc) * s.ic * 36);
    for (INT8 &w : o.filter) {
        w = static_cast<INT8>(code(gen));
    }
    std::uniform_real_distribution<float> scale(20.0f, 80.0f);
    for (U32 k = 0; k < 36; k++) {
        o.filterScale.push_back(scale(gen));
    }
    o.bias = armop::random_f32(s.oc, seed + 7, -1.0f, 1.0f);
    for (F32 &b : o.bias) {
        b = static_cast<F32>(F16(b));
    }
    return o;
}

// The DF_HWNCN8C4 bytes of the filter codes [o][c][k].
std::vector<INT8> laid_filter(const Shape &s, const std::vector<INT8> &w)
{
    std::vector<INT8> out(w.size());
    for (U32 o = 0; o < s.oc; o++) {
        for (U32 c = 0; c < s.ic; c++) {
            for (U32 k = 0; k < 36; k++) {
                out[((o / 8) * 36 + k) * 8 * s.ic + (c / 4) * 32 + (o % 8) * 4 + c % 4] =
                    w[(static_cast<size_t>(o) * s.ic + c) * 36 + k];
            }
        }
    }
    return out;
}

// Values of an input of shape s as the kernel reads them: channel-blocked, in type dt.
std::vector<U8> store(const std::vector<F32> &logical, DataType dt, const Shape &s)
{
    return convarm::stored_bytes(logical, dt, DF_NCHWC8, s.in, s.ic, static_cast<size_t>(s.ih) * s.iw);
}

struct RunResult {
    Status status;
    ConvolutionAlgorithm algorithm;
    std::vector<U8> output;
    F32 scales[38];
    bool guardIntact;
};

// One run through the dispatch with the given int8 point filter; the scratch carries 64 guard bytes past the
// sizer's count.
RunResult run(const WinoCase &c, const wino8::Operands &o, Arch arch, ConvolutionAlgorithm algorithm = CONV_ALG_UNSET)
{
    const Shape &s = c.shape;
    RunResult r;
    ConvolutionParamSpec p = convarm::record(s.oc, 3, 1, s.pad, 1, 1);
    TensorDesc inputDesc = tensor4df(c.idt, DF_NCHWC8, s.in, s.ic, s.ih, s.iw);
    TensorDesc outputDesc = tensor4df(c.odt, DF_NCHWC8, s.in, s.oc, s.oh(), s.ow());
    r.algorithm = algorithm;
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(inputDesc, tensor4df(DT_I8, DF_NCHW, s.oc, s.ic, 3, 3), outputDesc, p,
            ALG_POLICY_HEURISTIC, &r.algorithm, DT_I8));
    TensorDesc ftmDesc = tensor4df(DT_I8, DF_HWNCN8C4, s.oc, s.ic, 6, 6);
    std::vector<INT8> filter = laid_filter(s, o.filter);
    U32 tmpBytes = 0;
    EXPECT_EQ(
        SUCCESS, convolution_infer_forward_tmp_bytes_arm(inputDesc, ftmDesc, outputDesc, p, r.algorithm, &tmpBytes));
    std::vector<U8> tmp(tmpBytes + 64, 0x5A);
    std::vector<U8> input = store(o.input, c.idt, s);
    std::vector<F16> bias;
    for (F32 b : o.bias) {
        bias.push_back(F16(b));
    }
    TensorDesc biasDesc = tensor1d(DT_F16, s.oc);
    r.output.assign(tensorNumBytes(outputDesc), 0xEE);
    r.scales[0] = kInputScale;
    r.scales[1] = -1;
    for (U32 k = 0; k < 36; k++) {
        r.scales[2 + k] = o.filterScale[k];
    }
    r.status = convolution_arm(inputDesc, input.data(), ftmDesc, filter.data(), p, r.algorithm, biasDesc, r.scales,
        biasDesc, bias.data(), tmpBytes, tmp.data(), outputDesc, r.output.data(), convarm::activation(c.mode), arch);
    r.guardIntact = true;
    for (size_t i = tmpBytes; i < tmp.size(); i++) {
        r.guardIntact = r.guardIntact && tmp[i] == 0x5A;
    }
    return r;
}

F32 half_at(const RunResult &r, size_t i)
{
    F16 v;
    memcpy(&v, &r.output[2 * i], 2);
    return static_cast<F32>(v);
}

void expect_model(const WinoCase &c, const RunResult &r, const wino8::Expected &e)
{
    const Shape &s = c.shape;
    const size_t plane = static_cast<size_t>(s.oh()) * s.ow();
    ASSERT_EQ(SUCCESS, r.status);
    EXPECT_TRUE(r.guardIntact) << "scratch written past the sizer's count";
    size_t bad = 0;
    if (c.odt == DT_I8) {
        EXPECT_EQ(bits_of(e.outputScale), bits_of(r.scales[1])) << r.scales[1] << " vs " << e.outputScale;
        const std::vector<INT8> blocked = to_nchwc8(e.codes, s.in, s.oc, plane);
        for (size_t i = 0; i < blocked.size(); i++) {
            if (static_cast<INT8>(r.output[i]) != blocked[i] && bad++ < 4) {
                ADD_FAILURE() << "code " << i << ": " << int(static_cast<INT8>(r.output[i])) << " vs "
                              << int(blocked[i]);
            }
        }
    } else {
        const std::vector<F32> blocked = to_nchwc8(e.values, s.in, s.oc, plane);
        for (size_t i = 0; i < blocked.size(); i++) {
            const F32 got = half_at(r, i);
            if (bits_of(got) != bits_of(blocked[i]) && bad++ < 4) {
                ADD_FAILURE() << "element " << i << ": " << got << " vs " << blocked[i];
            }
        }
    }
    EXPECT_EQ(0u, bad);
}

class Int8WinogradCases : public ::testing::TestWithParam<std::tuple<WinoCase, Arch>> {};

TEST_P(Int8WinogradCases, MatchesTheModelBitForBit)
{
    const WinoCase &c = std::get<0>(GetParam());
    const Arch arch = std::get<1>(GetParam());
    if (!armtest::caps(arch).dotprod) {
        GTEST_SKIP() << "no dot products on this processor";
    }
    const wino8::Operands o = operands(c, 17);
    // The rule gives Winograd to padding 1; the kernel computes padding 0 as well (a stored choice).
    const RunResult r = run(c, o, arch, c.shape.pad == 0 ? CONV_ALG_WINOGRAD : CONV_ALG_UNSET);
    EXPECT_EQ(CONV_ALG_WINOGRAD, r.algorithm);
    expect_model(c, r, wino8::model(c.shape, c.idt, c.odt, c.mode, o, kInputScale));
}

INSTANTIATE_TEST_SUITE_P(Shapes, Int8WinogradCases,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kDotClasses)),
    [](const ::testing::TestParamInfo<Int8WinogradCases::ParamType> &c) {
        return std::string(std::get<0>(c.param).name) + "_" + armop::class_name(std::get<1>(c.param));
    });

TEST(Int8WinogradRule, OnlyBlockedWholeChannelLayersOfFp16OrInt8DataGetWinograd)
{
    const ConvolutionParamSpec p = convarm::record(16, 3, 1, 1, 1, 1);
    struct Row {
        DataFormat idf;
        DataType idt, odt;
        U32 ic;
        ConvolutionAlgorithm expected;
    } rows[] = {
        {DF_NCHWC8, DT_I8, DT_I8, 16, CONV_ALG_WINOGRAD},
        {DF_NCHWC8, DT_F16, DT_F16, 8, CONV_ALG_WINOGRAD},
        {DF_NCHW, DT_I8, DT_I8, 16, CONV_ALG_GEMM},  // converted first: the GEMM kernel
        {DF_NCHW, DT_I8, DT_F16, 3, CONV_ALG_GEMM},
        {DF_NCHW, DT_I8, DT_F16, 12, CONV_ALG_GEMM},
        {DF_NCHWC8, DT_I8, DT_F16, 12, CONV_ALG_GEMM},  // not whole channel blocks
        {DF_NCHWC8, DT_F32, DT_F32, 16, CONV_ALG_GEMM},
        {DF_NCHWC8, DT_I8, DT_F32, 16, CONV_ALG_GEMM},
    };
    for (const Row &row : rows) {
        ConvolutionAlgorithm a = CONV_ALG_UNSET;
        ASSERT_EQ(SUCCESS,
            convolution_infer_forward_algorithm_arm(tensor4df(row.idt, row.idf, 1, row.ic, 8, 8),
                tensor4df(DT_I8, DF_NCHW, 16, row.ic, 3, 3), tensor4df(row.odt, DF_NCHWC8, 1, 16, 8, 8), p,
                ALG_POLICY_HEURISTIC, &a, DT_I8));
        EXPECT_EQ(row.expected, a) << row.ic << " " << row.idf << " " << row.idt;
    }
    // Two groups share one output scale, which the Winograd kernel chooses itself: the GEMM kernel runs them.
    ConvolutionAlgorithm a = CONV_ALG_UNSET;
    ASSERT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(tensor4df(DT_I8, DF_NCHWC8, 1, 16, 8, 8),
            tensor4df(DT_I8, DF_NCHW, 16, 8, 3, 3), tensor4df(DT_I8, DF_NCHWC8, 1, 16, 8, 8),
            convarm::record(16, 3, 1, 1, 1, 2), ALG_POLICY_HEURISTIC, &a, DT_I8));
    EXPECT_EQ(CONV_ALG_GEMM, a);
}

TEST(Int8WinogradFilter, TilesInHalfPrecisionInTheCellLayout)
{
    ARM_SKIP_UNLESS(ARM_A55, fp16);
    // Two groups of 8 output channels, 8 input channels each.
    const U32 fn = 16, fc = 8, group = 2;
    std::vector<F32> w = armop::random_f32(static_cast<size_t>(fn) * fc * 9, 5, -1.0f, 1.0f);
    std::vector<F16> w16;
    for (F32 v : w) {
        w16.push_back(F16(v));
    }
    const ConvolutionParamSpec p = convarm::record(fn, 3, 1, 1, 1, group);
    const TensorDesc fd = tensor4df(DT_F16_8Q, DF_NCHW, fn, fc, 3, 3);
    U32 bytes = 0;
    ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(fd, p, CONV_ALG_WINOGRAD, &bytes));
    ASSERT_GE(bytes, fn * fc * 36 * 2);
    std::vector<F16> out(bytes / 2);
    TensorDesc ftm;
    ASSERT_EQ(SUCCESS, convolution_transform_filter_arm(fd, w16.data(), p, CONV_ALG_WINOGRAD, &ftm, out.data()));
    EXPECT_EQ(DT_F16, ftm.dt);
    EXPECT_EQ(DF_HWNCN8C4, ftm.df);
    EXPECT_EQ(fn, ftm.dims[3]);
    EXPECT_EQ(6u, ftm.dims[0]);
    size_t bad = 0;
    for (U32 o = 0; o < fn; o++) {
        const U32 g = o / 8, og = o % 8;
        for (U32 c = 0; c < fc; c++) {
            F16 taps[9], U[36];
            for (U32 t = 0; t < 9; t++) {
                taps[t] = w16[(static_cast<size_t>(o) * fc + c) * 9 + t];
            }
            wino8::filter_tile(taps, U);
            for (U32 k = 0; k < 36; k++) {
                const size_t at = g * 8 * fc * 36 + (k * fc * 8) + (c / 4) * 32 + og * 4 + c % 4;
                bad += out[at].bits() != U[k].bits();
            }
        }
    }
    EXPECT_EQ(0u, bad);

    // The tile of g[1][1] = 1 has a zero first row and column and U[5][5] = 0; that of g[2][2] = 1 has U[5][5] = 1.
    F16 centre[9], corner[9], U[36], V[36];
    for (U32 t = 0; t < 9; t++) {
        centre[t] = F16(t == 4 ? 1.0f : 0.0f);
        corner[t] = F16(t == 8 ? 1.0f : 0.0f);
    }
    wino8::filter_tile(centre, U);
    wino8::filter_tile(corner, V);
    for (U32 j = 0; j < 6; j++) {
        EXPECT_EQ(0.0f, float(U[j]));
        EXPECT_EQ(0.0f, float(U[6 * j]));
    }
    EXPECT_EQ(0.0f, float(U[35]));
    EXPECT_EQ(1.0f, float(V[35]));

    // Only 3 x 3 kernels over whole input-channel blocks: others are refused with nothing written.
    std::vector<F16> big(static_cast<size_t>(8) * 8 * 25), none(8 * 8 * 36, F16::from_bits(0x1234));
    EXPECT_EQ(NOT_SUPPORTED,
        convolution_transform_filter_arm(tensor4df(DT_F16_8Q, DF_NCHW, 8, 8, 5, 5), big.data(),
            convarm::record(8, 5, 1, 2, 1, 1), CONV_ALG_WINOGRAD, &ftm, none.data()));
    EXPECT_EQ(NOT_SUPPORTED,
        convolution_transform_filter_arm(tensor4df(DT_F16_8Q, DF_NCHW, 8, 3, 3, 3), big.data(),
            convarm::record(8, 3, 1, 1, 1, 1), CONV_ALG_WINOGRAD, &ftm, none.data()));
    EXPECT_EQ(0x1234, none[0].bits());
}

TEST(Int8WinogradConvolution, TinyOutputsKeepAFiniteScale)
{
    // Every output within +-0.001 (a zero input, biases of 0.001 or less): the fp16 quotient 127 / 0.001 is
    // infinite; the scale is the single-precision quotient, and the codes follow it.
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    const WinoCase c = {"tiny", {1, 8, 6, 6, 8, 1}, DT_F16, DT_I8, AM_None};
    wino8::Operands o = operands(c, 3);
    std::fill(o.input.begin(), o.input.end(), 0.0f);
    for (U32 i = 0; i < 8; i++) {
        o.bias[i] = static_cast<F32>(F16(0.001f * (i % 2 ? 1.0f : -0.5f)));
    }
    const RunResult r = run(c, o, ARM_A76);
    expect_model(c, r, wino8::model(c.shape, c.idt, c.odt, c.mode, o, kInputScale));
    EXPECT_TRUE(std::isfinite(r.scales[1]));
    EXPECT_NEAR(127.0f / static_cast<F32>(F16(0.001f)), r.scales[1], 1.0f);
    EXPECT_GE(static_cast<INT8>(r.output[1]), 126);  // channel 1 holds the largest value
    EXPECT_EQ(-63, static_cast<INT8>(r.output[0]));
}

TEST(Int8WinogradConvolution, TinyFp16InputKeepsItsCodes)
{
    // fp16 input values all within +-0.00002: the point scales exceed the fp16 range; the codes still follow the
    // values (a multiplier that rounded to infinity would make every non-zero value +-127).
    ARM_SKIP_UNLESS(ARM_A55, dotprod);
    const WinoCase c = {"tiny_input", {1, 8, 6, 6, 8, 1}, DT_F16, DT_F16, AM_None};
    const wino8::Operands o = operands(c, 4, 0.00002f);
    const RunResult r = run(c, o, ARM_A55);
    expect_model(c, r, wino8::model(c.shape, c.idt, c.odt, c.mode, o, kInputScale));
}

TEST(Int8WinogradConvolution, AllZeroOutputGivesZeroCodes)
{
    // ReLU removes every value: zero codes with the scale 1, reported as success.
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    const WinoCase c = {"zero", {1, 8, 5, 5, 16, 1}, DT_I8, DT_I8, AM_Relu};
    wino8::Operands o = operands(c, 6);
    std::fill(o.input.begin(), o.input.end(), 0.0f);
    for (F32 &b : o.bias) {
        b = -std::fabs(b) - 0.25f;
    }
    const RunResult r = run(c, o, ARM_A76);
    ASSERT_EQ(SUCCESS, r.status);
    EXPECT_EQ(1.0f, r.scales[1]);
    EXPECT_EQ(std::vector<U8>(r.output.size(), 0), r.output);
}

TEST(Int8WinogradConvolution, RefusedCombinationsWriteNothing)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    // An activation it does not apply, a single-precision output, a stride of 2.
    WinoCase c = {"refused", {1, 8, 6, 6, 8, 1}, DT_I8, DT_F16, AM_Sigmoid};
    const wino8::Operands o = operands(c, 8);
    RunResult r = run(c, o, ARM_A76, CONV_ALG_WINOGRAD);
    EXPECT_EQ(NOT_SUPPORTED, r.status);
    EXPECT_EQ(std::vector<U8>(r.output.size(), 0xEE), r.output);
    c.mode = AM_None;
    c.odt = DT_F32;
    r = run(c, o, ARM_A76, CONV_ALG_WINOGRAD);
    EXPECT_EQ(NOT_SUPPORTED, r.status);
    EXPECT_EQ(std::vector<U8>(r.output.size(), 0xEE), r.output);

    // An output shape that is not the 3x3 stride-1 output of the padded input: NOT_MATCH from the kernel.
    const Shape &s = c.shape;
    std::vector<INT8> filter = laid_filter(s, o.filter);
    std::vector<U8> input = store(o.input, DT_I8, s), tmp(1 << 16), output(2 * 8 * 3 * 3, 0xEE);
    F32 scales[38] = {kInputScale, -1};
    for (U32 k = 0; k < 36; k++) {
        scales[2 + k] = 50;
    }
    std::vector<F16> bias(8, F16(0.0f));
    const Status status = armtest::conv_row(ARM_A76).conv_winograd_int8(tensor4df(DT_I8, DF_NCHWC8, 1, 8, 6, 6),
        input.data(), scales, tensor4df(DT_I8, DF_HWNCN8C4, 8, 8, 6, 6), filter.data(), scales + 2,
        convarm::record(8, 3, 2, 1, 1, 1), tensor1d(DT_F16, 8), bias.data(), static_cast<U32>(tmp.size()), tmp.data(),
        tensor4df(DT_F16, DF_NCHWC8, 1, 8, 3, 3), output.data(), scales + 1, convarm::activation(AM_None));
    EXPECT_EQ(NOT_MATCH, status);
    EXPECT_EQ(std::vector<U8>(output.size(), 0xEE), output);
}

TEST(Int8WinogradConvolution, EachCallChoosesItsOwnOutputScale)
{
    // A quiet input, then a loud one: the loud run gives what it gives alone (nothing carried from the first run).
    ARM_SKIP_UNLESS(ARM_A55, dotprod);
    const WinoCase c = {"runs", {1, 8, 8, 8, 8, 1}, DT_F16, DT_I8, AM_None};
    const wino8::Operands quiet = operands(c, 9, 0.1f), loud = operands(c, 10, 4.0f);
    const RunResult first = run(c, quiet, ARM_A55);
    const RunResult second = run(c, loud, ARM_A55);
    const RunResult alone = run(c, loud, ARM_A55);
    EXPECT_EQ(alone.output, second.output);
    EXPECT_EQ(bits_of(alone.scales[1]), bits_of(second.scales[1]));
    EXPECT_GT(first.scales[1], second.scales[1]);
}

TEST(Int8WinogradConvolution, FloatLayerWithinTheQuantisationError)
{
    // An fp16 layer quantised as the operator layer does it: the fp16 filter re-laid to its tiles, the tiles
    // quantised with one scale per point; fp16 input and output, against the double-precision convolution.
    const Shape s = {2, 16, 12, 12, 16, 1};
    const std::vector<F32> x = armop::random_f32(static_cast<size_t>(s.in) * s.ic * s.ih * s.iw, 31, -1.0f, 1.0f);
    const std::vector<F32> w = armop::random_f32(static_cast<size_t>(s.oc) * s.ic * 9, 32, -0.3f, 0.3f);
    const std::vector<F32> bias = armop::random_f32(s.oc, 33, -0.5f, 0.5f);
    for (Arch arch : kDotClasses) {
        if (!armtest::caps(arch).dotprod) {
            continue;
        }
        std::vector<F16> w16, b16;
        for (F32 v : w) {
            w16.push_back(F16(v));
        }
        for (F32 v : bias) {
            b16.push_back(F16(v));
        }
        const ConvolutionParamSpec p = convarm::record(s.oc, 3, 1, 1, 1, 1);
        U32 ftBytes = 0;
        const TensorDesc fd = tensor4df(DT_F16_8Q, DF_NCHW, s.oc, s.ic, 3, 3);
        ASSERT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(fd, p, CONV_ALG_WINOGRAD, &ftBytes));
        std::vector<U8> tiles(ftBytes), codes(ftBytes / 2);
        TensorDesc tileDesc, codeDesc;
        ASSERT_EQ(
            SUCCESS, convolution_transform_filter_arm(fd, w16.data(), p, CONV_ALG_WINOGRAD, &tileDesc, tiles.data()));
        F32 scales[38] = {-1, -1};
        ASSERT_EQ(SUCCESS, quantize_cpu(tileDesc, tiles.data(), &codeDesc, codes.data(), scales + 2, arch));
        const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.ic, s.ih, s.iw);
        const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.oc, s.oh(), s.ow());
        U32 tmpBytes = 0;
        ASSERT_EQ(SUCCESS,
            convolution_infer_forward_tmp_bytes_arm(inputDesc, codeDesc, outputDesc, p, CONV_ALG_WINOGRAD, &tmpBytes));
        std::vector<U8> tmp(tmpBytes), input = store(x, DT_F16, s), output(tensorNumBytes(outputDesc));
        const TensorDesc biasDesc = tensor1d(DT_F16, s.oc);
        ASSERT_EQ(SUCCESS,
            convolution_arm(inputDesc, input.data(), codeDesc, codes.data(), p, CONV_ALG_WINOGRAD, biasDesc, scales,
                biasDesc, b16.data(), tmpBytes, tmp.data(), outputDesc, output.data(), convarm::activation(AM_None),
                arch));
        std::vector<double> ref;
        double largest = 0;
        for (U32 n = 0; n < s.in; n++) {
            for (U32 o = 0; o < s.oc; o++) {
                for (U32 y = 0; y < s.oh(); y++) {
                    for (U32 xx = 0; xx < s.ow(); xx++) {
                        double v = float(b16[o]);
                        for (U32 c = 0; c < s.ic; c++) {
                            for (U32 kh = 0; kh < 3; kh++) {
                                for (U32 kw = 0; kw < 3; kw++) {
                                    const int iy = static_cast<int>(y + kh) - 1, ix = static_cast<int>(xx + kw) - 1;
                                    if (iy < 0 || ix < 0 || iy >= static_cast<int>(s.ih) ||
                                        ix >= static_cast<int>(s.iw)) {
                                        continue;
                                    }
                                    v += static_cast<double>(float(
                                             F16(x[((static_cast<size_t>(n) * s.ic + c) * s.ih + iy) * s.iw + ix]))) *
                                        float(w16[((static_cast<size_t>(o) * s.ic + c) * 3 + kh) * 3 + kw]);
                                }
                            }
                        }
                        ref.push_back(v);
                        largest = std::max(largest, std::fabs(v));
                    }
                }
            }
        }
        const std::vector<F32> blockedRef(ref.begin(), ref.end());
        const std::vector<F32> expected = to_nchwc8(blockedRef, s.in, s.oc, static_cast<size_t>(s.oh()) * s.ow());
        double dot = 0, gotSquares = 0, refSquares = 0, errorSquares = 0;
        for (size_t i = 0; i < expected.size(); i++) {
            F16 half;
            memcpy(&half, &output[2 * i], 2);
            const double got = float(half), want = expected[i];
            dot += got * want;
            gotSquares += got * got;
            refSquares += want * want;
            errorSquares += (got - want) * (got - want);
        }
        const double cosine = dot / std::sqrt(gotSquares * refSquares);
        const double relative = std::sqrt(errorSquares / refSquares);
        EXPECT_GE(cosine, 0.99) << armop::class_name(arch);
        EXPECT_LE(relative, 0.15) << armop::class_name(arch) << " of largest " << largest;
    }
}

}  // namespace
