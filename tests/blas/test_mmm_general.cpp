// The portable matrix-matrix product C += A·B on CPU_GENERAL, through the library's entry points (the weight
// re-laid by the transform first, as the operators do), against the plain triple loop that defines it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blas_enhance.h"
#include "blas_general.h"
#include "blas_test_util.h"
#include "tensor_desc.h"

using namespace blas_test;

namespace {

struct MmmCase {
    DataType dt;
    U32 M, K, N;
    DataFormat dfA;  // DF_NORMAL, DF_TRANSPOSE or DF_NKN8
    DataFormat dfB;  // DF_NORMAL, DF_TRANSPOSE or a packed layout (read untransposed on CPU_GENERAL)
};

std::string case_name(const ::testing::TestParamInfo<MmmCase> &info)
{
    const MmmCase &c = info.param;
    std::string name = std::string(DataTypeName[c.dt]) + "_" + std::to_string(c.M) + "x" + std::to_string(c.K) + "x" +
        std::to_string(c.N) + "_A" + DataFormatName[c.dfA] + "_B" + DataFormatName[c.dfB];
    for (auto &ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

bool transposed_a(DataFormat df)
{
    return df == DF_TRANSPOSE || df == DF_NKN8;
}

// A descriptor of an M x K operand A stored in layout df.
TensorDesc a_desc(DataType dt, DataFormat df, U32 M, U32 K)
{
    return transposed_a(df) ? tensor2df(dt, df, K, M) : tensor2df(dt, df, M, K);
}

TensorDesc b_desc(DataType dt, DataFormat df, U32 K, U32 N)
{
    return df == DF_TRANSPOSE ? tensor2df(dt, df, N, K) : tensor2df(dt, df, K, N);
}

template <typename T, typename TC>
void run_case(const MmmCase &c, const std::vector<T> &A, const std::vector<T> &B, std::vector<TC> C)
{
    bool tA = transposed_a(c.dfA), tB = c.dfB == DF_TRANSPOSE;
    TensorDesc aDesc = a_desc(c.dt, c.dfA, c.M, c.K);
    TensorDesc bDesc = b_desc(c.dt, c.dfB, c.K, c.N);
    TensorDesc cDesc = tensor2df(c.dt == DT_I8 ? DT_I32 : c.dt, DF_NORMAL, c.M, c.N);

    // Weight re-laid once, as at preparation.
    std::vector<T> packed(B.size());
    TensorDesc packedDesc = tensor0d();
    ASSERT_EQ(SUCCESS, matrix_matrix_multiply_transform_rhs(bDesc, B.data(), &packedDesc, packed.data(), CPU_GENERAL));

    std::vector<TC> expected = C;
    reference_mmm(c.N, c.M, c.K, tA, tB, A.data(), B.data(), expected.data());

    U32 bytes = 0;
    ASSERT_EQ(SUCCESS, matrix_matrix_multiply_tmp_bytes(aDesc, packedDesc, &bytes, CPU_GENERAL));
    ASSERT_EQ(0u, bytes);
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(
            aDesc, A.data(), packedDesc, packed.data(), 0, nullptr, cDesc, C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(bits(expected), bits(C));
}

class MatrixMatrixGeneral : public ::testing::TestWithParam<MmmCase> {};

TEST_P(MatrixMatrixGeneral, MatchesTripleLoopBitForBit)
{
    const MmmCase &c = GetParam();
    // One spare element keeps the data pointers non-null when K is 0.
    size_t a = (size_t)c.M * c.K + 1, b = (size_t)c.K * c.N + 1, o = (size_t)c.M * c.N;
    switch (c.dt) {
        case DT_F32: run_case(c, random_f32(a, 1), random_f32(b, 2), random_f32(o, 3)); break;
        case DT_F16: run_case(c, random_f16(a, 4), random_f16(b, 5), random_f16(o, 6)); break;
        case DT_I8: run_case(c, random_i8(a, 7), random_i8(b, 8), random_i32(o, 9)); break;
        default: FAIL();
    }
}

std::vector<MmmCase> mmm_cases()
{
    // Shapes around the register tile (6 rows by 8 or 16 columns): exact multiples, one more and one fewer, a
    // single row or column, K = 0 (the output is still rewritten from a zero sum), and the x-vector's first layer.
    const U32 shapes[][3] = {{1, 1, 1}, {6, 16, 16}, {7, 13, 37}, {5, 0, 9}, {12, 64, 48}, {1, 300, 17}, {25, 3, 1},
        {47, 129, 95}, {13, 200, 50}, {11, 1, 33}};
    std::vector<MmmCase> cases;
    for (DataType dt : {DT_F32, DT_F16, DT_I8}) {
        for (auto &s : shapes) {
            cases.push_back({dt, s[0], s[1], s[2], DF_NORMAL, DF_NORMAL});
        }
        // Every operand layout on two odd shapes.
        for (DataFormat dfA : {DF_NORMAL, DF_TRANSPOSE, DF_NKN8}) {
            for (DataFormat dfB : {DF_NORMAL, DF_TRANSPOSE}) {
                cases.push_back({dt, 8, 13, 39, dfA, dfB});
                cases.push_back({dt, 19, 33, 21, dfA, dfB});
                // A depth of several blocks (the last one short) on both tile rows and strip widths.
                cases.push_back({dt, 13, 1100, 21, dfA, dfB});
                // Rows in blocks that stay in the second-level cache (at this depth 12 rows a block): four whole
                // blocks and a short one, short of a whole tile too; K and N off the packing's and strips' widths.
                cases.push_back({dt, 53, 4001, 21, dfA, dfB});
            }
        }
    }
    // A B marked with its type's packed layout holds K rows by N columns and is read as such.
    cases.push_back({DT_F32, 9, 10, 14, DF_NORMAL, DF_NKN12});
    cases.push_back({DT_F16, 9, 10, 14, DF_NORMAL, DF_NKN24});
    cases.push_back({DT_I8, 9, 10, 14, DF_NORMAL, DF_NKN12K4});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MatrixMatrixGeneral, ::testing::ValuesIn(mmm_cases()), case_name);

// The output is accumulated into, never overwritten: two products add two contributions to the starting values.
TEST(MatrixMatrixGeneralTest, AccumulatesIntoItsOutput)
{
    const U32 M = 8, K = 21, N = 19;
    std::vector<F32> A = random_f32(M * K, 11), B = random_f32(K * N, 12), C = random_f32(M * N, 13);
    std::vector<F32> expected = C;
    reference_mmm(N, M, K, false, false, A.data(), B.data(), expected.data());
    reference_mmm(N, M, K, false, false, A.data(), B.data(), expected.data());
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply(tensor2d(DT_F32, M, K), A.data(), tensor2d(DT_F32, K, N), B.data(), 0, nullptr,
                tensor2d(DT_F32, M, N), C.data(), nullptr, CPU_GENERAL));
    }
    EXPECT_EQ(bits(expected), bits(C));
}

// A bias placed in C first comes out added to the product.
TEST(MatrixMatrixGeneralTest, BiasFilledOutputGetsProductAdded)
{
    std::vector<F32> A = {1, 2, 3, 4};        // 2 x 2
    std::vector<F32> B = {1, 0, 2, 0, 1, 3};  // 2 x 3
    std::vector<F32> C = {10, 20, 30, 10, 20, 30};
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_F32, 2, 2), A.data(), tensor2d(DT_F32, 2, 3), B.data(), 0, nullptr,
            tensor2d(DT_F32, 2, 3), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ((std::vector<F32>{11, 22, 38, 13, 24, 48}), C);
}

TEST(MatrixMatrixGeneralTest, Int8SumsExactProductsAndAddsTheOutput)
{
    std::vector<INT8> A = {1, 1, 1}, B = {1, 1, 1};
    std::vector<I32> C = {5};
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_I8, 1, 3), A.data(), tensor2d(DT_I8, 3, 1), B.data(), 0, nullptr,
            tensor2d(DT_I32, 1, 1), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(8, C[0]);
}

