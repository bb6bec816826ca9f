// The packed weight layouts of the ARM matrix kernels, element by element: DF_NKN12 and DF_NKN24 (the B operand of the
// matrix-matrix product), DF_NKN16 and DF_NKN64 (the matrix of the matrix-vector product), from DF_NORMAL and
// DF_TRANSPOSE sources, through the packers and through the library's transform functions.
#include <gtest/gtest.h>

#include <vector>

#include "arm_test_util.h"
#include "blas_arm_model.h"
#include "blas_enhance.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp32/blas_fp32.h"
#include "fatal_check.h"
#include "tensor_desc.h"

using namespace armmodel;

namespace {

constexpr U32 kGuard = 8;

// Distinct values, so that a misplaced element shows.
template <typename T>
std::vector<T> indexed(size_t n)
{
    std::vector<T> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = T((float)(i + 1));
    }
    return v;
}

// The packed position of B(k, n) in a column-panel layout, from the layout's rules.
size_t column_panel_index(U32 K, U32 N, U32 widest, U32 k, U32 n)
{
    U32 c0 = 0;
    while (true) {
        U32 w = panel_width(N - c0, widest);
        if (n < c0 + w) {
            return (size_t)c0 * K + (size_t)k * w + (n - c0);
        }
        c0 += w;
    }
}

// The packed position of M(n, k) in a row-panel layout.
size_t row_panel_index(U32 N, U32 K, U32 rows, U32 n, U32 k)
{
    U32 q = n / rows * rows;
    if (q + rows <= N) {
        return (size_t)q * K + (size_t)k * rows + (n - q);
    }
    return (size_t)n * K + k;
}

template <typename T>
struct Packers {
    Status (*normal)(TensorDesc, const T *, T *);
    Status (*transpose)(TensorDesc, const T *, T *);
};

// B of K x N packed from both layouts: every element where the layout puts it, nothing past K·N elements, the same
// bytes from both sources.
template <typename T>
void check_column_panels(Packers<T> p, DataType dt, U32 widest, U32 N)
{
    // Depths below, at and past the transposing copy's square blocks (4 x 4 of 4-byte, 8 x 8 of 2-byte values).
    for (U32 K : {1u, 3u, 5u, 8u, 19u}) {
        std::vector<T> B = indexed<T>((size_t)K * N), Bt((size_t)K * N);  // B(k, n) = B[k·N + n] = Bt[n·K + k]
        for (U32 k = 0; k < K; k++) {
            for (U32 n = 0; n < N; n++) {
                Bt[(size_t)n * K + k] = B[(size_t)k * N + n];
            }
        }
        std::vector<T> fromNormal((size_t)K * N + kGuard, T(-7.0f)), fromTranspose = fromNormal;
        ASSERT_EQ(SUCCESS, p.normal(tensor2df(dt, DF_NORMAL, K, N), B.data(), fromNormal.data()));
        ASSERT_EQ(SUCCESS, p.transpose(tensor2df(dt, DF_TRANSPOSE, N, K), Bt.data(), fromTranspose.data()));
        for (U32 k = 0; k < K; k++) {
            for (U32 n = 0; n < N; n++) {
                ASSERT_EQ((float)B[(size_t)k * N + n], (float)fromNormal[column_panel_index(K, N, widest, k, n)])
                    << "N " << N << " K " << K << " B(" << k << ", " << n << ")";
            }
        }
        for (U32 g = 0; g < kGuard; g++) {
            ASSERT_EQ(-7.0f, (float)fromNormal[(size_t)K * N + g]) << "written past the packed operand";
        }
        EXPECT_EQ(bits(fromNormal), bits(fromTranspose)) << "N " << N << " K " << K;
    }
}

TEST(ArmPackNkn12, ColumnPanelsOfTwelveEightFourAndRest)
{
    // 23: 12, 8 and a remainder of 3 (no 4); 7: 4 and 3; 12: one panel; and the sizes around them.
    for (U32 N : {1u, 3u, 4u, 7u, 8u, 11u, 12u, 13u, 16u, 20u, 23u, 24u, 97u}) {
        check_column_panels<F32>({mmm_transform_rhs_normal_fp32, mmm_transform_rhs_transpose_fp32}, DT_F32, 12, N);
    }
}

TEST(ArmPackNkn12, TwoRowsOfFourteen)
{
    // B(0, 0..11), B(1, 0..11), then B(0, 12), B(0, 13), B(1, 12), B(1, 13).
    std::vector<F32> B = indexed<F32>(28), packed(28);
    ASSERT_EQ(SUCCESS, mmm_transform_rhs_normal_fp32(tensor2df(DT_F32, DF_NORMAL, 2, 14), B.data(), packed.data()));
    std::vector<F32> expected;
    for (U32 k = 0; k < 2; k++) {
        for (U32 n = 0; n < 12; n++) {
            expected.push_back(B[k * 14 + n]);
        }
    }
    expected.insert(expected.end(), {B[12], B[13], B[26], B[27]});
    EXPECT_EQ(expected, packed);
}

