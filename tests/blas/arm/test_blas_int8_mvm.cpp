// The int8 matrix-vector product of the ARM matrix library over each of its layouts: DF_TRANSPOSE (baseline code, every
// core), DF_NORMAL and DF_NKN32K4 (dot products). Oracle as for the matrix-matrix kernels: y + sum w·x modulo 2^32 bit
// for bit, and the portable kernel's integer where its single-precision sums are exact (|y| <= 2^20, K <= 200).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_general.h"
#include "blas_int8_model.h"
#include "cpu/arm/int8/blas_int8.h"
#include "fatal_check.h"
#include "cpu/arm/blas_arm_table.h"
#include "tensor_desc.h"

using namespace int8model;

namespace {

constexpr U32 kGuard = 8;
constexpr I32 kFill = 0x7EADBEEF;

// W (N x K) in the three layouts, x and y.
struct Operands {
    U32 N, K;
    std::vector<INT8> W, x;  // W(n, k) = W[n·K + k]
    std::vector<I32> y;
    INT8 w(U32 n, U32 k) const
    {
        return W[(size_t)n * K + k];
    }
    std::vector<INT8> in(DataFormat df) const
    {
        if (df == DF_NKN32K4) {
            return nkn32k4(N, K, [&](U32 n, U32 k) { return w(n, k); });
        }
        if (df == DF_TRANSPOSE) {
            std::vector<INT8> t(W.size());
            for (U32 n = 0; n < N; n++) {
                for (U32 k = 0; k < K; k++) {
                    t[(size_t)k * N + n] = w(n, k);
                }
            }
            return t;
        }
        return W;
    }
    std::vector<I32> model() const
    {
        std::vector<I32> out = y;
        mvm_model(
            N, K, [&](U32 n, U32 k) { return w(n, k); }, x.data(), out.data());
        return out;
    }
};

Operands random_operands(U32 N, U32 K, unsigned seed)
{
    return {N, K, random_int8((size_t)N * K, seed), random_int8(K, seed + 1), random_i32(N, seed + 2)};
}

std::string describe(const Operands &o, DataFormat df, Arch arch)
{
    return std::string(ArchName[arch]) + " " + std::to_string(o.N) + "x" + std::to_string(o.K) + " " +
        DataFormatName[df];
}

// y after mvm_int8; checks that nothing is written past y. `tmp` receives the 64 lanes of the scratch.
std::vector<I32> run(const Operands &o, DataFormat df, Arch arch, std::vector<I32> *tmp = nullptr)
{
    std::vector<INT8> W = o.in(df);
    std::vector<I32> y = o.y, scratch(64, kFill);
    y.resize(y.size() + kGuard, kFill);
    EXPECT_EQ(SUCCESS, mvm_int8(o.N, o.K, df, W.data(), o.x.data(), scratch.data(), y.data(), arch));
    for (U32 i = 0; i < kGuard; i++) {
        EXPECT_EQ(kFill, y[o.N + i]) << describe(o, df, arch) << ": written past y";
    }
    y.resize(o.N);
    if (tmp != nullptr) {
        *tmp = scratch;
    }
    return y;
}

const U32 kOutputs[] = {1, 7, 8, 9, 12, 17, 20, 31, 32, 33, 63, 64, 65, 97, 130};
const U32 kInputs[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 20, 33, 200};

void check_layout(DataFormat df, Arch arch)
{
    unsigned seed = 7;
    for (U32 N : kOutputs) {
        for (U32 K : kInputs) {
            Operands o = random_operands(N, K, seed);
            seed += 3;
            std::vector<I32> got = run(o, df, arch), portable = o.y;
            ASSERT_EQ(o.model(), got) << describe(o, df, arch);
            ASSERT_EQ(
                SUCCESS, matrix_vector_multiply_general(N, K, DT_I8, false, o.W.data(), o.x.data(), portable.data()));
            ASSERT_EQ(portable, got) << describe(o, df, arch) << " against the portable kernel";
        }
    }
}

// The transposed product is baseline code: every kind, every processor.
TEST(ArmInt8Mvm, TransposedOnEveryKind)
{
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        check_layout(DF_TRANSPOSE, arch);
    }
}

TEST(ArmInt8Mvm, NormalWithDotProducts)
{
    ARM_SKIP_UNLESS(ARM_A55, dotprod);
    for (Arch arch : {ARM_A55, ARM_A76}) {
        check_layout(DF_NORMAL, arch);
    }
}

TEST(ArmInt8Mvm, Nkn32k4WithDotProducts)
{
    ARM_SKIP_UNLESS(ARM_A55, dotprod);
    for (Arch arch : {ARM_A55, ARM_A76}) {
        check_layout(DF_NKN32K4, arch);
    }
}

