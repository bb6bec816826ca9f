// Descriptor helpers, element sizes, the text form, conversions to float and the portable half type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fatal_check.h"
#include "arm_cpu_info.h"
#include "tensor_desc.h"

namespace {

TEST(DataTypeBytes, Table)
{
    // Indexed by the numeric value of the type, so the order follows the enumeration. A 0 stands
    // for a value with no element size.
    const U32 expected[] = {1, 1, 4, 4, 2, 2, 4, 1, 1, 4, 1, 0, 0, 0};
    for (U32 dt = 0; dt < 14; dt++) {
        EXPECT_EQ(dataTypeBytes(static_cast<DataType>(dt)), expected[dt]) << dt;
    }
    // A value far outside the enumeration must yield 0 and not index past the end of a table.
    EXPECT_EQ(dataTypeBytes(static_cast<DataType>(0xFFFFFFFFu)), 0u);
}

struct CountCase {
    TensorDesc desc;
    U32 elements;
    U32 bytes;
};
void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << tensorDescToString(c.desc);
}

class Counting : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counting, ElementsAndBytes)
{
    EXPECT_EQ(tensorNumElements(GetParam().desc), GetParam().elements);
    EXPECT_EQ(tensorNumBytes(GetParam().desc), GetParam().bytes);
    // Both byte functions are held to the same expected number, so they can't drift apart
    // unnoticed.
    EXPECT_EQ(tensorByteSize(GetParam().desc), GetParam().bytes);
}

// Binary types count eight elements to the byte and drop the remainder: 20 elements give 2 bytes
// and 7 give 0. The blocked 2 x 8 x 3 x 3 half tensor has 144 elements and 288 bytes. DT_RELAX has
// elements but no element size, so its byte count is 0.
INSTANTIATE_TEST_SUITE_P(Descriptors, Counting,
    ::testing::Values(CountCase{tensor0d(), 0, 0}, CountCase{tensor1d(DT_BIN01, 20), 20, 2},
        CountCase{tensor1d(DT_BIN11, 7), 7, 0}, CountCase{tensor4df(DT_F32, DF_NCHW, 1, 3, 4, 5), 60, 240},
        CountCase{tensor4df(DT_F16, DF_NCHWC8, 2, 8, 3, 3), 144, 288},
        CountCase{tensor2df(static_cast<DataType>(DT_RELAX), DF_NORMAL, 3, 3), 9, 0},
        // Unsigned 32-bit arithmetic wraps.
        CountCase{tensor2df(DT_U8, DF_NORMAL, 65536, 65536), 0, 0}));

TEST(Counting, SixtyFourBitCountsDoNotWrap)
{
    TensorDesc d = tensor2df(DT_F32, DF_NORMAL, 65536, 65536);
    // 65536 * 65536 * 4 is 2^34; the same shape with one-byte elements wraps to 0 in the 32-bit
    // count above.
    EXPECT_EQ(tensorNumBytes64(d), 17179869184ull);
    d.nDims = 9;  // never reads past the six dimensions
    EXPECT_EQ(tensorNumElements(d), 0u);
}

TEST(Accessors, RankMustMatch)
{
    TensorDesc d = tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 12);
    DataType dt = DT_U8;
    DataFormat df = DF_NCHW;
    // The 99s are sentinels: after a rank mismatch they must still be there, which shows that the
    // outputs are written only on success.
    U32 n = 99, c = 99, h = 99, w = 99, t = 99;
    EXPECT_EQ(tensor2dGet(d, &dt, &df, &n, &c), NOT_MATCH);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(dt, DT_U8);
    EXPECT_EQ(tensor5dGet(d, &dt, &df, &n, &c, &t, &h, &w), NOT_MATCH);
    // An assertion, because the checks that follow would otherwise compare values left over from
    // the failed calls.
    ASSERT_EQ(tensor4dGet(d, &dt, &df, &n, &c, &h, &w), SUCCESS);
    EXPECT_EQ(dt, DT_F32);
    EXPECT_EQ(df, DF_NCHWC8);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(c, 16u);
    EXPECT_EQ(h, 10u);
    EXPECT_EQ(w, 12u);
    TensorDesc d5 = tensor5df(DT_F16, DF_NCHW, 2, 3, 4, 5, 6);
    ASSERT_EQ(tensor5dGet(d5, &dt, &df, &n, &c, &t, &h, &w), SUCCESS);
    // Packs the five sizes into one number, 20000 + 3000 + 400 + 50 + 6. The sizes differ, so two
    // swapped outputs would change the result.
    EXPECT_EQ(n * 10000 + c * 1000 + t * 100 + h * 10 + w, 23456u);
    TensorDesc d2 = tensor2df(DT_F32, DF_NORMAL, 7, 9);
    ASSERT_EQ(tensor2dGet(d2, &dt, &df, &n, &c), SUCCESS);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(c, 9u);
    EXPECT_TRUE(tensorIs2d(d2));
    EXPECT_TRUE(tensorIs4d(d));
    EXPECT_FALSE(tensorIs4d(d2));
}