TEST(ArmPackNkn24, ColumnPanelsOfTwentyFourEightsFourAndRest)
{
    // 40: 24, 8, 8; 44: 24, 8, 8, 4; 23: 8, 8, 4, 3.
    for (U32 N : {1u, 3u, 4u, 7u, 8u, 16u, 19u, 23u, 24u, 25u, 40u, 44u, 47u, 97u}) {
        check_column_panels<F16>({mmm_transform_rhs_normal_fp16, mmm_transform_rhs_transpose_fp16}, DT_F16, 24, N);
    }
}

// The matrix (N x K) packed from a DF_NORMAL (N rows) and a DF_TRANSPOSE (K rows) source.
template <typename T>
void check_row_panels(Status (*packer)(TensorDesc, const T *, T *), DataType dt, U32 rows, U32 N)
{
    for (U32 K : {1u, 3u, 6u, 8u, 21u}) {
        std::vector<T> M = indexed<T>((size_t)N * K), Mt((size_t)N * K);  // M(n, k) = M[n·K + k] = Mt[k·N + n]
        for (U32 n = 0; n < N; n++) {
            for (U32 k = 0; k < K; k++) {
                Mt[(size_t)k * N + n] = M[(size_t)n * K + k];
            }
        }
        std::vector<T> fromNormal((size_t)N * K + kGuard, T(-7.0f)), fromTranspose = fromNormal;
        ASSERT_EQ(SUCCESS, packer(tensor2df(dt, DF_NORMAL, N, K), M.data(), fromNormal.data()));
        ASSERT_EQ(SUCCESS, packer(tensor2df(dt, DF_TRANSPOSE, K, N), Mt.data(), fromTranspose.data()));
        for (U32 n = 0; n < N; n++) {
            for (U32 k = 0; k < K; k++) {
                ASSERT_EQ((float)M[(size_t)n * K + k], (float)fromNormal[row_panel_index(N, K, rows, n, k)])
                    << "N " << N << " K " << K << " M(" << n << ", " << k << ")";
            }
        }
        for (U32 g = 0; g < kGuard; g++) {
            ASSERT_EQ(-7.0f, (float)fromNormal[(size_t)N * K + g]) << "written past the packed operand";
        }
        EXPECT_EQ(bits(fromNormal), bits(fromTranspose)) << "N " << N << " K " << K;
        if (N < rows) {
            // No panel: the packed matrix is the DF_NORMAL copy.
            EXPECT_EQ(bits(M), bits(std::vector<T>(fromNormal.begin(), fromNormal.begin() + (size_t)N * K)));
        }
    }
}

TEST(ArmPackNkn16, PanelsOfSixteenRowsThenUntransposedRows)
{
    for (U32 N : {1u, 15u, 16u, 17u, 31u, 32u, 33u}) {
        check_row_panels<F32>(mvm_transform_weight_fp32, DT_F32, 16, N);
    }
}

TEST(ArmPackNkn64, PanelsOfSixtyFourRowsThenUntransposedRows)
{
    for (U32 N : {1u, 63u, 64u, 65u, 129u}) {
        check_row_panels<F16>(mvm_transform_weight_fp16, DT_F16, 64, N);
    }
}

