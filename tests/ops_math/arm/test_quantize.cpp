// The NEON int32-to-int8 requantisation and the ARM paths of quantize_cpu.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "arm_test_util.h"
#include "cpu_functions.h"

namespace {

// The integer rule: the high byte of the wrapping product, floor(x * K / 2^24) while it does not wrap.
INT8 integer_code(I32 x, I32 K)
{
    I32 product = static_cast<I32>(static_cast<U32>(x) * static_cast<U32>(K));
    return static_cast<INT8>(product >> 24);
}

// The float rule of the kernel: float(x) * f clamped to [-127, 127], truncated toward zero.
INT8 float_code(I32 x, F32 f)
{
    F32 v = static_cast<F32>(x) * f;
    v = std::fmin(std::fmax(v, -127.0f), 127.0f);
    return static_cast<INT8>(std::trunc(v));
}

// quantize_cpu's scalar rule: to nearest, ties away from zero, low 8 bits.
INT8 nearest_code(I32 x, F32 m)
{
    return static_cast<INT8>(static_cast<U32>(static_cast<I32>(std::round(m * static_cast<F32>(x)))) & 0xFFu);
}

std::vector<I32> random_ints(size_t n, I32 limit, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<I32> dist(-limit, limit);
    std::vector<I32> v(n);
    for (I32 &x : v) {
        x = dist(gen);
    }
    return v;
}

// Which rule takes value i of 4 * count4: chunks of 112 integer codes; when count4 mod 28 leaves two groups of four
// over a multiple of four, 8 values by the float rule; the remaining groups of 16 by the integer rule; an odd
// count4 ends with 4 values by the float rule.
std::vector<bool> float_rule_positions(U32 count4)
{
    std::vector<bool> isFloat(4 * count4, false);
    U32 i = 112 * (count4 / 28);
    U32 r = count4 % 28;
    if (r % 4 >= 2) {
        for (U32 k = 0; k < 8; k++) {
            isFloat[i + k] = true;
        }
        i += 8;
        r -= 2;
    }
    i += 16 * (r / 4);
    if (r % 4 == 1) {
        for (U32 k = 0; k < 4; k++) {
            isFloat[i + k] = true;
        }
    }
    return isFloat;
}

TEST(ArmQuantizeInt32, EveryGroupCountWritesExactlyItsCodes)
{
    // Even counts as the callers pass (multiples of 4 from quantize_cpu, pairs from the int8 kernels), and odd ones.
    const U32 counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 26, 28, 29, 30, 31, 32, 58, 60, 375};
    const I32 absMax = 1000000;
    const I32 K = static_cast<I32>((static_cast<I64>(127) << 24) / absMax);
    const F32 f = 127.0f / absMax;
    for (U32 count4 : counts) {
        U32 n = 4 * count4;
        std::vector<I32> in = random_ints(n, absMax, count4 + 1);
        std::vector<INT8> out(n + 16, 55);
        ASSERT_EQ(quantize_int32_to_int8_arm(count4, in.data(), K, out.data(), f), SUCCESS);
        std::vector<bool> isFloat = float_rule_positions(count4);
        for (U32 i = 0; i < n; i++) {
            INT8 want = isFloat[i] ? float_code(in[i], f) : integer_code(in[i], K);
            ASSERT_EQ(out[i], want) << "count4 " << count4 << " value " << i << " x " << in[i];
            ASSERT_GE(out[i], -127);
            ASSERT_LE(out[i], 127);
            // floor(x * 127 / absMax) within one code (K is rounded down), never above.
            if (!isFloat[i]) {
                double exact = std::floor(static_cast<double>(in[i]) * 127.0 / absMax);
                ASSERT_LE(std::fabs(out[i] - exact), 1.0) << in[i];
            }
        }
        for (U32 i = n; i < n + 16; i++) {
            ASSERT_EQ(out[i], 55) << "count4 " << count4 << ": written past the end";
        }
    }
}

