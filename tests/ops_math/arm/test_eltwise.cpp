// ARM element-wise dispatcher and kernels (fp32, fp16, int32, uint8) against the portable kernel and scalar models,
// over every block remainder and every period form (full, scalar, periods shorter than, equal to and longer than a
// block, periods that do not divide the length).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arm/operators_arm.h"
#include "arm_op_test_util.h"
#include "eltwise_general.h"
#include "fatal_check.h"

namespace {

using namespace armop;

// The period sets of one length: two inputs in every form, and three inputs.
std::vector<std::vector<I32>> period_sets(U32 len)
{
    I32 n = static_cast<I32>(len);
    auto p = [n](I32 s) { return s < n ? s : n; };
    return {{n, n}, {n, 1}, {1, n}, {n, p(3)}, {n, p(4)}, {n, p(5)}, {n, p(8)}, {n, p(12)}, {p(17), n}, {n, n, 1},
        {n, p(7), p(9)}, {p(33), 1, n}};
}

template <typename T>
std::vector<std::vector<T>> inputs_for(const std::vector<I32> &sizes, std::vector<T> (*make)(size_t, unsigned))
{
    std::vector<std::vector<T>> data;
    for (size_t j = 0; j < sizes.size(); j++) {
        data.push_back(make(static_cast<size_t>(sizes[j]), static_cast<unsigned>(11 + j)));
    }
    return data;
}

template <typename T>
std::vector<void *> pointers(std::vector<std::vector<T>> &data)
{
    std::vector<void *> p;
    for (auto &d : data) {
        p.push_back(d.data());
    }
    return p;
}

std::vector<F32> make_f32(size_t n, unsigned seed)
{
    return random_f32(n, seed, 0.25f, 2.0f);  // no zero divisor, no signed zero in a maximum
}
std::vector<F16> make_f16(size_t n, unsigned seed)
{
    return random_f16(n, seed, 0.25f, 2.0f);
}
std::vector<I32> make_i32(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<I32> v(n);
    for (auto &x : v) {
        x = static_cast<I32>(gen());  // the whole range: sums and products wrap
    }
    return v;
}
std::vector<U8> make_u8(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<U8> v(n);
    for (auto &x : v) {
        x = static_cast<U8>(gen());
    }
    return v;
}

// fp32 and the fp16 blocks keep the portable order (one rounding per operation): bit-exact against the portable
// kernel.
TEST(EltwiseArm, Fp32MatchesPortableBitExactly)
{
    for (Arch arch : kAllClasses) {
        for (U32 len : kLengths) {
            for (const auto &sizes : period_sets(len)) {
                auto data = inputs_for<F32>(sizes, make_f32);
                std::vector<void *> in = pointers(data);
                U32 num = static_cast<U32>(sizes.size());
                for (I32 mode : {0, 1, 3, 4, 5, 8}) {
                    std::vector<F32> expected(len);
                    ASSERT_EQ(SUCCESS, eltwise_general(DT_F32, in, sizes, num, len, expected.data(), mode));
                    Guarded<F32> out(len, -7.0f);
                    ASSERT_EQ(SUCCESS, eltwise_arm(DT_F32, in, sizes, num, len, out.ptr(), mode, arch));
                    std::string what = class_name(arch) + " len " + std::to_string(len) + " num " +
                        std::to_string(num) + " mode " + std::to_string(mode);
                    expect_bits_equal(expected, out.ptr(), len, what);
                    EXPECT_TRUE(out.intact()) << what;
                }
            }
        }
    }
}

// One fp16 operation, rounded once (the portable order).
F16 f16_step(F16 d, F16 v, I32 mode)
{
    switch (mode) {
        case 0: return d + v;
        case 1: return (static_cast<F32>(v) > static_cast<F32>(d)) ? v : d;
        case 4: return d - v;
        case 5: return d / v;
        default: return d * v;
    }
}

// The fp16 kernel: blocks of 8 rounded after every operation, the tail accumulated in fp32 and rounded once.
std::vector<F16> model_eltwise_f16(
    const std::vector<std::vector<F16>> &data, const std::vector<I32> &sizes, U32 len, I32 mode)
{
    std::vector<F16> out(len);
    U32 whole = len - len % 8;
    for (U32 e = 0; e < len; e++) {
        F16 h = data[0][e % sizes[0]];
        F32 acc = static_cast<F32>(h);
        for (size_t j = 1; j < data.size(); j++) {
            F16 v = data[j][e % sizes[j]];
            F32 b = static_cast<F32>(v);
            h = f16_step(h, v, mode);
            switch (mode) {
                case 0: acc = acc + b; break;
                case 1: acc = (acc < b) ? b : acc; break;
                case 4: acc = acc - b; break;
                case 5: acc = acc / b; break;
                default: acc = acc * b; break;
            }
        }
        out[e] = (e < whole) ? h : F16(acc);
    }
    return out;
}

class EltwiseArmFp16 : public ::testing::TestWithParam<Arch> {};

TEST_P(EltwiseArmFp16, MatchesModelBitExactlyAndPortableWithinRounding)
{
    Arch arch = GetParam();
    ARM_SKIP_UNLESS(arch, fp16);
    for (U32 len : kLengths) {
        for (const auto &sizes : period_sets(len)) {
            auto data = inputs_for<F16>(sizes, make_f16);
            std::vector<void *> in = pointers(data);
            U32 num = static_cast<U32>(sizes.size());
            for (I32 mode : {0, 1, 3, 4, 5, 8}) {
                std::string what = class_name(arch) + " len " + std::to_string(len) + " num " + std::to_string(num) +
                    " mode " + std::to_string(mode);
                Guarded<F16> out(len, F16(-7.0f));
                ASSERT_EQ(SUCCESS, eltwise_arm(DT_F16, in, sizes, num, len, out.ptr(), mode, arch));
                expect_bits_equal(model_eltwise_f16(data, sizes, len, mode), out.ptr(), len, what);
                EXPECT_TRUE(out.intact()) << what;
                // The portable kernel rounds after every step, as the blocks do: the same bits there and, with two
                // inputs, in the tail too. With three inputs the fp32 tail skips the rounding of the partial result:
                // the two differ by at most half an fp16 unit of the partial result, plus the final rounding of
                // each and, for products and quotients, the partial's relative error carried into the result: we
                // allow two units of the partial and of the result.
                std::vector<F16> portable(len);
                ASSERT_EQ(SUCCESS, eltwise_general(DT_F16, in, sizes, num, len, portable.data(), mode));
                U32 whole = len - len % 8;
                for (U32 e = 0; e < len; e++) {
                    if (e < whole || num == 2) {
                        ASSERT_EQ(portable[e].bits(), out.data[e].bits()) << what << " element " << e;
                        continue;
                    }
                    F16 partial = f16_step(data[0][e % sizes[0]], data[1][e % sizes[1]], mode);
                    double r = static_cast<double>(portable[e]);
                    double bound = 2.0 * (ulp16(static_cast<double>(partial)) + ulp16(r));
                    ASSERT_LE(std::fabs(r - static_cast<double>(out.data[e])), bound) << what << " element " << e;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, EltwiseArmFp16, ::testing::ValuesIn(kFp16Classes),
    [](const auto &paramInfo) { return class_name(paramInfo.param); });

// int32: wrapping arithmetic modulo 2^32, signed maximum.
std::vector<I32> model_eltwise_i32(
    const std::vector<std::vector<I32>> &data, const std::vector<I32> &sizes, U32 len, I32 mode)
{
    std::vector<I32> out(len);
    for (U32 e = 0; e < len; e++) {
        U32 acc = static_cast<U32>(data[0][e % sizes[0]]);
        for (size_t j = 1; j < data.size(); j++) {
            U32 v = static_cast<U32>(data[j][e % sizes[j]]);
            switch (mode) {
                case 0: acc += v; break;
                case 1: acc = (static_cast<I32>(v) > static_cast<I32>(acc)) ? v : acc; break;
                case 3: acc *= v; break;
                default: acc -= v; break;
            }
        }
        out[e] = static_cast<I32>(acc);
    }
    return out;
}

std::vector<U8> model_eltwise_u8(
    const std::vector<std::vector<U8>> &data, const std::vector<I32> &sizes, U32 len, I32 mode)
{
    std::vector<U8> out(len);
    for (U32 e = 0; e < len; e++) {
        U8 acc = data[0][e % sizes[0]];
        for (size_t j = 1; j < data.size(); j++) {
            U8 v = data[j][e % sizes[j]];
            acc = static_cast<U8>((mode == 8) ? (acc & v) : ((mode == 9) ? (acc | v) : (acc ^ v)));
        }
        out[e] = acc;
    }
    return out;
}

TEST(EltwiseArm, Int32MatchesWrappingModel)
{
    for (Arch arch : kAllClasses) {
        for (U32 len : kLengths) {
            for (const auto &sizes : period_sets(len)) {
                auto data = inputs_for<I32>(sizes, make_i32);
                std::vector<void *> in = pointers(data);
                U32 num = static_cast<U32>(sizes.size());
                for (I32 mode : {0, 1, 3, 4}) {
                    Guarded<I32> out(len, 0x5A5A5A5A);
                    ASSERT_EQ(SUCCESS, eltwise_arm(DT_I32, in, sizes, num, len, out.ptr(), mode, arch));
                    std::string what =
                        class_name(arch) + " len " + std::to_string(len) + " mode " + std::to_string(mode);
                    expect_bits_equal(model_eltwise_i32(data, sizes, len, mode), out.ptr(), len, what);
                    EXPECT_TRUE(out.intact()) << what;
                }
            }
        }
    }
}

TEST(EltwiseArm, Uint8MatchesBitwiseModel)
{
    // Sixteen-byte blocks: lengths around 16 and 32 cover the remainders.
    for (Arch arch : kAllClasses) {
        for (U32 len : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 1500u}) {
            for (const auto &sizes : period_sets(len)) {
                auto data = inputs_for<U8>(sizes, make_u8);
                std::vector<void *> in = pointers(data);
                U32 num = static_cast<U32>(sizes.size());
                for (I32 mode : {8, 9, 10}) {
                    Guarded<U8> out(len, 0xA5);
                    ASSERT_EQ(SUCCESS, eltwise_arm(DT_U8, in, sizes, num, len, out.ptr(), mode, arch));
                    std::string what =
                        class_name(arch) + " len " + std::to_string(len) + " mode " + std::to_string(mode);
                    expect_bits_equal(model_eltwise_u8(data, sizes, len, mode), out.ptr(), len, what);
                    EXPECT_TRUE(out.intact()) << what;
                }
            }
        }
    }
}

TEST(EltwiseArm, WorkedExamples)
{
    // Periods 6 and 3: out[e] = a[e] + b[e mod 3]; a period of 4 repeats b0 b1 b2 b3 b0 b1.
    std::vector<F32> a = {1, 2, 3, 4, 5, 6}, b = {10, 20, 30, 40};
    std::vector<F32> out(6);
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_F32, {a.data(), b.data()}, {6, 3}, 2, 6, out.data(), 0, ARM_V8));
    EXPECT_EQ((std::vector<F32>{11, 22, 33, 14, 25, 36}), out);
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_F32, {a.data(), b.data()}, {6, 4}, 2, 6, out.data(), 0, ARM_V8));
    EXPECT_EQ((std::vector<F32>{11, 22, 33, 44, 15, 26}), out);
    // Subtract and divide take the running value on the left: (a - b) - c and (a / b) / c.
    std::vector<F32> x = {8}, y = {2}, z = {4};
    F32 r = 0;
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_F32, {x.data(), y.data(), z.data()}, {1, 1, 1}, 3, 1, &r, 4, ARM_V8));
    EXPECT_EQ(2.0f, r);
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_F32, {x.data(), y.data(), z.data()}, {1, 1, 1}, 3, 1, &r, 5, ARM_V8));
    EXPECT_EQ(1.0f, r);
    // int32 products wrap: 65536 * 65536 = 0.
    std::vector<I32> big(5, 65536), prod(5, 1);
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_I32, {big.data(), big.data()}, {5, 5}, 2, 5, prod.data(), 3, ARM_V8));
    EXPECT_EQ(std::vector<I32>(5, 0), prod);
    // uint8 mode 8 is the bitwise AND: 0xF0 & 0x3C = 0x30, in the blocks and in the tail.
    std::vector<U8> f0(20, 0xF0), c3(20, 0x3C), andOut(20);
    ASSERT_EQ(SUCCESS, eltwise_arm(DT_U8, {f0.data(), c3.data()}, {20, 20}, 2, 20, andOut.data(), 8, ARM_V8));
    EXPECT_EQ(std::vector<U8>(20, 0x30), andOut);
}

