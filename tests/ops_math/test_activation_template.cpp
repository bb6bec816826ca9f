// Per-value activation: every mode against a scalar model of its formula, in the three instances, plus the fixed
// values and the unsupported modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "activation_template.h"
#include "scalar_model_util.h"

using scalar_model::bits;

namespace {

// Takes the mode as a plain number so that tests can also pass values that are no supported mode.
// The parameter slots are written one by one, leaving none of these four undefined.
ActivationParamSpec spec(U32 mode, F32 a = 0.0f, F32 b = 0.0f)
{
    ActivationParamSpec p;
    p.mode = static_cast<ActivationMode>(mode);
    p.value[0] = a;
    p.value[1] = b;
    p.value[2] = 0.0f;
    p.value[3] = 0.0f;
    return p;
}

// ---- the scalar model: the table of formulas, step by step ----

F32 model_clip(F32 y)
{
    // NaN passes through the clip, so the modes built on it (2, 3, 4 and 14) return NaN for a NaN
    // input instead of 0 or 6.
    if (std::isnan(y)) {
        return y;
    }
    // -0.0 is not less than 0.0, so it is kept with its sign and mode 2 returns -0.0 for it.
    F32 lo = (y < 0.0f) ? 0.0f : y;  // max(y, 0)
    return (6.0f < lo) ? 6.0f : lo;  // min(., 6)
}

// r of one mode; false for a mode without a definition.
bool model(U32 mode, F32 a, F32 b, F32 x, F32 *r)
{
    // Intermediate results are stored in the type they are rounded to, because the tests compare
    // bits. Merging two steps, or moving one between F32 and double, can change the last bit of
    // the result.
    switch (mode) {
        case 0: *r = x; return true;
        case 1: {
            // With a = 0 and x = -5 the product is -0.0, which is greater than -5, so the result
            // is -0.0 and not 0.0. If the product is NaN, as for 0 * infinity, the comparison
            // fails and x is returned.
            F32 p = a * x;
            *r = p > x ? p : x;
            return true;
        }
        case 2: *r = model_clip(x); return true;
        case 3: {
            F32 q = model_clip(x + 3.0f);
            // The division is rounded before the multiplication by x: for x = 1 the clip gives 4,
            // then 4/6, then 4/6 * 1.
            q = q / 6.0f;
            *r = q * x;
            return true;
        }
        case 4: {
            F32 q = model_clip(x + 3.0f);
            *r = q / 6.0f;
            return true;
        }
        case 5: {
            // Computed in double, where exp(100) is still finite although it exceeds the F32
            // range. Only the final quotient is narrowed.
            double e = std::exp(-(double)x);
            *r = (F32)(1.0 / (e + 1.0));
            return true;
        }
        case 6: {
            // This is tanh(x) written with one exponential. At 0 it gives 1 - 2/2 = 0, and at
            // +infinity the fraction vanishes and leaves 1.
            double e = std::exp(2.0 * (double)x);
            *r = (F32)(1.0 - 2.0 / (e + 1.0));
            return true;
        }
        case 7: {
            F32 c = std::pow(x, 3.0f);
            // The polynomial is evaluated in double from an F32 cube, then narrowed to F32 before
            // the tanh step. For x = 1 it gives about 0.8336, the tanh about 0.6824, and the
            // result (0.6824 + 1) / 2 = 0.8412.
            double ud = ((double)c * 0.044715 + (double)x) * 0.7978845834732056;
            F32 u = (F32)ud;
            F32 t = (F32)(1.0 - 2.0 / (std::exp(2.0 * (double)u) + 1.0));
            F32 g = (F32)(((double)t + 1.0) * 0.5);
            *r = g * x;
            return true;
        }
        case 8: {
            F32 sp;
            // log(exp(x) + 1) is close to exp(x) far below zero and to x far above it. The upper
            // shortcut also keeps exp from overflowing for inputs such as 100. Both bounds are
            // strict, so -20 and 20 themselves use the full formula.
            if (x < -20.0f) {
                sp = std::exp(x);
            } else if (x > 20.0f) {
                sp = x;
            } else {
                F32 ex = std::exp(x);
                sp = (F32)std::log((double)ex + 1.0);
            }
            *r = std::tanh(sp) * x;
            return true;
        }
        case 10: {
            // No shortcut for large inputs here, unlike mode 8: exp(100) overflows F32 to infinity
            // and the logarithm keeps it infinite.
            F32 ex = std::exp(x);
            F32 s = ex + 1.0f;
            *r = std::log(s);
            return true;
        }
        case 11: *r = std::exp(x); return true;
        // Both zeros fail x > 0 and are negated, so -0.0 becomes 0.0 and 0.0 becomes -0.0. An fabs
        // would not match bit for bit.
        case 12: *r = x > 0.0f ? x : -x; return true;
        // NaN fails both comparisons and therefore yields 0.
        case 13: *r = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); return true;
        case 14: *r = model_clip(x + 3.0f) * x; return true;
        case 15: *r = std::log(x); return true;
        // NaN is not greater than 0, so it yields 1, just as zero and negative inputs do.
        case 16: *r = x > 0.0f ? 0.0f : 1.0f; return true;
        case 17: *r = -x; return true;
        case 18: {
            // The product and the sum are rounded to F32 separately, so a fused multiply-add would
            // not be equivalent.
            F32 s = a * x;
            s = s + b;
            *r = (F32)((double)x / (std::exp(-(double)s) + 1.0));
            return true;
        }
        default: return false;
    }
}

