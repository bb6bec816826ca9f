// Table lookup of the CPU layer (embedding_cpu, convertDT), also the frame gather of splice and TDNN layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

// Tests the table lookup by calling embedding_cpu directly with raw buffers and descriptors,
// mostly on a table whose values reveal their row and column. lookup runs it for one index type
// and rows writes down the expected entries, so a check compares two short lists. The other tests
// cover the transposed table, the conversion from int8 and half precision, and the failures.
// Failures take two forms: an unsupported index type or conversion is returned as NOT_SUPPORTED,
// while an index outside the table, a table too small for its entries or a lookup without a usable
// conversion ends the process.
EmbedParamSpec embed(U32 inputDim, U32 numOutput, bool transpose = false)
{
    EmbedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.input_dim = inputDim;
    p.num_output = numOutput;
    p.transpose = transpose ? 1 : 0;
    return p;
}

// A table of 10 entries of 3 floats: entry w holds {10w, 10w + 1, 10w + 2}.
std::vector<float> table10x3()
{
    std::vector<float> t(30);
    for (int w = 0; w < 10; w++) {
        for (int k = 0; k < 3; k++) {
            t[w * 3 + k] = static_cast<float>(10 * w + k);
        }
    }
    return t;
}

// The output starts at -1, a value the table does not contain, so an element left unwritten shows
// up in the comparison.
template <typename T>
std::vector<float> lookup(DataType indexDt, std::vector<T> index)
{
    std::vector<float> t = table10x3();
    std::vector<float> out(index.size() * 3, -1);
    TensorDesc id = tensor1d(indexDt, static_cast<U32>(index.size()));
    TensorDesc wd = tensor2df(DT_F32, DF_NORMAL, 10, 3);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, static_cast<U32>(index.size()), 3);
    EXPECT_EQ(embedding_cpu(id, index.data(), t.data(), embed(10, 3), wd, od, out.data(), nullptr), SUCCESS);
    return out;
}

// Takes entries already resolved to table positions: an index of -1 into the ten entries has to be
// given here as 9.
std::vector<float> rows(std::vector<int> entries)
{
    std::vector<float> r;
    for (int w : entries) {
        for (int k = 0; k < 3; k++) {
            r.push_back(static_cast<float>(10 * w + k));
        }
    }
    return r;
}

TEST(EmbeddingCpu, RowsFollowTheIndicesForEveryIndexType)
{
    EXPECT_EQ(lookup<U32>(DT_U32, {9, 0, 3, 3}), rows({9, 0, 3, 3}));
    EXPECT_EQ(lookup<I32>(DT_I32, {2, 7}), rows({2, 7}));
    // A negative 32-bit index counts from the end: -1 the last of the 10 entries, -10 the first.
    EXPECT_EQ(lookup<I32>(DT_I32, {-1, -10, -3, 0}), rows({9, 0, 7, 0}));
    // Fractions are cut off towards zero and not rounded: 2.9 reads entry 2, and -0.5 becomes 0
    // and is therefore still valid.
    EXPECT_EQ(lookup<float>(DT_F32, {2.9f, -0.5f, 9.0f}), rows({2, 0, 9}));
    EXPECT_EQ(lookup<F16>(DT_F16, {F16(4.5f), F16(1.0f)}), rows({4, 1}));
}

TEST(EmbeddingCpu, TransposedTableReadsColumns)
{
    // 3 rows of 4 elements: entry w is column w.
    std::vector<float> t(12);
    std::iota(t.begin(), t.end(), 0.0f);
    std::vector<U32> index = {2, 0};
    std::vector<float> out(6);
    TensorDesc id = tensor1d(DT_U32, 2);
    TensorDesc wd = tensor2df(DT_F32, DF_TRANSPOSE, 3, 4);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 2, 3);
    // Here input_dim 4 is the number of entries and num_output 3 their length. Entry 2 is gathered
    // with a step of 4, from the elements 2, 6 and 10.
    ASSERT_EQ(embedding_cpu(id, index.data(), t.data(), embed(4, 3, true), wd, od, out.data(), nullptr), SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{2, 6, 10, 0, 4, 8}));
}

TEST(EmbeddingCpu, FrameGatherOfASplice)
{
    // Frames of 4 features; splice offsets {-1, 0, 1} of frame 1 as a 32-bit index table.
    std::vector<float> frames(5 * 4);
    std::iota(frames.begin(), frames.end(), 0.0f);
    // These are the frame numbers 1 - 1, 1 + 0 and 1 + 1. The frames are neighbours, so the result
    // is simply the first 12 floats.
    std::vector<I32> index = {0, 1, 2};
    std::vector<float> out(12);
    TensorDesc id = tensor1d(DT_I32, 3);
    TensorDesc wd = tensor2df(DT_F32, DF_NORMAL, 5, 4);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 3, 4);
    ASSERT_EQ(embedding_cpu(id, index.data(), frames.data(), embed(5, 4), wd, od, out.data(), nullptr), SUCCESS);
    EXPECT_EQ(out, std::vector<float>(frames.begin(), frames.begin() + 12));
}

