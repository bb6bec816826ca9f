// NEON activation kernels against scalar models of their own block arithmetic (bit for bit) and against the
// portable per-value activation (within the error of the vector approximations, stated per mode below).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "activation_model.h"
#include "arm/fp16/activation_fp16.h"
#include "arm/fp32/activation_fp32.h"
#include "arm_test_util.h"
#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

using namespace actmodel;

const U32 kLengths[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 33, 1500};

ActivationParamSpec spec(ActivationMode mode, float a = 0, float b = 0)
{
    ActivationParamSpec p;
    p.mode = mode;
    p.value[0] = a;
    p.value[1] = b;
    p.value[2] = 0;
    p.value[3] = 0;
    return p;
}

bool same_bits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || f32_bits(a) == f32_bits(b);
}

bool same_bits(F16 a, F16 b)
{
    return (std::isnan(float(a)) && std::isnan(float(b))) || a.bits() == b.bits();
}

// One mode over an input range, with the distance to the portable activation that the vector approximations
// allow: |arm - portable| <= absTol + relTol * |portable| + xTol * |x|, in single precision.
//  - 0: the blocks and the remaining values compute the portable formula (up to the sign of zero).
//  - HSwish: the remaining values divide x * c by 6 instead of multiplying x by c / 6: one rounding apart.
//  - Exp: the degree-7 polynomial on (-ln 2, ln 2) with a rounding per step: 2.4e-7 relative measured on
//    [-10, 10]; 4e-7 allowed.
//  - Sigmoid: the reciprocal estimate (8 bits) refined by one Newton-Raphson step: at most (2^-8)^2, 1.6e-5
//    relative. Swish adds the flush of e^-a below 2^-14 (a > 10.4): 1 - 1 / (1 + e^-a), about 3.05e-5 * |x|.
//  - TanH: e^2x flushes to 0 below 2^-14, so |tanh| = 1 for |x| > 5.2 where it is 1 - 2 e^2x: 6.1e-5 absolute.
//    GELU multiplies that by |x| / 2 and adds the sigmoid-like relative error: 3.1e-5 * |x| + 2.4e-5 relative.
//  - Mish, SoftPlus: the bit-level logarithm is a rational fit of log2 over the mantissa, about 1e-4 absolute in
//    ln, which Mish scales by |x|: 1.2e-4 + 1.2e-4 * |x|.
struct ModeCase {
    ActivationParamSpec p;
    float lo, hi;
    float absTol, relTol, xTol;
};

bool within(const ModeCase &c, float x, float got, float portable)
{
    return std::fabs(got - portable) <= c.absTol + c.relTol * std::fabs(portable) + c.xTol * std::fabs(x);
}

const ModeCase kFp32Cases[] = {
    {spec(AM_Relu, 0), -5, 5, 0, 0, 0},
    {spec(AM_Relu, 0.1f), -5, 5, 0, 0, 0},
    {spec(AM_Relu6), -3, 9, 0, 0, 0},
    {spec(AM_HSwish), -5, 5, 0, 1.2e-7f, 0},
    {spec(AM_HSigmoid), -5, 5, 0, 0, 0},
    {spec(AM_Sigmoid), -10, 10, 0, 1.6e-5f, 0},
    {spec(AM_TanH), -6, 6, 6.2e-5f, 0, 0},
    {spec(AM_Gelu), -6, 6, 0, 2.4e-5f, 3.1e-5f},
    {spec(AM_Mish), -8, 8, 1.2e-4f, 0, 1.2e-4f},
    {spec(AM_SoftPlus), -8, 8, 1.2e-4f, 0, 1.2e-4f},
    {spec(AM_Exp), -10, 10, 0, 4e-7f, 0},
    {spec(AM_Abs), -5, 5, 0, 0, 0},
    {spec(AM_Sign), -5, 5, 0, 0, 0},
    {spec(AM_HSwishNoDiv), -5, 5, 0, 0, 0},
    {spec(AM_Log), 0.01f, 100, 0, 0, 0},
    {spec(AM_Not), -5, 5, 0, 0, 0},
    {spec(AM_Neg), -5, 5, 0, 0, 0},
    {spec(AM_Swish, 1, 0), -10, 10, 0, 1.6e-5f, 3.1e-5f},
    {spec(AM_Swish, 2, 0), -10, 10, 0, 1.6e-5f, 3.1e-5f},
    {spec(AM_Swish, 1, 0.5f), -10, 10, 0, 1.6e-5f, 3.1e-5f},
    {spec(AM_Swish, 2, 1), -10, 10, 0, 1.6e-5f, 3.1e-5f},
};

