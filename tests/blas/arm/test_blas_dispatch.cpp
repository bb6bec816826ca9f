// The matrix library's entry points on the ARM kinds, end to end: weights re-laid by the transforms (or B packed per
// call into the scratch), the product dispatched by element type, layout and core, and the result bit for bit the
// model of the kernel that the dispatch names (for int8: the exact sums, modulo 2^32).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_arm_model.h"
#include "blas_int8_model.h"
#include "blas_enhance.h"
#include "fatal_check.h"
#include "cpu/arm/blas_arm_table.h"
#include "tensor_desc.h"

using namespace armmodel;

namespace {

bool transposed_a(DataFormat df)
{
    return df == DF_TRANSPOSE || df == DF_NKN8;
}

// C += A·B through the entry points: B re-laid by the transform first (prepacked) or packed per call. (A packed int8
// B holds K rounded up to a multiple of 4 or 8 for each column.)
template <typename T, typename TC>
Status run_mmm(Arch arch, DataType dt, U32 M, U32 K, U32 N, DataFormat dfA, DataFormat dfB, bool prepack,
    const std::vector<T> &A, const std::vector<T> &B, std::vector<TC> &C)
{
    TensorDesc aDesc = transposed_a(dfA) ? tensor2df(dt, dfA, K, M) : tensor2df(dt, dfA, M, K);
    TensorDesc bDesc = dfB == DF_TRANSPOSE ? tensor2df(dt, dfB, N, K) : tensor2df(dt, dfB, K, N);
    std::vector<T> packed(B.size() + (dt == DT_I8 ? (size_t)7 * N : 0));
    const T *b = B.data();
    if (prepack) {
        CHECK_STATUS(matrix_matrix_multiply_transform_rhs(bDesc, B.data(), &bDesc, packed.data(), arch));
        b = packed.data();
    }
    U32 bytes = 0;
    CHECK_STATUS(matrix_matrix_multiply_tmp_bytes(aDesc, bDesc, &bytes, arch));
    std::vector<U8> tmp(bytes);
    return matrix_matrix_multiply(
        aDesc, A.data(), bDesc, b, bytes, tmp.data(), tensor2df(dt, DF_NORMAL, M, N), C.data(), nullptr, arch);
}

struct Layouts {
    DataFormat dfA, dfB;
    bool prepack;
};
const Layouts kLayouts[] = {{DF_NORMAL, DF_NORMAL, false}, {DF_TRANSPOSE, DF_TRANSPOSE, false},
    {DF_NKN8, DF_NORMAL, true}, {DF_NORMAL, DF_TRANSPOSE, true}};
const MmmShape kShapes[] = {{1, 1, 1}, {7, 9, 17}, {9, 33, 12}, {17, 8, 33}, {12, 17, 97}};

TEST(ArmMatrixMatrixEntry, Fp32OnEveryArmKindRunsTheFusedKernel)
{
    unsigned seed = 1;
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        for (const Layouts &l : kLayouts) {
            for (const MmmShape &s : kShapes) {
                std::vector<F32> A = random_f32((size_t)s.M * s.K, seed), B = random_f32((size_t)s.K * s.N, seed + 1);
                std::vector<F32> C = random_f32((size_t)s.M * s.N, seed + 2), model = C;
                seed += 3;
                bool tA = transposed_a(l.dfA), tB = l.dfB == DF_TRANSPOSE;
                mmm_fp32_model(
                    s.N, s.M, s.K, [&](U32 m, U32 k) { return tA ? A[(size_t)k * s.M + m] : A[(size_t)m * s.K + k]; },
                    [&](U32 k, U32 n) { return tB ? B[(size_t)n * s.K + k] : B[(size_t)k * s.N + n]; }, model.data());
                ASSERT_EQ(SUCCESS, run_mmm(arch, DT_F32, s.M, s.K, s.N, l.dfA, l.dfB, l.prepack, A, B, C));
                ASSERT_EQ(bits(model), bits(C)) << ArchName[arch] << " " << shape_name(s) << " A "
                                                << DataFormatName[l.dfA] << " B " << DataFormatName[l.dfB];
            }
        }
    }
}