TEST(EmbeddingCpu, TypeConversions)
{
    // int8 codes through the 255-value lookup table: value k is the real value of code k - 127.
    std::vector<float> lut(255);
    for (int k = 0; k < 255; k++) {
        lut[k] = (k - 127) * 0.5f;
    }
    std::vector<I8> codes = {-127, 0, 127, 5, -128, 1};
    std::vector<U32> index = {1, 0};
    std::vector<float> out(6);
    TensorDesc id = tensor1d(DT_U32, 2);
    TensorDesc wd = tensor2df(DT_I8, DF_NORMAL, 2, 3);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 2, 3);
    // Row 1 comes first. Its code 5 reads lut[132], which is 5 * 0.5 = 2.5, and code 0 of the
    // other row reads lut[127], which is 0.
    ASSERT_EQ(embedding_cpu(id, index.data(), codes.data(), embed(2, 3), wd, od, out.data(), lut.data()), SUCCESS);
    // -128 has no entry of its own and reads that of -127.
    EXPECT_EQ(out, (std::vector<float>{2.5f, -63.5f, 0.5f, -63.5f, 0.0f, 63.5f}));

    // F32 table into an int8 output: the rows stay float (the front-end quantises them afterwards).
    std::vector<float> t = table10x3();
    // The buffer has to hold three floats although the output descriptor says int8, because the
    // lookup writes the row unconverted.
    std::vector<float> raw(3);
    std::vector<U32> one = {4};
    ASSERT_EQ(embedding_cpu(tensor1d(DT_U32, 1), one.data(), t.data(), embed(10, 3),
                  tensor2df(DT_F32, DF_NORMAL, 10, 3), tensor2df(DT_I8, DF_NORMAL, 1, 3), raw.data(), nullptr),
        SUCCESS);
    EXPECT_EQ(raw, rows({4}));
}

TEST(ConvertDT, HalfWideningWithoutProcessorSupport)
{
    // Given as bit patterns, so that the special values reach the conversion unchanged: a
    // subnormal, infinity, 1, -2, negative zero and an ordinary fraction.
    std::vector<U16> half = {0x0001, 0x7C00, 0x3C00, 0xC000, 0x8000, 0x3555};
    std::vector<float> out(6);
    ASSERT_EQ(convertDT(DT_F16, DT_F32, half.data(), out.data(), 6, nullptr), SUCCESS);
    EXPECT_EQ(out[0], 0.0f);                        // subnormal flushed
    EXPECT_TRUE(std::isinf(out[1]) && out[1] > 0);  // infinity stays infinity
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], -2.0f);
    // Negative zero compares equal to 0.0f, so the sign bit needs its own check.
    EXPECT_TRUE(std::signbit(out[4]) && out[4] == 0.0f);
    EXPECT_EQ(out[5], float(F16::from_bits(0x3555)));
    float f = 0;
    // Narrowing to half, a source of I32 and even U8 to U8 are refused with a status and do not
    // end the process.
    EXPECT_EQ(convertDT(DT_F32, DT_F16, &f, &f, 1, nullptr), NOT_SUPPORTED);
    EXPECT_EQ(convertDT(DT_I32, DT_F32, &f, &f, 1, nullptr), NOT_SUPPORTED);
    EXPECT_EQ(convertDT(DT_U8, DT_U8, &f, &f, 1, nullptr), NOT_SUPPORTED);
}

TEST(EmbeddingCpu, ZeroIndicesAndUnsupportedIndexType)
{
    std::vector<float> t = table10x3();
    std::vector<float> out(3, -1);
    TensorDesc wd = tensor2df(DT_F32, DF_NORMAL, 10, 3);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    // With no indices the null index pointer is acceptable, and the output must keep its -1
    // values.
    EXPECT_EQ(
        embedding_cpu(tensor1d(DT_U32, 0), nullptr, t.data(), embed(10, 3), wd, od, out.data(), nullptr), SUCCESS);
    EXPECT_EQ(out, std::vector<float>(3, -1));
    std::vector<I8> idx = {1};
    EXPECT_EQ(embedding_cpu(tensor1d(DT_I8, 1), idx.data(), t.data(), embed(10, 3), wd, od, out.data(), nullptr),
        NOT_SUPPORTED);
    // The pair of types is checked even when there is nothing to look up: the index count is zero,
    // yet int8 to I32 still ends the process.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_U32, 0), nullptr, t.data(), embed(10, 3), tensor2df(DT_I8, DF_NORMAL, 10, 3),
                     tensor2df(DT_I32, DF_NORMAL, 1, 3), out.data(), nullptr),
        "Can not support convert INT8 data to DT_I32");
}