struct TextCase {
    TensorDesc desc;
    const char *text;
};
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.text;
}

class DescriptorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DescriptorText, Form)
{
    EXPECT_EQ(tensorDescToString(GetParam().desc), GetParam().text);
}

// Starts from a valid empty descriptor and spoils only the type and layout, with numbers beyond
// the 13 type names and 43 layout names. The text form must then print UNKNOWN for both.
TensorDesc corrupt()
{
    TensorDesc d = tensor0d();
    d.dt = static_cast<DataType>(40);
    d.df = static_cast<DataFormat>(1000);
    return d;
}

// Rank 0 prints no parentheses, and sizes print as unsigned: 4294967295 must not turn into -1.
INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorText,
    ::testing::Values(TextCase{tensor4df(DT_F32, DF_NCHW, 1, 3, 4, 5), "dt:DT_F32 df:DF_NCHW dims:4(1,3,4,5)"},
        TextCase{tensor4df(DT_F32, DF_NCHWC8, 1, 16, 10, 10), "dt:DT_F32 df:DF_NCHWC8 dims:4(1,16,10,10)"},
        TextCase{tensor0d(), "dt:DT_U8 df:DF_NCHW dims:0"},
        TextCase{tensor1d(DT_I32, 4294967295u), "dt:DT_I32 df:DF_NORMAL dims:1(4294967295)"},
        TextCase{corrupt(), "dt:UNKNOWN df:UNKNOWN dims:0"}));

TEST(TransformToFloat, SignedBytesUseScale)
{
    I8 v = -64;
    F32 out = 0;
    // The scale divides: -64 / 0.5 is -128, while multiplying would give -32.
    transformToFloat(DT_I8, &v, &out, 1, 0.5f);
    EXPECT_EQ(out, -128.0f);
}

TEST(TransformToFloat, QuantisedUnsignedByteIsOffsetBy128)
{
    U8 v[2] = {0, 255};
    F32 out[2];
    // Subtracts 128 from the stored byte before scaling, so 0 and 255 become -128 and 127.
    transformToFloat(DT_U8_Q, v, out, 2, 1.0f);
    EXPECT_EQ(out[0], -128.0f);
    EXPECT_EQ(out[1], 127.0f);
}