TEST(ArmActivationFp32, BlocksAndRemainderFollowTheirFormulas)
{
    for (const ModeCase &c : kFp32Cases) {
        for (U32 len : kLengths) {
            std::vector<float> in = random_f32(len, 100 + c.p.mode, c.lo, c.hi), out(len);
            ASSERT_EQ(activation_fp32(in.data(), len, c.p, out.data()), SUCCESS);
            U32 blocks = (c.p.mode == AM_Log) ? 0 : len - len % 4;
            for (U32 i = 0; i < len; i++) {
                float want = (i < blocks) ? block_fp32(c.p, in[i]) : remaining_value(c.p, in[i]);
                ASSERT_TRUE(same_bits(out[i], want))
                    << "mode " << c.p.mode << " a " << c.p.value[0] << " len " << len << " element " << i << " x "
                    << in[i] << ": " << out[i] << " vs " << want;
                float portable = 0;
                activation_template_fp32(c.p, in[i], &portable);
                ASSERT_TRUE(within(c, in[i], out[i], portable))
                    << "mode " << c.p.mode << " x " << in[i] << ": " << out[i] << " vs portable " << portable;
            }
        }
    }
}

TEST(ArmActivationFp32, GreaterComputesOnEveryPath)
{
    std::vector<float> in = {0.5f, 1.0f, 1.5f, 3.0f, 2.0f, -1.0f}, out(6);
    ASSERT_EQ(activation_fp32(in.data(), 6, spec(AM_Greater), out.data()), SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 1, 1, 0}));
}

TEST(ArmActivationFp32, EdgeValues)
{
    // Blocks: e^-11 flushes to 0 (n = -15 < -14), e^-10 does not; the sigmoid of 12 is the refined reciprocal
    // estimate of 1 (e^-12 flushes), slightly below 1; SoftPlus passes 100 through.
    std::vector<float> x = {-11, -10, 0, 1};
    std::vector<float> y(4);
    ASSERT_EQ(activation_fp32(x.data(), 4, spec(AM_Exp), y.data()), SUCCESS);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_NEAR(y[1], 4.54e-5f, 1e-7f);
    EXPECT_EQ(y[2], 1.0f);
    std::vector<float> s = {12, 12, 12, 12};
    ASSERT_EQ(activation_fp32(s.data(), 4, spec(AM_Sigmoid), y.data()), SUCCESS);
    EXPECT_LT(y[0], 1.0f);
    EXPECT_EQ(y[0], vrecpes_f32(1.0f) * vrecpss_f32(1.0f, vrecpes_f32(1.0f)));
    std::vector<float> big = {100, 100, 100, 100, 100};
    ASSERT_EQ(activation_fp32(big.data(), 5, spec(AM_SoftPlus), y.data()), SUCCESS);
    EXPECT_EQ(y[0], 100.0f);
    // ReLU with slope 0.1 on -2 and ReLU6 on 7, in a block and in the remainder.
    std::vector<float> r = {-2, -2, -2, -2, -2}, out(5);
    ASSERT_EQ(activation_fp32(r.data(), 5, spec(AM_Relu, 0.1f), out.data()), SUCCESS);
    EXPECT_EQ(out[0], 0.1f * -2.0f);
    EXPECT_EQ(out[4], 0.1f * -2.0f);
    std::vector<float> seven(5, 7.0f);
    ASSERT_EQ(activation_fp32(seven.data(), 5, spec(AM_Relu6), out.data()), SUCCESS);
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[4], 6.0f);
}

TEST(ArmActivationFp32, NoneCopiesUnlessInPlaceAndUnknownModesWriteNothing)
{
    std::vector<float> in = random_f32(9, 7, -1, 1), out(9, 5.0f);
    ASSERT_EQ(activation_fp32(in.data(), 9, spec(AM_None), out.data()), SUCCESS);
    EXPECT_EQ(out, in);
    std::vector<float> same = in;
    ASSERT_EQ(activation_fp32(same.data(), 9, spec(AM_None), same.data()), SUCCESS);
    EXPECT_EQ(same, in);
    std::vector<float> untouched(9, 5.0f);
    EXPECT_EQ(activation_fp32(in.data(), 9, spec(static_cast<ActivationMode>(19)), untouched.data()), NOT_SUPPORTED);
    EXPECT_EQ(untouched, std::vector<float>(9, 5.0f));
}