// The int8 result passes through single precision: with K = 0 an int32 that single precision cannot hold comes
// back rounded, and a value beyond the int32 range saturates instead of overflowing the conversion.
TEST(MatrixMatrixGeneralTest, Int8OutputPassesThroughSinglePrecision)
{
    std::vector<INT8> A(2), B(2);
    std::vector<I32> C = {(1 << 24) + 1, INT32_MAX, INT32_MIN, -((1 << 24) + 3)};
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_I8, 2, 0), A.data(), tensor2d(DT_I8, 0, 2), B.data(), 0, nullptr,
            tensor2d(DT_I32, 2, 2), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ((std::vector<I32>{1 << 24, INT32_MAX, INT32_MIN, -((1 << 24) + 4)}), C);
}

// Large int8 sums are rounded as single-precision sums, not summed exactly in integers.
TEST(MatrixMatrixGeneralTest, Int8LargeSumsRoundInSinglePrecision)
{
    const U32 M = 2, K = 2000, N = 3;
    std::vector<INT8> A(M * K, 127), B(K * N, 127);
    for (U32 k = 0; k < K; k += 7) {
        A[k] = -128;
    }
    std::vector<I32> C = {1, 2, 3, -4, 5, 6};
    std::vector<I32> expected = C;
    reference_mmm(N, M, K, false, false, A.data(), B.data(), expected.data());
    long long exact = 0;
    for (U32 k = 0; k < K; k++) {
        exact += (long long)A[k] * B[k * N];
    }
    ASSERT_NE(exact + 1, expected[0]);  // the case only means something when rounding shows
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_I8, M, K), A.data(), tensor2d(DT_I8, K, N), B.data(), 0, nullptr,
            tensor2d(DT_I32, M, N), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(expected, C);
}