TEST(ArmMatrixMatrixEntry, Fp16OnTheV82KindsRunsTheirVariant)
{
    ARM_SKIP_UNLESS(ARM_A76, fp16);
    unsigned seed = 100;
    for (Arch arch : {ARM_A55, ARM_A76}) {
        for (const Layouts &l : kLayouts) {
            for (const MmmShape &s : kShapes) {
                std::vector<F16> A = random_f16((size_t)s.M * s.K, seed), B = random_f16((size_t)s.K * s.N, seed + 1);
                std::vector<F16> C = random_f16((size_t)s.M * s.N, seed + 2), model = C;
                seed += 3;
                bool tA = transposed_a(l.dfA), tB = l.dfB == DF_TRANSPOSE;
                mmm_fp16_model(
                    s.N, s.M, s.K, [&](U32 m, U32 k) { return tA ? A[(size_t)k * s.M + m] : A[(size_t)m * s.K + k]; },
                    [&](U32 k, U32 n) { return tB ? B[(size_t)n * s.K + k] : B[(size_t)k * s.N + n]; }, model.data());
                ASSERT_EQ(SUCCESS, run_mmm(arch, DT_F16, s.M, s.K, s.N, l.dfA, l.dfB, l.prepack, A, B, C));
                ASSERT_EQ(bits(model), bits(C)) << ArchName[arch] << " " << shape_name(s);
            }
        }
    }
}

// ARM_V7 and ARM_V8 have no fp16 matrix-matrix kernel: NOT_SUPPORTED after the checks (and after B was packed into
// the scratch), C untouched; never an instruction the core lacks.
TEST(ArmMatrixMatrixEntry, Fp16OnPlainArmv8IsNotSupported)
{
    std::vector<F16> A = random_f16(7 * 9, 1), B = random_f16(9 * 17, 2), C = random_f16(7 * 17, 3);
    for (Arch arch : {ARM_V7, ARM_V8}) {
        for (bool prepack : {false, true}) {
            std::vector<F16> out = C;
            EXPECT_EQ(NOT_SUPPORTED, run_mmm(arch, DT_F16, 7, 9, 17, DF_NORMAL, DF_NORMAL, prepack, A, B, out));
            EXPECT_EQ(bits(C), bits(out));
        }
    }
}

// A kind whose class has fp16 on a processor without it ends through the fatal check naming the kernel.
TEST(ArmMatrixMatrixEntryDeathTest, Fp16KernelOnAProcessorWithoutFp16IsFatal)
{
    if (armtest::caps(ARM_A76).fp16) {
        GTEST_SKIP() << "this processor has fp16";
    }
    std::vector<F16> A(6), B(6), C(4);
    EXPECT_FATAL(run_mmm(ARM_A76, DT_F16, 2, 3, 2, DF_NORMAL, DF_NORMAL, false, A, B, C),
        "mmm_fp16_A76 needs the half-precision arithmetic that this processor does not report");
    EXPECT_FATAL(run_mmm(ARM_A55, DT_F16, 2, 3, 2, DF_NORMAL, DF_NORMAL, true, A, B, C), "mmm_fp16_A55 needs");
}

// With B packed beforehand the scratch holds only the packed A: a scratch too small for it is refused, not overrun.
TEST(ArmMatrixMatrixEntryDeathTest, ScratchTooSmallForPackedAIsFatal)
{
    std::vector<F32> A(6 * 5, 1.0f), B(5 * 4, 1.0f), C(6 * 4), packed(5 * 4), tmp(4);
    TensorDesc bDesc;
    ASSERT_EQ(
        SUCCESS, matrix_matrix_multiply_transform_rhs(tensor2d(DT_F32, 5, 4), B.data(), &bDesc, packed.data(), ARM_V8));
    EXPECT_FATAL(matrix_matrix_multiply(tensor2d(DT_F32, 6, 5), A.data(), bDesc, packed.data(), 16, tmp.data(),
                     tensor2d(DT_F32, 6, 4), C.data(), nullptr, ARM_V8),
        "matrix product scratch of 16 bytes is too small: the packed operands need 120");
}

// ---- int8 matrix-matrix ----

