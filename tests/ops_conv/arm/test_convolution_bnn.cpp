// ARM binary convolution (DoReFa DT_BIN01, XNOR DT_BIN11) through the ARM convolution dispatch: the bit filter
// packing, the algorithm rule, the scratch sizer and the run on both half-precision classes, against a scalar model
// of the arithmetic, bit for bit: binarised input (DoReFa: x >= 0.5, XNOR: x >= 0, NaN 0), padding as bit 0, the
// exact count of AND (DoReFa) or XOR (XNOR) bit pairs, the XNOR value K - 2·count, and bias + value·scale with one
// half-precision rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "arm/convolution_arm.h"
#include "arm_op_test_util.h"
#include "conv_arm_model.h"
#include "fatal_check.h"
#include "half_model.h"

namespace {

using convarm::activation;
using convarm::extent;
using convarm::record;

// One layer shape: in is the batch, k, stride and pad apply to both axes. The model finds blocks
// with ic / 8 and oc / 8, so both must be multiples of 8, and a new row should also keep oc /
// group a multiple of 16, the filter's block size.
struct BnnShape {
    const char *name;
    U32 in, ic, ih, iw, oc, k, stride, pad, group;
};

// The output pixel counts are chosen to split differently into tiles: a 3x15 input under an
// unpadded 3x3 kernel gives 1 x 13 pixels, which is 8 + 4 + 1, while the 1x3 input under a 1x1
// kernel gives three. In the grouped row each group has 8 input and 16 output channels.
const BnnShape kShapes[] = {
    {"ic8_3x3_s1_p1", 1, 8, 5, 5, 16, 3, 1, 1, 1},
    {"ic16_3x3_s2_p1", 1, 16, 7, 6, 16, 3, 2, 1, 1},
    {"ic32_3x3_s1_p0_tiles_8_4_1", 1, 32, 3, 15, 32, 3, 1, 0, 1},  // 13 output pixels
    {"ic8_1x1_s1_p0_three_singles", 1, 8, 1, 3, 16, 1, 1, 0, 1},
    {"ic24_1x1_s2_p1_batch2", 2, 24, 5, 5, 16, 1, 2, 1, 1},
    {"ic32_3x3_s2_p0", 1, 32, 7, 7, 16, 3, 2, 0, 1},
    {"ic256_3x3_deep_one_pixel", 1, 256, 3, 3, 16, 3, 1, 0, 1},
    {"ic16_two_groups", 1, 16, 4, 4, 32, 3, 1, 1, 2},
};

const Arch kHalfClasses[] = {ARM_A55, ARM_A76};

// Reads bit p of a stream whose first bit is bit 7 of byte 0: p = 10 is byte 1 shifted right by 5.
// The index is not checked, so p must lie below 8 * bits.size().
U32 bit_at(const std::vector<U8> &bits, U64 p)
{
    return (bits[p / 8] >> (7 - p % 8)) & 1u;
}

// Widening to float is exact, so the comparison sees the half-precision value itself. A comparison
// with NaN is false, which yields bit 0, and -0.0 >= 0 is true, so negative zero yields bit 1
// under XNOR.
bool binary_bit(DataType coding, F16 v)
{
    const float x = float(v);
    return coding == DT_BIN01 ? x >= 0.5f : x >= 0.0f;
}

// Inputs with the thresholds' edge values among them: 0.5 and 0.4995, -0.0 and -0.001, NaN.
std::vector<F16> bnn_input(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.5f);
    // 0.4995 and -0.001 stay distinct from 0.5 and zero after conversion to half precision, so
    // each still falls just below its threshold.
    const float edges[] = {0.5f, 0.4995f, -0.0f, -0.001f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    std::vector<F16> v(n);
    for (size_t i = 0; i < n; i++) {
        // About a quarter of the values come from the edge table and the rest from the uniform
        // range. The generator is seeded by the caller, so a failing case repeats with the same
        // data.
        v[i] = F16(gen() % 4 == 0 ? edges[gen() % 6] : value(gen));
    }
    return v;
}

std::vector<U8> random_bits(size_t bytes, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<U8> v(bytes);
    for (auto &b : v) {
        b = static_cast<U8>(gen());
    }
    return v;
}

// Operands of one layer, shared by the model and the kernels. scale and bias hold one value per
// output channel; oh and ow size the output on both sides and must be set before either runs.
struct Operands {
    U32 oh, ow;
    std::vector<F16> input, scale, bias;  // input DF_NCHWC8
    std::vector<U8> filter;               // DF_NCHW bits, most significant first
};

// The expected DF_NCHWC8 output: every group's convolution of its own channels.
std::vector<F16> model(const BnnShape &s, DataType coding, const Operands &d)
{
    // K is the number of bit pairs behind one output value, padding taps included: 32 channels
    // under a 3x3 kernel give 288.
    const U32 icg = s.ic / s.group, ocg = s.oc / s.group, K = icg * s.k * s.k;
    std::vector<F16> out(static_cast<size_t>(s.in) * s.oc * d.oh * d.ow);
    for (U32 b = 0; b < s.in; b++) {
        for (U32 n = 0; n < s.oc; n++) {
            // With 16 input and 32 output channels in two groups, output channel 20 belongs to
            // group 1 and reads input channels 8 to 15.
            const U32 g = n / ocg;
            for (U32 y = 0; y < d.oh; y++) {
                for (U32 x = 0; x < d.ow; x++) {
                    U32 count = 0;
                    for (U32 c = 0; c < icg; c++) {
                        const U32 ci = g * icg + c;
                        for (U32 kh = 0; kh < s.k; kh++) {
                            for (U32 kw = 0; kw < s.k; kw++) {
                                // The cast to int comes before the padding is subtracted, because
                                // the position is unsigned: y = 0, kh = 0, pad = 1 must give -1
                                // for the range check below, not a wrapped value.
                                const int h = static_cast<int>(y * s.stride + kh) - static_cast<int>(s.pad);
                                const int w = static_cast<int>(x * s.stride + kw) - static_cast<int>(s.pad);
                                // A padded tap keeps this 0 but still takes part: under XNOR a
                                // filter bit of 1 there counts as a disagreement, and K does not
                                // shrink at the borders.
                                U32 a = 0;
                                if (h >= 0 && w >= 0 && h < static_cast<int>(s.ih) && w < static_cast<int>(s.iw)) {
                                    // Channel-blocked index: the block ci / 8 is an outer
                                    // dimension and the lane ci % 8 the innermost, so channel 11
                                    // is lane 3 of block 1.
                                    const size_t at =
                                        (((static_cast<size_t>(b) * (s.ic / 8) + ci / 8) * s.ih + h) * s.iw + w) * 8 +
                                        ci % 8;
                                    a = binary_bit(coding, d.input[at]);
                                }
                                // The filter is indexed by the output channel over all groups but
                                // by the input channel within its group, since each output channel
                                // stores only icg input channels.
                                const U32 f = bit_at(d.filter, ((static_cast<U64>(n) * icg + c) * s.k + kh) * s.k + kw);
                                count += coding == DT_BIN01 ? (a & f) : (a ^ f);
                            }
                        }
                    }
                    // K - 2 * count is computed unsigned and may wrap; the conversion to int
                    // restores the sign. K = 288 with count = 100 gives 88, with count = 288 it
                    // gives -288.
                    const int value = coding == DT_BIN01 ? static_cast<int>(count) : static_cast<int>(K - 2 * count);
                    const size_t o =
                        (((static_cast<size_t>(b) * (s.oc / 8) + n / 8) * d.oh + y) * d.ow + x) * 8 + n % 8;
                    // The integer is converted to half precision before the fused multiply-add, so
                    // a value beyond 2048 can already be rounded here, ahead of the rounding of
                    // the result.
                    out[o] = halfmodel::hfma(F16(static_cast<float>(value)), d.scale[n], d.bias[n]);
                }
            }
        }
    }
    return out;
}

// Builds reproducible operands for a shape. The four arrays use seed to seed + 3, so a caller that
// changes the seed changes them all.
Operands operands(const BnnShape &s, unsigned seed)
{
    Operands d;
    d.oh = extent(s.ih, s.k, s.stride, s.pad, 1);
    d.ow = extent(s.iw, s.k, s.stride, s.pad, 1);
    d.input = bnn_input(static_cast<size_t>(s.in) * s.ic * s.ih * s.iw, seed);
    // One bit per weight: 16 outputs, 8 inputs and 9 taps take 144 bytes. The product must be a
    // multiple of 8 or the division would drop the last bits.
    d.filter = random_bits(static_cast<size_t>(s.oc) * (s.ic / s.group) * s.k * s.k / 8, seed + 1);
    d.scale = armop::random_f16(s.oc, seed + 2, 0.01f, 0.2f);
    d.bias = armop::random_f16(s.oc, seed + 3, -3.0f, 3.0f);
    return d;
}

// Scale 1 and bias 0: the outputs are the values themselves.
void unit_scale(Operands *d)
{
    std::fill(d->scale.begin(), d->scale.end(), F16(1.0f));
    std::fill(d->bias.begin(), d->bias.end(), F16(0.0f));
}

// The whole layer through the dispatch: algorithm, filter size and packing, scratch size, run.
Status run_layer(const BnnShape &s, DataType coding, Operands &d, Arch arch, std::vector<F16> *out)
{
    const ConvolutionParamSpec p = record(s.oc, s.k, s.stride, s.pad, 1, s.group);
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.ic, s.ih, s.iw);
    const TensorDesc filterDesc = tensor4df(coding, DF_NCHW, s.oc, s.ic / s.group, s.k, s.k);
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHWC8, s.in, s.oc, d.oh, d.ow);
    const TensorDesc vecDesc = tensor1d(DT_F16, s.oc);
    ConvolutionAlgorithm alg = CONV_ALG_UNSET;
    // The helper returns a Status, and the ASSERT macros need a void function, so failures of the
    // preparatory steps are recorded with EXPECT and the run goes on.
    EXPECT_EQ(SUCCESS,
        convolution_infer_forward_algorithm_arm(
            inputDesc, filterDesc, outputDesc, p, ALG_POLICY_HEURISTIC, &alg, coding));
    EXPECT_EQ(CONV_ALG_BNN, alg);
    U32 filterBytes = 0, tmpBytes = 0;
    EXPECT_EQ(SUCCESS, convolution_transform_filter_bytes_arm(filterDesc, p, alg, &filterBytes));
    EXPECT_EQ(SUCCESS, convolution_infer_forward_tmp_bytes_arm(inputDesc, filterDesc, outputDesc, p, alg, &tmpBytes));
    // The packed filter starts from a non-zero pattern, so a byte the packing leaves out does not
    // pass for a cleared one.
    std::vector<U8> packed(filterBytes, 0xA5), tmp(tmpBytes);
    TensorDesc ftmDesc;
    EXPECT_EQ(SUCCESS, convolution_transform_filter_arm(filterDesc, d.filter.data(), p, alg, &ftmDesc, packed.data()));
    EXPECT_EQ(DF_NCHWN16C8, ftmDesc.df);
    // The fill value marks unwritten outputs; callers that expect a refusal look for -7
    // afterwards.
    out->assign(tensorNumElements(outputDesc), F16(-7.0f));
    return convolution_arm(inputDesc, d.input.data(), ftmDesc, packed.data(), p, alg, vecDesc, d.scale.data(), vecDesc,
        d.bias.data(), tmpBytes, tmp.data(), outputDesc, out->data(), activation(AM_None), arch);
}

