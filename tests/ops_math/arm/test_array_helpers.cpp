// NEON array helpers against the portable helpers and against scalar models of their own block arithmetic.
//
// Every helper runs whole vector blocks (4 F32 lanes, 4 or 8 F16 lanes) and then the remaining elements with the
// portable formula, so each case runs over lengths with every remainder of 4 and 8 and one layer-sized array.
// Where the blocks keep the portable arithmetic (multiply, add, maximum, minimum/maximum, the integer helpers) the
// result must be bit-identical to the portable helper; where they compute differently (fused scale and normalise-scale,
// lane sums, the half-precision rounding after each step) the model below reproduces the helper's own order bit
// for bit. No helper needs the ARMv8.2 half-precision instructions, so every case runs on
// every processor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "arm_test_util.h"
#include "cpu_functions.h"
#include "fatal_check.h"
#include "half_model.h"

namespace {

using namespace halfmodel;

// Lengths below 4 or 8 hold no whole block, so the tail is tested alone; 8 and 12 are whole blocks
// of 4 without a tail. 1500 is 375 blocks of 4, or 187 blocks of 8 and four elements over.
const I32 kLengths[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 33, 1500};

// Elements [0, block_end) are covered by whole blocks of w.
I32 block_end(I32 len, I32 w)
{
    // For len 13 this gives 12 with blocks of 4 and 8 with blocks of 8; for len 3 it gives 0, so
    // every element belongs to the tail.
    return len - len % w;
}

// Comparing bit patterns tells -0 from +0 and lets a NaN match an identical NaN, neither of which
// == on floats does. A failed ASSERT returns from this function only, so the calling test goes on
// to its next check.
void expect_bits(const std::vector<float> &got, const std::vector<float> &want, const char *what, I32 len)
{
    for (I32 i = 0; i < len; i++) {
        ASSERT_EQ(f32_bits(got[i]), f32_bits(want[i]))
            << what << " len " << len << " element " << i << ": " << got[i] << " vs " << want[i];
    }
}

void expect_bits(const std::vector<F16> &got, const std::vector<F16> &want, const char *what, I32 len)
{
    for (I32 i = 0; i < len; i++) {
        ASSERT_EQ(got[i].bits(), want[i].bits())
            << what << " len " << len << " element " << i << ": " << float(got[i]) << " vs " << float(want[i]);
    }
}

TEST(ArmArraySelector, EveryArmKindSelectsTheNeonHelpers)
{
    // Compares function addresses, so a selector that returned another helper with equal results
    // would still fail. CPU_GENERAL below serves as the counterexample.
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        EXPECT_EQ(get_array_scale_function(arch), &array_scale_arm);
        EXPECT_EQ(get_array_power_function(arch), &array_power_arm);
        EXPECT_EQ(get_array_mul_function(arch), &array_mul_arm);
        EXPECT_EQ(get_array_minmax_value_function(arch), &array_minmax_value_arm);
        EXPECT_EQ(get_array_max_function(arch), &array_max_arm);
        EXPECT_EQ(get_array_sum_function(arch), &array_sum_arm);
        EXPECT_EQ(get_array_mean_function(arch), &array_mean_arm);
        EXPECT_EQ(get_array_var_function(arch), &array_var_arm);
        EXPECT_EQ(get_array_add_function(arch), &array_add_arm);
        EXPECT_EQ(get_array_mul_and_add_function(arch), &array_mul_and_add_arm);
        EXPECT_EQ(get_array_norm_scale_function(arch), &array_norm_scale_arm);
        EXPECT_EQ(get_array_activation_function(arch), &array_activation_arm);
    }
    EXPECT_EQ(get_array_sum_function(CPU_GENERAL), &array_sum_general);
}

