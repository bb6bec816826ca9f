// The half-precision ARM kernels of the matrix library, each variant called directly: bit for bit against a scalar
// model of its half-precision fused steps, the little-core and big-core variants bit-identical, within the bound that
// half-precision accumulation implies of the portable kernel, and exactly equal to it on small integers. The DF_NKN64
// kernel's baseline form (every ARMv8 core) gives the half-precision instructions' bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_arm_model.h"
#include "blas_general.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "fatal_check.h"
#include "cpu/arm/blas_arm_table.h"
#include "tensor_desc.h"

using namespace armmodel;

namespace {

std::vector<F16> run_mmm(MmmFp16Kernel kernel, U32 M, U32 K, U32 N, bool transposeA, const std::vector<F16> &A,
    const std::vector<F16> &B, std::vector<F16> C)
{
    std::vector<F16> packed(B.size() + 1), tmp((size_t)M * K + 1);
    EXPECT_EQ(SUCCESS, mmm_transform_rhs_normal_fp16(tensor2df(DT_F16, DF_NORMAL, K, N), B.data(), packed.data()));
    kernel(N, M, K, transposeA, A.data(), packed.data(), tmp.data(), C.data());
    return C;
}

class ArmFp16Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ARM_SKIP_UNLESS(ARM_A76, fp16);
    }
};

TEST_F(ArmFp16Test, MatrixMatrixMatchesHalfPrecisionModelInBothVariants)
{
    unsigned seed = 1;
    for (const MmmShape &s : mmm_shapes({3u, 4u, 16u, 23u, 24u, 25u, 40u, 44u, 95u, 96u, 97u, 120u})) {
        bool transposeA = (seed & 1) != 0;
        std::vector<F16> A = random_f16((size_t)s.M * s.K + 1, seed), B = random_f16((size_t)s.K * s.N + 1, seed + 1);
        std::vector<F16> C = random_f16((size_t)s.M * s.N, seed + 2);
        seed += 3;
        auto a = [&](U32 m, U32 k) { return transposeA ? A[(size_t)k * s.M + m] : A[(size_t)m * s.K + k]; };
        auto b = [&](U32 k, U32 n) { return B[(size_t)k * s.N + n]; };
        std::vector<F16> model = C, portable = C;
        mmm_fp16_model(s.N, s.M, s.K, a, b, model.data());
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_general_fp16(s.N, s.M, s.K, transposeA, false, A.data(), B.data(), portable.data()));
        std::vector<F16> big = run_mmm(mmm_fp16_A76, s.M, s.K, s.N, transposeA, A, B, C);
        std::vector<F16> little = run_mmm(mmm_fp16_A55, s.M, s.K, s.N, transposeA, A, B, C);
        std::string what = shape_name(s);
        ASSERT_EQ(bits(model), bits(big)) << what;
        ASSERT_EQ(bits(big), bits(little)) << what;
        if (s.K == 0) {
            continue;
        }
        for (U32 m = 0; m < s.M; m++) {
            for (U32 n = 0; n < s.N; n++) {
                size_t i = (size_t)m * s.N + n;
                double S = std::fabs((double)(float)C[i]);
                for (U32 k = 0; k < s.K; k++) {
                    S += std::fabs((double)(float)a(m, k) * (float)b(k, n));
                }
                ASSERT_LE(std::fabs((double)(float)big[i] - (float)portable[i]), fp16_tolerance(s.K, S)) << what;
            }
        }
    }
}

