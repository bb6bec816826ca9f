// The single-precision ARM kernels of the matrix library, each called directly: bit for bit against a scalar model of
// its fused chains (fmaf), within a stated bound of the portable kernel, and exactly equal to it on small integers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_arm_model.h"
#include "blas_general.h"
#include "cpu/arm/fp32/blas_fp32.h"
#include "fatal_check.h"
#include "tensor_desc.h"

using namespace armmodel;

namespace {

// S = |C| + sum |a·b| of every output, for the error bound.
template <typename GetA, typename GetB>
std::vector<double> magnitudes(U32 N, U32 M, U32 K, GetA A, GetB B, const std::vector<F32> &C)
{
    std::vector<double> S(C.size());
    for (U32 m = 0; m < M; m++) {
        for (U32 n = 0; n < N; n++) {
            double s = std::fabs((double)C[(size_t)m * N + n]);
            for (U32 k = 0; k < K; k++) {
                s += std::fabs((double)A(m, k) * (double)B(k, n));
            }
            S[(size_t)m * N + n] = s;
        }
    }
    return S;
}

void expect_within(const std::vector<F32> &got, const std::vector<F32> &portable, const std::vector<double> &S, U32 K,
    const std::string &what)
{
    size_t bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; i++) {
        double d = std::fabs((double)got[i] - (double)portable[i]);
        if (d > fp32_tolerance(K, S[i])) {
            ADD_FAILURE() << what << " element " << i << ": " << got[i] << " vs portable " << portable[i];
            bad++;
        }
    }
}

// One product through mmm_fp32 with B packed by the DF_NKN12 packer; returns C.
std::vector<F32> run_mmm(
    U32 M, U32 K, U32 N, bool transposeA, const std::vector<F32> &A, const std::vector<F32> &B, std::vector<F32> C)
{
    std::vector<F32> packed(B.size() + 1), tmp((size_t)M * K + 1);
    EXPECT_EQ(SUCCESS, mmm_transform_rhs_normal_fp32(tensor2df(DT_F32, DF_NORMAL, K, N), B.data(), packed.data()));
    EXPECT_EQ(SUCCESS, mmm_fp32(N, M, K, transposeA, A.data(), packed.data(), tmp.data(), C.data()));
    return C;
}

TEST(ArmMmmFp32, MatchesFusedModelAndPortableBound)
{
    unsigned seed = 1;
    for (const MmmShape &s : mmm_shapes({23u, 95u, 96u, 97u, 108u, 120u})) {
        for (bool transposeA : {false, true}) {
            std::vector<F32> A = random_f32((size_t)s.M * s.K + 1, seed),
                             B = random_f32((size_t)s.K * s.N + 1, seed + 1);
            std::vector<F32> C = random_f32((size_t)s.M * s.N, seed + 2);
            seed += 3;
            auto a = [&](U32 m, U32 k) { return transposeA ? A[(size_t)k * s.M + m] : A[(size_t)m * s.K + k]; };
            auto b = [&](U32 k, U32 n) { return B[(size_t)k * s.N + n]; };
            std::vector<F32> model = C, portable = C;
            mmm_fp32_model(s.N, s.M, s.K, a, b, model.data());
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply_general(
                    s.N, s.M, s.K, transposeA, false, DT_F32, A.data(), B.data(), portable.data()));
            std::vector<F32> got = run_mmm(s.M, s.K, s.N, transposeA, A, B, C);
            std::string what = shape_name(s) + (transposeA ? " transposed A" : "");
            ASSERT_EQ(bits(model), bits(got)) << what;
            if (s.K > 0) {
                expect_within(got, portable, magnitudes(s.N, s.M, s.K, a, b, C), s.K, what);
            }
        }
    }
}