TEST(ArmPackDeathTest, SourceThatIsNotTwoDimensionalIsFatal)
{
    std::vector<F32> src(16), dst(16);
    std::vector<F16> src16(16), dst16(16);
    TensorDesc normal = tensor1d(DT_F32, 16), transposed = tensor1d(DT_F32, 16);
    normal.df = DF_NORMAL;
    transposed.df = DF_TRANSPOSE;
    EXPECT_FATAL(mmm_transform_rhs_normal_fp32(normal, src.data(), dst.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &K, &N\\)");
    EXPECT_FATAL(mmm_transform_rhs_transpose_fp32(transposed, src.data(), dst.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &N, &K\\)");
    EXPECT_FATAL(mmm_transform_rhs_normal_fp16(normal, src16.data(), dst16.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &K, &N\\)");
    EXPECT_FATAL(mmm_transform_rhs_transpose_fp16(transposed, src16.data(), dst16.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &N, &K\\)");
    EXPECT_FATAL(mvm_transform_weight_fp32(normal, src.data(), dst.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &N, &K\\)");
    EXPECT_FATAL(mvm_transform_weight_fp32(transposed, src.data(), dst.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &K, &N\\)");
    EXPECT_FATAL(mvm_transform_weight_fp16(normal, src16.data(), dst16.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &N, &K\\)");
    EXPECT_FATAL(mvm_transform_weight_fp16(transposed, src16.data(), dst16.data()),
        "Not Match.*tensor2dGet\\(desc, &dt, &df, &K, &N\\)");
}

// ---- the library's transform functions on the ARM kinds ----

const Arch kArmKinds[] = {ARM_V7, ARM_V8, ARM_A55, ARM_A76};

TEST(ArmTransforms, DescriptorsDescribeTheUntransposedPackedOperand)
{
    const U32 K = 5, N = 14;
    std::vector<F32> B = indexed<F32>(K * N), packed(K * N), expected(K * N);
    ASSERT_EQ(SUCCESS, mmm_transform_rhs_normal_fp32(tensor2df(DT_F32, DF_NORMAL, K, N), B.data(), expected.data()));
    for (Arch arch : kArmKinds) {
        TensorDesc out = tensor0d();
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_transform_rhs(
                tensor2df(DT_F32, DF_NORMAL, K, N), B.data(), &out, packed.data(), arch));
        EXPECT_EQ(tensor2df(DT_F32, DF_NKN12, K, N), out);
        EXPECT_EQ(bits(expected), bits(packed));
        // A transposed source (N rows of K) gives K rows by N columns.
        std::vector<F32> Bt(K * N);
        for (U32 k = 0; k < K; k++) {
            for (U32 n = 0; n < N; n++) {
                Bt[n * K + k] = B[k * N + n];
            }
        }
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_transform_rhs(
                tensor2df(DT_F32, DF_TRANSPOSE, N, K), Bt.data(), &out, packed.data(), arch));
        EXPECT_EQ(tensor2df(DT_F32, DF_NKN12, K, N), out);
        EXPECT_EQ(bits(expected), bits(packed));

        std::vector<F16> M16 = indexed<F16>(N * K), packed16(N * K);
        ASSERT_EQ(SUCCESS,
            matrix_vector_multiply_transform_weight(
                tensor2df(DT_F16, DF_TRANSPOSE, K, N), M16.data(), &out, packed16.data(), arch));
        EXPECT_EQ(tensor2df(DT_F16, DF_NKN64, N, K), out);
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_transform_rhs(
                tensor2df(DT_F16, DF_NORMAL, K, N), M16.data(), &out, packed16.data(), arch));
        EXPECT_EQ(tensor2df(DT_F16, DF_NKN24, K, N), out);
        ASSERT_EQ(SUCCESS,
            matrix_vector_multiply_transform_weight(
                tensor2df(DT_F32, DF_NORMAL, N, K), B.data(), &out, packed.data(), arch));
        EXPECT_EQ(tensor2df(DT_F32, DF_NKN16, N, K), out);
    }
}

// An operand already in its packed layout is copied unchanged with its descriptor (the caller goes on with both).
TEST(ArmTransforms, AlreadyPackedOperandIsCopied)
{
    std::vector<F32> src = indexed<F32>(12), dst(12, -1.0f);
    for (TensorDesc desc : {tensor2df(DT_F32, DF_NKN12, 3, 4), tensor2df(DT_F32, DF_NKN16, 4, 3)}) {
        TensorDesc out = tensor0d();
        std::fill(dst.begin(), dst.end(), -1.0f);
        Status status = desc.df == DF_NKN12
            ? matrix_matrix_multiply_transform_rhs(desc, src.data(), &out, dst.data(), ARM_A76)
            : matrix_vector_multiply_transform_weight(desc, src.data(), &out, dst.data(), ARM_V8);
        EXPECT_EQ(SUCCESS, status);
        EXPECT_EQ(desc, out);
        EXPECT_EQ(src, dst);
    }
}

TEST(ArmTransforms, UnpackableSourcesAreNotSupported)
{
    std::vector<F32> src = indexed<F32>(12), dst(12, -1.0f);
    TensorDesc out = tensor0d();
    // B in a layout that is neither a source layout nor its packed one: nothing written.
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_matrix_multiply_transform_rhs(tensor2df(DT_F32, DF_NCHW, 3, 4), src.data(), &out, dst.data(), ARM_V8));
    EXPECT_EQ(tensor0d(), out);
    EXPECT_EQ(std::vector<F32>(12, -1.0f), dst);
    // The matrix-vector transform writes the packed descriptor whatever its packer returned.
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_vector_multiply_transform_weight(
            tensor2df(DT_F32, DF_NCHW, 3, 4), src.data(), &out, dst.data(), ARM_V8));
    EXPECT_EQ(tensor2df(DT_F32, DF_NKN16, 3, 4), out);
    EXPECT_EQ(std::vector<F32>(12, -1.0f), dst);
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_vector_multiply_transform_weight(
            tensor2df(DT_U8_Q, DF_TRANSPOSE, 3, 4), src.data(), &out, dst.data(), ARM_A55));
    EXPECT_EQ(tensor2df(DT_U8_Q, DF_NK, 4, 3), out);
    EXPECT_EQ(std::vector<F32>(12, -1.0f), dst);
}

}  // namespace