TEST(ArmQuantizeInt32, IntegerRuleRoundsTowardMinusInfinity)
{
    std::vector<I32> in(16, -1);
    in[1] = 1;
    in[2] = 1000000;
    in[3] = -1000000;
    std::vector<INT8> out(16);
    const I32 K = static_cast<I32>((static_cast<I64>(127) << 24) / 1000000);
    ASSERT_EQ(quantize_int32_to_int8_arm(4, in.data(), K, out.data(), 0), SUCCESS);
    EXPECT_EQ(out[0], -1);  // -127e-6 floors to -1
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 126);  // K rounded down: 1000000 * 2130 / 2^24 = 126.96
    EXPECT_EQ(out[3], -127);
}

struct QuantizeCase {
    U32 count;
    F32 scale0, scale1;
    I32 limit;
};

// quantize_cpu for DT_I32 on the ARMv8.2 classes: the first 16 * floor(count / 16) values by the NEON kernel, the
// rest (and every value on the other classes, and every requantisation to a given scale) by the scalar rule.
TEST(ArmQuantizeCpu, Int32PathByClass)
{
    const QuantizeCase cases[] = {
        {20, 0, 1, 5000},        // no given scale: codes from 127 / absMax, scale[0] stays 0
        {17, -1, 2, 300000},     // scale[0] becomes (127 / absMax) * scale[1]
        {1500, 0, 1, 40000000},  // a layer of accumulators
        {33, 4, 2, 60},          // requantisation to a given scale: the scalar rule everywhere, m = 2
        {15, 0, 1, 9000},        // fewer than 16 values: the scalar rule only
    };
    for (const QuantizeCase &c : cases) {
        std::vector<I32> data = random_ints(c.count, c.limit, c.count);
        data[0] = c.limit;  // the largest magnitude is known
        TensorDesc d = tensor1d(DT_I32, c.count), qd;
        for (Arch arch : {ARM_V8, ARM_A55, ARM_A76}) {
            std::vector<INT8> q(c.count);
            F32 scale[2] = {c.scale0, c.scale1};
            ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), scale, arch), SUCCESS);
            EXPECT_EQ(qd.dt, DT_I8);
            bool requantise = c.scale0 > 0 && c.scale1 > 0;
            F32 s = 127.0f / static_cast<F32>(c.limit);
            F32 m = requantise ? c.scale0 / c.scale1 : s;
            EXPECT_EQ(scale[0], (c.scale0 < 0) ? s * c.scale1 : c.scale0) << ArchName[arch];
            bool neon = !requantise && (arch == ARM_A55 || arch == ARM_A76);
            U32 vectorEnd = neon ? 16 * (c.count / 16) : 0;
            I32 K = static_cast<I32>((static_cast<I64>(127) << 24) / c.limit);
            for (U32 i = 0; i < c.count; i++) {
                INT8 want = (i < vectorEnd) ? integer_code(data[i], K) : nearest_code(data[i], m);
                ASSERT_EQ(q[i], want) << ArchName[arch] << " count " << c.count << " value " << i;
            }
        }
    }
}

TEST(ArmQuantizeCpu, MultiplierTooSmallForTheIntegerRuleFallsBackToTheScalarRule)
{
    // absMax above 127 * 2^24: the fixed-point multiplier would be 0 and every code 0.
    std::vector<I32> data(32);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = (i % 2 ? -1 : 1) * (2147483647 - static_cast<I32>(i) * 1000000);
    }
    data[1] = -2147483647 - 1;
    std::vector<INT8> q(32);
    TensorDesc d = tensor1d(DT_I32, 32), qd;
    F32 scale[2] = {0, 1};
    ASSERT_EQ(quantize_cpu(d, data.data(), &qd, q.data(), scale, ARM_A76), SUCCESS);
    F32 m = 127.0f / 2147483648.0f;
    for (size_t i = 0; i < data.size(); i++) {
        EXPECT_EQ(q[i], nearest_code(data[i], m)) << i;
    }
    EXPECT_EQ(q[0], 127);
    EXPECT_EQ(q[1], -127);
}