// Turns NaN into 0, clamps to the I32 range and drops the fraction. The range checks must come
// before the cast, since converting an out-of-range float to an integer is undefined in C++.
I32 model_to_int(F32 r)
{
    if (std::isnan(r)) {
        return 0;
    }
    // 2147483648.0f is 2^31, one above the largest I32. That largest value has no exact F32 form,
    // so the limit is tested with >= against 2^31.
    if (r >= 2147483648.0f) {
        return std::numeric_limits<I32>::max();
    }
    // Strict, because -2^31 itself fits in an I32.
    if (r < -2147483648.0f) {
        return std::numeric_limits<I32>::min();
    }
    return (I32)std::trunc(r);
}

const F32 kInf = std::numeric_limits<F32>::infinity();
const F32 kNaN = std::numeric_limits<F32>::quiet_NaN();

// Inputs sit on and around the points where formulas switch: -3, 3, 6, -20 and 20. Others reach
// the edges of the number formats: 1e-40f is subnormal, exp(88) still fits F32 while exp(100) does
// not, and 3.0e9f lies outside I32.
const F32 kInputs[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.9f, -2.9f, 3.0f, -3.0f, 5.999f, 6.0f, 6.5f, -20.0f,
    -20.5f, 20.0f, 20.5f, -30.0f, 88.0f, 100.0f, -100.0f, 1e-30f, -1e-30f, 1e-40f, 3.0e9f, -3.0e9f, 0.1234567f,
    -7.654321f, 1.0e-3f, kInf, -kInf, kNaN};

struct ParamCase {
    F32 a;
    F32 b;
};
// The model reads a only in modes 1 and 18 and b only in mode 18. For the other modes each pair
// must give the same results.
const ParamCase kParams[] = {{0.0f, 0.0f}, {0.1f, 0.0f}, {1.0f, 0.0f}, {1.5f, -0.25f}, {-2.0f, 3.0f}};

class ActivationModes : public ::testing::TestWithParam<U32> {};