// Small integers: every product and sum is exact, so every order gives C + A·B.
TEST(ArmMmmFp32, SmallIntegersGiveTheExactProduct)
{
    for (U32 N : {1u, 3u, 4u, 7u, 8u, 11u, 12u, 13u, 95u, 96u, 97u, 108u}) {
        for (U32 M : {1u, 3u, 4u, 5u, 8u, 9u, 12u, 13u}) {
            U32 K = 19;
            std::vector<F32> A = small_integers<F32>(M * K, M), B = small_integers<F32>(K * N, N);
            std::vector<F32> C = small_integers<F32>(M * N, M + N), portable = C;
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply_general(N, M, K, false, false, DT_F32, A.data(), B.data(), portable.data()));
            EXPECT_EQ(portable, run_mmm(M, K, N, false, A, B, C)) << M << "x" << N;
        }
    }
}

// The full tiles take eight k steps per round and the packing of A four columns per round: every depth remainder,
// on 8-row, 4-row and single-row panels, with C in a wider matrix whose other columns and the words after C stay as
// they were.
TEST(ArmMmmFp32, EveryDepthRemainderMatchesTheFusedModel)
{
    auto model = [](U32 N, U32 M, U32 K, auto a, auto b, F32 *C) { mmm_fp32_model(N, M, K, a, b, C); };
    for (const DepthCase<F32> &c : mmm_depth_cases<F32>({12u, 20u, 24u}, random_f32, model)) {
        const MmmShape &s = c.shape;
        ASSERT_EQ(bits(c.expected), bits(run_mmm(s.M, s.K, s.N, false, c.A, c.B, c.C))) << shape_name(s);
    }
}