// Fixture for tests that run the half-precision kernels; a skip in SetUp keeps the test body from
// running.
class ConvolutionBnnArm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!armtest::caps(ARM_A76).fp16) {
            GTEST_SKIP() << "fp16 not available to ARM_A55 and ARM_A76 on this processor";
        }
    }
};

TEST_F(ConvolutionBnnArm, BothCodingsMatchTheBitModelOnBothClasses)
{
    unsigned seed = 11;
    for (const BnnShape &s : kShapes) {
        for (DataType coding : {DT_BIN01, DT_BIN11}) {
            // Each shape and coding gets its own seed, but both classes run on the same operands
            // and the same expected values, so they are also held equal to each other.
            Operands d = operands(s, seed++);
            const std::vector<F16> expected = model(s, coding, d);
            for (Arch arch : kHalfClasses) {
                SCOPED_TRACE(
                    std::string(s.name) + (coding == DT_BIN01 ? " dorefa " : " xnor ") + armop::class_name(arch));
                std::vector<F16> out;
                ASSERT_EQ(SUCCESS, run_layer(s, coding, d, arch, &out));
                armop::expect_bits_equal(expected, out.data(), out.size(), "output");
            }
        }
    }
}

// 3x3 over 32 channels, no padding: every one of the 288 bit pairs counts. The count is exact (288, not 287),
// and the XNOR value of all-disagreeing bits is -288.
TEST_F(ConvolutionBnnArm, FullWindowsCountEveryBitPair)
{
    const BnnShape s = {"ic32_full", 1, 32, 3, 11, 16, 3, 1, 0, 1};  // 9 output pixels: a tile of 8 and a single
    for (DataType coding : {DT_BIN01, DT_BIN11}) {
        Operands d = operands(s, 5);
        for (auto &v : d.input) {
            // With all filter bits set, 0.75 becomes bit 1 and AND counts each pair, while -0.25
            // becomes bit 0 and XOR counts each pair. Both codings thus reach 288, and XNOR gives
            // 288 - 576 = -288.
            v = F16(coding == DT_BIN01 ? 0.75f : -0.25f);
        }
        for (auto &b : d.filter) {
            b = 0xFF;
        }
        unit_scale(&d);
        for (Arch arch : kHalfClasses) {
            std::vector<F16> out;
            ASSERT_EQ(SUCCESS, run_layer(s, coding, d, arch, &out));
            for (F16 v : out) {
                ASSERT_EQ(coding == DT_BIN01 ? 288.0f : -288.0f, float(v));
            }
        }
    }
}