// Every supported mode, every input, the three instances: bit-exact against the model.
TEST_P(ActivationModes, MatchScalarModelInAllInstances)
{
    const U32 mode = GetParam();
    for (const ParamCase &pc : kParams) {
        ActivationParamSpec p = spec(mode, pc.a, pc.b);
        for (F32 x : kInputs) {
            F32 r = 0.0f;
            ASSERT_TRUE(model(mode, pc.a, pc.b, x, &r));
            F32 f32 = -1.0f;
            F16 f16 = F16(-1.0f);
            I32 i32 = -1;
            EXPECT_EQ(activation_template_fp32(p, x, &f32), SUCCESS);
            EXPECT_EQ(activation_template_fp16(p, x, &f16), SUCCESS);
            EXPECT_EQ(activation_template_int32(p, x, &i32), SUCCESS);
            // Bits tell -0.0 from 0.0, which == treats as equal, and they avoid the float rule
            // that NaN never equals NaN.
            EXPECT_EQ(bits(f32), bits(r))
                << "mode " << mode << " x " << x << " a " << pc.a << " got " << f32 << " want " << r;
            // The half and integer expectations are converted from the final F32 result, so those
            // instances must not compute in their own type.
            EXPECT_EQ(bits(f16), bits(F16(r))) << "mode " << mode << " x " << x;
            EXPECT_EQ(i32, model_to_int(r)) << "mode " << mode << " x " << x;
            // The template form is the same function.
            F32 viaTemplate = -1.0f;
            EXPECT_EQ(activation_template<F32>(p, x, &viaTemplate), SUCCESS);
            EXPECT_EQ(bits(viaTemplate), bits(f32));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Supported, ActivationModes,
    ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u));

// Modes without a definition store 0 and return NOT_SUPPORTED, whatever the input.
TEST(Activation, UnsupportedModesStoreZero)
{
    // 9 is the gap between the supported modes, 19 is the first number past them, and the last is
    // the largest U32, so a range check against the highest mode alone would not be enough.
    for (U32 mode : {9u, 19u, 20u, 1000u, 4294967295u}) {
        ActivationParamSpec p = spec(mode, 1.0f, 1.0f);
        // Non-zero starting values prove that the zeros below were stored by the calls.
        F32 f32 = 5.0f;
        F16 f16 = F16(5.0f);
        I32 i32 = 5;
        EXPECT_EQ(activation_template_fp32(p, 3.0f, &f32), NOT_SUPPORTED) << mode;
        EXPECT_EQ(activation_template_fp16(p, 3.0f, &f16), NOT_SUPPORTED) << mode;
        EXPECT_EQ(activation_template_int32(p, 3.0f, &i32), NOT_SUPPORTED) << mode;
        EXPECT_EQ(bits(f32), 0u);
        EXPECT_EQ(f16.bits(), 0u);
        EXPECT_EQ(i32, 0);
    }
}

struct KnownValue {
    U32 mode;
    F32 a;
    F32 b;
    F32 x;
    F32 expected;
    F32 tolerance;  // 0: bit-exact
};

class ActivationKnownValues : public ::testing::TestWithParam<KnownValue> {};

TEST_P(ActivationKnownValues, Fp32)
{
    const KnownValue &k = GetParam();
    F32 out = 123.0f;
    ASSERT_EQ(activation_template_fp32(spec(k.mode, k.a, k.b), k.x, &out), SUCCESS);
    // NaN compares unequal to everything and its payload is not fixed by the table, so only its
    // kind is checked.
    if (std::isnan(k.expected)) {
        EXPECT_TRUE(std::isnan(out));
    } else if (k.tolerance == 0.0f) {
        EXPECT_EQ(bits(out), bits(k.expected)) << out;
    } else {
        EXPECT_NEAR(out, k.expected, k.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ActivationKnownValues,
    ::testing::Values(KnownValue{0, 0, 0, 2.9f, 2.9f, 0}, KnownValue{1, 0.1f, 0, -5.0f, -0.5f, 0},
        KnownValue{1, 0.1f, 0, 3.0f, 3.0f, 0}, KnownValue{1, 0.0f, 0, -5.0f, -0.0f, 0},
        KnownValue{2, 0, 0, -1.0f, 0.0f, 0}, KnownValue{2, 0, 0, 7.0f, 6.0f, 0}, KnownValue{2, 0, 0, 2.5f, 2.5f, 0},
        KnownValue{4, 0, 0, -4.0f, 0.0f, 0}, KnownValue{4, 0, 0, 0.0f, 0.5f, 0}, KnownValue{4, 0, 0, 4.0f, 1.0f, 0},
        KnownValue{3, 0, 0, 1.0f, 4.0f / 6.0f, 0}, KnownValue{14, 0, 0, 1.0f, 4.0f, 0},
        KnownValue{5, 0, 0, 0.0f, 0.5f, 0}, KnownValue{6, 0, 0, 0.0f, 0.0f, 0}, KnownValue{7, 0, 0, 0.0f, 0.0f, 0},
        KnownValue{7, 0, 0, 1.0f, 0.8412f, 1e-4f}, KnownValue{8, 0, 0, 0.0f, 0.0f, 0},
        KnownValue{8, 0, 0, -30.0f, std::tanh(std::exp(-30.0f)) * -30.0f, 0},
        KnownValue{10, 0, 0, 100.0f, std::numeric_limits<F32>::infinity(), 0},
        KnownValue{15, 0, 0, 0.0f, -std::numeric_limits<F32>::infinity(), 0},
        KnownValue{15, 0, 0, -1.0f, std::numeric_limits<F32>::quiet_NaN(), 0}, KnownValue{11, 0, 0, 0.0f, 1.0f, 0},
        KnownValue{13, 0, 0, -0.0f, 0.0f, 0}, KnownValue{16, 0, 0, 0.0f, 1.0f, 0}, KnownValue{16, 0, 0, 0.5f, 0.0f, 0},
        KnownValue{16, 0, 0, std::numeric_limits<F32>::quiet_NaN(), 1.0f, 0},
        KnownValue{13, 0, 0, std::numeric_limits<F32>::quiet_NaN(), 0.0f, 0}, KnownValue{12, 0, 0, -0.0f, 0.0f, 0},
        KnownValue{17, 0, 0, 2.0f, -2.0f, 0}, KnownValue{18, 1.0f, 0.0f, 0.0f, 0.0f, 0},
        KnownValue{2, 0, 0, std::numeric_limits<F32>::quiet_NaN(), std::numeric_limits<F32>::quiet_NaN(), 0}));

TEST(Activation, SwishOfLargeNegativeIsTinyNegative)
{
    F32 out = 0.0f;
    // exp(30) is about 1.07e13, so the result is about -30 / 1.07e13 = -2.8e-12: small, but not
    // flushed to zero.
    ASSERT_EQ(activation_template_fp32(spec(AM_Swish, 1.0f, 0.0f), -30.0f, &out), SUCCESS);
    EXPECT_LT(out, 0.0f);
    EXPECT_GT(out, -1e-10f);
}

// One variable serves all the calls, and neighbouring expectations differ, so a call that failed
// to store would be noticed.
TEST(Activation, IntegerInstanceTruncatesAndSaturates)
{
    I32 out = 7;
    EXPECT_EQ(activation_template_int32(spec(AM_None), 2.9f, &out), SUCCESS);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(activation_template_int32(spec(AM_None), -2.9f, &out), SUCCESS);
    EXPECT_EQ(out, -2);
    // sigmoid(0.3) is about 0.574, and truncation, unlike rounding, makes it 0.
    EXPECT_EQ(activation_template_int32(spec(AM_Sigmoid), 0.3f, &out), SUCCESS);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(activation_template_int32(spec(AM_Sigmoid), 20.0f, &out), SUCCESS);  // rounds to exactly 1.0f
    EXPECT_EQ(out, 1);
    // The F32 result is already infinite and saturates to the largest I32.
    EXPECT_EQ(activation_template_int32(spec(AM_Exp), 100.0f, &out), SUCCESS);
    EXPECT_EQ(out, std::numeric_limits<I32>::max());
    EXPECT_EQ(activation_template_int32(spec(AM_Neg), 3.0e9f, &out), SUCCESS);
    EXPECT_EQ(out, std::numeric_limits<I32>::min());
    // The logarithm of a negative number is NaN, which the integer instance stores as 0.
    EXPECT_EQ(activation_template_int32(spec(AM_Log), -1.0f, &out), SUCCESS);
    EXPECT_EQ(out, 0);
}

TEST(Activation, HalfInstanceRoundsToNearestEven)
{
    F16 out;
    ASSERT_EQ(activation_template_fp16(spec(AM_HSigmoid), -1.0f, &out), SUCCESS);
    EXPECT_EQ(out.bits(), 0x3555u);  // 1/3 rounded to binary16: 0.333251953125
    ASSERT_EQ(activation_template_fp16(spec(AM_HSigmoid), -2.0f, &out), SUCCESS);
    EXPECT_EQ(out.bits(), 0x3155u);  // 1/6: 0.1666259765625
    // 1 + 2^-11 lies halfway between 1 and 1 + 2^-10: ties to the even neighbour, 1.
    ASSERT_EQ(activation_template_fp16(spec(AM_None), 1.0f + 0.00048828125f, &out), SUCCESS);
    EXPECT_EQ(out.bits(), 0x3C00u);
    // The largest finite binary16 value is 65504, so 70000 becomes infinity, whose bits are
    // 0x7C00.
    ASSERT_EQ(activation_template_fp16(spec(AM_None), 70000.0f, &out), SUCCESS);
    EXPECT_EQ(out.bits(), 0x7C00u);
    ASSERT_EQ(activation_template_fp16(spec(AM_Not), 0.0f, &out), SUCCESS);
    EXPECT_EQ(out.bits(), 0x3C00u);
}

}  // namespace