TEST(ArmArrayScale, FusedBlocksThenPortableRemainder)
{
    const F32 alpha = 1.37f, beta = -0.61f;
    for (I32 len : kLengths) {
        std::vector<float> in = random_f32(len, 1, -50, 50), out(len), want(len);
        array_scale_arm(DT_F32, in.data(), out.data(), len, alpha, beta);
        for (I32 i = 0; i < len; i++) {
            // The fused form rounds once, the tail expression is the portable one, so the same
            // input can differ in its last bit on either side of block_end.
            want[i] = (i < block_end(len, 4)) ? std::fmaf(in[i], alpha, beta) : in[i] * alpha + beta;
        }
        expect_bits(out, want, "F32", len);

        std::vector<F16> hin = to_half(in), hout(len), hwant(len);
        array_scale_arm(DT_F16, hin.data(), hout.data(), len, alpha, beta);
        for (I32 i = 0; i < len; i++) {
            float x = float(hin[i]);
            // Half input is still taken in blocks of 4: each value is widened to F32, scaled there
            // and rounded to half once at the end.
            hwant[i] = F16((i < block_end(len, 4)) ? std::fmaf(x, alpha, beta) : x * alpha + beta);
        }
        expect_bits(hout, hwant, "F16", len);

        // In place.
        array_scale_arm(DT_F32, in.data(), in.data(), len, alpha, beta);
        // This check comes last because the call has overwritten in, from which want and hin were
        // made; want still holds the results for the original values.
        expect_bits(in, want, "F32 in place", len);
    }
}

TEST(ArmArrayScale, IntegersAsPortable)
{
    // Nine elements make two blocks and a tail of one. 2000000000 * 1.5 lies outside I32, so the
    // expected values come from the portable helper instead of being written out.
    std::vector<I32> in = {7, -7, 2000000000, -2000000000, 5, -1, 3, 9, 11};
    std::vector<I32> out(in.size()), want(in.size());
    I32 len = static_cast<I32>(in.size());
    array_scale_arm(DT_I32, in.data(), out.data(), len, 1.5f, 0.25f);
    array_scale_general(DT_I32, in.data(), want.data(), len, 1.5f, 0.25f);
    EXPECT_EQ(out, want);
    std::vector<U32> u = {5, 4000000000u, 1, 2, 3, 8, 13}, uo(u.size()), uw(u.size());
    // Seven elements give one block and a tail of three; the elements 1 * 2 - 3 = -1 in the block
    // and 2 * 2 - 3 = 1 at its end lie on both sides of zero.
    array_scale_arm(DT_U32, u.data(), uo.data(), 7, 2.0f, -3.0f);
    array_scale_general(DT_U32, u.data(), uw.data(), 7, 2.0f, -3.0f);
    EXPECT_EQ(uo, uw);
}

struct PowerCase {
    F32 power;
    // The formula for elements in whole blocks; null means the power has no special form and powf
    // applies throughout. The lambdas capture nothing, so they convert to this plain function
    // pointer.
    float (*block)(float);
};

TEST(ArmArrayPower, SpecialPowersOnBlocksPowfElsewhere)
{
    const PowerCase cases[] = {
        {-1.0f, [](float x) { return 1.0f / x; }},
        {-0.5f, [](float x) { return 1.0f / std::sqrt(x); }},
        {0.5f, [](float x) { return std::sqrt(x); }},
        {2.0f, [](float x) { return x * x; }},
        {3.0f, [](float x) { return x * (x * x); }},
        {2.5f, nullptr},
    };
    for (const PowerCase &c : cases) {
        for (I32 len : kLengths) {
            // The inputs start at 0.01, so the square roots are real and the reciprocals finite.
            std::vector<float> in = random_f32(len, 2, 0.01f, 9.0f), out(len), want(len);
            array_power_arm(DT_F32, in.data(), out.data(), len, c.power);
            for (I32 i = 0; i < len; i++) {
                // The null test must come first, as the 2.5 case has no block formula to call.
                want[i] = (c.block && i < block_end(len, 4)) ? c.block(in[i]) : powf(in[i], c.power);
            }
            expect_bits(out, want, "F32", len);

            std::vector<F16> hin = to_half(in), hout(len), hwant(len);
            array_power_arm(DT_F16, hin.data(), hout.data(), len, c.power);
            for (I32 i = 0; i < len; i++) {
                float x = float(hin[i]);
                // The formula runs on the widened value and its result is rounded to half once.
                // For power 3 both products are therefore formed in single precision.
                hwant[i] = F16((c.block && i < block_end(len, 4)) ? c.block(x) : powf(x, c.power));
            }
            expect_bits(hout, hwant, "F16", len);
        }
    }
}

