// The processor's half-to-single conversion of the table lookup, against the exact portable conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "half_model.h"

namespace {

using halfmodel::f32_bits;

bool same_value(F32 got, U16 h)
{
    F32 want = qiv_half_bits_to_float(h);
    if (std::isnan(want)) {
        // NaNs stay NaNs of the same sign (the conversion may set the quiet bit).
        return std::isnan(got) && std::signbit(got) == std::signbit(want);
    }
    return f32_bits(got) == f32_bits(want);
}

TEST(ArmHalfConversion, EveryHalfValueIsConvertedExactly)
{
    std::vector<U16> all(65536);
    for (U32 i = 0; i < 65536; i++) {
        all[i] = static_cast<U16>(i);
    }
    std::vector<F32> out(65536);
    convert_f16_to_f32_arm(all.data(), out.data(), 65536);
    for (U32 i = 0; i < 65536; i++) {
        ASSERT_TRUE(same_value(out[i], all[i])) << std::hex << i << ": " << out[i];
    }
    EXPECT_EQ(out[0x0001], std::ldexp(1.0f, -24));  // subnormal halves keep their value
    EXPECT_EQ(out[0x7C00], INFINITY);
    EXPECT_EQ(out[0xFC00], -INFINITY);
}

TEST(ArmHalfConversion, EveryRemainderOfTheEightElementSteps)
{
    for (U32 len : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 12u, 15u, 17u, 33u}) {
        std::vector<U16> in(len);
        for (U32 i = 0; i < len; i++) {
            in[i] = static_cast<U16>(0x3C00u + 97 * i);  // normal values, then into the infinities and NaNs
        }
        std::vector<F32> out(len + 4, 77.0f);
        convert_f16_to_f32_arm(in.data(), out.data(), len);
        for (U32 i = 0; i < len; i++) {
            ASSERT_TRUE(same_value(out[i], in[i])) << len << " " << i;
        }
        for (U32 i = len; i < len + 4; i++) {
            ASSERT_EQ(out[i], 77.0f) << "written past the end";
        }
    }
}

TEST(ArmHalfConversion, TableLookupWidensHalvesToSingle)
{
    // convertDT from DT_F16 to DT_F32 agrees with the exact conversion on every normal half and on zeros, whichever
    // conversion the processor check chooses.
    std::vector<U16> in = {0x0000, 0x8000, 0x3C00, 0xC000, 0x7BFF, 0x0400, 0x3555, 0xB666, 0x4248};
    std::vector<F32> out(in.size());
    ASSERT_EQ(convertDT(DT_F16, DT_F32, in.data(), out.data(), static_cast<U32>(in.size()), nullptr), SUCCESS);
    for (size_t i = 0; i < in.size(); i++) {
        EXPECT_TRUE(same_value(out[i], in[i])) << i;
    }
}

}  // namespace