TEST(ArmActivationFp32, InPlace)
{
    std::vector<float> in = random_f32(33, 8, -4, 4), out(33);
    ASSERT_EQ(activation_fp32(in.data(), 33, spec(AM_Gelu), out.data()), SUCCESS);
    ASSERT_EQ(activation_fp32(in.data(), 33, spec(AM_Gelu), in.data()), SUCCESS);
    EXPECT_EQ(in, out);
}

// fp16 against the portable activation. Modes without approximation but with half-precision rounding after each
// step, and every approximate mode: 2^-8 relative covers the half-precision ln 2 of the exponential (0.693359375,
// 2.1e-4 too large, times n <= 16: 3.4e-3) and a few roundings of 2^-11; 1.5e-3 * |x| covers the sum
// y = e^x + 1 rounded to half before the logarithm (half an ulp of 1, 4.9e-4, scaled by x in Mish) and the
// logarithm's 1e-4; 5e-4 absolute covers roundings of values near 0 (HSwish around -3, the sigmoid's tails).
const float kH = 5e-4f, kR = 3.9e-3f, kX = 1.5e-3f;
const ModeCase kFp16Cases[] = {
    {spec(AM_Relu, 0), -5, 5, 0, 0, 0},
    {spec(AM_Relu, 0.1f), -5, 5, kH, kR, kX},
    {spec(AM_Relu6), -3, 9, 0, 0, 0},
    {spec(AM_HSwish), -5, 5, kH, kR, kX},
    {spec(AM_HSigmoid), -5, 5, kH, kR, kX},
    {spec(AM_Sigmoid), -10, 10, kH, kR, kX},
    {spec(AM_TanH), -6, 6, kH, kR, kX},
    {spec(AM_Gelu), -6, 6, kH, kR, kX},
    {spec(AM_Mish), -8, 8, kH, kR, kX},
    {spec(AM_SoftPlus), -8, 8, kH, kR, kX},
    {spec(AM_Exp), -10, 10, kH, kR, kX},
    {spec(AM_Abs), -5, 5, 0, 0, 0},
    {spec(AM_Sign), -5, 5, 0, 0, 0},
    {spec(AM_HSwishNoDiv), -5, 5, kH, kR, kX},
    {spec(AM_Log), 0.01f, 100, kH, kR, kX},
    {spec(AM_Not), -5, 5, 0, 0, 0},
    {spec(AM_Neg), -5, 5, 0, 0, 0},
    {spec(AM_Greater), -5, 5, 0, 0, 0},
    {spec(AM_Swish, 1, 0), -10, 10, kH, kR, kX},
    {spec(AM_Swish, 2, 0), -10, 10, kH, kR, kX},
    {spec(AM_Swish, 1, 0.5f), -10, 10, kH, kR, kX},
    {spec(AM_Swish, 2, 1), -10, 10, kH, kR, kX},
};

TEST(ArmActivationFp16, BlocksAndRemainderFollowTheirFormulas)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    for (const ModeCase &c : kFp16Cases) {
        for (U32 len : kLengths) {
            std::vector<F16> in = to_half(random_f32(len, 200 + c.p.mode, c.lo, c.hi)), out(len);
            ASSERT_EQ(activation_fp16(in.data(), len, c.p, out.data()), SUCCESS);
            U32 blocks = (c.p.mode == AM_Log) ? 0 : len - len % 8;
            for (U32 i = 0; i < len; i++) {
                F16 want = (i < blocks) ? block_fp16(c.p, in[i]) : remaining_value_fp16(c.p, in[i]);
                ASSERT_TRUE(same_bits(out[i], want))
                    << "mode " << c.p.mode << " a " << c.p.value[0] << " len " << len << " element " << i << " x "
                    << float(in[i]) << ": " << float(out[i]) << " vs " << float(want);
                if (c.p.mode == AM_Greater) {
                    continue;  // the portable activation has no such mode
                }
                float portable = 0;
                activation_template_fp32(c.p, float(in[i]), &portable);
                ASSERT_TRUE(within(c, float(in[i]), float(out[i]), portable))
                    << "mode " << c.p.mode << " x " << float(in[i]) << ": " << float(out[i]) << " vs portable "
                    << portable;
            }
        }
    }
}

