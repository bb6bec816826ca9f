// Layout transforms against a plain index computation of each layout.
#include <gtest/gtest.h>

#include <ostream>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fatal_check.h"
#include "tensor_transpose.h"

namespace {

// Sizes are in this order for every layout; the layout only changes how ref_offset combines them.
struct Dims {
    U32 n, c, h, w;
};

// Reference offsets, written out independently of the library.
size_t ref_offset(DataFormat df, const Dims &d, U32 n, U32 c, U32 h, U32 w)
{
    // The batch index is widened to size_t first, so the products that build on it are computed in
    // that width and not in 32 bits.
    switch (df) {
        case DF_NHWC: return ((size_t(n) * d.h + h) * d.w + w) * d.c + c;
        // The channel count must be a multiple of 8, as d.c / 8 drops a remainder. With 16
        // channels of 2 x 2, element c 10, h 1, w 0 lies in block 1 at pixel 2: ((1 * 2 + 1) * 2 +
        // 0) * 8 + 2 = 50.
        case DF_NCHWC8: return (((size_t(n) * (d.c / 8) + c / 8) * d.h + h) * d.w + w) * 8 + c % 8;
        // The batch within its group of eight is the fastest index. Batch 8 of a {9, 3, 2, 2}
        // tensor opens the second group at offset 96, which is 8 * 3 * 2 * 2.
        case DF_NHWCN8: return (((size_t(n) / 8 * d.h + h) * d.w + w) * d.c + c) * 8 + n % 8;
        case DF_NCHWC16: {
            // Blocks are stored one after another within a batch, each over the full height and
            // width, and may differ in width.
            std::vector<std::pair<U32, U32>> blocks;  // (first channel, width)
            U32 c0 = 0;
            // Subtracts only while 16 or more channels remain, so the unsigned difference can't
            // wrap.
            while (d.c - c0 >= 16) {
                blocks.push_back({c0, 16});
                c0 += 16;
            }
            U32 rest = d.c - c0;
            // A remainder of 12 is the one that gets split, into 8 and 4; other remainders stay a
            // single block. So 28 channels give widths 16, 8 and 4, while 24 give 16 and 8.
            if (rest == 12) {
                blocks.push_back({c0, 8});
                blocks.push_back({c0 + 8, 4});
            } else if (rest) {
                blocks.push_back({c0, rest});
            }
            // Channels of the earlier blocks are skipped as whole planes. With 28 channels of 2 x
            // 3, element c 25, h 1, w 2 is in the block (24, 4), at 24 * 6 + 5 * 4 + 1 = 165.
            for (auto b : blocks) {
                if (c >= b.first && c < b.first + b.second) {
                    return size_t(n) * d.c * d.h * d.w + size_t(b.first) * d.h * d.w +
                        (size_t(h) * d.w + w) * b.second + (c - b.first);
                }
            }
            // Reached only for a channel outside the shape.
            return 0;
        }
        // Plain channel-first order, which DF_MTK shares in these tests.
        default: return ((size_t(n) * d.c + c) * d.h + h) * d.w + w;
    }
}

// Starts at 1 and is never negative, so a real element can't be mistaken for a zero fill or for
// the -3 and -7 markers. For indexes below 10 the digits read as n, c, h, w, which makes a
// misplaced element easy to trace.
float value_of(U32 n, U32 c, U32 h, U32 w)
{
    return 1 + n * 1000 + c * 100 + h * 10 + w;
}

// A tensor of the shape in the layout, every element holding value_of(n, c, h, w) (as float).
std::vector<float> make(DataFormat df, const Dims &d, size_t extra = 0)
{
    // DF_NHWCN8 keeps whole groups of 8 batches.
    size_t batches = (df == DF_NHWCN8) ? (d.n + 7) / 8 * 8 : d.n;
    // Slots no batch fills keep -7: with 9 batches in DF_NHWCN8 the buffer holds 16, and the last
    // seven stay at the marker.
    std::vector<float> data(batches * d.c * d.h * d.w + extra, -7.0f);
    for (U32 n = 0; n < d.n; n++)
        for (U32 c = 0; c < d.c; c++)
            for (U32 h = 0; h < d.h; h++)
                for (U32 w = 0; w < d.w; w++)
                    data[ref_offset(df, d, n, c, h, w)] = value_of(n, c, h, w);
    return data;
}

TensorDesc desc4(DataFormat df, const Dims &d)
{
    return tensor4df(DT_F32, df, d.n, d.c, d.h, d.w);
}

enum Fill { LEAVE, ZERO };

struct TransformCase {
    const char *name;
    DataFormat from, to;
    // The two shapes may differ; the transform then works on the part they share.
    Dims in, out;
    // ZERO means positions without an input element must be cleared, LEAVE that they must keep
    // what the output held before.
    Fill fill;  // what the transform writes where the input has no element
};

void PrintTo(const TransformCase &c, std::ostream *os)
{
    *os << c.name;
}

class LayoutTransform : public ::testing::TestWithParam<TransformCase> {};

TEST_P(LayoutTransform, MatchesIndexComputation)
{
    const TransformCase &t = GetParam();
    std::vector<float> input = make(t.from, t.in);
    // Differs from the -7 in unfilled input slots, so a copied filler and an untouched output can
    // be told apart.
    const float sentinel = -3.0f;
    std::vector<float> output(size_t(t.out.n) * t.out.c * t.out.h * t.out.w, sentinel);
    ASSERT_EQ(transformFormat(desc4(t.from, t.in), input.data(), desc4(t.to, t.out), output.data()), SUCCESS);
    // Only complete groups of eight batches are converted from DF_NHWCN8. With 9 input batches, 8
    // are moved and the output of the ninth keeps the sentinel.
    U32 batches = (t.from == DF_NHWCN8) ? t.in.n / 8 * 8 : t.in.n;
    for (U32 n = 0; n < t.out.n; n++)
        for (U32 c = 0; c < t.out.c; c++)
            for (U32 h = 0; h < t.out.h; h++)
                for (U32 w = 0; w < t.out.w; w++) {
                    // An element is expected only where all four indexes lie inside the input. For
                    // {2, 3, 4, 5} into {1, 4, 3, 6} that is 1 batch, 3 channels, 3 rows and 5
                    // columns; channel 3 and column 5 fall outside.
                    bool present = n < batches && c < t.in.c && h < t.in.h && w < t.in.w;
                    float expected = present ? value_of(n, c, h, w) : (t.fill == ZERO ? 0.0f : sentinel);
                    ASSERT_EQ(output[ref_offset(t.to, t.out, n, c, h, w)], expected)
                        << "n " << n << " c " << c << " h " << h << " w " << w;
                }
}

// In this table the cases that write DF_NCHWC8 use ZERO and the others LEAVE, so a new case for a
// layout that pads has to state which behaviour it expects. The DF_NCHWC16 channel counts cover
// whole blocks, a tail of 8, the split tail of 12 and an odd tail of 5.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTransform,
    ::testing::Values(
        TransformCase{"nchw_to_nchwc8_pads_channels", DF_NCHW, DF_NCHWC8, {2, 3, 2, 3}, {2, 8, 2, 3}, ZERO},
        TransformCase{"nchw_to_nchwc8_16", DF_NCHW, DF_NCHWC8, {1, 16, 3, 5}, {1, 16, 3, 5}, ZERO},
        TransformCase{"mtk_to_nchwc8", DF_MTK, DF_NCHWC8, {1, 5, 2, 2}, {1, 8, 2, 2}, ZERO},
        TransformCase{"nhwc_to_nchwc8", DF_NHWC, DF_NCHWC8, {2, 10, 3, 2}, {2, 16, 3, 2}, ZERO},
        TransformCase{"nchwc16_to_nchwc8", DF_NCHWC16, DF_NCHWC8, {2, 32, 2, 3}, {2, 32, 2, 3}, ZERO},
        TransformCase{"nchwc16_tail_to_nchwc8", DF_NCHWC16, DF_NCHWC8, {1, 24, 2, 2}, {1, 24, 2, 2}, ZERO},
        TransformCase{"nchwc8_to_nchw_fewer_channels", DF_NCHWC8, DF_NCHW, {1, 16, 2, 3}, {1, 8, 2, 3}, LEAVE},
        TransformCase{"nchwc8_to_nchw_more_channels", DF_NCHWC8, DF_NCHW, {1, 8, 2, 3}, {1, 12, 2, 3}, LEAVE},
        TransformCase{"nchw_to_nchw_overlap", DF_NCHW, DF_NCHW, {2, 3, 4, 5}, {1, 4, 3, 6}, LEAVE},
        TransformCase{"nhwc_to_nchw", DF_NHWC, DF_NCHW, {2, 3, 4, 5}, {2, 3, 4, 5}, LEAVE},
        TransformCase{"nhwcn8_to_nchw_whole_groups", DF_NHWCN8, DF_NCHW, {9, 3, 2, 2}, {9, 3, 2, 2}, LEAVE},
        TransformCase{"nchwc16_28_to_nchw", DF_NCHWC16, DF_NCHW, {2, 28, 2, 3}, {2, 28, 2, 3}, LEAVE},
        TransformCase{"nchwc16_12_to_nchw", DF_NCHWC16, DF_NCHW, {1, 12, 2, 2}, {1, 12, 2, 2}, LEAVE},
        TransformCase{"nchwc16_5_to_nchw", DF_NCHWC16, DF_NCHW, {1, 5, 1, 3}, {1, 5, 1, 3}, LEAVE},
        TransformCase{"nchw_to_nchwc16_28", DF_NCHW, DF_NCHWC16, {2, 28, 2, 3}, {2, 28, 2, 3}, LEAVE},
        TransformCase{"nchwc8_to_nchwc16_24", DF_NCHWC8, DF_NCHWC16, {2, 24, 3, 1}, {2, 24, 3, 1}, LEAVE},
        TransformCase{"nchwc8_to_nchwc16_32", DF_NCHWC8, DF_NCHWC16, {1, 32, 2, 2}, {1, 32, 2, 2}, LEAVE}),
    [](const ::testing::TestParamInfo<TransformCase> &paramInfo) { return std::string(paramInfo.param.name); });

