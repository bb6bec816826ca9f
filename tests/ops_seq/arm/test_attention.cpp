// ARM attention bias and attention mask (fp32 and fp16) against the portable kernels; the masks are 0/1 and the
// masked values exact, so every path gives the portable bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "attention_general.h"
#include "fatal_check.h"

namespace {

using namespace armop;

// Compares the ARM attention mask and attention bias kernels with the portable ones, bit for bit,
// over tables of shapes and parameters. Inputs are made in fp32 and converted to the tested type;
// the portable kernel fills the expected buffer and the ARM kernel a guarded one, which also shows
// writes past the end. The fp32 checks run on every listed class, while the fp16 checks are
// parameterised by class and skipped where the processor lacks support. Small worked examples then
// fix actual values, so that an error shared by both kernels would show, and the last tests cover
// dispatch and rejected arguments.
template <typename T>
std::vector<T> convert(const std::vector<F32> &v);
template <>
std::vector<F32> convert<F32>(const std::vector<F32> &v)
{
    return v;
}
// Rounds each value to half precision. The general template has no body, so only these two element
// types can be used.
template <>
std::vector<F16> convert<F16>(const std::vector<F32> &v)
{
    std::vector<F16> h(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        h[i] = F16(v[i]);
    }
    return h;
}

struct MaskShape {
    std::vector<U32> dims;  // outermost first; the last two are Q and K
};

// The widths lie on and around multiples of 4 and 8, so that both full vectors and leftover
// elements occur. Some shapes add one or two leading dimensions, over which the mask repeats.
const MaskShape kMaskShapes[] = {{{2, 4}}, {{4, 4}}, {{4, 8}}, {{1, 1}}, {{7, 9}}, {{8, 8}}, {{3, 12}}, {{3, 2, 17}},
    {{2, 2, 9, 33}}, {{1, 64, 128}}};

// Every attention length, same-length flag and two mask values, for both types, on every class that runs them.
template <typename T>
void check_attention_mask(DataType dt, Arch arch)
{
    for (const MaskShape &s : kMaskShapes) {
        size_t count = 1;
        for (U32 d : s.dims) {
            count *= d;
        }
        // The element count doubles as the seed, so each shape gets its own repeatable data.
        std::vector<T> in = convert<T>(random_f32(count, static_cast<unsigned>(count), -8.0f, 8.0f));
        TensorDesc d = desc_outermost_first(dt, DF_NORMAL, s.dims);
        // -1 switches the length limit off, and 5 is longer than some of the rows.
        for (I32 length : {-1, 0, 1, 2, 5}) {
            for (U8 same : {0, 1}) {
                // 10000 is exact in fp16 but 0.3 is not, so both kernels must also round the mask
                // value alike.
                for (F32 maskValue : {10000.0f, 0.3f}) {
                    AttentionMaskParamSpec p = {};
                    p.attentionLength = length;
                    p.sameLength = same;
                    p.maskValue = maskValue;
                    std::vector<T> expected(count);
                    ASSERT_EQ(SUCCESS, attention_mask_general(d, in.data(), p, d, expected.data()));
                    // The output starts at 3 and the expected buffer at 0, so an element that
                    // neither kernel writes shows up as a difference.
                    Guarded<T> out(count, T(3.0f));
                    ASSERT_EQ(SUCCESS, attention_mask_arm(d, in.data(), p, d, out.ptr(), arch));
                    std::string what = class_name(arch) + " " + std::to_string(count) + " values, length " +
                        std::to_string(length) + " same " + std::to_string(same);
                    expect_bits_equal(expected, out.ptr(), count, what);
                    EXPECT_TRUE(out.intact()) << what;
                }
            }
        }
    }
}

TEST(AttentionMaskArm, Fp32MatchesPortableBitExactly)
{
    for (Arch arch : kAllClasses) {
        check_attention_mask<F32>(DT_F32, arch);
    }
}

// Both fp16 tests, for the mask and for the bias, use this fixture, so the single instantiation
// further down runs both on each class.
class AttentionArmFp16 : public ::testing::TestWithParam<Arch> {};

TEST_P(AttentionArmFp16, MaskMatchesPortableBitExactly)
{
    // Must come before the kernel call, since fp16 instructions can not run on a processor without
    // them.
    ARM_SKIP_UNLESS(GetParam(), fp16);
    check_attention_mask<F16>(DT_F16, GetParam());
}

// The kept positions of each row (1 kept, 0 masked) for Q = 2, K = 4.
std::vector<int> kept_of(const std::vector<F32> &out)
{
    std::vector<int> k;
    for (F32 v : out) {
        // -100 is the negated mask value that the caller sets. The inputs there are all 1, so a
        // kept value can not be taken for a masked one.
        k.push_back(v == -100.0f ? 0 : 1);
    }
    return k;
}

TEST(AttentionMaskArm, BandsOfTheWorkedExamples)
{
    std::vector<F32> in(8, 1.0f);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NORMAL, {2, 4});
    struct Row {
        I32 length;
        U8 same;
        std::vector<int> kept;
    };
    // K - Q is 2, so row q keeps keys up to q + 2. Length 1 moves the first kept key to q + 2 - 1,
    // which is 1 for row 0 and 2 for row 1. The same-length flag with length 0 makes row q start
    // at key q.
    const Row rows[] = {
        {0, 0, {1, 1, 1, 0, 1, 1, 1, 1}},  // row 0 keeps 0 .. 2, row 1 all four
        {0, 1, {1, 1, 1, 0, 0, 1, 1, 1}},  // row 0 keeps 0 .. 2, row 1 keeps 1 .. 3
        {1, 0, {0, 1, 1, 0, 0, 0, 1, 1}},  // row 0 keeps 1 and 2, row 1 keeps 2 and 3
        {-1, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Row &r : rows) {
        AttentionMaskParamSpec p = {};
        p.attentionLength = r.length;
        p.sameLength = r.same;
        // Has to agree with the -100 that kept_of looks for.
        p.maskValue = 100.0f;
        std::vector<F32> out(8);
        ASSERT_EQ(SUCCESS, attention_mask_arm(d, in.data(), p, d, out.data(), ARM_V8));
        EXPECT_EQ(r.kept, kept_of(out)) << "length " << r.length << " same " << int(r.same);
    }
}

// The bias: the batch, head, query and key counts of the output; each batch row's valid length from its own mask row.
struct BiasShape {
    U32 batch, heads, from, to;
};

// The query count is at most the key count in each entry. The key counts fall on and beside vector
// widths, as in the mask table.
const BiasShape kBiasShapes[] = {{1, 1, 1, 1}, {2, 2, 5, 7}, {1, 3, 8, 8}, {3, 1, 9, 9}, {2, 2, 4, 12}, {1, 2, 17, 17},
    {2, 1, 6, 33}, {1, 4, 64, 128}};

// Runs each bias shape with several mask lengths on one class and compares the ARM output with the
// portable one.
template <typename T>
void check_attention(DataType dt, Arch arch)
{
    for (const BiasShape &s : kBiasShapes) {
        // The lengths cover an empty mask, short ones, a full row and one longer than the query
        // count, where no query row is cut off. from + 2 can exceed the row, as with 8 queries and
        // 8 keys, and the loop below then stops at its end.
        for (U32 valid : {0u, 1u, 3u, s.to, s.from + 2}) {
            // Row b keeps its first (valid + b) keys (capped at the row), so every batch row has its own length.
            std::vector<F32> mask(static_cast<size_t>(s.batch) * s.to, 0.0f);
            for (U32 b = 0; b < s.batch; b++) {
                for (U32 k = 0; k < s.to && k < valid + b; k++) {
                    // With valid 3 and two batch rows, row 0 gets 3 ones and row 1 gets 4. A
                    // kernel that used the first row's length for the whole batch would fail here.
                    mask[b * s.to + k] = 1.0f;
                }
            }
            std::vector<T> in = convert<T>(mask);
            // The cast comes first so that the whole product is computed in size_t.
            size_t count = static_cast<size_t>(s.batch) * s.heads * s.from * s.to;
            TensorDesc inDesc = desc_outermost_first(dt, DF_NORMAL, {s.batch, s.to});
            TensorDesc outDesc = desc_outermost_first(dt, DF_NCHW, {s.batch, s.heads, s.from, s.to});
            std::vector<T> expected(count);
            ASSERT_EQ(SUCCESS, attention_general(inDesc, in.data(), outDesc, expected.data()));
            Guarded<T> out(count, T(3.0f));
            ASSERT_EQ(SUCCESS, attention_arm(inDesc, in.data(), outDesc, out.ptr(), arch));
            std::string what = class_name(arch) + " batch " + std::to_string(s.batch) + " to " + std::to_string(s.to) +
                " valid " + std::to_string(valid);
            expect_bits_equal(expected, out.ptr(), count, what);
            EXPECT_TRUE(out.intact()) << what;
        }
    }
}

TEST(AttentionArm, Fp32MatchesPortableBitExactly)
{
    for (Arch arch : kAllClasses) {
        check_attention<F32>(DT_F32, arch);
    }
}

TEST_P(AttentionArmFp16, BiasMatchesPortableBitExactly)
{
    ARM_SKIP_UNLESS(GetParam(), fp16);
    check_attention<F16>(DT_F16, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Classes, AttentionArmFp16, ::testing::ValuesIn(kFp16Classes),
    [](const auto &paramInfo) { return class_name(paramInfo.param); });

TEST(AttentionArm, WorkedExample)
{
    // toSeq 5, mask row [1, 1, 1, 0, 0]: valid 3; rows 0 .. 2 hold (-0, -0, -0, -10000, -10000), row 3 -10000.
    std::vector<F32> mask = {1, 1, 1, 0, 0};
    std::vector<F32> out(4 * 5);
    ASSERT_EQ(SUCCESS,
        attention_arm(desc_outermost_first(DT_F32, DF_NORMAL, {1, 5}), mask.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 4, 5}), out.data(), ARM_A76));
    for (U32 r = 0; r < 3; r++) {
        for (U32 c = 0; c < 3; c++) {
            // Compared as bits, because -0 and 0 are equal as floats and the sign would go
            // unchecked.
            EXPECT_EQ(bits_of(-0.0f), bits_of(out[r * 5 + c]));
        }
        EXPECT_EQ(-10000.0f, out[r * 5 + 3]);
    }
    // Row 3 lies beyond the valid length of 3, so all of its keys are masked, even those that the
    // mask keeps.
    EXPECT_EQ(std::vector<F32>(5, -10000.0f), std::vector<F32>(out.begin() + 15, out.end()));
    // Two batch rows of lengths 1 and 3 keep 1 and 3 query rows (fp32 and, where it runs, fp16).
    std::vector<F32> two = {1, 0, 0, 0, 0, 1, 1, 1, 0, 0};
    std::vector<F32> both(2 * 4 * 5);
    ASSERT_EQ(SUCCESS,
        attention_arm(desc_outermost_first(DT_F32, DF_NORMAL, {2, 5}), two.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {2, 1, 4, 5}), both.data(), ARM_V8));
    // Column 0 is kept by both mask rows, so it shows only the cut by query row. The second batch
    // element starts at 1 * 4 * 5 = 20.
    for (U32 r = 0; r < 4; r++) {
        EXPECT_EQ(r < 1 ? 0.0f : -10000.0f, both[r * 5]) << "row " << r;
        EXPECT_EQ(r < 3 ? 0.0f : -10000.0f, both[20 + r * 5]) << "row " << r;
    }
    // This part runs only where the processor supports fp16; the fp32 checks above do not depend
    // on it.
    if (armtest::caps(ARM_A76).fp16) {
        std::vector<F16> twoHalf = convert<F16>(two);
        std::vector<F16> bothHalf(2 * 4 * 5);
        ASSERT_EQ(SUCCESS,
            attention_arm(desc_outermost_first(DT_F16, DF_NORMAL, {2, 5}), twoHalf.data(),
                desc_outermost_first(DT_F16, DF_NCHW, {2, 1, 4, 5}), bothHalf.data(), ARM_A76));
        for (U32 r = 0; r < 4; r++) {
            EXPECT_EQ(r < 1 ? 0.0f : -10000.0f, static_cast<F32>(bothHalf[r * 5])) << "row " << r;
            EXPECT_EQ(r < 3 ? 0.0f : -10000.0f, static_cast<F32>(bothHalf[20 + r * 5])) << "row " << r;
        }
    }
    // A first row summing to 2.7 gives a valid length of 2.
    std::vector<F32> soft = {0.9f, 0.9f, 0.9f, 0.0f, 0.0f};
    ASSERT_EQ(SUCCESS,
        attention_arm(desc_outermost_first(DT_F32, DF_NORMAL, {1, 5}), soft.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 4, 5}), out.data(), ARM_V8));
    // The sum is cut to a whole number, not rounded: 2.7 keeps rows 0 and 1 and masks row 2. The
    // buffer is reused, and row 2 held -0 after the first call, so the -10000 must come from this
    // one.
    EXPECT_NE(-10000.0f, out[1 * 5]);
    EXPECT_EQ(-10000.0f, out[2 * 5]);
}