TEST(ArmQuantizeCpu, FloatPathsAsPortable)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-6, 6);
    for (U32 n : {1u, 7u, 8u, 9u, 12u, 17u, 33u, 1500u}) {
        std::vector<float> data(n);
        for (float &x : data) {
            x = dist(gen);
        }
        std::vector<F16> half(n);
        for (U32 i = 0; i < n; i++) {
            half[i] = F16(data[i]);
        }
        for (DataType dt : {DT_F32, DT_F16}) {
            const void *p = (dt == DT_F32) ? static_cast<const void *>(data.data()) : half.data();
            TensorDesc d = tensor1d(dt, n), qd;
            std::vector<INT8> arm(n), general(n);
            F32 sa = 0, sg = 0;
            ASSERT_EQ(quantize_cpu(d, p, &qd, arm.data(), &sa, ARM_A76), SUCCESS);
            ASSERT_EQ(quantize_cpu(d, p, &qd, general.data(), &sg, CPU_GENERAL), SUCCESS);
            EXPECT_EQ(sa, sg);
            EXPECT_EQ(arm, general);
        }
    }
}

// apply_scale_round's rule, one value at a time: round(scale * v) to nearest with ties away from zero, saturated to
// the 32-bit range (0 for a NaN), low 8 bits.
INT8 scale_round_model(F32 v, F32 scale)
{
    F32 r = std::round(scale * v);
    I64 code = 0;
    if (std::isnan(r)) {
        code = 0;
    } else if (r >= 2147483648.0f) {
        code = 2147483647;
    } else if (r <= -2147483648.0f) {
        code = -2147483648LL;
    } else {
        code = static_cast<I64>(r);
    }
    return static_cast<INT8>(static_cast<U32>(static_cast<I32>(code)) & 0xFFu);
}

// The 16-at-a-time codes against the one-value rule, on the values where the vector conversion could differ: ties,
// wraps past 127, the 32-bit limits, infinities, NaN, fp16 subnormals; at every length around the 16-value step.
TEST(ArmQuantizeCpu, ScaleRoundVectorStepMatchesTheScalarRule)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 126.5f, -127.5f, 127.49f, 128.0f, -129.0f, 200.7f,
        -300.2f, 40000.0f, 65504.0f, -65504.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f, -3e9f, 1e30f,
        -1e30f, inf, -inf, std::nanf(""), -std::nanf(""), 0.0f, -0.0f, 5.96e-8f, -6.1e-5f, 3.0e-5f, 1.17549435e-38f,
        1e-45f, 0.49999997f, -0.49999997f};
    std::vector<float> pool(special, special + sizeof(special) / sizeof(special[0]));
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-400, 400);
    while (pool.size() < 200) {
        pool.push_back(dist(gen));
    }
    for (F32 scale : {1.0f, 0.75f, 3.0f, 1e-3f, 4096.0f, 1e10f}) {
        for (U32 n : {0u, 15u, 16u, 17u, 31u, 32u, 47u, 200u}) {
            std::vector<float> data(pool.begin(), pool.begin() + n);
            std::vector<F16> half(n);
            for (U32 i = 0; i < n; i++) {
                half[i] = F16(data[i]);
            }
            std::vector<INT8> q32(n + 1, 55), q16(n + 1, 55);
            ASSERT_EQ(apply_scale_round(DT_F32, data.data(), q32.data(), n, scale, false), SUCCESS);
            ASSERT_EQ(apply_scale_round(DT_F16, half.data(), q16.data(), n, scale, false), SUCCESS);
            for (U32 i = 0; i < n; i++) {
                EXPECT_EQ(q32[i], scale_round_model(data[i], scale)) << "fp32 " << data[i] << " x " << scale;
                EXPECT_EQ(q16[i], scale_round_model(static_cast<float>(half[i]), scale))
                    << "fp16 " << static_cast<float>(half[i]) << " x " << scale;
            }
            EXPECT_EQ(q32[n], 55);
            EXPECT_EQ(q16[n], 55);
        }
    }
}

}  // namespace