struct NhwcCase {
    const char *name;
    DataFormat from;
    // One shape for both sides, since this conversion is tested without padding or cropping.
    Dims d;
};

void PrintTo(const NhwcCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToNhwc : public ::testing::TestWithParam<NhwcCase> {};

TEST_P(ToNhwc, MatchesIndexComputation)
{
    const NhwcCase &t = GetParam();
    std::vector<float> input = make(t.from, t.d);
    std::vector<float> output(input.size(), -3.0f);
    ASSERT_EQ(transformToNHWC(desc4(t.from, t.d), input.data(), desc4(DF_NHWC, t.d), output.data()), SUCCESS);
    // Comparing whole buffers works because the shapes are equal and every output position has an
    // input element.
    EXPECT_EQ(output, make(DF_NHWC, t.d));
}

// The blocked case uses 16 channels, as a count that isn't a multiple of 8 is fatal here; see
// nhwc_from_nchwc8_needs_multiple_of_8.
INSTANTIATE_TEST_SUITE_P(Layouts, ToNhwc,
    ::testing::Values(NhwcCase{"from_nchw", DF_NCHW, {2, 3, 4, 5}}, NhwcCase{"from_nhwc", DF_NHWC, {1, 3, 2, 2}},
        NhwcCase{"from_nchwc8", DF_NCHWC8, {2, 16, 2, 3}}),
    [](const ::testing::TestParamInfo<NhwcCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(LayoutTransform, ThreeDimensionalNchwToNchwc8)
{
    // 3-D is read as (n, c, h) with w = 1.
    TensorDesc in = tensor3df(DT_F32, DF_NCHW, 2, 3, 4);
    // The output has 8 channels for 3 in the input, so channels 3 to 7 must be cleared from -3 to
    // 0.
    TensorDesc out = tensor3df(DT_F32, DF_NCHWC8, 2, 8, 4);
    std::vector<float> input = make(DF_NCHW, {2, 3, 4, 1});
    std::vector<float> output(2 * 8 * 4, -3.0f);
    ASSERT_EQ(transformNCHWToNCHWC8(in, input.data(), out, output.data()), SUCCESS);
    for (U32 n = 0; n < 2; n++)
        for (U32 c = 0; c < 8; c++)
            for (U32 h = 0; h < 4; h++)
                EXPECT_EQ(output[ref_offset(DF_NCHWC8, {2, 8, 4, 1}, n, c, h, 0)], c < 3 ? value_of(n, c, h, 0) : 0.0f);
}

TEST(LayoutTransform, TwoDimensionalIsAPlainCopy)
{
    // Three columns aren't a multiple of 8, yet they are neither padded nor blocked although the
    // output is marked DF_NCHWC8.
    std::vector<float> input = {1, 2, 3, 4, 5, 6};
    std::vector<float> output(6, 0);
    ASSERT_EQ(transformNCHWToNCHWC8(
                  tensor2df(DT_F32, DF_NORMAL, 2, 3), input.data(), tensor2df(DT_F32, DF_NCHWC8, 2, 3), output.data()),
        SUCCESS);
    EXPECT_EQ(output, input);
}

TEST(LayoutTransform, HalfAndByteElementsMoveAsUnits)
{
    Dims d = {1, 3, 2, 2};
    std::vector<U16> half(12);
    std::vector<I8> bytes(12);
    for (U32 c = 0; c < 3; c++)
        for (U32 h = 0; h < 2; h++)
            for (U32 w = 0; w < 2; w++) {
                // Gives the 12 elements distinct bit patterns around 1.0. They are compared as
                // integers, so a conversion through float or a split of the two bytes would show.
                half[ref_offset(DF_NCHW, d, 0, c, h, w)] = static_cast<U16>(0x3C00 + c * 4 + h * 2 + w);
                bytes[ref_offset(DF_NCHW, d, 0, c, h, w)] = static_cast<I8>(c * 4 + h * 2 + w);
            }
    // Filled with ones so that the 0 found later in channel 5 must come from the padding and not
    // from the initial buffer.
    std::vector<U16> half8(32, 0xFFFF);
    ASSERT_EQ(transformNCHWToNCHWC8(tensor4df(DT_F16, DF_NCHW, 1, 3, 2, 2), half.data(),
                  tensor4df(DT_F16, DF_NCHWC8, 1, 8, 2, 2), half8.data()),
        SUCCESS);
    std::vector<U16> back(12, 0);
    // The way back reads 8 channels and writes 3, so the padding channels are dropped and the
    // original returns.
    ASSERT_EQ(transformToNCHW(tensor4df(DT_F16, DF_NCHWC8, 1, 8, 2, 2), half8.data(),
                  tensor4df(DT_F16, DF_NCHW, 1, 3, 2, 2), back.data()),
        SUCCESS);
    EXPECT_EQ(back, half);
    EXPECT_EQ(half8[ref_offset(DF_NCHWC8, {1, 8, 2, 2}, 0, 5, 1, 1)], 0);
    std::vector<I8> nhwc(12, 0);
    ASSERT_EQ(transformToNHWC(tensor4df(DT_I8, DF_NCHW, 1, 3, 2, 2), bytes.data(),
                  tensor4df(DT_I8, DF_NHWC, 1, 3, 2, 2), nhwc.data()),
        SUCCESS);
    EXPECT_EQ(nhwc[ref_offset(DF_NHWC, d, 0, 2, 1, 0)], 2 * 4 + 1 * 2 + 0);
}

TEST(LayoutTransform, SameAddressAndEqualShapesDoNothing)
{
    std::vector<float> data = {1, 2, 3, 4};
    TensorDesc d = tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2);
    // Source and destination are one buffer here, and the call must succeed and leave the contents
    // as they were.
    EXPECT_EQ(transformToNCHW(d, data.data(), d, data.data()), SUCCESS);
    EXPECT_EQ(data, (std::vector<float>{1, 2, 3, 4}));
}

TEST(LayoutTransform, ReturnedStatuses)
{
    std::vector<float> a(16), b(16);
    TensorDesc u8 = tensor4df(DT_U8, DF_NCHW, 1, 1, 2, 2);
    // These failures come back as a status, so the caller has to look at it; shape and layout
    // mismatches end the process instead, as the FatalTransform cases show.
    EXPECT_EQ(transformToNCHW(u8, a.data(), u8, b.data()), NOT_SUPPORTED);
    TensorDesc u8q = tensor4df(DT_U8_Q, DF_NCHW, 1, 1, 2, 2);
    EXPECT_EQ(transformToNHWC(u8q, a.data(), tensor4df(DT_U8_Q, DF_NHWC, 1, 1, 2, 2), b.data()), NOT_SUPPORTED);
    TensorDesc f16 = tensor4df(DT_F16, DF_NCHW, 1, 1, 2, 2);
    EXPECT_EQ(transformToNCHWC16(f16, a.data(), tensor4df(DT_F16, DF_NCHWC16, 1, 1, 2, 2), b.data()), NOT_SUPPORTED);
    TensorDesc f32 = tensor4df(DT_F32, DF_NCHW, 1, 1, 2, 2);
    // Null is reported for the input as well as for the output pointer, whichever of the two is
    // missing.
    EXPECT_EQ(transformToNCHW(f32, nullptr, f32, b.data()), NULL_POINTER);
    EXPECT_EQ(transformToNHWC(f32, a.data(), f32, nullptr), NULL_POINTER);
    EXPECT_EQ(transformToNCHWC16(f32, nullptr, f32, b.data()), NULL_POINTER);
}

TEST(LayoutTransform, BlockedCopyOfEqualLayouts)
{
    TensorDesc d = tensor4df(DT_F32, DF_NCHWC8, 2, 8, 3, 3);
    // The tensor has 2 * 8 * 3 * 3 = 144 elements; the four extra floats are guards. The input
    // guards hold 1, so copying too far would show in the output.
    std::vector<float> a(144 + 4, 1.0f), b(144 + 4, 0.0f);
    ASSERT_EQ(transformFormat(d, a.data(), d, b.data()), SUCCESS);
    EXPECT_EQ(b[143], 1.0f);
    EXPECT_EQ(b[144], 0.0f);  // 576 bytes, no more
}

TEST(ResizeChannelGroups, RegroupsAndZeroFills)
{
    // With 2 groups the input has 8 channels per group and the output 4, so the first four of each
    // input group are kept. Height and width grow from 2 to 3, and the new row and column must be
    // zero.
    Dims in = {1, 16, 2, 2}, out = {1, 8, 3, 3};
    std::vector<float> input = make(DF_NCHWC8, in);
    std::vector<float> output(72, -3.0f);
    ASSERT_EQ(resizeNCHWC8ChannelGroups(desc4(DF_NCHWC8, in), input.data(), 2, desc4(DF_NCHWC8, out), output.data()),
        SUCCESS);
    for (U32 c = 0; c < 8; c++) {
        U32 source = c < 4 ? c : c + 4;  // input channels 0-3 and 8-11
        for (U32 h = 0; h < 3; h++)
            for (U32 w = 0; w < 3; w++) {
                float expected = (h < 2 && w < 2) ? value_of(0, source, h, w) : 0.0f;
                EXPECT_EQ(output[ref_offset(DF_NCHWC8, out, 0, c, h, w)], expected) << c << h << w;
            }
    }
}

TEST(ResizeChannelGroups, OneGroupCopiesNoMoreThanTheInput)
{
    // The input holds exactly 8 * 4 = 32 floats while the output has room for 64; a copy sized by
    // the output would read past the input's end.
    std::vector<float> input(8 * 4, 2.0f), output(16 * 4, 0.0f);
    ASSERT_EQ(resizeNCHWC8ChannelGroups(
                  desc4(DF_NCHWC8, {1, 8, 2, 2}), input.data(), 1, desc4(DF_NCHWC8, {1, 16, 2, 2}), output.data()),
        SUCCESS);
    EXPECT_EQ(output[31], 2.0f);
    EXPECT_EQ(output[32], 0.0f);
}

TEST(ResizeChannelGroups, LargerGroupsNeverReadPastTheInput)
{
    // Output groups wider than input groups: the last group's channels beyond the input are zero.
    Dims in = {1, 16, 1, 1}, out = {1, 32, 1, 1};
    // Two groups make 8 channels each in the input and 16 in the output. Output channel 23 is
    // number 7 of the second group and takes input channel 15; channel 24 has no source and must
    // be 0.
    std::vector<float> input = make(DF_NCHWC8, in);
    std::vector<float> output(32, -3.0f);
    ASSERT_EQ(resizeNCHWC8ChannelGroups(desc4(DF_NCHWC8, in), input.data(), 2, desc4(DF_NCHWC8, out), output.data()),
        SUCCESS);
    EXPECT_EQ(output[ref_offset(DF_NCHWC8, out, 0, 16 + 7, 0, 0)], value_of(0, 15, 0, 0));
    EXPECT_EQ(output[ref_offset(DF_NCHWC8, out, 0, 16 + 8, 0, 0)], 0.0f);
}

struct FatalCase {
    const char *name;
    // Stored as a function object so that the call runs only when the test body invokes it; made
    // while the table is built, it would end the whole test program.
    std::function<void()> call;
    // A regular expression, so brackets and dots of the literal text are escaped. Several messages
    // quote the library's own conditions, so renaming a variable there means updating the text
    // here.
    const char *message;
};

void PrintTo(const FatalCase &c, std::ostream *os)
{
    *os << c.name;
}

class FatalTransform : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalTransform, EndsWithMessage)
{
    // The call runs in a child process, whose end and error output are checked; the test program
    // itself carries on.
    EXPECT_FATAL({ GetParam().call(); }, GetParam().message);
}

// At namespace scope, so the lambdas in the table can use them without a capture. The 256 floats
// are more than the small shapes below need.
std::vector<float> g_a(256), g_b(256);

INSTANTIATE_TEST_SUITE_P(Cases, FatalTransform,
    ::testing::Values(FatalCase{"nhwc_from_nchwc8_needs_multiple_of_8",
                          [] {
                              // 12 channels don't fill whole blocks of 8, so the blocked layout
                              // can't be indexed.
                              transformToNHWC(tensor4df(DT_F32, DF_NCHWC8, 1, 12, 1, 1), g_a.data(),
                                  tensor4df(DT_F32, DF_NHWC, 1, 12, 1, 1), g_b.data());
                          },
                          "failed: Expected true = \\(ic % 8 == 0\\)"},
        FatalCase{"nchw_from_5d",
            [] {
                // The rank of the input is rejected here, and in the next case that of the output;
                // each has its own message.
                transformToNCHW(tensor5df(DT_F32, DF_NCHW, 1, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_b.data());
            },
            "not support transform 5-dim tensor to NCHW format"},
        FatalCase{"nchw_to_2d",
            [] {
                transformToNCHW(
                    tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_a.data(), tensor2df(DT_F32, DF_NCHW, 1, 1), g_b.data());
            },
            "not support transform to 2-dim NCHW tensor"},
        FatalCase{"nchw_type_mismatch",
            [] {
                // The layouts agree and only the element types differ, so this reaches the type
                // check.
                transformToNCHW(tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F16, DF_NCHW, 1, 1, 1, 1), g_b.data());
            },
            "failed: Expected true = \\(idt == odt\\)"},
        FatalCase{"nchw_from_other_layout",
            [] {
                transformToNCHW(tensor4df(DT_F32, DF_NCHWC4, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_b.data());
            },
            "not support transform DF_NCHWC4 format to NCHW format"},
        FatalCase{"nchwc8_null",
            [] {
                // Null is fatal in this function, whereas transformToNCHW, transformToNHWC and
                // transformToNCHWC16 return NULL_POINTER.
                transformNCHWToNCHWC8(tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), nullptr,
                    tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1), g_b.data());
            },
            "Invalid return code: Expected SUCCESS, but got \\(Null Pointer\\) = NULL_POINTER\\."},
        FatalCase{"nchwc8_rank_mismatch",
            [] {
                // The input has four dimensions, so the output is read with the same accessor; it
                // has three, and the resulting Not Match ends the process.
                transformNCHWToNCHWC8(tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_a.data(),
                    tensor3df(DT_F32, DF_NCHWC8, 1, 8, 1), g_b.data());
            },
            "got \\(Not Match\\) = tensor4dGet\\(outputDesc, &odt, &odf, &on, &oc, &oh, &ow\\)"},
        FatalCase{"nchwc8_batch_mismatch",
            [] {
                // Batch count, layouts and types are tested in one condition, so the message
                // quotes the whole of it whichever part failed. Here it is the batch count, 2
                // against 1.
                transformNCHWToNCHWC8(tensor4df(DT_F32, DF_NCHW, 2, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1), g_b.data());
            },
            "in == on && idf != DF_NCHWC8 && odf == DF_NCHWC8 && idt == odt"},
        FatalCase{"nchwc16_from_nhwc",
            [] {
                // Channel-last input has no route to DF_NCHWC16, though the table above shows it
                // going to DF_NCHW and DF_NCHWC8.
                transformToNCHWC16(tensor4df(DT_F32, DF_NHWC, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHWC16, 1, 1, 1, 1), g_b.data());
            },
            "not support transform DF_NHWC format to NCHWC16 format"},
        FatalCase{"format_to_nchwc8_from_other",
            [] {
                transformFormat(tensor4df(DT_F32, DF_NCHWC4, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1), g_b.data());
            },
            "layout transpose can not support transform from DF_NCHWC4 format to NCHWC8 format\\."},
        FatalCase{"format_to_other",
            [] {
                // transformFormat doesn't offer DF_NHWC as a target; that conversion is reached
                // through transformToNHWC.
                transformFormat(tensor4df(DT_F32, DF_NCHW, 1, 1, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NHWC, 1, 1, 1, 1), g_b.data());
            },
            "layout transpose can not support transform to DF_NHWC format\\."},
        FatalCase{"nchwc8_input_not_multiple_of_8",
            [] {
                transformToNCHW(tensor4df(DT_F32, DF_NCHWC8, 1, 12, 1, 1), g_a.data(),
                    tensor4df(DT_F32, DF_NCHW, 1, 12, 1, 1), g_b.data());
            },
            "failed: Expected true = \\(ic % 8 == 0\\)"},
        FatalCase{"resize_groups_not_blocked",
            [] {
                // Regrouping works on blocked data on both sides, so a plain DF_NCHW input is
                // refused even though its 16 channels divide evenly into 2 groups.
                resizeNCHWC8ChannelGroups(tensor4df(DT_F32, DF_NCHW, 1, 16, 1, 1), g_a.data(), 2,
                    tensor4df(DT_F32, DF_NCHWC8, 1, 8, 1, 1), g_b.data());
            },
            "idf == DF_NCHWC8 && odf == DF_NCHWC8"}),
    [](const ::testing::TestParamInfo<FatalCase> &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