// DoReFa counts of 2049 and 2051 are rounded to half precision (2048, 2052) before the scale.
TEST_F(ConvolutionBnnArm, CountsAreRoundedToHalfPrecision)
{
    // 2056 is the smallest multiple of 8 that can hold 2051 set bits. With a 1x1 kernel each
    // output channel owns 2056 bits, exactly 257 bytes, so channel 1 starts at byte 257.
    const BnnShape s = {"ic2056_1x1", 1, 2056, 1, 1, 16, 1, 1, 0, 1};
    Operands d = operands(s, 3);
    for (auto &v : d.input) {
        v = F16(1.0f);
    }
    // The random filter is cleared first, so the counts come only from the bits set below.
    for (auto &b : d.filter) {
        b = 0;
    }
    // Output channel 0 counts 2049 set bits, channel 1 counts 2051.
    for (U32 c = 0; c < 2049; c++) {
        d.filter[c / 8] |= static_cast<U8>(0x80 >> (c % 8));
    }
    for (U32 c = 0; c < 2051; c++) {
        // The shift can use c alone because s.ic is a multiple of 8 and does not move the bit
        // within its byte.
        d.filter[(s.ic + c) / 8] |= static_cast<U8>(0x80 >> (c % 8));
    }
    unit_scale(&d);
    for (Arch arch : kHalfClasses) {
        std::vector<F16> out;
        ASSERT_EQ(SUCCESS, run_layer(s, DT_BIN01, d, arch, &out));
        // Between 2048 and 4096 half precision steps by 2, so both counts are ties and go to the
        // even significand: 2049 lies between 2048 and 2050 and goes down, 2051 lies between 2050
        // and 2052 and goes up.
        EXPECT_EQ(2048.0f, float(out[0]));
        EXPECT_EQ(2052.0f, float(out[1]));
        EXPECT_EQ(0.0f, float(out[2]));
    }
}