TEST(AttentionArm, DispatchTable)
{
    // The expected result for fp16 on ARM_A55 depends on the processor the test runs on, so it is
    // looked up first.
    bool fp16 = armtest::caps(ARM_A55).fp16;
    struct Row {
        DataType dt;
        Arch arch;
        Status expected;
    };
    const Row rows[] = {{DT_F32, ARM_V8, SUCCESS}, {DT_F16, ARM_V8, NOT_SUPPORTED},
        {DT_F16, ARM_A55, fp16 ? SUCCESS : NOT_SUPPORTED}, {DT_I32, ARM_A76, NOT_SUPPORTED},
        {DT_F16_8Q, ARM_A76, NOT_SUPPORTED}, {DT_I8, ARM_V8, NOT_SUPPORTED}};
    for (const Row &r : rows) {
        // The buffers are sized in bytes for the widest type here: 2 x 2 x 3 x 4 is 48 elements,
        // or 192 bytes in fp32.
        std::vector<U8> in(64, 0), out(256, 0xEE);
        EXPECT_EQ(r.expected,
            attention_arm(desc_outermost_first(r.dt, DF_NORMAL, {2, 4}), in.data(),
                desc_outermost_first(r.dt, DF_NCHW, {2, 2, 3, 4}), out.data(), r.arch))
            << DataTypeName[r.dt] << " on " << class_name(r.arch);
        AttentionMaskParamSpec p = {};
        TensorDesc m = desc_outermost_first(r.dt, DF_NORMAL, {2, 4});
        EXPECT_EQ(r.expected, attention_mask_arm(m, in.data(), p, m, out.data(), r.arch)) << DataTypeName[r.dt];
        if (r.expected != SUCCESS) {
            // Both calls share this buffer, so one check shows that neither wrote anything before
            // returning NOT_SUPPORTED.
            EXPECT_EQ(std::vector<U8>(256, 0xEE), out);
        }
    }
}