struct BadIndex {
    DataType dt;
    // A double holds each U32 and I32 value exactly and can also carry NaN and 1e20 for the float
    // cases.
    double value;
    const char *message;
};

class EmbeddingBadIndex : public ::testing::TestWithParam<BadIndex> {};

TEST_P(EmbeddingBadIndex, IndexOutsideTheTableEndsTheProcess)
{
    BadIndex c = GetParam();
    std::vector<float> t = table10x3();
    std::vector<float> out(3);
    // One 4-byte buffer serves the three index types. The value is converted to the type under
    // test first and its bytes are then copied in, so that embedding_cpu reads them back as that
    // type.
    U32 raw = 0;
    switch (c.dt) {
        case DT_U32: raw = static_cast<U32>(c.value); break;
        case DT_I32: {
            I32 v = static_cast<I32>(c.value);
            std::memcpy(&raw, &v, 4);
            break;
        }
        case DT_F32: {
            float v = static_cast<float>(c.value);
            std::memcpy(&raw, &v, 4);
            break;
        }
        default: break;
    }
    TensorDesc wd = tensor2df(DT_F32, DF_NORMAL, 10, 3);
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    EXPECT_FATAL(
        embedding_cpu(tensor1d(c.dt, 1), &raw, t.data(), embed(10, 3), wd, od, out.data(), nullptr), c.message);
}

// The bounds are tested right at the edge: 10 is the first index past the table and -11 the first
// below it. The smallest I32 is included because its negation does not fit in 32 bits. Float
// indices do not count from the end, so -3.0 is refused where an I32 of -3 would read entry 7.
INSTANTIATE_TEST_SUITE_P(Indices, EmbeddingBadIndex,
    ::testing::Values(BadIndex{DT_U32, 10, "number of entries \\(10\\), but got 10.*.*wordIndex < nEntry"},
        BadIndex{DT_U32, 23, "wordIndex < nEntry"}, BadIndex{DT_I32, 10, "wordIndex < nEntry"},
        BadIndex{DT_I32, 23, "wordIndex < nEntry"},
        BadIndex{DT_I32, -11, "must not be below minus the number of entries \\(10\\), but got -11"},
        BadIndex{DT_I32, -2147483648.0, "value >= -static_cast<I64>\\(nEntry\\)"},
        BadIndex{DT_F32, -3.0, "must not be negative.*.*value >= 0"}, BadIndex{DT_F32, 1e20, "wordIndex < nEntry"},
        BadIndex{DT_F32, NAN, "NaN"}));

TEST(EmbeddingCpu, TablesThatCannotHoldTheirEntries)
{
    std::vector<float> t = table10x3();
    std::vector<float> out(3);
    // Index 0 fits any table that has an entry, so the refusals below come from the table or the
    // types and not from the index.
    U32 index = 0;
    TensorDesc od = tensor2df(DT_F32, DF_NORMAL, 1, 3);
    // num_output 0: no entries at all.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_U32, 1), &index, t.data(), embed(10, 0), tensor2df(DT_F32, DF_NORMAL, 10, 3),
                     od, out.data(), nullptr),
        "wordIndex < nEntry");
    // ... a negative 32-bit index neither.
    I32 last = -1;
    // With zero entries the lowest allowed index is -0, so even -1, the last entry of any filled
    // table, is out of range.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_I32, 1), &last, t.data(), embed(10, 0), tensor2df(DT_F32, DF_NORMAL, 10, 3),
                     od, out.data(), nullptr),
        "must not be below minus the number of entries \\(0\\), but got -1");
    // A transposed table whose rows (input_dim each) run past its elements.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_U32, 1), &index, t.data(), embed(100, 3, true),
                     tensor2df(DT_F32, DF_TRANSPOSE, 3, 10), od, out.data(), nullptr),
        "p.input_dim\\) \\* p.num_output <= total");
    // A pair of types without a conversion.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_U32, 1), &index, t.data(), embed(10, 3), tensor2df(DT_F32, DF_NORMAL, 10, 3),
                     tensor2df(DT_F16, DF_NORMAL, 1, 3), out.data(), nullptr),
        "convertDT\\(weightDesc.dt, outputDesc.dt, \\(void \\*\\)src, \\(void \\*\\)dest, p.num_output, table\\)");
    // A transposed table is converted element by element, so the failing call names a count of 1
    // where the plain table above passes p.num_output.
    EXPECT_FATAL(embedding_cpu(tensor1d(DT_U32, 1), &index, t.data(), embed(10, 3, true),
                     tensor2df(DT_F32, DF_TRANSPOSE, 3, 10), tensor2df(DT_F16, DF_NORMAL, 1, 3), out.data(), nullptr),
        "convertDT\\(weightDesc.dt, outputDesc.dt, \\(void \\*\\)src, \\(void \\*\\)dest, 1, table\\)");
}

}  // namespace