// Packing only moves bits, so this test needs no half-precision support and uses no fixture.
TEST(ConvolutionBnnArmPacking, PackedFilterIsCopiedAndOtherLayoutsRefused)
{
    const TensorDesc filterDesc = tensor4df(DT_BIN11, DF_NCHW, 32, 16, 3, 3);
    const std::vector<U8> bits = random_bits(32 * 16 * 9 / 8, 21);
    // The two buffers start with different patterns, so they can only compare equal later if the
    // copy was really made.
    std::vector<U8> packed(bits.size(), 0x5A), copy(bits.size(), 0x33);
    TensorDesc ftmDesc, copyDesc;
    const ConvolutionParamSpec p = record(32, 3, 1, 1, 1, 1);
    ASSERT_EQ(
        SUCCESS, convolution_transform_filter_arm(filterDesc, bits.data(), p, CONV_ALG_BNN, &ftmDesc, packed.data()));
    EXPECT_EQ(DT_BIN11, ftmDesc.dt);
    EXPECT_EQ(DF_NCHWN16C8, ftmDesc.df);
    // Byte (o, j, k, o16) holds channels 8j..8j+7 of output channel 16o + o16 at tap k, channel 8j in bit 7.
    const U32 o = 1, j = 1, k = 4, o16 = 3;
    U8 byte = 0;
    for (U32 c8 = 0; c8 < 8; c8++) {
        // Output channel 19, input channel 8 + c8, tap 4: for c8 = 0 the source is bit (19 * 16 +
        // 8) * 9 + 4 = 2812, and it lands in bit 7.
        byte |= static_cast<U8>(bit_at(bits, ((16 * o + o16) * 16 + 8 * j + c8) * 9 + k) << (7 - c8));
    }
    // The factor 2 is the number of input blocks, 16 / 8, so the byte sits at ((2 + 1) * 9 + 4) *
    // 16 + 3 = 499.
    EXPECT_EQ(byte, packed[((o * 2 + j) * 9 + k) * 16 + o16]);
    ASSERT_EQ(
        SUCCESS, convolution_transform_filter_arm(ftmDesc, packed.data(), p, CONV_ALG_BNN, &copyDesc, copy.data()));
    EXPECT_EQ(packed, copy);
    TensorDesc other = filterDesc;
    other.df = DF_NHWCN16;
    EXPECT_EQ(NOT_MATCH, convolution_transform_filter_arm(other, bits.data(), p, CONV_ALG_BNN, &copyDesc, copy.data()));
}

