// ARM int8 concatenation (inputs at different scales brought to the smallest, the inputs left as they are) and the
// int8 pooling windows (max and mean with padding) through pooling_arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "arm/arm_pooling_dequantize.h"
#include "arm/int8/int8_functions.h"
#include "blocked_layout.h"
#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

struct ScaleCase {
    const char *name;
    F32 scales[2];
    std::vector<INT8> second;          // codes of the second input (the first is all 10)
    std::vector<INT8> expectedSecond;  // as they stand in the output
    F32 outputScale;
};

const ScaleCase kScaleCases[] = {
    {"halved", {1.0f, 2.0f}, {127, -127, -1, 0, 5, 6, 7, 8}, {63, -64, -1, 0, 2, 3, 3, 4}, 1.0f},
    {"nearly_equal_kept", {1.0f, 1.005f}, {127, -127, -1, 0, 5, 6, 7, 8}, {127, -127, -1, 0, 5, 6, 7, 8}, 1.0f},
    {"one_percent", {1.0f, 1.01f}, {127, -127, -1, 0, 5, 6, 7, 8}, {125, -126, -1, 0, 4, 5, 6, 7}, 1.0f},
    // A ratio of 0.01: the codes come to the common scale (127 / 100 = 1.27 -> 1), not left 100 times too large.
    {"hundredfold", {1.0f, 100.0f}, {127, -127, 100, -100, 50, 0, 1, -1}, {1, -2, 0, -1, 0, 0, 0, -1}, 1.0f},
    {"tie_keeps_both", {1.0f, 1.0f}, {127, -127, -1, 0, 5, 6, 7, 8}, {127, -127, -1, 0, 5, 6, 7, 8}, 1.0f},
};

class Int8ConcatScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Int8ConcatScales, BringsInputsToTheSmallestScaleAndLeavesThemAsTheyAre)
{
    const ScaleCase &c = GetParam();
    // The larger scale on the second input: it is the one requantised; the first, all 10, is copied.
    std::vector<INT8> first(8, 10), second = c.second;
    const std::vector<INT8> secondBefore = second;
    TensorDesc d = tensor4df(DT_I8, DF_NCHW, 1, 8, 1, 1);
    TensorDesc out = tensor4df(DT_I8, DF_NCHW, 2, 8, 1, 1);
    std::vector<INT8> output(16, 0x55);
    F32 outputScale = -1;
    ASSERT_EQ(
        SUCCESS, concat_int8({d, d}, {first.data(), second.data()}, c.scales, 0, out, output.data(), &outputScale));
    EXPECT_EQ(c.outputScale, outputScale);
    EXPECT_EQ(first, std::vector<INT8>(output.begin(), output.begin() + 8));
    EXPECT_EQ(c.expectedSecond, std::vector<INT8>(output.begin() + 8, output.end()));
    // Another reader of the second input still sees its own codes at its own scale.
    EXPECT_EQ(secondBefore, second);
}

INSTANTIATE_TEST_SUITE_P(Ratios, Int8ConcatScales, ::testing::ValuesIn(kScaleCases),
    [](const ::testing::TestParamInfo<ScaleCase> &c) { return std::string(c.param.name); });

TEST(Int8Concat, ChannelsPerImageThroughTheCpuLayer)
{
    // Two images: 8 channels of the first input, then 16 of the second, per image; the model's axis -3 of a 4-D
    // output is the channel axis. The first input has the larger scale and is halved.
    std::vector<INT8> a(2 * 8 * 4), b(2 * 16 * 4);
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = static_cast<INT8>(2 * (i % 60));
    }
    for (size_t i = 0; i < b.size(); i++) {
        b[i] = static_cast<INT8>(-static_cast<int>(i % 100));
    }
    const std::vector<INT8> aBefore = a;
    TensorDesc da = tensor4df(DT_I8, DF_NCHWC8, 2, 8, 2, 2), db = tensor4df(DT_I8, DF_NCHWC8, 2, 16, 2, 2);
    TensorDesc out = tensor4df(DT_I8, DF_NCHWC8, 2, 24, 2, 2);
    std::vector<INT8> output(2 * 24 * 4);
    F32 scales[2] = {4.0f, 2.0f}, outputScale = 0;
    ASSERT_EQ(
        SUCCESS, concat_cpu({da, db}, {a.data(), b.data()}, scales, -3, nullptr, out, output.data(), &outputScale));
    EXPECT_EQ(2.0f, outputScale);
    for (size_t j = 0; j < 2; j++) {
        for (size_t i = 0; i < 32; i++) {
            EXPECT_EQ(static_cast<INT8>(a[j * 32 + i] / 2), output[j * 96 + i]);
        }
        for (size_t i = 0; i < 64; i++) {
            EXPECT_EQ(b[j * 64 + i], output[j * 96 + 32 + i]);
        }
    }
    EXPECT_EQ(aBefore, a);
}