TEST(ArmArrayPower, PowerOneCopiesBytesOrLeavesTheArray)
{
    // A NaN with a payload survives the byte copy (powf would not be asked).
    std::vector<float> in = {1.5f, -2.0f, f32_from_bits(0x7FC01234u), 3.0f, 0.0f, 7.0f};
    // The fill value 9 does not occur in the input, so an element the copy skipped would show.
    std::vector<float> out(in.size(), 9.0f);
    array_power_arm(DT_F32, in.data(), out.data(), 6, 1.0f);
    // The comparison has to be by bits here: the NaN would not equal itself, and its payload is
    // part of what must survive.
    expect_bits(out, in, "copy", 6);
    std::vector<float> same = in;
    array_power_arm(DT_F32, same.data(), same.data(), 6, 1.0f);
    expect_bits(same, in, "in place", 6);
    // Power 0.5 on six values: elements 0-3 by the square root, 4-5 by powf.
    std::vector<float> v = {4, 9, 2, 3, 2, 3}, r(6);
    array_power_arm(DT_F32, v.data(), r.data(), 6, 0.5f);
    // Elements 2 and 4 hold the same input, 2, but the first is in the block and the second in the
    // tail, so each is checked against its own formula.
    EXPECT_EQ(r[2], std::sqrt(2.0f));
    EXPECT_EQ(r[4], powf(2.0f, 0.5f));
}

TEST(ArmArrayPower, IntegersAsPortable)
{
    std::vector<I32> in = {1, 2, 3, -4, 5, 6, 7, 8, 9}, out(9), want(9);
    array_power_arm(DT_I32, in.data(), out.data(), 9, 2.0f);
    array_power_general(DT_I32, in.data(), want.data(), 9, 2.0f);
    EXPECT_EQ(out, want);
}

// The signature shared by the multiply, add and maximum helpers: element type, two inputs, output,
// length. It lets one loop run each pair of helpers.
typedef void (*BinaryHelper)(DataType, const void *, const void *, void *, I32);

struct BinaryCase {
    const char *name;
    BinaryHelper arm;
    BinaryHelper general;
};

TEST(ArmArrayBinary, BitIdenticalToPortable)
{
    const BinaryCase cases[] = {
        {"mul", array_mul_arm, array_mul_general},
        {"add", array_add_arm, array_add_general},
        {"max", array_max_arm, array_max_general},
    };
    for (const BinaryCase &c : cases) {
        for (I32 len : kLengths) {
            // The range of 300 is wide enough that products can reach 90000, above 65504, the
            // largest finite half.
            std::vector<float> a = random_f32(len, 3, -300, 300), b = random_f32(len, 4, -300, 300);
            std::vector<float> out(len), want(len);
            c.arm(DT_F32, a.data(), b.data(), out.data(), len);
            c.general(DT_F32, a.data(), b.data(), want.data(), len);
            expect_bits(out, want, c.name, len);
            // Half precision: the products overflow to infinity in places, which must agree as well.
            std::vector<F16> ha = to_half(a), hb = to_half(b), hout(len), hwant(len);
            c.arm(DT_F16, ha.data(), hb.data(), hout.data(), len);
            c.general(DT_F16, ha.data(), hb.data(), hwant.data(), len);
            expect_bits(hout, hwant, c.name, len);
            // In place on the first operand.
            c.arm(DT_F32, a.data(), b.data(), a.data(), len);
            // The in-place call destroys a, so it follows the half-precision part that converts a;
            // want was computed from the original values.
            expect_bits(a, want, c.name, len);
        }
    }
}