// The int8 form of this process: the matrix-multiply kernel on every kind with I8MM, else the dot-product kernel of
// ARM_A55 / ARM_A76 (on a processor with dot products) and NOT_SUPPORTED on ARM_V7 / ARM_V8. B packed by the
// transform or per call is read by the form that packed it.
TEST(ArmMatrixMatrixEntry, Int8ByKindAndForm)
{
    bool i8mm = (armtest::hwcap2() & QIV_HWCAP2_I8MM) != 0;
    unsigned seed = 700;
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        bool v82 = arch == ARM_A55 || arch == ARM_A76;
        if (!i8mm && v82 && !armtest::caps(arch).dotprod) {
            continue;  // the death test below
        }
        for (const Layouts &l : kLayouts) {
            for (const MmmShape &s : kShapes) {
                std::vector<INT8> A = int8model::random_int8((size_t)s.M * s.K, seed),
                                  B = int8model::random_int8((size_t)s.K * s.N, seed + 1);
                std::vector<I32> C = int8model::random_i32((size_t)s.M * s.N, seed + 2), expected = C;
                seed += 3;
                bool tA = transposed_a(l.dfA), tB = l.dfB == DF_TRANSPOSE;
                std::string what = std::string(ArchName[arch]) + " " + shape_name(s) + " A " + DataFormatName[l.dfA] +
                    " B " + DataFormatName[l.dfB] + (l.prepack ? " prepacked" : "");
                Status status = run_mmm(arch, DT_I8, s.M, s.K, s.N, l.dfA, l.dfB, l.prepack, A, B, C);
                if (!i8mm && !v82) {
                    ASSERT_EQ(NOT_SUPPORTED, status) << what;
                    ASSERT_EQ(expected, C) << what;
                    continue;
                }
                int8model::mmm_model(
                    s.N, s.M, s.K, [&](U32 m, U32 k) { return tA ? A[(size_t)k * s.M + m] : A[(size_t)m * s.K + k]; },
                    [&](U32 k, U32 n) { return tB ? B[(size_t)n * s.K + k] : B[(size_t)k * s.N + n]; },
                    expected.data());
                ASSERT_EQ(SUCCESS, status) << what;
                ASSERT_EQ(expected, C) << what;
            }
        }
    }
}

// ARM_A55 / ARM_A76 on a processor without dot products (and without I8MM) end through the fatal check naming the
// kernel.
TEST(ArmMatrixMatrixEntryDeathTest, Int8KernelOnAProcessorWithoutDotProductsIsFatal)
{
    if (armtest::caps(ARM_A76).dotprod || (armtest::hwcap2() & QIV_HWCAP2_I8MM)) {
        GTEST_SKIP() << "this processor has an int8 matrix kernel";
    }
    std::vector<INT8> A(6), B(6);
    std::vector<I32> C(4);
    EXPECT_FATAL(run_mmm(ARM_A76, DT_I8, 2, 3, 2, DF_NORMAL, DF_NORMAL, false, A, B, C),
        "mmm_int8_A76 needs the dot-product instructions that this processor does not report");
    EXPECT_FATAL(run_mmm(ARM_A55, DT_I8, 2, 3, 2, DF_NORMAL, DF_TRANSPOSE, true, A, B, C), "mmm_int8_A55 needs");
}

// With B packed beforehand the scratch holds only packed A (6 rows of K = 5 rounded up to 8 in either form).
TEST(ArmMatrixMatrixEntryDeathTest, Int8ScratchTooSmallForPackedAIsFatal)
{
    std::vector<INT8> A(6 * 5, 1), B(5 * 4, 1), packed(8 * 4), tmp(16);
    std::vector<I32> C(6 * 4);
    TensorDesc bDesc;
    ASSERT_EQ(
        SUCCESS, matrix_matrix_multiply_transform_rhs(tensor2d(DT_I8, 5, 4), B.data(), &bDesc, packed.data(), ARM_A76));
    EXPECT_FATAL(matrix_matrix_multiply(tensor2d(DT_I8, 6, 5), A.data(), bDesc, packed.data(), 16, tmp.data(),
                     tensor2d(DT_I32, 6, 4), C.data(), nullptr, ARM_A76),
        "matrix product scratch of 16 bytes is too small: the packed operands need 48");
}

// ---- matrix-vector ----