TEST(Int8Concat, SingleInputIsCopiedWithItsScale)
{
    std::vector<INT8> a = {1, 2, 3, 4, 5, 6, 7, 8};
    TensorDesc d = tensor4df(DT_I8, DF_NCHW, 1, 8, 1, 1);
    std::vector<INT8> output(8);
    F32 scale = 3.5f, outputScale = -1;
    ASSERT_EQ(SUCCESS, concat_int8({d}, {a.data()}, &scale, 7, d, output.data(), &outputScale));
    EXPECT_EQ(a, output);
    EXPECT_EQ(3.5f, outputScale);
}

TEST(Int8Concat, AnOutputOfAnotherRankWritesNothing)
{
    std::vector<INT8> a(8, 100), b(8, 100);
    TensorDesc d = tensor4df(DT_I8, DF_NCHW, 1, 8, 1, 1);
    TensorDesc flat = tensor2df(DT_I8, DF_NORMAL, 2, 8);
    std::vector<INT8> output(16, 0x55);
    F32 scales[2] = {2.0f, 1.0f}, outputScale = -1;
    EXPECT_EQ(NOT_MATCH, concat_int8({d, d}, {a.data(), b.data()}, scales, 0, flat, output.data(), &outputScale));
    EXPECT_EQ(std::vector<INT8>(16, 0x55), output);
    EXPECT_EQ(std::vector<INT8>(8, 100), a);
}

TEST(Int8ConcatDeathTest, RefusedAxesAndShapes)
{
    std::vector<INT8> a(8), b(8), output(16);
    TensorDesc d = tensor4df(DT_I8, DF_NCHW, 1, 8, 1, 1);
    TensorDesc out = tensor4df(DT_I8, DF_NCHW, 2, 8, 1, 1);
    F32 scales[2] = {1.0f, 1.0f}, outputScale;
    EXPECT_FATAL(
        concat_int8({d, d}, {a.data(), b.data()}, scales, static_cast<U32>(-1), out, output.data(), &outputScale),
        "Not Supported");
    EXPECT_FATAL(concat_int8({}, {}, scales, 0, out, output.data(), &outputScale), "Not Match");
    // Inputs that would overrun the output.
    TensorDesc small = tensor4df(DT_I8, DF_NCHW, 1, 8, 1, 1);
    EXPECT_FATAL(concat_int8({d, d}, {a.data(), b.data()}, scales, 0, small, output.data(), &outputScale), "Not Match");
}

// Pooling through pooling_arm: 8 channels of 5 x 4 codes, kernel 3 x 3, stride 1 or 2, padding 0 or 1.
struct PoolCase {
    const char *name;
    U32 mode, stride, pad;
};

const PoolCase kPoolCases[] = {
    {"max_s1_p1", 0, 1, 1},
    {"max_s2_p0", 0, 2, 0},
    {"mean_s1_p1", 1, 1, 1},
    {"mean_s2_p1", 1, 2, 1},
    {"max_s2_p1", 0, 2, 1},
    {"max_s1_p0", 0, 1, 0},
    {"mean_s1_p0", 1, 1, 0},
    {"mean_s2_p0", 1, 2, 0},
};

class Int8PoolingWindows : public ::testing::TestWithParam<PoolCase> {};

