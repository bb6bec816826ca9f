// Portable attention bias and attention mask against scalar models of their patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "attention_general.h"
#include "scalar_model_util.h"

namespace {

using scalar_model::bits;
using scalar_model::narrow;
using scalar_model::widen;

// ---------------------------------------------------------------- attention mask

// Visibility of key j for query i (true: visible), written from the pattern definitions.
bool visible(int i, int j, int Q, int K, int L, bool sameLength)
{
    // A negative L turns masking off: each key is visible, whatever the other arguments are.
    if (L < 0) {
        return true;
    }
    if (L > 0) {
        // The last Q keys line up with the queries, so a is the column of the query's own key.
        // With Q = 2, K = 6, L = 2, row 0 has a = 4 and sees columns 2 to 4, row 1 sees 3 to 5.
        // With Q = 6 and K = 3, a is negative for rows 0 to 2, and those rows see no key.
        int a = K - Q + i;
        return std::max(a - L, 0) <= j && j <= a;
    }
    if (!sameLength) {
        // With Q = 2 and K = 9, row 0 sees columns 0 to 2 and row 1 columns 0 to 3. When K <= Q
        // the limit is out of reach and nothing is hidden, as in the 5 x 5 case.
        return j <= Q + i;
    }
    // The start of the window moves with the row as well as its end: for Q = 2, row 0 sees columns
    // 0 to 2 and row 1 columns 1 to 3.
    return i <= j && j <= i + Q;
}

struct MaskCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::vector<U32> dims;  // outermost first, the last two Q then K
    I32 L;
    bool sameLength;
};

class AttentionMaskTable : public ::testing::TestWithParam<MaskCase> {};

// T must be the element type that dt names, since the descriptor tells the operator how to read
// the buffers.
template <typename T>
void run_mask(const MaskCase &c, DataType dt)
{
    size_t total = std::accumulate(c.dims.begin(), c.dims.end(), size_t(1), std::multiplies<size_t>());
    int K = static_cast<int>(c.dims.back());
    int Q = static_cast<int>(c.dims[c.dims.size() - 2]);
    std::vector<F32> xf = scalar_model::random_f32(total, 41, -8.0f, 8.0f);
    // y is one element longer than the tensor and filled with 1.5; the last check expects to find
    // y[total] untouched.
    std::vector<T> x(total + 1), y(total + 1, narrow<T>(1.5f));
    for (size_t i = 0; i < total; i++) {
        x[i] = narrow<T>(xf[i]);
    }
    AttentionMaskParamSpec p = {};
    p.attentionLength = c.L;
    p.mask = 1000.0f;
    p.sameLength = c.sameLength ? 1 : 0;
    TensorDesc d = desc_outermost_first(dt, DF_NCHW, c.dims);
    ASSERT_EQ(SUCCESS, attention_mask_general(d, x.data(), p, d, y.data()));
    for (size_t idx = 0; idx < total; idx++) {
        // The leading axes drop out, so the same Q x K pattern is expected in each matrix. For
        // dims {2, 3, 5}, index 22 gives column 22 % 5 = 2 and row (22 / 5) % 3 = 1, in the second
        // matrix.
        int j = static_cast<int>(idx % K);
        int i = static_cast<int>((idx / K) % Q);
        F32 m = visible(i, j, Q, K, c.L, c.sameLength) ? 0.0f : 1.0f;
        // A visible element keeps x unchanged and a hidden one becomes -1000, which fp16 holds
        // exactly. x is read back after narrowing, so the rounding of the input does not count as
        // an error and the results can be compared bit for bit.
        T expected = narrow<T>(widen(x[idx]) * (1.0f - m) - p.mask * m);
        ASSERT_EQ(bits(expected), bits(y[idx])) << "row " << i << " column " << j;
    }
    EXPECT_EQ(bits(narrow<T>(1.5f)), bits(y[total]));
}

TEST_P(AttentionMaskTable, MatchesPattern)
{
    run_mask<F32>(GetParam(), DT_F32);
    run_mask<F16>(GetParam(), DT_F16);
}

// WideBand has L = 9, more than its 7 keys: a - L is clipped to 0, so row 0 sees columns 0 to 2
// and only later keys are hidden.
INSTANTIATE_TEST_SUITE_P(Patterns, AttentionMaskTable,
    ::testing::Values(MaskCase{"NoMasking", {2, 3, 5}, -1, false}, MaskCase{"BandOfTwo", {4, 4}, 1, false},
        MaskCase{"MemoryPositions", {2, 6}, 2, false}, MaskCase{"WideBand", {3, 5, 7}, 9, false},
        MaskCase{"MoreQueriesThanKeys", {6, 3}, 1, false}, MaskCase{"ZeroLengthSquare", {5, 5}, 0, false},
        MaskCase{"ZeroLengthWide", {2, 9}, 0, false}, MaskCase{"SameLength", {2, 8}, 0, true},
        MaskCase{"HeadsAndBatch", {2, 3, 4, 6}, 1, false}),
    [](const ::testing::TestParamInfo<MaskCase> &paramInfo) { return paramInfo.param.name; });