// Modes a type does not handle: with two inputs NOT_SUPPORTED and nothing written; with one input a copy.
struct UnsupportedModeCase {
    DataType dt;
    std::vector<I32> modes;
};

TEST(EltwiseArm, UnsupportedModesWriteNothingButOneInputIsCopied)
{
    const UnsupportedModeCase cases[] = {{DT_F32, {2, 6, 7, 9, 10, -1}}, {DT_F16, {2, 6, 7, 9, 10}},
        {DT_I32, {2, 5, 6, 7, 8, 9, 10}}, {DT_U8, {0, 1, 2, 3, 4, 5, 7}}};
    for (const auto &c : cases) {
        if (c.dt == DT_F16 && !armtest::caps(ARM_A76).fp16) {
            continue;
        }
        U32 size = dataTypeBytes(c.dt);
        std::vector<U8> a(20 * size, 0x3C), b(20 * size, 0x11);
        for (I32 mode : c.modes) {
            std::vector<U8> out(20 * size, 0xEE);
            EXPECT_EQ(
                NOT_SUPPORTED, eltwise_arm(c.dt, {a.data(), b.data()}, {20, 20}, 2, 20, out.data(), mode, ARM_A76))
                << DataTypeName[c.dt] << " mode " << mode;
            EXPECT_EQ(std::vector<U8>(20 * size, 0xEE), out) << DataTypeName[c.dt] << " mode " << mode;
            EXPECT_EQ(SUCCESS, eltwise_arm(c.dt, {a.data()}, {20}, 1, 20, out.data(), mode, ARM_A76));
            EXPECT_EQ(a, out) << DataTypeName[c.dt] << " mode " << mode;
        }
    }
}

