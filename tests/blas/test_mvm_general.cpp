// The portable matrix-vector product y += M·x on CPU_GENERAL, through the library's entry points (the matrix
// re-laid by the transform first, as the fully connected operator does), against the plain loop that defines it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blas_enhance.h"
#include "blas_test_util.h"
#include "tensor_desc.h"

using namespace blas_test;

namespace {

struct MvmCase {
    DataType dt;
    U32 N, K;
    bool transposed;
};

std::string case_name(const ::testing::TestParamInfo<MvmCase> &info)
{
    const MvmCase &c = info.param;
    std::string name = std::string(DataTypeName[c.dt]) + "_" + std::to_string(c.N) + "x" + std::to_string(c.K) +
        (c.transposed ? "_transposed" : "_normal");
    for (auto &ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

template <typename T, typename TY>
void run_case(const MvmCase &c, const std::vector<T> &matrix, const std::vector<T> &x, std::vector<TY> y)
{
    TensorDesc mDesc = c.transposed ? tensor2df(c.dt, DF_TRANSPOSE, c.K, c.N) : tensor2df(c.dt, DF_NORMAL, c.N, c.K);
    TensorDesc xDesc = tensor1d(c.dt, c.K);
    TensorDesc yDesc = tensor1d(c.dt == DT_I8 ? DT_I32 : c.dt, c.N);

    std::vector<T> packed(matrix.size());
    TensorDesc packedDesc = tensor0d();
    ASSERT_EQ(SUCCESS,
        matrix_vector_multiply_transform_weight(mDesc, matrix.data(), &packedDesc, packed.data(), CPU_GENERAL));

    std::vector<TY> expected = y;
    reference_mvm(c.N, c.K, c.transposed, matrix.data(), x.data(), expected.data());

    U32 bytes = 7;
    ASSERT_EQ(SUCCESS, matrix_vector_multiply_tmp_bytes(packedDesc, xDesc, &bytes, CPU_GENERAL));
    ASSERT_EQ(7u, bytes);
    ASSERT_EQ(SUCCESS,
        matrix_vector_multiply(
            packedDesc, packed.data(), xDesc, x.data(), 0, nullptr, yDesc, y.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(bits(expected), bits(y));
}

class MatrixVectorGeneral : public ::testing::TestWithParam<MvmCase> {};

TEST_P(MatrixVectorGeneral, MatchesPlainLoopBitForBit)
{
    const MvmCase &c = GetParam();
    size_t m = (size_t)c.N * c.K + 1, x = c.K + 1, y = c.N + 1;  // spare elements: non-null when N or K is 0
    switch (c.dt) {
        case DT_F32: run_case(c, random_f32(m, 31), random_f32(x, 32), random_f32(y, 33)); break;
        case DT_F16: run_case(c, random_f16(m, 34), random_f16(x, 35), random_f16(y, 36)); break;
        case DT_I8: run_case(c, random_i8(m, 37), random_i8(x, 38), random_i32(y, 39)); break;
        default: FAIL();
    }
}

std::vector<MvmCase> mvm_cases()
{
    // Around the 16 vector lanes (transposed) and the 8 side-by-side rows (untransposed); K = 0 rewrites every
    // output from a zero sum; the x-vector's segment layers.
    const U32 shapes[][2] = {{1, 1}, {16, 5}, {17, 33}, {15, 64}, {8, 3}, {9, 0}, {40, 1}, {192, 512}, {3, 300}};
    std::vector<MvmCase> cases;
    for (DataType dt : {DT_F32, DT_F16, DT_I8}) {
        for (auto &s : shapes) {
            for (bool transposed : {false, true}) {
                cases.push_back({dt, s[0], s[1], transposed});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MatrixVectorGeneral, ::testing::ValuesIn(mvm_cases()), case_name);

TEST(MatrixVectorGeneralTest, AccumulatesIntoItsOutput)
{
    const U32 N = 21, K = 13;
    for (bool transposed : {false, true}) {
        std::vector<F32> matrix = random_f32(N * K, 41), x = random_f32(K, 42), y = random_f32(N, 43);
        std::vector<F32> expected = y;
        reference_mvm(N, K, transposed, matrix.data(), x.data(), expected.data());
        reference_mvm(N, K, transposed, matrix.data(), x.data(), expected.data());
        TensorDesc mDesc = transposed ? tensor2df(DT_F32, DF_TRANSPOSE, K, N) : tensor2df(DT_F32, DF_NORMAL, N, K);
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(SUCCESS,
                matrix_vector_multiply(mDesc, matrix.data(), tensor1d(DT_F32, K), x.data(), 0, nullptr,
                    tensor1d(DT_F32, N), y.data(), nullptr, CPU_GENERAL));
        }
        EXPECT_EQ(bits(expected), bits(y)) << (transposed ? "transposed" : "normal");
    }
}

// The same integer and half-precision rules as the matrix-matrix product: exact int8 products summed in single
// precision, the int32 result truncated toward zero; fp16 summed in single precision and rounded once.
TEST(MatrixVectorGeneralTest, Int8AndFp16FollowTheSingleSumRule)
{
    std::vector<INT8> m8 = {1, 1, 1};
    std::vector<INT8> x8 = {1, 1, 1};
    std::vector<I32> y8 = {5};
    ASSERT_EQ(SUCCESS,
        matrix_vector_multiply(tensor2d(DT_I8, 1, 3), m8.data(), tensor1d(DT_I8, 3), x8.data(), 0, nullptr,
            tensor1d(DT_I32, 1), y8.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(8, y8[0]);

    std::vector<F16> m16 = {F16(2048.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> x16 = {F16(1.0f), F16(1.0f), F16(1.0f)};
    std::vector<F16> y16 = {F16(0.0f)};
    ASSERT_EQ(SUCCESS,
        matrix_vector_multiply(tensor2d(DT_F16, 1, 3), m16.data(), tensor1d(DT_F16, 3), x16.data(), 0, nullptr,
            tensor1d(DT_F16, 1), y16.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(2050.0f, static_cast<float>(y16[0]));
}

}  // namespace