TEST(AttentionMask, BandExamplesHideTheRest)
{
    // K = Q = 4, L = 1: row 0 sees column 0, row 1 columns 0-1, row 2 columns 1-2, row 3 columns 2-3.
    std::vector<F32> x(16, 5.0f), y(16);
    AttentionMaskParamSpec p = {};
    p.attentionLength = 1;
    p.mask = 100.0f;
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {4, 4});
    ASSERT_EQ(SUCCESS, attention_mask_general(d, x.data(), p, d, y.data()));
    // Written out by hand, so the pattern is also checked without going through visible().
    std::vector<F32> expected = {5, -100, -100, -100, 5, 5, -100, -100, -100, 5, 5, -100, -100, -100, 5, 5};
    EXPECT_EQ(expected, y);
}

TEST(AttentionMask, OtherTypesAreNotSupported)
{
    std::vector<I32> buf(4);
    // An integer type is refused by a returned status, unlike the null pointer and the missing
    // axis below, which end the process.
    TensorDesc d = desc_outermost_first(DT_I32, DF_NCHW, {2, 2});
    EXPECT_EQ(NOT_SUPPORTED, attention_mask_general(d, buf.data(), AttentionMaskParamSpec{}, d, buf.data()));
}

TEST(AttentionMaskDeath, NullDataAndMissingQueryAxisAreFatal)
{
    std::vector<F32> buf(4);
    TensorDesc d = desc_outermost_first(DT_F32, DF_NCHW, {2, 2});
    EXPECT_FATAL(attention_mask_general(d, nullptr, AttentionMaskParamSpec{}, d, buf.data()),
        "\\(Null Pointer\\) = NULL_POINTER");
    TensorDesc one = desc_outermost_first(DT_F32, DF_NCHW, {4});
    EXPECT_FATAL(
        attention_mask_general(one, buf.data(), AttentionMaskParamSpec{}, one, buf.data()), "inputDesc.nDims >= 2");
}

// ---------------------------------------------------------------- attention bias

template <typename T>
std::vector<T> model_attention(const std::vector<T> &mask, U32 B, U32 N, U32 F, U32 S)
{
    std::vector<T> out(static_cast<size_t>(B) * N * F * S);
    for (U32 b = 0; b < B; b++) {
        // Each item's valid length is the truncated sum of its own mask row.
        F32 sum = 0.0f;
        for (U32 k = 0; k < S; k++) {
            sum = sum + widen(mask[b * S + k]);
        }
        // FractionalMask sums to 2.5 for item 0 and 1.25 for item 1, giving 2 and 1 valid rows.
        // The test for a positive sum also keeps a negative one from an undefined conversion to
        // unsigned.
        U32 v = (sum > 0.0f) ? static_cast<U32>(sum) : 0;
        for (U32 h = 0; h < N; h++) {
            for (U32 q = 0; q < F; q++) {
                for (U32 k = 0; k < S; k++) {
                    // Rows from v on are -10000 throughout. In a valid row a mask of 1 gives 0 *
                    // -10000 = -0.0, 0.5 gives -5000 and 0 gives -10000. v may exceed F, as with
                    // three valid columns and two rows, and then each row is valid.
                    F32 value = (q < v && q < F) ? (1.0f - widen(mask[b * S + k])) * -10000.0f : -10000.0f;
                    out[((static_cast<size_t>(b) * N + h) * F + q) * S + k] = narrow<T>(value);
                }
            }
        }
    }
    return out;
}

struct BiasCase {
    std::string name;
    U32 B, N, F, S;
    // Must hold B * S values, as the model indexes it by b * S + k.
    std::vector<F32> mask;  // B rows of S
};

class AttentionTable : public ::testing::TestWithParam<BiasCase> {};

template <typename T>
void run_bias(const BiasCase &c, DataType dt)
{
    std::vector<T> mask(c.mask.size());
    for (size_t i = 0; i < mask.size(); i++) {
        mask[i] = narrow<T>(c.mask[i]);
    }
    size_t total = static_cast<size_t>(c.B) * c.N * c.F * c.S;
    std::vector<T> out(total + 1, narrow<T>(2.0f));
    ASSERT_EQ(SUCCESS,
        attention_general(desc_outermost_first(dt, DF_NCHW, {c.B, c.S}), mask.data(),
            desc_outermost_first(dt, DF_NCHW, {c.B, c.N, c.F, c.S}), out.data()));
    std::vector<T> expected = model_attention(mask, c.B, c.N, c.F, c.S);
    for (size_t i = 0; i < total; i++) {
        // Comparing bits tells -0.0 from 0.0, which a comparison by value would not.
        ASSERT_EQ(bits(expected[i]), bits(out[i])) << "element " << i;
    }
    EXPECT_EQ(bits(narrow<T>(2.0f)), bits(out[total]));
}