// The transposed product's 64 scratch lanes: zeroed after the blocks of 64, then holding the sums of the last N mod 64
// outputs (N = 64 leaves them all zero).
TEST(ArmInt8Mvm, TransposedScratchHoldsTheLastOutputsSums)
{
    for (U32 N : {64u, 65u, 130u, 20u}) {
        Operands o = random_operands(N, 9, N);
        std::vector<I32> tmp;
        std::vector<I32> got = run(o, DF_TRANSPOSE, ARM_V8, &tmp);
        ASSERT_EQ(o.model(), got);
        U32 first = N / 64 * 64;
        for (U32 j = 0; j < 64; j++) {
            I32 expected = 0;
            if (first + j < N) {
                expected = (I32)((U32)o.model()[first + j] - (U32)o.y[first + j]);
            }
            EXPECT_EQ(expected, tmp[j]) << "N " << N << " lane " << j;
        }
    }
}

// Every operand at -128 over K = 131072 and more: sums of 2^31 and beyond wrap modulo 2^32 in every layout.
TEST(ArmInt8Mvm, ExtremesWrapModulo2To32)
{
    bool dotprod = armtest::caps(ARM_A55).dotprod;
    for (U32 K : {131072u, 131075u}) {
        Operands o{65, K, std::vector<INT8>((size_t)65 * K, -128), std::vector<INT8>(K, -128), std::vector<I32>(65, 3)};
        for (U32 k = 0; k < K; k++) {
            o.W[(size_t)40 * K + k] = 127;  // one output sums -128·127 instead
        }
        std::vector<I32> expected = o.model();
        if (K == 131072) {
            EXPECT_EQ(INT32_MIN + 3, expected[0]);
        }
        for (DataFormat df : {DF_TRANSPOSE, DF_NORMAL, DF_NKN32K4}) {
            if (df != DF_TRANSPOSE && !dotprod) {
                continue;
            }
            ASSERT_EQ(expected, run(o, df, ARM_A55)) << describe(o, df, ARM_A55);
        }
    }
}

// The dot-product rows called directly (as the table holds them).
TEST(ArmInt8Mvm, RowsKernelDirectly)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    Operands o = random_operands(75, 37, 11);
    for (DataFormat df : {DF_NORMAL, DF_NKN32K4}) {
        std::vector<INT8> W = o.in(df);
        std::vector<I32> y = o.y;
        mvm_rows_int8(o.N, o.K, df, W.data(), o.x.data(), y.data());
        EXPECT_EQ(o.model(), y) << DataFormatName[df];
    }
}

// Without dot products (ARM_V7, ARM_V8 always; the others on a processor without them) the DF_NORMAL and DF_NKN32K4
// products end the process naming the kernel: no instruction the core lacks is executed.
TEST(ArmInt8MvmDeathTest, RowsWithoutDotProductsAreFatal)
{
    Operands o = random_operands(9, 5, 1);
    std::vector<I32> tmp(64);
    for (DataFormat df : {DF_NORMAL, DF_NKN32K4}) {
        EXPECT_FATAL(mvm_int8(9, 5, df, o.W.data(), o.x.data(), tmp.data(), o.y.data(), ARM_V8),
            "mvm_rows_int8 needs the dot-product instructions, which ARM_V8 on this processor lacks");
        EXPECT_FATAL(mvm_int8(9, 5, df, o.W.data(), o.x.data(), tmp.data(), o.y.data(), ARM_V7), "ARM_V7");
        if (!armtest::caps(ARM_A76).dotprod) {
            EXPECT_FATAL(mvm_int8(9, 5, df, o.W.data(), o.x.data(), tmp.data(), o.y.data(), ARM_A76),
                "mvm_rows_int8 needs the dot-product instructions, which ARM_V8.2_BIG on this processor lacks");
        }
    }
}

TEST(ArmInt8MvmDeathTest, OtherLayoutIsFatal)
{
    Operands o = random_operands(9, 5, 1);
    std::vector<I32> tmp(64);
    for (Arch arch : {ARM_V8, ARM_A76}) {
        EXPECT_FATAL(mvm_int8(9, 5, DF_NCHW, o.W.data(), o.x.data(), tmp.data(), o.y.data(), arch), "Not Supported");
    }
    if (armtest::caps(ARM_A76).dotprod) {
        EXPECT_FATAL(mvm_rows_int8(9, 5, DF_NKN12K4, o.W.data(), o.x.data(), o.y.data()), "Not Supported");
    }
}

}  // namespace
