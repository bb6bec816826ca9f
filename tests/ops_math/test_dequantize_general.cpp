// Portable dequantisation against a scalar model: y = code * fl(1 / scale) (+ bias), in F32, stored as F32 or F16.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dequantize_general.h"
#include "scalar_model_util.h"

namespace {

using scalar_model::bits;
using scalar_model::narrow;

// One row of the model test. biasLen 0 means no bias: run_case then passes a descriptor without
// dimensions. Otherwise len has to be a multiple of biasLen, because dequantize_general treats a
// remainder as fatal.
struct DequantizeCase {
    std::string name;
    DataType inDt;
    DataType outDt;
    U32 len;
    U32 biasLen;
    F32 scale;
};

class DequantizeTable : public ::testing::TestWithParam<DequantizeCase> {};

// IT and OT must agree with c.inDt and c.outDt: the buffers take their element size from the
// template arguments, while the descriptors handed to dequantize_general take theirs from the
// case.
template <typename IT, typename OT>
void run_case(const DequantizeCase &c)
{
    // The extra element keeps data() pointing at real storage when len is 0, as in the Empty case.
    std::vector<IT> in(c.len + 1);
    for (U32 j = 0; j < c.len; j++) {
        // Codes across the whole range, including the extremes and magnitudes above 2^24 for int32.
        I64 v = (sizeof(IT) == 1) ? static_cast<I64>((j * 37) % 256) - 128
                                  : static_cast<I64>((static_cast<U64>(j) * 2654435761u) % 4294967296u) - 2147483648LL;
        // For int8, 37 is coprime with 256, so any 256 consecutive j hit every code once: j = 0
        // gives -128, j = 1 gives -91. For int32, j = 0 gives the minimum -2147483648 and j = 1
        // gives 506952113.
        in[j] = static_cast<IT>(v);
    }
    std::vector<F32> biasF = scalar_model::random_f32(c.biasLen + 1, 3, -5.0f, 5.0f);
    std::vector<OT> bias(c.biasLen + 1);
    for (U32 k = 0; k <= c.biasLen; k++) {
        // The bias is rounded to the output type here, and the model below widens this rounded
        // value again. An F16 case therefore adds the F16 bias, not the original F32 one.
        bias[k] = narrow<OT>(biasF[k]);
    }
    // The slot after the last output element holds -7 as a guard; the final check expects it
    // unchanged.
    std::vector<OT> out(c.len + 1, narrow<OT>(-7.0f));
    F32 scale = c.scale;
    TensorDesc inDesc = tensor1d(c.inDt, c.len);
    TensorDesc biasDesc = c.biasLen ? tensor1d(c.outDt, c.biasLen) : tensor0d();
    TensorDesc outDesc = tensor1d(c.outDt, c.len);
    ASSERT_EQ(SUCCESS, dequantize_general(inDesc, in.data(), &scale, biasDesc, bias.data(), outDesc, out.data()));
    F32 r = 1.0f / c.scale;
    for (U32 j = 0; j < c.len; j++) {
        // This conversion already rounds large int32 codes: 506952113 becomes 506952128, as F32
        // values of that size are 32 apart. The model has to round here too to match bit for bit.
        F32 x = static_cast<F32>(in[j]);
        F32 y = r * x;
        if (c.biasLen) {
            // The bias is cyclic: with biasLen 4, element 5 takes bias[1]. The sum stays in F32
            // and is narrowed to OT only in the comparison.
            y = y + static_cast<F32>(bias[j % c.biasLen]);
        }
        // Comparing bit patterns also tells +0 from -0, which float equality would accept as the
        // same.
        ASSERT_EQ(bits(narrow<OT>(y)), bits(out[j])) << "element " << j;
    }
    EXPECT_EQ(bits(narrow<OT>(-7.0f)), bits(out[c.len])) << "written past the output";
}

TEST_P(DequantizeTable, MatchesModel)
{
    // Anything other than DT_I8 runs as I32, and anything other than DT_F32 runs as F16. A case
    // with a further type needs its own branch, or its buffers will not fit its descriptors.
    const DequantizeCase &c = GetParam();
    if (c.inDt == DT_I8) {
        if (c.outDt == DT_F32) {
            run_case<I8, F32>(c);
        } else {
            run_case<I8, F16>(c);
        }
    } else {
        if (c.outDt == DT_F32) {
            run_case<I32, F32>(c);
        } else {
            run_case<I32, F16>(c);
        }
    }
}

// Lengths such as 259 and 101 are not multiples of 4 or 8, so a loop working in blocks is left
// with a remainder. Scale 40000 keeps int32 codes inside the F16 range: 2147483648 / 40000 is
// about 53687, below 65504.
INSTANTIATE_TEST_SUITE_P(Cases, DequantizeTable,
    ::testing::Values(DequantizeCase{"Int8ToF32", DT_I8, DT_F32, 259, 0, 3.0f},
        DequantizeCase{"Int8ToF16", DT_I8, DT_F16, 259, 0, 0.37f},
        DequantizeCase{"Int32ToF32", DT_I32, DT_F32, 101, 0, 7.0f},
        DequantizeCase{"Int32ToF32WithBias", DT_I32, DT_F32, 12, 4, 3.0f},
        DequantizeCase{"Int32ToF16WithBias", DT_I32, DT_F16, 35, 7, 40000.0f},
        DequantizeCase{"Int32BiasOfOne", DT_I32, DT_F32, 9, 1, 0.5f},
        DequantizeCase{"Empty", DT_I32, DT_F32, 0, 0, 1.0f}),
    [](const ::testing::TestParamInfo<DequantizeCase> &paramInfo) { return paramInfo.param.name; });

TEST(Dequantize, MultipliesByTheRoundedReciprocal)
{
    // -128 with scale 64 is -2; with scale 3 the result is x * fl(1/3), which differs from x / 3 for x = 5.
    std::vector<I8> in = {-128, 5};
    std::vector<F32> out(2);
    F32 scale = 64.0f;
    TensorDesc d = tensor1d(DT_I8, 2);
    ASSERT_EQ(SUCCESS, dequantize_general(d, in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F32, 2), out.data()));
    EXPECT_EQ(-2.0f, out[0]);
    scale = 3.0f;
    ASSERT_EQ(SUCCESS, dequantize_general(d, in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F32, 2), out.data()));
    // fl(1/3) lies slightly above 1/3, so the product rounds to about 1.66666675, while 5 / 3
    // rounds to about 1.66666663, one F32 step lower.
    EXPECT_EQ(scalar_model::f32_bits(5.0f * (1.0f / 3.0f)), scalar_model::f32_bits(out[1]));
    EXPECT_NE(scalar_model::f32_bits(5.0f / 3.0f), scalar_model::f32_bits(out[1]));
}