TEST_P(AttentionTable, MatchesModel)
{
    run_bias<F32>(GetParam(), DT_F32);
    run_bias<F16>(GetParam(), DT_F16);
}

INSTANTIATE_TEST_SUITE_P(Masks, AttentionTable,
    ::testing::Values(BiasCase{"ThreeValid", 1, 2, 4, 4, {1, 1, 1, 0}},
        BiasCase{"EachItemHasItsOwnLength", 2, 1, 4, 4, {1, 1, 0, 0, 1, 1, 1, 1}},
        BiasCase{"LongerFirstItem", 3, 2, 3, 4, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        BiasCase{"AllPadding", 1, 3, 2, 5, {0, 0, 0, 0, 0}}, BiasCase{"MoreValidThanRows", 1, 1, 2, 3, {1, 1, 1}},
        BiasCase{"FractionalMask", 2, 2, 3, 3, {0.5f, 1, 1, 0.25f, 1, 0}}),
    [](const ::testing::TestParamInfo<BiasCase> &paramInfo) { return paramInfo.param.name; });

// Two items of different lengths: item 0 keeps 2 query rows, item 1 all 4 (with a row-0 length for every item,
// item 1's rows 2 and 3 would be -10000).
TEST(Attention, EveryBatchItemKeepsItsOwnValidRows)
{
    std::vector<F32> mask = {1, 1, 0, 0, 1, 1, 1, 1};
    std::vector<F32> out(2 * 4 * 4);
    ASSERT_EQ(SUCCESS,
        attention_general(desc_outermost_first(DT_F32, DF_NCHW, {2, 4}), mask.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {2, 1, 4, 4}), out.data()));
    for (int q = 0; q < 4; q++) {
        for (int k = 0; k < 4; k++) {
            F32 first = out[q * 4 + k];
            // Each item holds 1 x 4 x 4 values, so item 1 starts at 16. The zeros are compared by
            // value here, which accepts -0.0 as well.
            F32 second = out[16 + q * 4 + k];
            EXPECT_EQ((q < 2 && k < 2) ? 0.0f : -10000.0f, first) << "item 0 row " << q << " column " << k;
            EXPECT_EQ(0.0f, second) << "item 1 row " << q << " column " << k;
        }
    }
}

TEST(Attention, MaskedColumnsOfValidRowsAreNegativeZero)
{
    std::vector<F32> mask = {1, 1, 1, 0};
    std::vector<F32> out(2 * 4 * 4);
    ASSERT_EQ(SUCCESS,
        attention_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 4}), mask.data(),
            desc_outermost_first(DT_F32, DF_NCHW, {1, 2, 4, 4}), out.data()));
    for (int h = 0; h < 2; h++) {
        for (int q = 0; q < 4; q++) {
            for (int k = 0; k < 4; k++) {
                F32 v = out[(h * 4 + q) * 4 + k];
                if (q < 3 && k < 3) {
                    // (1 - 1) * -10000 is -0.0, and only its bit pattern shows the sign.
                    EXPECT_EQ(scalar_model::f32_bits(-0.0f), scalar_model::f32_bits(v));
                } else {
                    EXPECT_EQ(-10000.0f, v);
                }
            }
        }
    }
}

TEST(Attention, OtherOutputTypesAreNotSupported)
{
    std::vector<I32> buf(16);
    EXPECT_EQ(NOT_SUPPORTED,
        attention_general(desc_outermost_first(DT_I32, DF_NCHW, {1, 4}), buf.data(),
            desc_outermost_first(DT_I32, DF_NCHW, {1, 1, 4, 4}), buf.data()));
}

TEST(AttentionDeath, ShapeChecksAreFatal)
{
    std::vector<F32> buf(64);
    EXPECT_FATAL(attention_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 4}), buf.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 4, 4}), buf.data()),
        "tensorIs2d\\(inputDesc\\)");
    EXPECT_FATAL(attention_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 4}), buf.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {1, 4, 4}), buf.data()),
        "tensorIs4d\\(outputDesc\\)");
    // The output's column count comes from the operator's record: a mask of fewer columns would be overread.
    EXPECT_FATAL(attention_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 4}), buf.data(),
                     desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 2, 8}), buf.data()),
        "inputDesc.dims\\[0\\] == outputDesc.dims\\[0\\]");
    EXPECT_FATAL(attention_general(desc_outermost_first(DT_F32, DF_NCHW, {1, 4}), nullptr,
                     desc_outermost_first(DT_F32, DF_NCHW, {1, 1, 4, 4}), buf.data()),
        "\\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