TEST(AttentionArmDeathTest, ShapesAndNullData)
{
    std::vector<F32> in(64), out(256);
    // A matching pair of descriptors; each call below changes one argument, so that the expected
    // check is the one that fails.
    TensorDesc mask = desc_outermost_first(DT_F32, DF_NORMAL, {2, 4}),
               bias = desc_outermost_first(DT_F32, DF_NCHW, {2, 2, 3, 4});
    EXPECT_FATAL(attention_arm(desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4}), in.data(), bias, out.data(), ARM_V8),
        "failed: Expected true = \\(tensorIs2d\\(inputDesc\\)\\), but got false");
    EXPECT_FATAL(attention_arm(mask, in.data(), desc_outermost_first(DT_F32, DF_NCHW, {2, 3, 4}), out.data(), ARM_V8),
        "tensorIs4d\\(outputDesc\\)");
    // The mask must hold a row of the output's columns for every batch element.
    EXPECT_FATAL(attention_arm(desc_outermost_first(DT_F32, DF_NORMAL, {1, 4}), in.data(), bias, out.data(), ARM_V8),
        "inputDesc.dims\\[1\\] >= outputDesc.dims\\[3\\]");
    // Dimensions count from the innermost, so dims[0] is the key count: 3 in this mask against 4
    // in the output.
    EXPECT_FATAL(attention_arm(desc_outermost_first(DT_F32, DF_NORMAL, {2, 3}), in.data(), bias, out.data(), ARM_V8),
        "inputDesc.dims\\[0\\] == outputDesc.dims\\[0\\]");
    EXPECT_FATAL(attention_arm(mask, nullptr, bias, out.data(), ARM_V8), "\\(Null Pointer\\) = NULL_POINTER");
    AttentionMaskParamSpec p = {};
    EXPECT_FATAL(attention_mask_arm(mask, in.data(), p, mask, nullptr, ARM_V8), "\\(Null Pointer\\) = NULL_POINTER");
    // A mask needs both a query and a key dimension, and a tensor with one dimension has no
    // queries.
    EXPECT_FATAL(
        attention_mask_arm(desc_outermost_first(DT_F32, DF_NORMAL, {8}), in.data(), p, mask, out.data(), ARM_V8),
        "inputDesc.nDims >= 2");
}

}  // namespace