TEST(ArmMmmFp32, ZeroDepthLeavesCUntouched)
{
    std::vector<F32> A(1), B(1), C = {-0.0f, 1.5f, -0.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(bits(C), bits(run_mmm(2, 0, 3, false, A, B, C)));  // -0 stays -0 (no 0 + C)
}

TEST(ArmMmmFp32DeathTest, RemainderTileNeedsFewerThanFourColumns)
{
    std::vector<F32> a(8 * 2), b(4 * 2), c(8 * 4);
    EXPECT_FATAL(mmm_fp32_remainder(4, 4, 2, a.data(), b.data(), c.data()), "MInner < 4");
    mmm_fp32_remainder(3, 4, 2, a.data(), b.data(), c.data());  // 3 passes
}

// ---- matrix-vector ----

struct MvmShape {
    U32 N, K;
};

std::vector<MvmShape> mvm_shapes()
{
    std::vector<MvmShape> shapes;
    for (U32 N : {1u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 33u}) {
        for (U32 K : {1u, 7u, 8u, 9u, 12u, 17u, 33u}) {
            shapes.push_back({N, K});
        }
        shapes.push_back({N, 0});
    }
    shapes.push_back({512, 1536});  // an x-vector segment layer
    return shapes;
}

enum MvmLayout { NORMAL, TRANSPOSED, NKN16 };

TEST(ArmMvmFp32, EachLayoutMatchesItsModelAndPortableBound)
{
    unsigned seed = 100;
    for (const MvmShape &s : mvm_shapes()) {
        for (MvmLayout layout : {NORMAL, TRANSPOSED, NKN16}) {
            bool transposed = layout == TRANSPOSED;
            std::vector<F32> M = random_f32((size_t)s.N * s.K + 1, seed), x = random_f32(s.K + 1, seed + 1);
            std::vector<F32> y = random_f32(s.N, seed + 2);
            seed += 3;
            auto m = [&](U32 n, U32 k) { return transposed ? M[(size_t)k * s.N + n] : M[(size_t)n * s.K + k]; };
            std::vector<F32> model = y, portable = y, got = y;
            const F32 *matrix = M.data();
            std::vector<F32> packed(M.size());
            DataFormat df = transposed ? DF_TRANSPOSE : DF_NORMAL;
            switch (layout) {
                case NORMAL: mvm_normal_fp32_model(s.N, s.K, m, x.data(), model.data()); break;
                case TRANSPOSED: mvm_transpose_fp32_model(s.N, s.K, m, x.data(), model.data()); break;
                case NKN16:
                    mvm_nkn16_model(s.N, s.K, m, x.data(), model.data());
                    ASSERT_EQ(SUCCESS,
                        mvm_transform_weight_fp32(tensor2df(DT_F32, DF_NORMAL, s.N, s.K), M.data(), packed.data()));
                    matrix = packed.data();
                    df = DF_NKN16;
                    break;
            }
            ASSERT_EQ(SUCCESS, mvm_fp32(s.N, s.K, df, matrix, x.data(), got.data()));
            ASSERT_EQ(SUCCESS,
                matrix_vector_multiply_general(s.N, s.K, DT_F32, transposed, M.data(), x.data(), portable.data()));
            std::string what = std::string(DataFormatName[df]) + " " + std::to_string(s.N) + "x" + std::to_string(s.K);
            ASSERT_EQ(bits(model), bits(got)) << what;
            for (U32 n = 0; n < s.N; n++) {
                double S = std::fabs((double)y[n]);
                for (U32 k = 0; k < s.K; k++) {
                    S += std::fabs((double)m(n, k) * x[k]);
                }
                ASSERT_LE(std::fabs((double)got[n] - portable[n]), fp32_tolerance(s.K, S)) << what << " row " << n;
            }
        }
    }
}

// The orders the kernels keep, on the shapes that show them: mvm_normal_fp32 with N = 8 pairs rows
// (0, 2, 4, 6) and (1, 3, 5, 7); mvm_transpose_fp32 with K = 8 takes k as 0, 2, 4, 6, 1, 3, 5, 7. A product whose
// result depends on the order (a large value cancelled by its negative, with small ones between) tells them apart.
TEST(ArmMvmFp32, TransposedKernelTakesKInItsOrder)
{
    // y = 1 + 2^24 (k = 0) + 1 (k = 2) - 2^24 (k = 4) ...: in the order 0, 2, 4, 6, 1, 3, 5, 7 the 1 of k = 2 is lost.
    const U32 N = 4, K = 8;
    std::vector<F32> M(K * N, 0.0f), x(K, 1.0f), y(N, 0.0f);
    const F32 big = 16777216.0f;
    const F32 column[K] = {big, 1.0f, 1.0f, 0.0f, -big, 0.0f, 0.0f, 0.0f};
    for (U32 k = 0; k < K; k++) {
        M[k * N] = column[k];
    }
    std::vector<F32> model = y;
    mvm_transpose_fp32_model(
        N, K, [&](U32 n, U32 k) { return M[k * N + n]; }, x.data(), model.data());
    mvm_transpose_fp32(N, K, M.data(), x.data(), y.data());
    EXPECT_EQ(model, y);
    EXPECT_EQ(1.0f, y[0]);  // big, then 1 (k = 2) lost, then -big, then 1 (k = 1)
}

TEST(ArmMvmFp32, ZeroDepthLeavesYUnchangedAndMinusZeroBecomesZeroInDotProducts)
{
    std::vector<F32> M(1), x(1), y = {-0.0f, 2.0f, -0.0f, 3.0f, -0.0f};
    std::vector<F32> y16 = y, yt = y, yn = y;
    mvm_nkn16_fp32(5, 0, M.data(), x.data(), y16.data());  // tail rows: y = 0 + y
    mvm_transpose_fp32(5, 0, M.data(), x.data(), yt.data());
    mvm_normal_fp32(5, 0, M.data(), x.data(), yn.data());
    EXPECT_EQ(bits(std::vector<F32>{0.0f, 2.0f, 0.0f, 3.0f, 0.0f}), bits(y16));
    EXPECT_EQ(bits(y), bits(yt));  // the transposed kernel adds nothing
    EXPECT_EQ(bits(std::vector<F32>{0.0f, 2.0f, 0.0f, 3.0f, 0.0f}), bits(yn));
}

TEST(ArmMvmFp32, OtherLayoutsAreNotSupported)
{
    std::vector<F32> M(4), x(2), y = {5.0f, 6.0f};
    EXPECT_EQ(NOT_SUPPORTED, mvm_fp32(2, 2, DF_NKN64, M.data(), x.data(), y.data()));
    EXPECT_EQ(NOT_SUPPORTED, mvm_fp32(2, 2, DF_NCHW, M.data(), x.data(), y.data()));
    EXPECT_EQ((std::vector<F32>{5.0f, 6.0f}), y);
}

}  // namespace