TEST(ArmArrayMax, BlocksPropagateNaNRemainderPicksTheSecond)
{
    float nan = std::nanf("");
    // The same NaN stands in element 0, inside the block, and in element 4, the tail, to show the
    // two rules side by side.
    std::vector<float> a = {nan, 1, 2, 3, nan}, b = {5, 0, 0, 0, 6}, c(5);
    array_max_arm(DT_F32, a.data(), b.data(), c.data(), 5);
    EXPECT_TRUE(std::isnan(c[0]));  // lane-wise IEEE maximum
    EXPECT_EQ(c[4], 6.0f);          // a > b fails: b
}

TEST(ArmArrayMulAndAdd, SeparateRoundingsOnBlocks)
{
    for (I32 len : kLengths) {
        std::vector<float> a = random_f32(len, 5, -8, 8), b = random_f32(len, 6, -8, 8);
        std::vector<float> c = random_f32(len, 7, -8, 8), out(len), want(len);
        array_mul_and_add_arm(DT_F32, a.data(), b.data(), c.data(), out.data(), len);
        array_mul_and_add_general(DT_F32, a.data(), b.data(), c.data(), want.data(), len);
        expect_bits(out, want, "F32", len);

        // Half needs a model because its two roundings can differ from one. With a = b = 1 + 2^-10
        // and c = -(1 + 2^-9), a block rounds the product to 1 + 2^-9 and returns 0, while the
        // tail keeps the remaining 2^-20.
        std::vector<F16> ha = to_half(a), hb = to_half(b), hc = to_half(c), hout(len), hwant(len);
        array_mul_and_add_arm(DT_F16, ha.data(), hb.data(), hc.data(), hout.data(), len);
        for (I32 i = 0; i < len; i++) {
            // Blocks: the product and the sum each rounded to half; remaining elements: one rounding.
            hwant[i] = (i < block_end(len, 8)) ? hadd(hmul(ha[i], hb[i]), hc[i])
                                               : F16(float(ha[i]) * float(hb[i]) + float(hc[i]));
        }
        expect_bits(hout, hwant, "F16", len);
    }
}

TEST(ArmArrayMinMax, AsPortableForEveryTypeAndMode)
{
    for (I32 len : kLengths) {
        std::vector<float> f = random_f32(len, 8, -1000, 1000);
        std::vector<F16> h = to_half(f);
        std::vector<I32> n(len);
        for (I32 i = 0; i < len; i++) {
            // The values stay within 1000, so the scaled integers are at most 10^9 in size and fit
            // I32.
            n[i] = static_cast<I32>(f[i] * 1000000.0f);
        }
        // The two arrays run in parallel: data[t] must hold elements of types[t], since the void
        // pointer carries no type of its own.
        const void *data[] = {f.data(), h.data(), n.data()};
        const DataType types[] = {DT_F32, DT_F16, DT_I32};
        for (int t = 0; t < 3; t++) {
            for (I32 mode = 1; mode <= 3; mode++) {
                // Both pairs start from the same -7, so an entry that a mode leaves alone compares
                // equal, and a stray write by one helper shows.
                F32 got[2] = {-7, -7}, want[2] = {-7, -7};
                ASSERT_EQ(array_minmax_value_arm(types[t], data[t], len, mode, got), SUCCESS);
                ASSERT_EQ(array_minmax_value_general(types[t], data[t], len, mode, want), SUCCESS);
                EXPECT_EQ(got[0], want[0]) << DataTypeName[types[t]] << " mode " << mode << " len " << len;
                EXPECT_EQ(got[1], want[1]) << DataTypeName[types[t]] << " mode " << mode << " len " << len;
            }
        }
    }
}