TEST(TransformToFloat, BinaryMostSignificantBitFirst)
{
    // The byte is 1000 0000 in binary, so the first element is the set bit and the second a clear
    // one. DT_BIN11 maps a clear bit to -1 and DT_BIN01 maps it to 0.
    U8 v = 0x80;
    F32 out[3] = {9, 9, 9};
    transformToFloat(DT_BIN11, &v, out, 2, 1.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    // The count is in elements, not bytes: one input byte holds eight, yet the third output must
    // stay untouched.
    EXPECT_EQ(out[2], 9.0f);
    transformToFloat(DT_BIN01, &v, out, 2, 1.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(TransformToFloat, IntegersAndNothingForNonPositiveCount)
{
    // Above the signed 32-bit range, so reading it as I32 would give a negative result. It is
    // 15625000 * 256 and therefore exact in a float, which lets the test compare for equality.
    U32 u = 4000000000u;
    I32 i = -7;
    F32 out = 5;
    transformToFloat(DT_U32, &u, &out, 1, 1.0f);
    EXPECT_EQ(out, 4000000000.0f);
    transformToFloat(DT_I32, &i, &out, 1, 1.0f);
    EXPECT_EQ(out, -7.0f);
    out = 5;
    // The count is signed; zero and negative counts must write nothing, so the 5 stays.
    transformToFloat(DT_I32, &i, &out, 0, 1.0f);
    transformToFloat(DT_I32, &i, &out, -3, 1.0f);
    EXPECT_EQ(out, 5.0f);
}

TEST(TransformToFloat, HalvesFollowTheProcessorCapability)
{
    // The first half is the smallest subnormal, 2^-24, and tells the two conversions apart: it is
    // kept where the processor supports fp16 and becomes 0 elsewhere. The second is 1.0 and
    // converts the same way on both.
    U16 h[2] = {0x0001, 0x3C00};
    F32 out[2];
    transformToFloat(DT_F16, h, out, 2, 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    if (cpu_supports_fp16()) {
        EXPECT_EQ(out[0], std::ldexp(1.0f, -24));
    } else {
        EXPECT_EQ(out[0], 0.0f);
    }
}

TEST(TransformToFloat, TypeWithoutConversionIsFatal)
{
    F32 out;
    U8 v = 0;
    EXPECT_FATAL(
        { transformToFloat(DT_RELAX, &v, &out, 1, 1.0f); }, "^\\[ERROR\\] can not transform DT_RELAX to float\\.");
}

struct SimplifiedCase {
    U16 half;
    U32 single;
};
void PrintTo(const SimplifiedCase &c, std::ostream *os)
{
    *os << std::hex << "0x" << c.half;
}

class SimplifiedHalf : public ::testing::TestWithParam<SimplifiedCase> {};

TEST_P(SimplifiedHalf, Bits)
{
    F32 f = half_to_float_simplified(GetParam().half);
    U32 bits;
    // Compares bit patterns, since as floats -0 equals +0 and a NaN equals nothing, not even
    // itself.
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, GetParam().single);
}

// For 0x7BFF the exponent 30 becomes 30 + 112 = 142 and the mantissa 0x3FF moves up 13 bits to
// 0x7FE000, which together make 0x477FE000.
INSTANTIATE_TEST_SUITE_P(Values, SimplifiedHalf,
    ::testing::Values(SimplifiedCase{0x3C00, 0x3F800000u},  // 1.0
        SimplifiedCase{0x0001, 0x00000000u},                // subnormal becomes +0
        SimplifiedCase{0x8001, 0x80000000u},                // and keeps its sign
        SimplifiedCase{0xC000, 0xC0000000u},                // -2.0
        SimplifiedCase{0x7BFF, 0x477FE000u},                // 65504
        SimplifiedCase{0x0400, 0x38800000u},                // 2^-14, the smallest normal half
        SimplifiedCase{0x7C00, 0x7F800000u},                // infinity stays infinity
        SimplifiedCase{0xFC00, 0xFF800000u},                // with its sign
        SimplifiedCase{0x7E00, 0x7FC00000u},                // a quiet NaN stays a NaN
        SimplifiedCase{0xFC01, 0xFF802000u}));              // a signalling NaN keeps sign and payload

// Every half: a finite one widens as before (exponent rebiased, subnormals flushed to a signed zero), an all-ones
// exponent widens to infinity or NaN of the same sign, and narrowing that result gives the same class back.
TEST(SimplifiedHalfConversion, EveryHalfKeepsItsClass)
{
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and the loop
    // would never end.
    for (U32 h = 0; h < 65536; h++) {
        U32 sign = (h & 0x8000u) << 16;
        U32 exponent = (h >> 10) & 31;
        F32 f = half_to_float_simplified(static_cast<U16>(h));
        U32 bits;
        std::memcpy(&bits, &f, 4);
        if (exponent == 31) {
            // Assertions here stop at the first bad half rather than printing thousands of
            // failures.
            ASSERT_EQ(bits & 0x80000000u, sign) << std::hex << h;
            ASSERT_EQ(std::isnan(f), (h & 0x3FFu) != 0) << std::hex << h;
            ASSERT_EQ(std::isinf(f), (h & 0x3FFu) == 0) << std::hex << h;
            U16 back = float_to_half_simplified(f);
            // Sign and exponent must return exactly. For the mantissa only zero or non-zero is
            // compared, which separates infinity from NaN without fixing the payload.
            ASSERT_EQ(back & 0xFC00u, h & 0xFC00u) << std::hex << h;
            ASSERT_EQ((back & 0x3FFu) != 0, (h & 0x3FFu) != 0) << std::hex << h;
        } else if (exponent == 0) {
            ASSERT_EQ(bits, sign) << std::hex << h;
        } else {
            // The bias moves from 15 to 127, hence the 112, and the 10-bit mantissa moves to the
            // top of a 23-bit one. For 0x3C00 that is (15 + 112) << 23, or 0x3F800000.
            ASSERT_EQ(bits, sign | ((exponent + 112) << 23) | ((h & 0x3FFu) << 13)) << std::hex << h;
        }
    }
}

// The exact conversion against an independent computation: value = (-1)^s * 2^(e-15) * (1 + m/1024), or the
// subnormal and special forms.
double half_value(U16 h)
{
    int s = h >> 15, e = (h >> 10) & 31, m = h & 1023;
    // The hidden bit is the 1024, so the power is e - 15 - 10. For 0x3C00, 1024 * 2^-10 is 1.
    // Subnormals lack the hidden bit and use the fixed step 2^-24.
    double v = (e == 0) ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
    return s ? -v : v;
}

TEST(F16, ExactConversionOfEveryFiniteHalf)
{
    for (U32 h = 0; h < 65536; h++) {
        // Infinities and NaNs have no value half_value could compute; SpecialValues covers them.
        if (((h >> 10) & 31) == 31) {
            continue;
        }
        float f = F16::from_bits(static_cast<U16>(h));
        ASSERT_EQ(static_cast<double>(f), half_value(static_cast<U16>(h))) << std::hex << h;
        // Comparing bits also checks the sign of zero, which the value comparison above can't see
        // because -0 equals +0.
        ASSERT_EQ(F16(f).bits(), h == 0x8000 ? 0x8000 : h) << std::hex << h;  // round trip
    }
}

TEST(F16, SpecialValues)
{
    EXPECT_TRUE(std::isinf(static_cast<float>(F16::from_bits(0x7C00))));
    EXPECT_TRUE(std::isnan(static_cast<float>(F16::from_bits(0x7E00))));
    EXPECT_EQ(F16(std::numeric_limits<float>::infinity()).bits(), 0x7C00);
    EXPECT_EQ(F16(-std::numeric_limits<float>::infinity()).bits(), 0xFC00);
    U16 nan = F16(std::numeric_limits<float>::quiet_NaN()).bits();
    // Only the class of the NaN is checked, an all-ones exponent with a non-zero mantissa, and not
    // a particular payload.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    // The largest finite half is 65504 and its step is 32, so 65520 is exactly halfway to 65536. A
    // value just below that falls back to 65504.
    EXPECT_EQ(F16(65520.0f).bits(), 0x7C00);  // halfway to the next binade rounds up to infinity
    EXPECT_EQ(F16(65519.0f).bits(), 0x7BFF);
    // Less than half of the smallest subnormal, so it rounds to zero, but the sign has to survive.
    EXPECT_EQ(F16(1e-9f).bits(), 0x0000);
    EXPECT_EQ(F16(-1e-9f).bits(), 0x8000);
}

// Round to nearest even against a computation in double precision.
TEST(F16, RoundsToNearestEven)
{
    // The inputs are exact as floats, so the conversion to half is the only rounding tested.
    // Around 1.0 one step is 2^-10 and 2^-11 is a tie. The last row lies between 1023 and 1024
    // subnormal steps; the tie goes to the even 1024, which carries into the exponent and gives
    // 0x0400.
    struct Case {
        float value;
        U16 bits;
    } cases[] = {
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},                          // halfway, even below
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},                      // halfway, even above
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3C01},  // just above halfway
        {std::ldexp(1.0f, -25), 0x0000},                                 // half the smallest subnormal: even 0
        {std::ldexp(3.0f, -25), 0x0002},                                 // 1.5 subnormal steps: even 2
        {std::ldexp(1.0f, -25) + std::ldexp(1.0f, -40), 0x0001},         // above half a step
        {std::ldexp(1023.5f, -24), 0x0400},                              // subnormal rounding into the normals
    };
    for (const Case &c : cases) {
        EXPECT_EQ(F16(c.value).bits(), c.bits) << c.value;
    }
}