// y += M·x through the entry points, the matrix re-laid first (relay) or not. (DF_NKN32K4 pads each full panel's K to
// a multiple of 4.)
template <typename T, typename TY>
Status run_mvm(Arch arch, DataType dt, U32 N, U32 K, DataFormat df, bool relay, const std::vector<T> &M,
    const std::vector<T> &x, std::vector<TY> &y)
{
    TensorDesc mDesc = df == DF_TRANSPOSE ? tensor2df(dt, df, K, N) : tensor2df(dt, df, N, K);
    std::vector<T> packed(M.size() + (dt == DT_I8 ? (size_t)3 * N : 0));
    const T *m = M.data();
    if (relay) {
        CHECK_STATUS(matrix_vector_multiply_transform_weight(mDesc, M.data(), &mDesc, packed.data(), arch));
        m = packed.data();
    }
    U32 bytes = 0;
    CHECK_STATUS(matrix_vector_multiply_tmp_bytes(mDesc, tensor1d(dt, K), &bytes, arch));
    std::vector<U8> tmp(bytes);
    return matrix_vector_multiply(mDesc, m, tensor1d(dt, K), x.data(), bytes, bytes ? tmp.data() : nullptr,
        tensor1d(dt, N), y.data(), nullptr, arch);
}

const U32 kRows[] = {1, 5, 17, 33, 65};
const U32 kDepths[] = {1, 7, 9, 33};

TEST(ArmMatrixVectorEntry, Fp32EveryLayoutOnEveryArmKind)
{
    unsigned seed = 200;
    for (Arch arch : {ARM_V8, ARM_A55, ARM_A76}) {
        for (DataFormat df : {DF_NORMAL, DF_TRANSPOSE}) {
            for (bool relay : {false, true}) {
                for (U32 N : kRows) {
                    for (U32 K : kDepths) {
                        std::vector<F32> M = random_f32((size_t)N * K, seed), x = random_f32(K, seed + 1);
                        std::vector<F32> y = random_f32(N, seed + 2), model = y;
                        seed += 3;
                        bool t = df == DF_TRANSPOSE;
                        auto m = [&](U32 n, U32 k) { return t ? M[(size_t)k * N + n] : M[(size_t)n * K + k]; };
                        if (relay) {
                            mvm_nkn16_model(N, K, m, x.data(), model.data());
                        } else if (t) {
                            mvm_transpose_fp32_model(N, K, m, x.data(), model.data());
                        } else {
                            mvm_normal_fp32_model(N, K, m, x.data(), model.data());
                        }
                        ASSERT_EQ(SUCCESS, run_mvm(arch, DT_F32, N, K, df, relay, M, x, y));
                        ASSERT_EQ(bits(model), bits(y)) << ArchName[arch] << " " << N << "x" << K << " "
                                                        << DataFormatName[df] << (relay ? " re-laid" : "");
                    }
                }
            }
        }
    }
}

// fp16: DF_NKN64 on every kind (ARM_V8 included), the unpacked layouts on ARM_A55 / ARM_A76, NOT_SUPPORTED for those
// on ARM_V7 / ARM_V8.
TEST(ArmMatrixVectorEntry, Fp16ByLayoutAndKind)
{
    bool fp16 = armtest::caps(ARM_A76).fp16;
    unsigned seed = 300;
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        bool v82 = arch == ARM_A55 || arch == ARM_A76;
        for (DataFormat df : {DF_NORMAL, DF_TRANSPOSE}) {
            for (bool relay : {false, true}) {
                if (v82 && !fp16 && !relay) {
                    continue;  // the death test below
                }
                for (U32 N : kRows) {
                    for (U32 K : kDepths) {
                        std::vector<F16> M = random_f16((size_t)N * K, seed), x = random_f16(K, seed + 1);
                        std::vector<F16> y = random_f16(N, seed + 2), model = y;
                        seed += 3;
                        bool t = df == DF_TRANSPOSE;
                        auto m = [&](U32 n, U32 k) { return t ? M[(size_t)k * N + n] : M[(size_t)n * K + k]; };
                        std::string what = std::string(ArchName[arch]) + " " + std::to_string(N) + "x" +
                            std::to_string(K) + " " + DataFormatName[df] + (relay ? " re-laid" : "");
                        if (!relay && !v82) {
                            ASSERT_EQ(NOT_SUPPORTED, run_mvm(arch, DT_F16, N, K, df, relay, M, x, y)) << what;
                            ASSERT_EQ(bits(model), bits(y)) << what;
                            continue;
                        }
                        if (relay) {
                            mvm_nkn64_model(N, K, m, x.data(), model.data());
                        } else if (t) {
                            mvm_transpose_fp16_model(N, K, m, x.data(), model.data());
                        } else {
                            mvm_normal_fp16_model(N, K, m, x.data(), model.data());
                        }
                        ASSERT_EQ(SUCCESS, run_mvm(arch, DT_F16, N, K, df, relay, M, x, y)) << what;
                        ASSERT_EQ(bits(model), bits(y)) << what;
                    }
                }
            }
        }
    }
}

