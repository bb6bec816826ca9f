// The int8 matrix-matrix kernels of the ARM matrix library, each called directly over B packed in its own form: the
// dot-product kernels of the little and the big core (with dot products) and the matrix-multiply kernel (with I8MM).
//
// Oracle: int8 products are exact and the kernels sum them with C in 32-bit integers that wrap, so every output must
// equal C + sum a·b modulo 2^32 bit for bit, in any kernel (and the two dot-product kernels must agree bit for bit).
// The portable kernel passes its sums through single precision, which holds them exactly while |C| + sum |a·b| stays
// below 2^24: the cases here stay below that (|C| <= 2^20, K <= 200, |a·b| <= 2^14), so the portable result must be
// the same integer as well.
#include <gtest/gtest.h>

#include <ostream>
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

constexpr U32 kGuard = 16;
constexpr INT8 kTmpFill = 0x33;
constexpr I32 kCFill = 0x7EADBEEF;

struct Kernel {
    const char *name;
    MmmInt8Kernel run;
    Form form;
};
const Kernel kKernels[] = {
    {"mmm_int8_A55", mmm_int8_A55, Form::Sdot},
    {"mmm_int8_A76", mmm_int8_A76, Form::Sdot},
    {"mmm_int8_i8mm", mmm_int8_i8mm, Form::I8mm},
};

void PrintTo(const Kernel &kernel, std::ostream *out)
{
    *out << kernel.name;
}

// Whether this processor can run the kernel: dot products for the dot-product form, I8MM for the other.
bool runnable(const Kernel &kernel)
{
    return kernel.form == Form::Sdot ? armtest::caps(ARM_A76).dotprod : armtest::caps(ARM_V8).i8mm;
}

struct Operands {
    U32 M, K, N;
    bool transposeA;
    std::vector<INT8> A, B;  // A(m, k) at A[m·K + k] (A[k·M + m] when transposed); B(k, n) at B[k·N + n]
    std::vector<I32> C;
    INT8 a(U32 m, U32 k) const
    {
        return transposeA ? A[(size_t)k * M + m] : A[(size_t)m * K + k];
    }
    INT8 b(U32 k, U32 n) const
    {
        return B[(size_t)k * N + n];
    }
};

Operands random_operands(U32 M, U32 K, U32 N, bool transposeA, unsigned seed)
{
    return {M, K, N, transposeA, random_int8((size_t)M * K, seed), random_int8((size_t)K * N, seed + 1),
        random_i32((size_t)M * N, seed + 2)};
}

std::string describe(const Kernel &kernel, const Operands &o)
{
    return std::string(kernel.name) + " " + std::to_string(o.M) + "x" + std::to_string(o.K) + "x" +
        std::to_string(o.N) + (o.transposeA ? " transposed A" : "");
}

// C after the kernel over B packed in its form; checks that nothing is written past C or past the M·Kr bytes of
// packed A in the scratch, and that the scratch holds packed A.
std::vector<I32> run_kernel(const Kernel &kernel, const Operands &o)
{
    Status (*pack)(TensorDesc, const INT8 *, INT8 *) =
        kernel.form == Form::Sdot ? mmm_transform_rhs_normal_int8_dotprod : mmm_transform_rhs_normal_int8_i8mm;
    U32 Kr = round_up(o.K, depth(kernel.form));
    std::vector<INT8> packedB((size_t)o.N * Kr + 1);
    EXPECT_EQ(SUCCESS, pack(tensor2df(DT_I8, DF_NORMAL, o.K, o.N), o.B.data(), packedB.data()));
    std::vector<INT8> tmp((size_t)o.M * Kr + kGuard, kTmpFill);
    std::vector<I32> C = o.C;
    C.resize(C.size() + kGuard, kCFill);
    kernel.run(o.N, o.M, o.K, o.transposeA, o.A.data(), packedB.data(), tmp.data(), C.data());
    std::string what = describe(kernel, o);
    for (U32 i = 0; i < kGuard; i++) {
        EXPECT_EQ(kCFill, C[o.C.size() + i]) << what << ": written past C";
        EXPECT_EQ(kTmpFill, tmp[(size_t)o.M * Kr + i]) << what << ": written past packed A";
    }
    if (o.K > 0) {
        std::vector<INT8> expected = packed_a(kernel.form, o.M, o.K, [&](U32 m, U32 k) { return o.a(m, k); });
        EXPECT_EQ(expected, std::vector<INT8>(tmp.begin(), tmp.begin() + expected.size())) << what << ": packed A";
    }
    C.resize(o.C.size());
    return C;
}

std::vector<I32> model(const Operands &o)
{
    std::vector<I32> C = o.C;
    mmm_model(
        o.N, o.M, o.K, [&](U32 m, U32 k) { return o.a(m, k); }, [&](U32 k, U32 n) { return o.b(k, n); }, C.data());
    return C;
}

