// The x86-64 kernel table's register tiles of the portable matrix-matrix product: each variant, chosen by name, gives
// the plain triple loop's bits; the table row follows the processor's features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blas_general.h"
#include "blas_test_util.h"
#include "cpu_feature_probe.h"
#include "mmm_general_kernels.h"

using namespace blas_test;

namespace {

struct Shape {
    U32 M, K, N;
};

// Around both tiles (6 rows by 8 or 16 columns): single rows and columns, one more and one fewer than a tile, K = 0
// and K = 1, and the x-vector's first layer.
const Shape kShapes[] = {{1, 1, 1}, {1, 7, 17}, {5, 9, 7}, {6, 8, 8}, {7, 12, 9}, {12, 17, 16}, {13, 33, 33},
    {17, 1, 15}, {9, 0, 12}, {33, 7, 1}, {400, 200, 128}};

const char *const kVariants[] = {"baseline", "avx2"};

template <typename T, typename TC>
void check_variant(const char *variant, const Shape &s, bool tA, bool tB, const std::vector<T> &A,
    const std::vector<T> &B, std::vector<TC> C, DataType dt)
{
    std::vector<TC> expected = C;
    reference_mmm(s.N, s.M, s.K, tA, tB, A.data(), B.data(), expected.data());
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply_general_variant(variant, s.N, s.M, s.K, tA, tB, dt, A.data(), B.data(), C.data()));
    EXPECT_EQ(bits(expected), bits(C)) << variant << " " << s.M << "x" << s.K << "x" << s.N << " tA " << tA << " tB "
                                       << tB;
}

class X86TileVariant : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (x86_kernels_variant(GetParam()) == nullptr) {
            GTEST_SKIP() << GetParam() << " cannot run on this processor";
        }
    }
};

TEST_P(X86TileVariant, MatchesTripleLoopBitForBit)
{
    unsigned seed = 1;
    for (const Shape &s : kShapes) {
        size_t a = (size_t)s.M * s.K + 1, b = (size_t)s.K * s.N + 1, c = (size_t)s.M * s.N;
        for (int layout = 0; layout < 4; layout++) {
            bool tA = layout & 1, tB = layout & 2;
            check_variant(
                GetParam(), s, tA, tB, random_f32(a, seed), random_f32(b, seed + 1), random_f32(c, seed + 2), DT_F32);
            seed += 3;
        }
        check_variant(
            GetParam(), s, false, true, random_f16(a, seed), random_f16(b, seed + 1), random_f16(c, seed + 2), DT_F16);
        check_variant(
            GetParam(), s, true, false, random_i8(a, seed), random_i8(b, seed + 1), random_i32(c, seed + 2), DT_I8);
        seed += 3;
    }
}

std::string variant_name(const ::testing::TestParamInfo<const char *> &variant)
{
    return variant.param;
}

INSTANTIATE_TEST_SUITE_P(Variants, X86TileVariant, ::testing::ValuesIn(kVariants), variant_name);

TEST(X86KernelTable, RowFollowsTheFeatureWord)
{
    X86Kernels plain = x86_kernels_for(0);
    EXPECT_STREQ("baseline", plain.variant);
    EXPECT_EQ(mmm_general_tile_x86_baseline, plain.mmm_general_tile);
    EXPECT_EQ(8u, plain.mmm_general_tile_columns);
    X86Kernels wide = x86_kernels_for(QIV_X86_FEATURE_AVX2);
    EXPECT_STREQ("avx2", wide.variant);
    EXPECT_EQ(mmm_general_tile_x86_avx2, wide.mmm_general_tile);
    EXPECT_EQ(16u, wide.mmm_general_tile_columns);
    // The processor's row is the one its feature word selects.
    EXPECT_STREQ(x86_kernels_for(cpu_feature_probe_x86()).variant, x86_kernels().variant);
}

TEST(X86KernelTable, NamedVariants)
{
    ASSERT_NE(nullptr, x86_kernels_variant("baseline"));
    EXPECT_EQ(mmm_general_tile_x86_baseline, x86_kernels_variant("baseline")->mmm_general_tile);
    bool avx2 = (cpu_feature_probe_x86() & QIV_X86_FEATURE_AVX2) != 0;
    EXPECT_EQ(avx2, x86_kernels_variant("avx2") != nullptr);
    EXPECT_EQ(nullptr, x86_kernels_variant("avx512"));
    EXPECT_EQ(nullptr, x86_kernels_variant(nullptr));
    // An unknown variant computes nothing.
    std::vector<F32> A(4, 1.0f), B(4, 1.0f), C(4, 5.0f);
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_matrix_multiply_general_variant("sse9", 2, 2, 2, false, false, DT_F32, A.data(), B.data(), C.data()));
    EXPECT_EQ(std::vector<F32>(4, 5.0f), C);
}

// AVX2 counts only with the operating system saving the YMM registers (OSXSAVE, and XCR0 bits 1 and 2) and AVX.
TEST(X86FeatureProbe, Avx2NeedsTheOperatingSystemsYmmState)
{
    const U32 osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    struct Case {
        U32 leaf1Ecx, leaf7Ebx;
        U64 xcr0;
        U32 expected;
    };
    const Case cases[] = {
        {osxsave | avx, avx2, 0x7, QIV_X86_FEATURE_AVX2},
        {osxsave | avx, avx2, 0x6, QIV_X86_FEATURE_AVX2},
        {osxsave | avx, avx2, 0x3, 0},  // the operating system does not save the upper halves
        {avx, avx2, 0x7, 0},            // no XGETBV
        {osxsave, avx2, 0x7, 0},        // no AVX
        {osxsave | avx, 0, 0x7, 0},     // no AVX2
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, cpu_feature_probe_x86_from(c.leaf1Ecx, c.leaf7Ebx, c.xcr0))
            << std::hex << c.leaf1Ecx << " " << c.leaf7Ebx << " " << c.xcr0;
    }
}

// The default path gives the same bits as every variant (and so as before the table existed).
TEST(X86KernelTable, DefaultPathMatchesEveryVariant)
{
    const U32 M = 19, K = 41, N = 37;
    std::vector<F32> A = random_f32(M * K, 91), B = random_f32(K * N, 92), C = random_f32(M * N, 93);
    std::vector<F32> expected = C;
    ASSERT_EQ(
        SUCCESS, matrix_matrix_multiply_general(N, M, K, false, false, DT_F32, A.data(), B.data(), expected.data()));
    for (const char *variant : kVariants) {
        if (x86_kernels_variant(variant) == nullptr) {
            continue;
        }
        std::vector<F32> got = C;
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_general_variant(
                variant, N, M, K, false, false, DT_F32, A.data(), B.data(), got.data()));
        EXPECT_EQ(bits(expected), bits(got)) << variant;
    }
}

}  // namespace