TEST(ArmActivationFp16, EdgeValues)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    // SoftPlus passes values above 11.09375 through in the blocks; ReLU with slope 0.1 on -2.
    std::vector<F16> big = to_half({12, 100, 11.25f, 12, 12, 12, 12, 12}), out(8);
    ASSERT_EQ(activation_fp16(big.data(), 8, spec(AM_SoftPlus), out.data()), SUCCESS);
    EXPECT_EQ(float(out[0]), 12.0f);
    EXPECT_EQ(float(out[1]), 100.0f);
    EXPECT_EQ(float(out[2]), 11.25f);
    std::vector<F16> r = to_half(std::vector<float>(9, -2.0f)), ro(9);
    ASSERT_EQ(activation_fp16(r.data(), 9, spec(AM_Relu, 0.1f), ro.data()), SUCCESS);
    EXPECT_EQ(ro[0].bits(), hmul(F16(0.1f), F16(-2.0f)).bits());
    EXPECT_EQ(ro[8].bits(), F16(0.1f * -2.0f).bits());
    std::vector<F16> untouched(9, F16(5.0f));
    EXPECT_EQ(activation_fp16(r.data(), 9, spec(static_cast<ActivationMode>(20)), untouched.data()), NOT_SUPPORTED);
    EXPECT_EQ(untouched[0].bits(), F16(5.0f).bits());
    ASSERT_EQ(activation_fp16(r.data(), 9, spec(AM_None), untouched.data()), SUCCESS);
    EXPECT_EQ(untouched[8].bits(), r[8].bits());
}

TEST(ArmActivationFp16, EightLaneSigmoidAndTanhRoundTheSinglePrecisionBlocks)
{
    ARM_SKIP_UNLESS(ARM_A55, fp16);
    std::vector<F16> x = to_half(random_f32(8, 9, -6, 6));
    float16x8_t v = vreinterpretq_f16_u16(vld1q_u16(reinterpret_cast<const uint16_t *>(x.data())));
    uint16_t t[8], s[8];
    vst1q_u16(t, vreinterpretq_u16_f16(vector_tanh_fp16(v)));
    vst1q_u16(s, vreinterpretq_u16_f16(vector_sigmoid_fp16(v)));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(t[i], F16(tanh_f32(float(x[i]))).bits()) << i;
        EXPECT_EQ(s[i], F16(sigmoid_f32(float(x[i]))).bits()) << i;
    }
}

TEST(ArmArrayActivation, DispatchByElementType)
{
    std::vector<float> f = random_f32(13, 10, -3, 3), fo(13), fw(13);
    ASSERT_EQ(array_activation_arm(DT_F32, f.data(), 13, spec(AM_TanH), fo.data()), SUCCESS);
    ASSERT_EQ(activation_fp32(f.data(), 13, spec(AM_TanH), fw.data()), SUCCESS);
    EXPECT_EQ(fo, fw);
    // int8: ReLU with slope 0 on blocks of 16 and the rest; mode 0 leaves an in-place array; others refused.
    std::vector<INT8> q(37), qo(37, 99);
    for (size_t i = 0; i < q.size(); i++) {
        q[i] = static_cast<INT8>((i * 37) % 256 - 128);
    }
    ASSERT_EQ(array_activation_arm(DT_I8, q.data(), 37, spec(AM_Relu, 0), qo.data()), SUCCESS);
    for (size_t i = 0; i < q.size(); i++) {
        EXPECT_EQ(qo[i], q[i] < 0 ? 0 : q[i]) << i;
    }
    std::vector<INT8> keep = q;
    ASSERT_EQ(array_activation_arm(DT_I8, keep.data(), 37, spec(AM_None), keep.data()), SUCCESS);
    EXPECT_EQ(keep, q);
    std::vector<INT8> fresh(37, 1);
    EXPECT_EQ(array_activation_arm(DT_I8, q.data(), 37, spec(AM_Relu6), fresh.data()), NOT_SUPPORTED);
    EXPECT_EQ(array_activation_arm(DT_I8, q.data(), 37, spec(AM_Relu, 0.5f), fresh.data()), NOT_SUPPORTED);
    EXPECT_EQ(fresh, std::vector<INT8>(37, 1));
    // uint8 goes to the portable helper.
    std::vector<UINT8> u = {0, 3, 200, 7}, uo(4), uw(4);
    ASSERT_EQ(array_activation_arm(DT_U8, u.data(), 4, spec(AM_HSwishNoDiv), uo.data()), SUCCESS);
    ASSERT_EQ(array_activation_general(DT_U8, u.data(), 4, spec(AM_HSwishNoDiv), uw.data()), SUCCESS);
    EXPECT_EQ(uo, uw);
    EXPECT_EQ(array_activation_arm(DT_I32, u.data(), 1, spec(AM_Relu), uo.data()), NOT_SUPPORTED);
}