// fp16 sums in single precision and rounds once: 2048 + 1 + 1 gives 2050 (a half-precision accumulator would stay
// at 2048).
TEST(MatrixMatrixGeneralTest, Fp16SumsInSinglePrecision)
{
    std::vector<F16> A = {F16(1.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> B = {F16(2048.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> C = {F16(0.0f)};
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_F16, 1, 3), A.data(), tensor2d(DT_F16, 3, 1), B.data(), 0, nullptr,
            tensor2d(DT_F16, 1, 1), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(2050.0f, static_cast<float>(C[0]));
}

// The final value is rounded to nearest even: 2049 (between 2048 and 2050) rounds to 2048, 2051 to 2052.
TEST(MatrixMatrixGeneralTest, Fp16RoundsTheFinalValueToNearestEven)
{
    std::vector<F16> A = {F16(1.0f), F16(1.0f)};
    std::vector<F16> B = {F16(2048.0f), F16(2048.0f), F16(0.5f), F16(1.5f)};  // 2 x 2
    std::vector<F16> C = {F16(0.5f), F16(1.5f)};
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_F16, 1, 2), A.data(), tensor2d(DT_F16, 2, 2), B.data(), 0, nullptr,
            tensor2d(DT_F16, 1, 2), C.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(2048.0f, static_cast<float>(C[0]));  // 2048 + 0.5 + 0.5 = 2049 -> 2048
    EXPECT_EQ(2052.0f, static_cast<float>(C[1]));  // 2048 + 1.5 + 1.5 = 2051 -> 2052
}

// IEEE specials travel through their own lanes only: an infinity or NaN in one column leaves its neighbours alone.
TEST(MatrixMatrixGeneralTest, SpecialValuesStayInTheirOutputs)
{
    const U32 M = 7, K = 5, N = 18;
    std::vector<F32> A = random_f32(M * K, 21), B = random_f32(K * N, 22), C = random_f32(M * N, 23);
    B[2 * N + 3] = INFINITY;
    B[4 * N + 17] = NAN;
    A[6 * K + 1] = -INFINITY;
    C[0] = -0.0f;
    std::vector<F32> expected = C;
    reference_mmm(N, M, K, false, false, A.data(), B.data(), expected.data());
    ASSERT_EQ(SUCCESS,
        matrix_matrix_multiply(tensor2d(DT_F32, M, K), A.data(), tensor2d(DT_F32, K, N), B.data(), 0, nullptr,
            tensor2d(DT_F32, M, N), C.data(), nullptr, CPU_GENERAL));
    for (size_t i = 0; i < C.size(); i++) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(C[i])) << i;
        } else {
            EXPECT_TRUE(same_bits(expected[i], C[i])) << i << ": " << expected[i] << " vs " << C[i];
        }
    }
}

}  // namespace

// B packed once for the tile (as a fully connected layer packs its weight at preparation) gives the bits of the
// product that packs B strip by strip, from either stored layout, on shapes around the strip width.
TEST(MatrixMatrixGeneralTest, OncePackedOperandGivesTheSameBits)
{
    const U32 shapes[][3] = {{1, 1, 1}, {1, 300, 17}, {6, 16, 16}, {7, 13, 37}, {47, 129, 95}, {13, 200, 50}};
    for (auto &s : shapes) {
        U32 M = s[0], K = s[1], N = s[2];
        for (DataFormat dfB : {DF_NORMAL, DF_TRANSPOSE}) {
            SCOPED_TRACE(
                std::to_string(M) + "x" + std::to_string(K) + "x" + std::to_string(N) + " " + DataFormatName[dfB]);
            std::vector<F32> A = random_f32(M * K, 11), B = random_f32(K * N, 12), C = random_f32(M * N, 13);
            TensorDesc aDesc = tensor2df(DT_F32, DF_NORMAL, M, K), bDesc = b_desc(DT_F32, dfB, K, N);
            TensorDesc cDesc = tensor2df(DT_F32, DF_NORMAL, M, N);
            std::vector<F32> expected = C;
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply(
                    aDesc, A.data(), bDesc, B.data(), 0, nullptr, cDesc, expected.data(), nullptr, CPU_GENERAL));

            U32 bytes = matrix_matrix_multiply_packed_rhs_bytes(bDesc, CPU_GENERAL);
            ASSERT_GE(bytes, K * N * sizeof(F32));
            ASSERT_EQ(0u, bytes % (8 * K * sizeof(F32)));  // whole strips of 8 or 16 columns
            std::vector<F32> packed(bytes / sizeof(F32), -1.0f);
            TensorDesc packedDesc = tensor0d();
            ASSERT_EQ(
                SUCCESS, matrix_matrix_multiply_pack_rhs(bDesc, B.data(), &packedDesc, packed.data(), CPU_GENERAL));
            EXPECT_TRUE(matrix_matrix_multiply_rhs_is_packed(packedDesc, CPU_GENERAL));
            EXPECT_FALSE(matrix_matrix_multiply_rhs_is_packed(packedDesc, ARM_A76));
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply(
                    aDesc, A.data(), packedDesc, packed.data(), 0, nullptr, cDesc, C.data(), nullptr, CPU_GENERAL));
            EXPECT_EQ(bits(expected), bits(C));
        }
    }
}