// A plain ARMv8 class has no half-precision arithmetic: the layer is refused before anything is written.
TEST(ConvolutionBnnArmTable, PlainArmv8ClassRefuses)
{
    EXPECT_EQ(nullptr, armtest::conv_row(ARM_V8).conv_bnn);
    const BnnShape s = kShapes[0];
    Operands d = operands(s, 9);
    std::vector<F16> out;
    // The class reaches only the final run inside run_layer, so algorithm choice, packing and
    // scratch sizing must still succeed here, and the refusal comes from the run.
    EXPECT_EQ(NOT_SUPPORTED, run_layer(s, DT_BIN01, d, ARM_V8, &out));
    for (F16 v : out) {
        ASSERT_EQ(-7.0f, float(v));
    }
}

// Calls the table's function directly instead of going through convolution_arm, so the refusals
// tested are its own. Each call departs from a valid 32-channel, one-pixel layer.
TEST_F(ConvolutionBnnArm, RefusedTypesClassesAndShapesWriteNothing)
{
    const ConvolutionBnnDispatch bnn = armtest::conv_row(ARM_A76).conv_bnn;
    ASSERT_NE(nullptr, bnn);
    const TensorDesc vecDesc = tensor1d(DT_F16, 16);
    // Sized for the deepest case below. 3648 channels x 9 taps make 32832 pairs, the first
    // multiple of 8 channels past the limit; 3640 would give 32760.
    std::vector<U8> filter(16 * 3648 * 9 / 8), tmp(1 << 20);
    std::vector<F16> input(3648 * 9), scale(16, F16(1.0f)), bias(16, F16(0.0f)), output(16, F16(-7.0f));
    const ConvolutionParamSpec p = record(16, 3, 1, 0, 1, 1);
    const TensorDesc outputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 16, 1, 1);
    const TensorDesc inputDesc = tensor4df(DT_F16, DF_NCHWC8, 1, 32, 3, 3);
    // Not a bit filter.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(inputDesc, input.data(), tensor4df(DT_F16, DF_NCHWN16C8, 16, 32, 3, 3), filter.data(), p, vecDesc,
            scale.data(), vecDesc, bias.data(), tmp.size(), tmp.data(), outputDesc, output.data(), activation(AM_None),
            ARM_A76));
    // The filter type and shapes are valid here; the class alone causes the refusal.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(inputDesc, input.data(), tensor4df(DT_BIN01, DF_NCHWN16C8, 16, 32, 3, 3), filter.data(), p, vecDesc,
            scale.data(), vecDesc, bias.data(), tmp.size(), tmp.data(), outputDesc, output.data(), activation(AM_None),
            ARM_V8));
    // Reductions deeper than 32767 bit pairs (3648 channels x 9 taps) would wrap the 16-bit totals.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(tensor4df(DT_F16, DF_NCHWC8, 1, 3648, 3, 3), input.data(),
            tensor4df(DT_BIN11, DF_NCHWN16C8, 16, 3648, 3, 3), filter.data(), p, vecDesc, scale.data(), vecDesc,
            bias.data(), tmp.size(), tmp.data(), outputDesc, output.data(), activation(AM_None), ARM_A76));
    // An output larger than the window allows reads outside the padded plane.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(inputDesc, input.data(), tensor4df(DT_BIN01, DF_NCHWN16C8, 16, 32, 3, 3), filter.data(), p, vecDesc,
            scale.data(), vecDesc, bias.data(), tmp.size(), tmp.data(), tensor4df(DT_F16, DF_NCHWC8, 1, 16, 2, 1),
            output.data(), activation(AM_None), ARM_A76));
    // Output channels that are not whole blocks of 16, a scratch too small.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(inputDesc, input.data(), tensor4df(DT_BIN01, DF_NCHWN16C8, 8, 32, 3, 3), filter.data(), p, vecDesc,
            scale.data(), vecDesc, bias.data(), tmp.size(), tmp.data(), tensor4df(DT_F16, DF_NCHWC8, 1, 8, 1, 1),
            output.data(), activation(AM_None), ARM_A76));
    // The buffer itself is large; only the size passed is 100, so the refusal must come from
    // checking that argument.
    EXPECT_EQ(NOT_SUPPORTED,
        bnn(inputDesc, input.data(), tensor4df(DT_BIN01, DF_NCHWN16C8, 16, 32, 3, 3), filter.data(), p, vecDesc,
            scale.data(), vecDesc, bias.data(), 100, tmp.data(), outputDesc, output.data(), activation(AM_None),
            ARM_A76));
    // The calls above share this one output buffer, so a write by any of them within it would show
    // here.
    for (F16 v : output) {
        ASSERT_EQ(-7.0f, float(v));
    }
}