TEST(ArmArrayActivation, HalfPrecisionNeedsTheProcessorsArithmetic)
{
    std::vector<F16> h = to_half(random_f32(12, 11, -3, 3)), out(12, F16(7.0f));
    Status status = array_activation_arm(DT_F16, h.data(), 12, spec(AM_Sigmoid), out.data());
    if (!armtest::caps(ARM_A76).fp16) {
        EXPECT_EQ(status, NOT_SUPPORTED);
        EXPECT_EQ(out[0].bits(), F16(7.0f).bits());
    } else {
        EXPECT_EQ(status, SUCCESS);
        EXPECT_EQ(out[0].bits(), sigmoid_f16(h[0]).bits());
    }
}

TEST(ArmActivationCpu, PlainArmv8ClassesRefuseHalfPrecision)
{
    std::vector<F16> h = to_half(random_f32(20, 12, -3, 3));
    TensorDesc d = tensor1d(DT_F16, 20);
    ActivationParamSpec p = spec(AM_Gelu);
    // A plain ARMv8 class refuses, whatever the processor has.
    std::vector<F16> v8(20, F16(7.0f));
    EXPECT_EQ(activation_cpu(d, h.data(), p, d, v8.data(), ARM_V8), NOT_SUPPORTED);
    EXPECT_EQ(activation_cpu(d, h.data(), p, d, v8.data(), ARM_V7), NOT_SUPPORTED);
    // So does an ARMv8.2 class on a processor without the arithmetic (the processor file claims too much).
    if (!armtest::caps(ARM_A76).fp16) {
        EXPECT_EQ(activation_cpu(d, h.data(), p, d, v8.data(), ARM_A76), NOT_SUPPORTED);
    }
    EXPECT_EQ(v8[0].bits(), F16(7.0f).bits());
}

TEST(ArmActivationCpu, HalfPrecisionClassesAgree)
{
    ARM_SKIP_UNLESS(ARM_A55, fp16);
    std::vector<F16> h = to_half(random_f32(20, 12, -3, 3));
    TensorDesc d = tensor1d(DT_F16, 20);
    ActivationParamSpec p = spec(AM_Gelu);
    std::vector<F16> a55(20), a76(20);
    ASSERT_EQ(activation_cpu(d, h.data(), p, d, a55.data(), ARM_A55), SUCCESS);
    ASSERT_EQ(activation_cpu(d, h.data(), p, d, a76.data(), ARM_A76), SUCCESS);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(a55[i].bits(), a76[i].bits()) << i;
        EXPECT_EQ(a55[i].bits(), (i < 16 ? block_fp16(p, h[i]) : remaining_value_fp16(p, h[i])).bits()) << i;
    }
}

TEST(ArmActivationCpu, SinglePrecisionOnEveryArmClass)
{
    std::vector<float> in = random_f32(1500, 13, -6, 6), want(1500);
    TensorDesc d = tensor2d(DT_F32, 3, 500);
    ASSERT_EQ(activation_fp32(in.data(), 1500, spec(AM_Swish, 1, 0), want.data()), SUCCESS);
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        std::vector<float> out(1500);
        ASSERT_EQ(activation_cpu(d, in.data(), spec(AM_Swish, 1, 0), d, out.data(), arch), SUCCESS);
        EXPECT_EQ(out, want) << ArchName[arch];
    }
}

}  // namespace