TEST(ArmArrayMinMax, EdgeCases)
{
    std::vector<float> v = {3, -2, 7};
    F32 r[2] = {0, 0};
    ASSERT_EQ(array_minmax_value_arm(DT_F32, v.data(), 3, 3, r), SUCCESS);
    EXPECT_EQ(r[0], -2.0f);
    EXPECT_EQ(r[1], 7.0f);
    // Mode 2 stores the maximum in the first entry and must leave the second alone, which the 42
    // proves; mode 3 above stores minimum and maximum.
    F32 m[2] = {0, 42};
    ASSERT_EQ(array_minmax_value_arm(DT_F32, v.data(), 3, 2, m), SUCCESS);
    EXPECT_EQ(m[0], 7.0f);
    EXPECT_EQ(m[1], 42.0f);
    // An empty array is accepted but yields no values, so a caller keeps whatever the result held
    // before.
    F32 untouched[2] = {1, -1};
    EXPECT_EQ(array_minmax_value_arm(DT_F32, v.data(), 0, 3, untouched), SUCCESS);
    EXPECT_EQ(untouched[0], 1.0f);
    EXPECT_EQ(untouched[1], -1.0f);
    EXPECT_EQ(array_minmax_value_arm(DT_F32, v.data(), 3, 4, r), NOT_SUPPORTED);
    EXPECT_EQ(array_minmax_value_arm(DT_U8, v.data(), 3, 3, r), NOT_SUPPORTED);
}

// The F32 lane sums: lane k adds elements 4j + k, combined as (0 + 1) + (2 + 3), then the rest in order.
float model_sum_f32(const std::vector<float> &v, I32 len)
{
    // The grouping decides the rounding, so the model keeps it. For len 6 the result is ((v0 + v1)
    // + (v2 + v3)) + v4 + v5; below 4 the lanes stay 0 and the tail starts from 0.
    float lane[4] = {0, 0, 0, 0};
    I32 end = block_end(len, 4);
    for (I32 i = 0; i < end; i++) {
        lane[i % 4] += v[i];
    }
    float sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + 0.0f;
    for (I32 i = end; i < len; i++) {
        sum += v[i];
    }
    return sum;
}

// The F16 lane sums: eight half-precision lanes, combined in F32 as ((0 + 4) + (1 + 5)) + ((2 + 6) + (3 + 7)).
float model_sum_f16(const std::vector<F16> &v, I32 len)
{
    F16 lane[8];
    for (F16 &l : lane) {
        l = F16(0.0f);
    }
    I32 end = block_end(len, 8);
    for (I32 i = 0; i < end; i++) {
        // Each addition is rounded to half within its lane, so the error grows with the lane's
        // running sum and not with the total.
        lane[i % 8] = hadd(lane[i % 8], v[i]);
    }
    float l[8];
    for (int k = 0; k < 8; k++) {
        l[k] = float(lane[k]);
    }
    // Lanes are widened before they are combined, so these additions and those of the tail round
    // to single precision only.
    float sum = (((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]))) + 0.0f;
    for (I32 i = end; i < len; i++) {
        sum += float(v[i]);
    }
    return sum;
}

TEST(ArmArraySum, LaneSchemeAndMean)
{
    for (I32 len : kLengths) {
        std::vector<float> v = random_f32(len, 9, -3, 5);
        std::vector<F16> h = to_half(v);
        float s32 = model_sum_f32(v, len), s16 = model_sum_f16(h, len);
        EXPECT_EQ(f32_bits(array_sum_arm(DT_F32, v.data(), len)), f32_bits(s32)) << len;
        EXPECT_EQ(f32_bits(array_sum_arm(DT_F16, h.data(), len)), f32_bits(s16)) << len;
        // The mean is the lane sum divided once by the length in single precision, so it inherits
        // the sum's order of additions.
        EXPECT_EQ(f32_bits(array_mean_arm(DT_F32, v.data(), len)), f32_bits(s32 / static_cast<float>(len))) << len;
        EXPECT_EQ(f32_bits(array_mean_arm(DT_F16, h.data(), len)), f32_bits(s16 / static_cast<float>(len))) << len;
        // The same sum as the portable helper up to the rounding of another order: each of the len additions
        // rounds by at most half an ulp of a partial sum bounded by sum |x|.
        double bound = 0;
        for (float x : v) {
            bound += std::fabs(x);
        }
        // 2^-24 is half an ulp relative to a 24-bit significand. For len 1500 the factor is about
        // 8.9e-5 times the sum of the magnitudes.
        bound *= len * std::ldexp(1.0, -24);
        EXPECT_NEAR(array_sum_arm(DT_F32, v.data(), len), array_sum_general(DT_F32, v.data(), len), bound) << len;
    }
}