// A wrong layout is treated differently from an unsupported shape: the process ends with a message
// instead of returning a status, so each call goes through EXPECT_FATAL.
TEST(ConvolutionBnnArmDeathTest, InputNotChannelBlockedEndsTheProcess)
{
    if (!armtest::caps(ARM_A76).fp16) {
        GTEST_SKIP() << "fp16 not available to ARM_A76 on this processor";
    }
    const ConvolutionBnnDispatch bnn = armtest::conv_row(ARM_A76).conv_bnn;
    const TensorDesc vecDesc = tensor1d(DT_F16, 16);
    std::vector<U8> filter(16 * 8 * 9 / 8), tmp(4096);
    std::vector<F16> input(8 * 9), scale(16), bias(16), output(16);
    EXPECT_FATAL(
        bnn(tensor4df(DT_F16, DF_NCHW, 1, 8, 3, 3), input.data(), tensor4df(DT_BIN01, DF_NCHWN16C8, 16, 8, 3, 3),
            filter.data(), record(16, 3, 1, 0, 1, 1), vecDesc, scale.data(), vecDesc, bias.data(), tmp.size(),
            tmp.data(), tensor4df(DT_F16, DF_NCHWC8, 1, 16, 1, 1), output.data(), activation(AM_None), ARM_A76),
        "Not Match");
    // A packed filter handed over in another layout.
    EXPECT_FATAL(convolution_dorefa_A55(tensor4df(DT_F16, DF_NCHWC8, 1, 8, 3, 3), input.data(),
                     tensor4df(DT_BIN01, DF_NCHW, 16, 8, 3, 3), filter.data(), record(16, 3, 1, 0, 1, 1), vecDesc,
                     scale.data(), vecDesc, bias.data(), tmp.size(), tmp.data(),
                     tensor4df(DT_F16, DF_NCHWC8, 1, 16, 1, 1), output.data(), activation(AM_None)),
        "Not Match");
}

}  // namespace