TEST(Dequantize, BiasRepeatsOverBlocks)
{
    // All codes are zero, so the output shows the bias alone, repeated 12 / 4 = 3 times.
    std::vector<I32> in(12, 0);
    std::vector<F32> bias = {1, 2, 3, 4};
    std::vector<F32> out(12);
    F32 scale = 1.0f;
    ASSERT_EQ(SUCCESS,
        dequantize_general(tensor1d(DT_I32, 12), in.data(), &scale, tensor1d(DT_F32, 4), bias.data(),
            tensor1d(DT_F32, 12), out.data()));
    EXPECT_EQ((std::vector<F32>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}), out);
}

TEST(Dequantize, BiasDescriptorWithoutDimensionsMeansNoBias)
{
    // The bias pointer is valid, yet the descriptor decides: 4 and 8 times 0.25 give 1 and 2. Had
    // the bias been read, the result would be 101 and 102.
    std::vector<I32> in = {4, 8};
    std::vector<F32> bias = {100, 100};
    std::vector<F32> out(2);
    F32 scale = 4.0f;
    ASSERT_EQ(SUCCESS,
        dequantize_general(
            tensor1d(DT_I32, 2), in.data(), &scale, tensor0d(), bias.data(), tensor1d(DT_F32, 2), out.data()));
    EXPECT_EQ((std::vector<F32>{1, 2}), out);
}

TEST(Dequantize, ZeroScaleGivesInfinitiesAndNaN)
{
    // A zero scale is not refused. Its reciprocal is +infinity, so 3 and -3 give infinities of
    // their own sign, and 0 times infinity is NaN, which needs isnan because NaN equals nothing.
    std::vector<I8> in = {3, -3, 0};
    std::vector<F32> out(3);
    F32 scale = 0.0f;
    ASSERT_EQ(SUCCESS,
        dequantize_general(
            tensor1d(DT_I8, 3), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F32, 3), out.data()));
    EXPECT_EQ(INFINITY, out[0]);
    EXPECT_EQ(-INFINITY, out[1]);
    EXPECT_TRUE(std::isnan(out[2]));
}

TEST(Dequantize, UnsupportedTypes)
{
    // Unsupported types come back as a status, unlike the fatal checks in the next test. The first
    // call has a wrong output type, the second a wrong input type.
    std::vector<I32> in(4);
    std::vector<F32> out(4);
    F32 scale = 1.0f;
    EXPECT_EQ(NOT_SUPPORTED,
        dequantize_general(
            tensor1d(DT_I32, 4), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_I32, 4), out.data()));
    EXPECT_EQ(NOT_SUPPORTED,
        dequantize_general(
            tensor1d(DT_U8, 4), in.data(), &scale, tensor0d(), nullptr, tensor1d(DT_F32, 4), out.data()));
}

TEST(DequantizeDeath, FailedChecksAreFatal)
{
    std::vector<I32> in(10);
    std::vector<F32> bias(4), out(10);
    F32 scale = 1.0f;
    // Int8 input takes no bias at all; the length 4 matches the bias length, so only the input
    // type can trigger the check.
    EXPECT_FATAL(dequantize_general(tensor1d(DT_I8, 4), in.data(), &scale, tensor1d(DT_F32, 4), bias.data(),
                     tensor1d(DT_F32, 4), out.data()),
        "biasLength == 0");
    // 10 % 4 leaves 2, so the bias does not repeat a whole number of times.
    EXPECT_FATAL(dequantize_general(tensor1d(DT_I32, 10), in.data(), &scale, tensor1d(DT_F32, 4), bias.data(),
                     tensor1d(DT_F32, 10), out.data()),
        "len % biasLen == 0");
    // A bias descriptor with dimensions makes the bias pointer mandatory, whereas tensor0d()
    // allows null.
    EXPECT_FATAL(dequantize_general(tensor1d(DT_I32, 8), in.data(), &scale, tensor1d(DT_F32, 4), nullptr,
                     tensor1d(DT_F32, 8), out.data()),
        "nullptr != biasPtr");
    EXPECT_FATAL(dequantize_general(
                     tensor1d(DT_I32, 8), in.data(), nullptr, tensor0d(), nullptr, tensor1d(DT_F32, 8), out.data()),
        "\\(Null Pointer\\) = NULL_POINTER");
    EXPECT_FATAL(
        dequantize_general(tensor1d(DT_I32, 8), nullptr, &scale, tensor0d(), nullptr, tensor1d(DT_F32, 8), out.data()),
        "\\(Null Pointer\\) = NULL_POINTER");
}

}  // namespace