TEST(ArmMatrixVectorEntryDeathTest, Fp16KernelOnAProcessorWithoutFp16IsFatal)
{
    if (armtest::caps(ARM_A55).fp16) {
        GTEST_SKIP() << "this processor has fp16";
    }
    std::vector<F16> M(6), x(3), y(2);
    EXPECT_FATAL(run_mvm(ARM_A55, DT_F16, 2, 3, DF_NORMAL, false, M, x, y),
        "mvm_fp16_A55 needs the half-precision arithmetic that this processor does not report");
}

// ---- int8 matrix-vector ----

// The transposed product on every kind; DF_NORMAL and the re-laid DF_NKN32K4 on the kinds with dot products.
TEST(ArmMatrixVectorEntry, Int8EveryLayoutByKind)
{
    unsigned seed = 900;
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        for (DataFormat df : {DF_NORMAL, DF_TRANSPOSE}) {
            for (bool relay : {false, true}) {
                if ((relay || df == DF_NORMAL) && !armtest::caps(arch).dotprod) {
                    continue;  // the death test below
                }
                for (U32 N : kRows) {
                    for (U32 K : kDepths) {
                        std::vector<INT8> M = int8model::random_int8((size_t)N * K, seed),
                                          x = int8model::random_int8(K, seed + 1);
                        std::vector<I32> y = int8model::random_i32(N, seed + 2), expected = y;
                        seed += 3;
                        bool t = df == DF_TRANSPOSE;
                        int8model::mvm_model(
                            N, K, [&](U32 n, U32 k) { return t ? M[(size_t)k * N + n] : M[(size_t)n * K + k]; },
                            x.data(), expected.data());
                        ASSERT_EQ(SUCCESS, run_mvm(arch, DT_I8, N, K, df, relay, M, x, y));
                        ASSERT_EQ(expected, y) << ArchName[arch] << " " << N << "x" << K << " " << DataFormatName[df]
                                               << (relay ? " re-laid" : "");
                    }
                }
            }
        }
    }
}

TEST(ArmMatrixVectorEntryDeathTest, Int8RowsWithoutDotProductsAreFatal)
{
    std::vector<INT8> M(6 * 5), x(5);
    std::vector<I32> y(6);
    EXPECT_FATAL(run_mvm(ARM_V8, DT_I8, 6, 5, DF_NORMAL, true, M, x, y),
        "mvm_rows_int8 needs the dot-product instructions, which ARM_V8 on this processor lacks");
}

// The transposed int8 product keeps 64 partial sums in the scratch: a smaller one is refused, not overrun.
TEST(ArmMatrixVectorEntryDeathTest, Int8TransposedScratchTooSmallIsFatal)
{
    std::vector<INT8> M(6 * 5), x(5);
    std::vector<I32> y(6), tmp(4);
    EXPECT_FATAL(matrix_vector_multiply(tensor2df(DT_I8, DF_TRANSPOSE, 5, 6), M.data(), tensor1d(DT_I8, 5), x.data(),
                     16, tmp.data(), tensor1d(DT_I32, 6), y.data(), nullptr, ARM_A76),
        "matrix-vector product scratch of 16 bytes is too small: the transposed int8 product needs 256");
    EXPECT_FATAL(matrix_vector_multiply(tensor2df(DT_I8, DF_TRANSPOSE, 5, 6), M.data(), tensor1d(DT_I8, 5), x.data(), 0,
                     nullptr, tensor1d(DT_I32, 6), y.data(), nullptr, ARM_V8),
        "matrix-vector product scratch of 0 bytes is too small");
}

}  // namespace