TEST(MatrixMatrixGeneralTest, OnlyGeneralFp32OperandsArePacked)
{
    EXPECT_EQ(0u, matrix_matrix_multiply_packed_rhs_bytes(tensor2d(DT_F16, 4, 5), CPU_GENERAL));
    EXPECT_EQ(0u, matrix_matrix_multiply_packed_rhs_bytes(tensor2d(DT_I8, 4, 5), CPU_GENERAL));
    EXPECT_EQ(0u, matrix_matrix_multiply_packed_rhs_bytes(tensor2d(DT_F32, 4, 5), ARM_A76));
    EXPECT_EQ(0u, matrix_matrix_multiply_packed_rhs_bytes(tensor2df(DT_F32, DF_NKN12, 4, 5), CPU_GENERAL));
    std::vector<F32> src(20, 1.0f), dst(20, 0.0f);
    TensorDesc out = tensor0d();
    EXPECT_EQ(
        NOT_SUPPORTED, matrix_matrix_multiply_pack_rhs(tensor2d(DT_F32, 4, 5), src.data(), &out, dst.data(), ARM_A76));
    EXPECT_EQ(tensor0d(), out);
    EXPECT_EQ(std::vector<F32>(20, 0.0f), dst);
}

// B packed once and the rows of A read where they are, plainly or as a TDNN layer reads its input (rows one frame
// apart, three context offsets): the rows run in blocks (at these depths 12 and 96 rows a block), and every output is
// still the triple loop's over the spliced rows, bit for bit.
TEST(MatrixMatrixGeneralTest, BlockedRowsOfAPackedProductGiveTheTripleLoopsBits)
{
    struct Case {
        U32 M, width, segments, N;  // K = width · segments; width 0: plain rows of K = 4001 values
    };
    const Case cases[] = {{53, 0, 1, 21}, {203, 512, 3, 37}, {96, 512, 3, 16}, {1, 512, 3, 5}};
    const U32 strip = matrix_matrix_multiply_general_strip_width();
    for (const Case &c : cases) {
        const bool plain = c.width == 0;
        const U32 K = plain ? 4001 : c.width * c.segments, N = c.N, M = c.M;
        SCOPED_TRACE(std::to_string(M) + "x" + std::to_string(K) + "x" + std::to_string(N));
        // A TDNN layer's input: M + 2·(segments - 1) frames of `width` values; row m reads frames m, m + 2, m + 4.
        const U32 frames = plain ? M : M + 2 * (c.segments - 1);
        const U32 rowStride = plain ? K : c.width;
        std::vector<F32> input = random_f32((size_t)frames * rowStride, 21), B = random_f32((size_t)K * N, 22);
        std::vector<F32> C = random_f32((size_t)M * N, 23);
        std::vector<size_t> offsets;
        for (U32 p = 0; p < c.segments; p++) {
            offsets.push_back((size_t)2 * p * c.width);
        }
        std::vector<F32> spliced((size_t)M * K);
        for (U32 m = 0; m < M; m++) {
            for (U32 k = 0; k < K; k++) {
                spliced[(size_t)m * K + k] = plain ? input[(size_t)m * K + k]
                                                   : input[(size_t)m * rowStride + offsets[k / c.width] + k % c.width];
            }
        }
        std::vector<F32> expected = C;
        reference_mmm(N, M, K, false, false, spliced.data(), B.data(), expected.data());
        std::vector<F32> packed((size_t)(N + strip - 1) / strip * strip * K);
        matrix_matrix_multiply_pack_rhs_general(N, K, false, B.data(), strip, packed.data());
        const MmmRowsOfA rows = {rowStride, c.segments, offsets.data()};
        ASSERT_EQ(SUCCESS,
            matrix_matrix_multiply_general_packed_rhs(
                N, M, K, false, strip, input.data(), packed.data(), C.data(), MmmStoreEpilogue{}, &rows));
        EXPECT_EQ(bits(expected), bits(C));
    }
}