TEST(ArmArraySum, HalfLanesSaturateAndIntegersWrap)
{
    // Each of the eight lanes receives 2500 ones. At 2048 the spacing of halves is 2, so 2048 + 1
    // is a tie that rounds back to 2048, and 8 * 2048 = 16384.
    std::vector<F16> ones(20000, F16(1.0f));
    EXPECT_EQ(array_sum_arm(DT_F16, ones.data(), 20000), 16384.0f);  // each lane stops at 2048
    EXPECT_EQ(array_sum_general(DT_F16, ones.data(), 20000), 20000.0f);
    std::vector<I32> big = {2147483647, 1};
    // The total 2^31 wraps to -2^31, a power of two that F32 holds exactly.
    EXPECT_EQ(array_sum_arm(DT_I32, big.data(), 2), -2147483648.0f);
    std::vector<I32> blocks(9);
    std::vector<U32> ublocks(9);
    for (I32 i = 0; i < 9; i++) {
        // Four elements of 2000000000 and five of -3 add up to 7999999985, which wraps to
        // -589934607. Eight elements fill two blocks and the ninth goes through the tail, so both
        // must wrap alike.
        blocks[i] = (i % 2) ? 2000000000 : -3;
        ublocks[i] = static_cast<U32>(blocks[i]);
    }
    I32 wrapped = 0;
    for (I32 x : blocks) {
        // The addition is done in U32, where wrapping is defined; signed overflow would not be.
        wrapped = static_cast<I32>(static_cast<U32>(wrapped) + static_cast<U32>(x));
    }
    EXPECT_EQ(array_sum_arm(DT_I32, blocks.data(), 9), static_cast<F32>(wrapped));
    // The unsigned array gives the same negative value: its wrapped total is read as signed before
    // it becomes F32.
    EXPECT_EQ(array_sum_arm(DT_U32, ublocks.data(), 9), static_cast<F32>(wrapped));
    // Length 0 must not touch the pointer, and the mean gives 0 there instead of 0 / 0.
    EXPECT_EQ(array_sum_arm(DT_F32, nullptr, 0), 0.0f);
    EXPECT_EQ(array_mean_arm(DT_F32, nullptr, 0), 0.0f);
}

TEST(ArmArrayVar, BlockSquaresPairedThenAddedInOrder)
{
    // The mean is an argument the helper takes as given, so a value that need not match the data's
    // own mean still tests the arithmetic.
    const F32 mean = 0.75f;
    for (I32 len : kLengths) {
        std::vector<float> v = random_f32(len, 10, -3, 5);
        std::vector<F16> h = to_half(v);
        // t chooses F32 or F16 data. Half values are widened before the subtraction, so one model
        // with blocks of 4 covers both types.
        for (int t = 0; t < 2; t++) {
            float sum = 0;
            I32 end = block_end(len, 4);
            for (I32 i = 0; i < end; i += 4) {
                float d[4];
                for (int k = 0; k < 4; k++) {
                    float x = t ? float(h[i + k]) : v[i + k];
                    d[k] = (x - mean) * (x - mean);
                }
                // The four squares are added in pairs and their sum then joins the running total;
                // adding them one at a time could round differently.
                sum += (d[0] + d[1]) + (d[2] + d[3]);
            }
            for (I32 i = end; i < len; i++) {
                float x = t ? float(h[i]) : v[i];
                sum += (x - mean) * (x - mean);
            }
            float got = t ? array_var_arm(DT_F16, h.data(), len, mean) : array_var_arm(DT_F32, v.data(), len, mean);
            // The divisor is the full length, not the length minus one.
            EXPECT_EQ(f32_bits(got), f32_bits(sum / static_cast<float>(len))) << len << " type " << t;
        }
    }
    EXPECT_EQ(array_var_arm(DT_F32, nullptr, 0, 1.0f), 0.0f);  // the portable helper gives 0 / 0
}

