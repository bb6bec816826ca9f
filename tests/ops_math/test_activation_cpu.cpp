// Array activation of the CPU layer (activation_cpu, array_activation_general, the 8-bit per-value instances)
// and the clip entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "fatal_check.h"

namespace {

// Compares the array activation of the portable path with a scalar model that repeats each formula
// at a chosen precision, which lets floats be tested for equality and halves bit by bit. The 8-bit
// tests use hand-worked results instead, as narrowing to the low byte is what matters there. The
// remaining tests separate two kinds of refusal: a returned NOT_SUPPORTED for an unknown mode or
// type, and an ended process for broken arguments.
ActivationParamSpec act(U32 mode, float v0 = 0, float v1 = 0)
{
    ActivationParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.mode = static_cast<ActivationMode>(mode);
    p.value[0] = v0;
    p.value[1] = v1;
    return p;
}

// Scalar model of the per-value table for the modes whose formulas are plain single precision or double.
double model(U32 mode, float x, float a, float b)
{
    switch (mode) {
        case 0: return x;
        // The larger of a * x and x: with a = 0.1, -2 gives -0.2 and 7 stays 7. With a = 0 a
        // negative x gives -0.0, not +0.0, and the bitwise half comparison sees the difference.
        case 1: return (a * x > x) ? a * x : x;
        case 2: return x <= 0 ? 0 : (x > 6 ? 6 : x);
        case 3: {
            float c = std::fmin(std::fmax(x + 3, 0.0f), 6.0f);
            // Dividing before multiplying fixes the rounding; the result is compared exactly, so
            // the order must stay.
            return (c / 6) * x;
        }
        case 4: {
            float c = std::fmin(std::fmax(x + 3, 0.0f), 6.0f);
            return c / 6;
        }
        // Worked out in double and rounded to single once at the end; x = 0 gives 1 / (1 + 1) =
        // 0.5.
        case 5: return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
        case 6: return static_cast<float>(1.0 - 2.0 / (std::exp(2.0 * x) + 1.0));
        case 10: return logf(expf(x) + 1);
        case 11: return expf(x);
        case 12: return x > 0 ? x : -x;
        case 13: return x > 0 ? 1 : (x < 0 ? -1 : 0);
        case 14: return std::fmin(std::fmax(x + 3, 0.0f), 6.0f) * x;
        case 15: return logf(x);
        case 16: return x > 0 ? 0 : 1;
        case 17: return -x;
        case 18: {
            // The inner sum is rounded to single before the exponential is taken in double. With a
            // = 2, b = 1 and x = 1, s is 3 and the result is about 0.953.
            float s = a * x + b;
            return static_cast<float>(x / (std::exp(-static_cast<double>(s)) + 1.0));
        }
        default: return 0;
    }
}

struct ModeCase {
    U32 mode;
    float a, b;
};

class ActivationModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ActivationModes, FloatAndHalfMatchTheScalarModel)
{
    ModeCase c = GetParam();
    std::vector<float> in = {-7.0f, -2.0f, -0.5f, 0.0f, 0.25f, 1.0f, 2.5f, 7.0f};
    // The logarithm is finite only for positive input, and a NaN would fail the equality check
    // even against another NaN.
    if (c.mode == 15) {
        in = {0.25f, 1.0f, 2.5f, 7.0f};
    }
    U32 n = static_cast<U32>(in.size());
    TensorDesc desc = tensor1d(DT_F32, n);
    // No case expects 123, so an element left unwritten shows up as a mismatch.
    std::vector<float> out(n, 123.0f);
    ASSERT_EQ(activation_cpu(desc, in.data(), act(c.mode, c.a, c.b), desc, out.data(), CPU_GENERAL), SUCCESS);
    for (U32 i = 0; i < n; i++) {
        EXPECT_EQ(out[i], static_cast<float>(model(c.mode, in[i], c.a, c.b))) << "mode " << c.mode << " x " << in[i];
    }
    std::vector<F16> hin, hout(n);
    for (float x : in) {
        hin.push_back(F16(x));
    }
    TensorDesc hdesc = tensor1d(DT_F16, n);
    ASSERT_EQ(activation_cpu(hdesc, hin.data(), act(c.mode, c.a, c.b), hdesc, hout.data(), CPU_GENERAL), SUCCESS);
    for (U32 i = 0; i < n; i++) {
        // The model runs in single precision on the widened half and is narrowed once at the end,
        // so the kernel has to round in the same way to match every bit.
        float expect = static_cast<float>(model(c.mode, float(hin[i]), c.a, c.b));
        EXPECT_EQ(hout[i].bits(), F16(expect).bits()) << "mode " << c.mode << " x " << in[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ActivationModes,
    ::testing::Values(ModeCase{0, 0, 0}, ModeCase{1, 0, 0}, ModeCase{1, 0.1f, 0}, ModeCase{2, 0, 0}, ModeCase{3, 0, 0},
        ModeCase{4, 0, 0}, ModeCase{5, 0, 0}, ModeCase{6, 0, 0}, ModeCase{10, 0, 0}, ModeCase{11, 0, 0},
        ModeCase{12, 0, 0}, ModeCase{13, 0, 0}, ModeCase{14, 0, 0}, ModeCase{15, 0, 0}, ModeCase{16, 0, 0},
        ModeCase{17, 0, 0}, ModeCase{18, 1, 0}, ModeCase{18, 2, 1}));

TEST(ActivationCpu, EdgeValuesOfThePortablePath)
{
    std::vector<float> in = {-2.0f, 7.0f};
    std::vector<float> out(2);
    TensorDesc d = tensor1d(DT_F32, 2);
    ASSERT_EQ(activation_cpu(d, in.data(), act(1, 0.1f), d, out.data(), CPU_GENERAL), SUCCESS);
    EXPECT_FLOAT_EQ(out[0], -0.2f);
    ASSERT_EQ(activation_cpu(d, in.data(), act(2), d, out.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(out[1], 6.0f);
    // In place.
    ASSERT_EQ(activation_cpu(d, in.data(), act(17), d, in.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(in, (std::vector<float>{2.0f, -7.0f}));
}

TEST(ActivationCpu, EightBitInstancesTruncateAndKeepTheLowByte)
{
    std::vector<I8> in = {6, -5, 3};
    std::vector<I8> out(3);
    TensorDesc d = tensor1d(DT_I8, 3);
    ASSERT_EQ(activation_cpu(d, in.data(), act(11), d, out.data(), CPU_GENERAL), SUCCESS);
    // 403 - 256 = 147, which reads as 147 - 256 = -109 in a signed byte.
    EXPECT_EQ(out[0], -109);  // expf(6) = 403.43 -> 403 -> low byte
    EXPECT_EQ(out[1], 0);     // expf(-5) truncates to 0
    ASSERT_EQ(activation_cpu(d, in.data(), act(1), d, out.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(out, (std::vector<I8>{6, 0, 3}));
    std::vector<U8> uin = {200, 3};
    std::vector<U8> uout(2);
    TensorDesc ud = tensor1d(DT_U8, 2);
    ASSERT_EQ(activation_cpu(ud, uin.data(), act(17), ud, uout.data(), CPU_GENERAL), SUCCESS);
    // -200 + 256 = 56, and in the next line -3 + 256 = 253.
    EXPECT_EQ(uout[0], static_cast<U8>(-200 & 0xFF));
    EXPECT_EQ(uout[1], static_cast<U8>(-3 & 0xFF));
    INT8 q;
    // Mode 0 passes the value through, so only the narrowing is tested. Converting an out-of-range
    // float straight to an integer is undefined in C++, hence the saturation first.
    EXPECT_EQ(activation_template_int8(act(0), 1e10f, &q), SUCCESS);
    EXPECT_EQ(q, -1);  // saturated to 2^31 - 1, whose low byte is 0xFF
}

class ActivationUnsupportedMode : public ::testing::TestWithParam<U32> {};

TEST_P(ActivationUnsupportedMode, RefusedWithoutWriting)
{
    U32 mode = GetParam();
    for (DataType dt : {DT_F32, DT_F16, DT_I8, DT_U8}) {
        // The output starts with a pattern unlike the input's, so even a plain copy of the input
        // would be noticed.
        std::vector<U8> in(16, 0x11), out(16, 0x5A);
        // Sixteen bytes hold 4 singles, 8 halves or 16 bytes, so one pair of buffers serves every
        // type.
        U32 count = 16 / dataTypeBytes(dt);
        TensorDesc d = tensor1d(dt, count);
        EXPECT_EQ(activation_cpu(d, in.data(), act(mode), d, out.data(), CPU_GENERAL), NOT_SUPPORTED);
        EXPECT_EQ(out, std::vector<U8>(16, 0x5A)) << DataTypeName[dt];
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ActivationUnsupportedMode, ::testing::Values(9u, 19u, 1000u));

TEST(ActivationCpu, UnsupportedTypeIsReturned)
{
    std::vector<I32> v(4, 1);
    TensorDesc d = tensor1d(DT_I32, 4);
    // Mode 0 is accepted for the other types, so the refusal here is due to the type alone.
    EXPECT_EQ(activation_cpu(d, v.data(), act(0), d, v.data(), CPU_GENERAL), NOT_SUPPORTED);
}

TEST(ActivationCpu, Refusals)
{
    std::vector<float> v(12);
    TensorDesc in = tensor1d(DT_F32, 12);
    TensorDesc out = tensor1d(DT_F32, 10);
    // The expected text is matched as a regular expression, so its parentheses are escaped.
    EXPECT_FATAL(
        activation_cpu(in, v.data(), act(0), out, v.data(), CPU_GENERAL), "len == tensorNumElements\\(outputDesc\\)");
    EXPECT_FATAL(activation_cpu(in, nullptr, act(0), in, v.data(), CPU_GENERAL), "Null Pointer");
    // An architecture without a kernel here ends the process, whereas clip_cpu below returns
    // NOT_SUPPORTED for the same one.
    EXPECT_FATAL(activation_cpu(in, v.data(), act(0), in, v.data(), X86_AVX2), "func != nullptr");
}

TEST(ClipCpu, PortableClipAndRefusedKinds)
{
    std::vector<float> in = {-3, 0.5f, 9};
    std::vector<float> out(3);
    TensorDesc d = tensor1d(DT_F32, 3);
    // The bounds are the minimum, then the maximum: -3 rises to -1, 0.5 passes and 9 drops to 2.
    ClipParamSpec p = {-1.0f, 2.0f};
    ASSERT_EQ(clip_cpu(d, in.data(), p, d, out.data(), CPU_GENERAL), SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{-1, 0.5f, 2}));
    EXPECT_EQ(clip_cpu(d, in.data(), p, d, out.data(), X86_AVX2), NOT_SUPPORTED);
    EXPECT_EQ(clip_cpu(d, in.data(), p, d, out.data(), MALI), NOT_SUPPORTED);
    std::vector<I32> iv(3);
    TensorDesc id = tensor1d(DT_I32, 3);
    EXPECT_EQ(clip_cpu(id, iv.data(), p, id, iv.data(), CPU_GENERAL), NOT_SUPPORTED);
}

}  // namespace