TEST_P(Int8PoolingWindows, MatchTheWindowRule)
{
    const PoolCase &c = GetParam();
    const U32 C = 8, H = 5, W = 4, K = 3;
    const U32 oh = (H + 2 * c.pad - K) / c.stride + 1, ow = (W + 2 * c.pad - K) / c.stride + 1;
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> code(-128, 127);
    std::vector<INT8> x(C * H * W);
    for (INT8 &v : x) {
        v = static_cast<INT8>(code(gen));
    }
    PoolingParamSpec p = {};
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = K;
    p.stride_t = 1;
    p.stride_h = p.stride_w = c.stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = c.pad;
    p.mode = c.mode;
    std::vector<INT8> out(C * oh * ow, 0x55);
    F32 scale[2] = {10.0f, -1.0f};
    ASSERT_EQ(SUCCESS,
        pooling_arm(tensor4df(DT_I8, DF_NCHWC8, 1, C, H, W), x.data(), p, scale,
            tensor4df(DT_I8, DF_NCHWC8, 1, C, oh, ow), out.data()));
    // One output scale for every window: the input's for max, 10 x 28 x 9 / 256 for the mean.
    EXPECT_EQ(c.mode == 0 ? 10.0f : 10.0f * 28 * 9 / 256, scale[1]);
    for (U32 ch = 0; ch < C; ch++) {
        for (U32 y = 0; y < oh; y++) {
            for (U32 xx = 0; xx < ow; xx++) {
                int best = -128, sum = 0, count = 0;
                for (U32 kh = 0; kh < K; kh++) {
                    for (U32 kw = 0; kw < K; kw++) {
                        const int iy = static_cast<int>(y * c.stride + kh) - static_cast<int>(c.pad);
                        const int ix = static_cast<int>(xx * c.stride + kw) - static_cast<int>(c.pad);
                        if (iy < 0 || ix < 0 || iy >= static_cast<int>(H) || ix >= static_cast<int>(W)) {
                            continue;
                        }
                        const int v = x[storage_index(DF_NCHWC8, 0, ch, iy, ix, C, H, W)];
                        best = std::max(best, v);
                        sum += v;
                        count++;
                    }
                }
                // The mean over the values inside the input (padding is not counted) at the output scale, which
                // carries the kernel volume: floor(sum x 28 x 9 / (count x 256)), floor(sum x 28 / 256) for 9 values.
                const int expected = c.mode == 0 ? best : static_cast<int>(std::floor(sum * 252.0 / (count * 256.0)));
                EXPECT_EQ(expected, out[storage_index(DF_NCHWC8, 0, ch, y, xx, C, oh, ow)])
                    << ch << "," << y << "," << xx;
                if (c.mode == 1) {
                    // Within one output code of the real mean.
                    EXPECT_NEAR(sum / static_cast<double>(count) / 10.0, expected / scale[1], 1.0 / scale[1]);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, Int8PoolingWindows, ::testing::ValuesIn(kPoolCases),
    [](const ::testing::TestParamInfo<PoolCase> &c) { return std::string(c.param.name); });

TEST(Int8PoolingWindow, EdgeWindows)
{
    std::vector<INT8> block(8 * 9, 100);
    U32 it = 1, ih = 3, iw = 3, nine = 9;
    I32 zero = 0, one = 1, three = 3, nineI = 9;
    INT8 out[8];
    F32 scale[2] = {8.0f, 0};
    // Nine values of 100: (900 x 28) >> 8 = 98 at 8 x 252 / 256.
    ASSERT_EQ(SUCCESS,
        pooling_mean_int8(
            &zero, &one, &zero, &three, &zero, &three, &nine, &nineI, block.data(), &it, &ih, &iw, out, scale));
    EXPECT_EQ(std::vector<INT8>(8, 98), std::vector<INT8>(out, out + 8));
    EXPECT_EQ(8.0f * 252 / 256, scale[1]);
    // A window wholly in padding (no position) gives 0 and no division by its count.
    ASSERT_EQ(SUCCESS,
        pooling_mean_int8(
            &zero, &one, &three, &three, &zero, &three, &nine, &zero, block.data(), &it, &ih, &iw, out, scale));
    EXPECT_EQ(std::vector<INT8>(8, 0), std::vector<INT8>(out, out + 8));
    // Max over an empty window and over -128: -128.
    ASSERT_EQ(SUCCESS,
        pooling_max_int8(
            &zero, &one, &three, &three, &zero, &three, &nine, &zero, block.data(), &it, &ih, &iw, out, scale));
    EXPECT_EQ(std::vector<INT8>(8, -128), std::vector<INT8>(out, out + 8));
    std::fill(block.begin(), block.end(), static_cast<INT8>(-128));
    ASSERT_EQ(SUCCESS,
        pooling_max_int8(
            &zero, &one, &zero, &three, &zero, &three, &nine, &nineI, block.data(), &it, &ih, &iw, out, scale));
    EXPECT_EQ(std::vector<INT8>(8, -128), std::vector<INT8>(out, out + 8));
    EXPECT_EQ(8.0f, scale[1]);
    // A kernel of more than 256 positions is refused before anything is written.
    U32 big = 289;
    INT8 untouched[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    scale[1] = -7;
    EXPECT_EQ(NOT_SUPPORTED,
        pooling_mean_int8(
            &zero, &one, &zero, &three, &zero, &three, &big, &nineI, block.data(), &it, &ih, &iw, untouched, scale));
    EXPECT_EQ(1, untouched[0]);
    EXPECT_EQ(-7.0f, scale[1]);
}

}  // namespace