// The dispatch table: element type -> kernel, or NOT_SUPPORTED without touching the output.
TEST(EltwiseArm, DispatchTable)
{
    struct Row {
        DataType dt;
        Arch arch;
        I32 mode;
        Status expected;
    };
    bool fp16 = armtest::caps(ARM_A55).fp16;
    const Row rows[] = {
        {DT_F32, ARM_V8, 0, SUCCESS},
        {DT_I32, ARM_V8, 0, SUCCESS},
        {DT_U8, ARM_V8, 8, SUCCESS},
        {DT_F16, ARM_V8, 0, NOT_SUPPORTED},  // a plain ARMv8 class has no fp16 arithmetic
        {DT_F16, ARM_A55, 0, fp16 ? SUCCESS : NOT_SUPPORTED},
        {DT_F16, ARM_A76, 0, fp16 ? SUCCESS : NOT_SUPPORTED},
        {DT_I8, ARM_V8, 0, NOT_SUPPORTED},
        {DT_U32, ARM_V8, 0, NOT_SUPPORTED},
        {DT_F16_8Q, ARM_A76, 0, NOT_SUPPORTED},
        {DT_F32_8Q, ARM_V8, 0, NOT_SUPPORTED},
        {DT_BIN01, ARM_V8, 0, NOT_SUPPORTED},
    };
    for (const Row &r : rows) {
        std::vector<U8> a(64, 1), b(64, 2), out(64, 0xEE);
        EXPECT_EQ(r.expected, eltwise_arm(r.dt, {a.data(), b.data()}, {8, 8}, 2, 8, out.data(), r.mode, r.arch))
            << DataTypeName[r.dt] << " on " << ArchName[r.arch];
        if (r.expected != SUCCESS) {
            EXPECT_EQ(std::vector<U8>(64, 0xEE), out) << DataTypeName[r.dt];
        }
    }
}

TEST(EltwiseArmDeathTest, PeriodsMustBePositiveAndListsComplete)
{
    std::vector<F32> a(8, 1.0f), out(8);
    EXPECT_FATAL(eltwise_arm(DT_F32, {a.data(), a.data()}, {8, 0}, 2, 8, out.data(), 0, ARM_V8),
        "failed: Expected true = \\(inputSize\\[j\\] > 0\\), but got false");
    EXPECT_FATAL(
        eltwise_arm(DT_I32, {a.data(), a.data()}, {8, -3}, 2, 8, out.data(), 0, ARM_V8), "inputSize\\[j\\] > 0");
    EXPECT_FATAL(eltwise_arm(DT_F32, {a.data()}, {8, 8}, 2, 8, out.data(), 0, ARM_V8),
        "used <= input.size\\(\\) && used <= inputSize.size\\(\\)");
}

}  // namespace