struct Shape {
    U32 M, K, N;
};

// Every combination of 1, 7, 8, 9, 12, 17 and 33; the row-block remainders 2 to 6 and 11 against panel remainders of
// 1 to 3 columns, and column blocks of 96 ending in 0, 1 and 14 columns, with depths of every remainder of 4 and 8
// (2, 5, 6) and five groups (20); K = 0; and an x-vector layer (400 frames of 5 x 40 spliced inputs into 128 outputs).
std::vector<Shape> shapes()
{
    const U32 sizes[] = {1, 7, 8, 9, 12, 17, 33};
    std::vector<Shape> list;
    for (U32 M : sizes) {
        for (U32 K : sizes) {
            for (U32 N : sizes) {
                list.push_back({M, K, N});
            }
        }
    }
    for (U32 M : {2u, 3u, 4u, 5u, 6u, 11u}) {
        for (U32 N : {2u, 3u, 5u, 6u, 13u, 14u, 23u, 95u, 96u, 97u, 110u}) {
            for (U32 K : {2u, 5u, 6u, 20u}) {
                list.push_back({M, K, N});
            }
        }
    }
    list.push_back({5, 0, 9});
    list.push_back({400, 200, 128});
    return list;
}

class ArmInt8Mmm : public ::testing::TestWithParam<Kernel> {};

TEST_P(ArmInt8Mmm, ExactAgainstModelAndPortable)
{
    const Kernel &kernel = GetParam();
    if (!runnable(kernel)) {
        GTEST_SKIP() << kernel.name << " needs instructions this processor lacks";
    }
    unsigned seed = 1;
    for (const Shape &s : shapes()) {
        for (bool transposeA : {false, true}) {
            Operands o = random_operands(s.M, s.K, s.N, transposeA, seed);
            seed += 3;
            std::vector<I32> got = run_kernel(kernel, o), portable = o.C;
            ASSERT_EQ(model(o), got) << describe(kernel, o);
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply_general(
                    s.N, s.M, s.K, transposeA, false, DT_I8, o.A.data(), o.B.data(), portable.data()));
            ASSERT_EQ(portable, got) << describe(kernel, o) << " against the portable kernel";
        }
    }
}

// All operands at the extremes over K of 131072 and more: sums of 2^31 and beyond wrap modulo 2^32 (the portable
// kernel, summing in single precision, cannot hold them). 9 x 13 covers a full tile and the remainders of both forms.
TEST_P(ArmInt8Mmm, ExtremesWrapModulo2To32)
{
    const Kernel &kernel = GetParam();
    if (!runnable(kernel)) {
        GTEST_SKIP() << kernel.name << " needs instructions this processor lacks";
    }
    for (U32 K : {131072u, 131077u}) {
        for (bool transposeA : {false, true}) {
            Operands o{9, K, 13, transposeA, std::vector<INT8>((size_t)9 * K, -128),
                std::vector<INT8>((size_t)K * 13, -128), std::vector<I32>(9 * 13, 5)};
            for (U32 k = 0; k < K; k++) {
                o.B[(size_t)k * 13 + 12] = 127;  // the last column sums -128·127 instead
            }
            std::vector<I32> got = run_kernel(kernel, o);
            ASSERT_EQ(model(o), got) << describe(kernel, o);
            if (K == 131072) {
                EXPECT_EQ(INT32_MIN + 5, got[0]) << "131072 · 16384 = 2^31 wraps";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ArmInt8Mmm, ::testing::ValuesIn(kKernels),
    [](const ::testing::TestParamInfo<Kernel> &paramInfo) { return std::string(paramInfo.param.name); });

// The little-core and big-core kernels differ only in how they load: the same C and the same packed A, bit for bit.
TEST(ArmInt8MmmSdot, LittleAndBigCoreAreBitIdentical)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    unsigned seed = 500;
    for (const Shape &s : {Shape{17, 33, 29}, Shape{11, 5, 13}, Shape{4, 20, 4}, Shape{5, 9, 12}, Shape{33, 7, 110}}) {
        for (bool transposeA : {false, true}) {
            Operands o = random_operands(s.M, s.K, s.N, transposeA, seed);
            seed += 3;
            EXPECT_EQ(run_kernel(kKernels[0], o), run_kernel(kKernels[1], o)) << describe(kKernels[0], o);
        }
    }
}

TEST(ArmInt8MmmSdotDeathTest, NarrowTileOfFourColumnsIsFatal)
{
    ARM_SKIP_UNLESS(ARM_A76, dotprod);
    std::vector<INT8> a(64), b(64);
    std::vector<I32> c(64);
    EXPECT_FATAL(mmm_int8_tile_8xn(4, 8, 4, a.data(), b.data(), c.data()), "MInner < 4");
    EXPECT_FATAL(mmm_int8_tile_4xn(5, 8, 4, a.data(), b.data(), c.data()), "MInner < 4");
}

}  // namespace