TEST(F16, ArithmeticRoundsOncePerOperation)
{
    F16 a(1.0f), b = F16::from_bits(0x1400);  // 2^-10: the last place of 1.0 is 2^-10
    F16 tiny = F16::from_bits(0x0C00);        // 2^-12, a quarter of a place
    EXPECT_EQ((a + tiny).bits(), 0x3C00);     // rounded away
    EXPECT_EQ((a + b).bits(), 0x3C01);
    F16 acc = a;
    for (int i = 0; i < 8; i++) {
        // Eight quarters of a place add up to two places, so a sum kept in float and rounded once
        // at the end would give 0x3C02 and not 0x3C00.
        acc += tiny;  // each sum is rounded: never grows
    }
    EXPECT_EQ(acc.bits(), 0x3C00);
    EXPECT_EQ((F16(3.0f) * F16(0.5f)).bits(), F16(1.5f).bits());
    // The expected value is the float quotient rounded to half, so the operator must give the same
    // bits as that route.
    EXPECT_EQ((F16(1.0f) / F16(3.0f)).bits(), F16(1.0f / 3.0f).bits());
    EXPECT_EQ((F16(1.0f) - F16(3.0f)).bits(), F16(-2.0f).bits());
    EXPECT_TRUE(F16(1.0f) < F16(2.0f));
    // Comparison goes by value and not by bits, so the two zeros are equal.
    EXPECT_TRUE(F16::from_bits(0x0000) == F16::from_bits(0x8000));
    EXPECT_EQ((-F16(2.0f)).bits(), 0xC000);
    static_assert(sizeof(F16) == 2, "two bytes");
}

}  // namespace