TEST_F(ArmFp16Test, SmallIntegersGiveTheExactProduct)
{
    for (U32 N : {1u, 3u, 4u, 7u, 8u, 16u, 23u, 24u, 25u, 40u, 95u, 96u, 97u, 120u}) {
        for (U32 M : {1u, 3u, 4u, 8u, 9u, 12u}) {
            U32 K = 21;
            std::vector<F16> A = small_integers<F16>(M * K, M), B = small_integers<F16>(K * N, N);
            std::vector<F16> C = small_integers<F16>(M * N, M + N), portable = C;
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply_general_fp16(N, M, K, false, false, A.data(), B.data(), portable.data()));
            EXPECT_EQ(bits(portable), bits(run_mmm(mmm_fp16_A76, M, K, N, false, A, B, C))) << M << "x" << N;
            EXPECT_EQ(bits(portable), bits(run_mmm(mmm_fp16_A55, M, K, N, false, A, B, C))) << M << "x" << N;
        }
    }
}

// Each step rounds to half precision: 2048 + 1 + 1 stays 2048 (the portable kernel's single-precision sum gives
// 2050). And a fused step rounds once: 1.0009765625·0.99951171875 + 9·2^-24 is 1.0009765625, where rounding a
// single-precision fused result to half precision again would give 1.
TEST_F(ArmFp16Test, StepsRoundOnceInHalfPrecision)
{
    std::vector<F16> A = {F16(2048.0f), F16(1.0f), F16(1.0f)}, B = {F16(1.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> C = {F16(0.0f)};
    EXPECT_EQ(2048.0f, (float)run_mmm(mmm_fp16_A76, 1, 3, 1, false, A, B, C)[0]);
    EXPECT_EQ(2048.0f, (float)run_mmm(mmm_fp16_A55, 1, 3, 1, false, A, B, C)[0]);

    const F16 a = F16(1.0009765625f), b = F16(0.99951171875f), c = F16(9.0f / 16777216.0f);
    const float fused = 1.0009765625f;
    ASSERT_EQ(1.0f, (float)F16(std::fmaf((float)a, (float)b, (float)c)));  // the double rounding the kernels avoid
    ASSERT_EQ(fused, (float)hfma(a, b, c));
    // A 1 x 4 tile (a full-tile column) and a 64-row DF_NKN64 panel.
    std::vector<F16> A4 = {a}, B4(4, b), C4(4, c);
    for (F16 v : run_mmm(mmm_fp16_A76, 1, 1, 4, false, A4, B4, C4)) {
        EXPECT_EQ(fused, (float)v);
    }
    std::vector<F16> panel(64, a), x = {b}, y(64, c), yEmulated(64, c);
    mvm_nkn64_fp16(64, 1, panel.data(), x.data(), y.data());
    mvm_nkn64_fp16_via_fp32(64, 1, panel.data(), x.data(), yEmulated.data());
    EXPECT_EQ(fused, (float)y[0]);
    EXPECT_EQ(fused, (float)yEmulated[63]);
}

// The big core's 8x24 tile takes eight k steps per round and the packing of A eight columns per round: every depth
// remainder, on 8-row, 4-row and single-row panels, with C in a wider matrix whose other columns and the values after
// C stay as they were; both variants give the model's bits.
TEST_F(ArmFp16Test, EveryDepthRemainderMatchesTheModelInBothVariants)
{
    auto model = [](U32 N, U32 M, U32 K, auto a, auto b, F16 *C) { mmm_fp16_model(N, M, K, a, b, C); };
    for (const DepthCase<F16> &c : mmm_depth_cases<F16>({24u, 32u, 48u}, random_f16, model)) {
        const MmmShape &s = c.shape;
        ASSERT_EQ(bits(c.expected), bits(run_mmm(mmm_fp16_A76, s.M, s.K, s.N, false, c.A, c.B, c.C))) << shape_name(s);
        ASSERT_EQ(bits(c.expected), bits(run_mmm(mmm_fp16_A55, s.M, s.K, s.N, false, c.A, c.B, c.C))) << shape_name(s);
    }
}

TEST_F(ArmFp16Test, ZeroDepthLeavesCUntouched)
{
    std::vector<F16> A(1), B(1), C = {F16(-0.0f), F16(1.5f), F16(-0.0f), F16(2.0f)};
    EXPECT_EQ(bits(C), bits(run_mmm(mmm_fp16_A76, 2, 0, 2, false, A, B, C)));
    EXPECT_EQ(bits(C), bits(run_mmm(mmm_fp16_A55, 2, 0, 2, false, A, B, C)));
}

TEST_F(ArmFp16Test, RemainderTilesNeedFewerThanFourColumns)
{
    std::vector<F16> a(8 * 2), b(4 * 2), c(8 * 4);
    EXPECT_FATAL(mmm_fp16_remainder(8, 4, 4, 2, a.data(), b.data(), c.data()), "MInner < 4");
    EXPECT_FATAL(mmm_fp16_remainder(4, 4, 4, 2, a.data(), b.data(), c.data()), "MInner < 4");
    mmm_fp16_remainder(8, 3, 4, 2, a.data(), b.data(), c.data());
    mmm_fp16_remainder(4, 3, 4, 2, a.data(), b.data(), c.data());
}

// ---- matrix-vector ----

struct MvmShape {
    U32 N, K;
};

std::vector<MvmShape> mvm_shapes()
{
    std::vector<MvmShape> shapes;
    for (U32 N : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 17u, 33u, 63u, 64u, 65u}) {
        for (U32 K : {0u, 1u, 7u, 8u, 9u, 12u, 17u, 33u}) {
            shapes.push_back({N, K});
        }
    }
    shapes.push_back({512, 1536});  // an x-vector segment layer
    return shapes;
}

TEST_F(ArmFp16Test, MatrixVectorVariantsMatchTheirModels)
{
    unsigned seed = 50;
    for (const MvmShape &s : mvm_shapes()) {
        for (bool transposed : {false, true}) {
            std::vector<F16> M = random_f16((size_t)s.N * s.K + 1, seed), x = random_f16(s.K + 1, seed + 1);
            std::vector<F16> y = random_f16(s.N, seed + 2);
            seed += 3;
            auto m = [&](U32 n, U32 k) { return transposed ? M[(size_t)k * s.N + n] : M[(size_t)n * s.K + k]; };
            std::vector<F16> model = y, portable = y, big = y, little = y;
            if (transposed) {
                mvm_transpose_fp16_model(s.N, s.K, m, x.data(), model.data());
            } else {
                mvm_normal_fp16_model(s.N, s.K, m, x.data(), model.data());
            }
            mvm_fp16_A76(s.N, s.K, transposed, M.data(), x.data(), big.data());
            mvm_fp16_A55(s.N, s.K, transposed, M.data(), x.data(), little.data());
            ASSERT_EQ(SUCCESS,
                matrix_vector_multiply_general(s.N, s.K, DT_F16, transposed, M.data(), x.data(), portable.data()));
            std::string what = std::to_string(s.N) + "x" + std::to_string(s.K) + (transposed ? " transposed" : "");
            ASSERT_EQ(bits(model), bits(big)) << what;
            ASSERT_EQ(bits(big), bits(little)) << what;
            for (U32 n = 0; n < s.N; n++) {
                double S = std::fabs((double)(float)y[n]);
                for (U32 k = 0; k < s.K; k++) {
                    S += std::fabs((double)(float)m(n, k) * (float)x[k]);
                }
                ASSERT_LE(std::fabs((double)(float)big[n] - (float)portable[n]), fp16_tolerance(s.K, S)) << what;
            }
        }
    }
}

// N = 6: rows 0 to 3 are one pass (lanes reduced in half precision), rows 4 and 5 fp16 row dot products (lanes
// reduced in single precision): the same values in row 0 and row 4 can give different results.
TEST_F(ArmFp16Test, PassRowsAndTailRowsReduceDifferently)
{
    const U32 N = 6, K = 8;
    std::vector<F16> M(N * K, F16(0.0f)), x(K, F16(1.0f)), y(N, F16(0.0f));
    const float row[K] = {2048.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (U32 k = 0; k < K; k++) {
        M[0 * K + k] = F16(row[k]);
        M[4 * K + k] = F16(row[k]);
    }
    std::vector<F16> big = y;
    mvm_fp16_A76(N, K, false, M.data(), x.data(), big.data());
    EXPECT_EQ(2048.0f, (float)big[0]);  // (2048 + 1) rounds to 2048 in half precision, then + 1 again
    EXPECT_EQ(2050.0f, (float)big[4]);  // single precision: 2050
}

// DF_NKN64 with the half-precision instructions and with their single-precision emulation (every core): the same
// bits, and the model's. N = 63: only the row dot product; 64: only the panel; 65 and 129 both.
TEST(ArmMvmNkn64Fp16, BothFormsMatchTheModel)
{
    bool fp16 = armtest::caps(ARM_A76).fp16;
    unsigned seed = 500;
    for (U32 N : {1u, 7u, 63u, 64u, 65u, 129u}) {
        for (U32 K : {0u, 1u, 7u, 8u, 9u, 17u, 33u, 200u}) {
            std::vector<F16> M = random_f16((size_t)N * K + 1, seed), x = random_f16(K + 1, seed + 1);
            std::vector<F16> y = random_f16(N, seed + 2), packed(M.size());
            seed += 3;
            ASSERT_EQ(SUCCESS, mvm_transform_weight_fp16(tensor2df(DT_F16, DF_NORMAL, N, K), M.data(), packed.data()));
            std::vector<F16> model = y, emulated = y, native = y;
            mvm_nkn64_model(
                N, K, [&](U32 n, U32 k) { return M[(size_t)n * K + k]; }, x.data(), model.data());
            mvm_nkn64_fp16_via_fp32(N, K, packed.data(), x.data(), emulated.data());
            ASSERT_EQ(bits(model), bits(emulated)) << N << "x" << K;
            if (fp16) {
                mvm_nkn64_fp16(N, K, packed.data(), x.data(), native.data());
                ASSERT_EQ(bits(model), bits(native)) << N << "x" << K;
            }
        }
    }
}

// The emulated fused step against the model on the values where rounding is hardest: ties and near-ties of half
// precision, subnormal results, overflow to infinity, signed zeros.
TEST(ArmMvmNkn64Fp16, EmulatedStepRoundsLikeTheInstruction)
{
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.0009765625f, 0.99951171875f, 9.0f / 16777216.0f,
        1.0f / 16777216.0f, -3.0f / 16777216.0f, 65504.0f, -65504.0f, 255.875f, 0.000061035156f, 1.5f, 2047.0f, 2048.0f,
        0.33325195f, -0.6665039f};
    std::vector<F16> values;
    for (float v : specials) {
        values.push_back(F16(v));
    }
    std::vector<F16> randoms = random_f16(40, 9);
    values.insert(values.end(), randoms.begin(), randoms.end());
    bool fp16 = armtest::caps(ARM_A76).fp16;
    // One 64-row panel, K = 1: y[t] = hfma(panel[t], x, y[t]) for every triple.
    for (F16 xv : values) {
        for (size_t i0 = 0; i0 < values.size(); i0 += 8) {
            std::vector<F16> panel(64), y(64);
            for (U32 t = 0; t < 64; t++) {
                panel[t] = values[(i0 + t) % values.size()];
                y[t] = values[(i0 + 3 * t + 1) % values.size()];
            }
            std::vector<F16> x = {xv}, emulated = y, native = y;
            mvm_nkn64_fp16_via_fp32(64, 1, panel.data(), x.data(), emulated.data());
            for (U32 t = 0; t < 64; t++) {
                ASSERT_EQ(hfma(panel[t], xv, y[t]).bits(), emulated[t].bits())
                    << (float)panel[t] << " * " << (float)xv << " + " << (float)y[t];
            }
            if (fp16) {
                mvm_nkn64_fp16(64, 1, panel.data(), x.data(), native.data());
                ASSERT_EQ(bits(emulated), bits(native));
            }
        }
    }
}

}  // namespace