TEST(ArmArrayNormScale, FusedBlocksWithTheArmEpsilon)
{
    const F32 mean = 0.3f, var = 2.5f;
    // The epsilon is added to the variance under the root, so a zero variance still gives a
    // nonzero divisor.
    const float stdValue = std::sqrt(var + 1e-6f);
    for (I32 len : kLengths) {
        std::vector<float> v = random_f32(len, 11, -4, 4), out(len), want(len);
        const float gamma = 1.7f, beta = -0.4f;
        array_norm_scale_arm(DT_F32, v.data(), out.data(), len, mean, var, &gamma, &beta);
        for (I32 i = 0; i < len; i++) {
            // The blocks divide first and then fuse scale and offset. The tail multiplies by gamma
            // before dividing and adds beta as a separate term, so both orders must be kept.
            want[i] = (i < block_end(len, 4)) ? std::fmaf((v[i] - mean) / stdValue, gamma, beta)
                                              : ((v[i] - mean) * gamma) / stdValue + beta;
        }
        expect_bits(out, want, "F32", len);

        std::vector<F16> h = to_half(v), hout(len), hwant(len);
        // Gamma and beta are passed in the element type of the data, hence their half copies. The
        // mean and the root are rounded to half for the block formula.
        const F16 hg(gamma), hb(beta), hm(mean), hs(stdValue);
        array_norm_scale_arm(DT_F16, h.data(), hout.data(), len, mean, var, &hg, &hb);
        for (I32 i = 0; i < len; i++) {
            if (i < block_end(len, 8)) {
                hwant[i] = hfma(hdiv(hsub(h[i], hm), hs), hg, hb);
            } else {
                // The tail works on the unrounded F32 mean and root, but on gamma and beta as the
                // halves that were passed in, with one rounding at the end.
                hwant[i] = F16(((float(h[i]) - mean) * float(hg)) / stdValue + float(hb));
            }
        }
        expect_bits(hout, hwant, "F16", len);
    }
}

TEST(ArmArrayNormScale, EpsilonDiffersFromPortable)
{
    const F32 mean = 1.0f;
    // With zero variance the epsilon alone sets the divisor: a difference of about 0.001 over
    // 0.001 gives about 1, while over 0.00316 it gives about 0.316. One element means the tail
    // formula is used.
    std::vector<float> x = {1.001f}, arm(1), general(1);
    const float gamma = 1, beta = 0;
    array_norm_scale_arm(DT_F32, x.data(), arm.data(), 1, mean, 0.0f, &gamma, &beta);
    array_norm_scale_general(DT_F32, x.data(), general.data(), 1, mean, 0.0f, &gamma, &beta);
    EXPECT_EQ(arm[0], (x[0] - mean) / std::sqrt(1e-6f));
    EXPECT_EQ(general[0], (x[0] - mean) / std::sqrt(1e-5f));
}

TEST(ArmArrayHelpersDeathTest, UnsupportedTypesEndTheProcess)
{
    // Sixteen bytes are enough for four 32-bit elements, so the same buffers serve the U8, I8 and
    // I32 calls.
    std::vector<U8> a(16), b(16), c(16);
    // The pattern accepts the two parts of the message in either order.
    EXPECT_FATAL(array_scale_arm(DT_U8, a.data(), b.data(), 16, 1, 0),
        "Not Supported.*arm_functions|arm_functions.*Not Supported");
    EXPECT_FATAL(array_power_arm(DT_I8, a.data(), b.data(), 16, 2), "arm_functions");
    // Support differs by helper: I32 is valid for scale, power and sum in the tests above, but
    // ends the process in multiply, mean, variance and multiply-add.
    EXPECT_FATAL(array_mul_arm(DT_I32, a.data(), b.data(), c.data(), 4), "arm_functions");
    EXPECT_FATAL(array_sum_arm(DT_U8, a.data(), 16), "arm_functions");
    EXPECT_FATAL(array_mean_arm(DT_I32, a.data(), 4), "arm_functions");
    EXPECT_FATAL(array_var_arm(DT_I32, a.data(), 4, 0), "arm_functions");
    EXPECT_FATAL(array_mul_and_add_arm(DT_I32, a.data(), b.data(), c.data(), c.data(), 4), "arm_functions");
}

}  // namespace
