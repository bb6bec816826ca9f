// The packed int8 layouts of the ARM matrix kernels, byte by byte: packed B in the dot-product and the
// matrix-multiply form (from DF_NORMAL and DF_TRANSPOSE sources), the row blocks of packed A, DF_NKN32K4, and the
// form that the library's transforms pack in (the one the matrix-matrix product reads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_test_util.h"
#include "blas_enhance.h"
#include "blas_int8_model.h"
#include "cpu/arm/int8/blas_int8.h"
#include "fatal_check.h"
#include "tensor_desc.h"

using namespace int8model;

namespace {

constexpr U32 kGuard = 16;
constexpr INT8 kFill = 0x5A;

// A matrix of R rows by C columns with non-zero bytes that differ between neighbours (a missed or misplaced byte
// shows), stored row-major with rows `ld` bytes apart (`rows`) and transposed (`columns`, element (r, c) at c·R + r).
struct Matrix {
    U32 R, C, ld;
    std::vector<INT8> rows, columns;
    Matrix(U32 r, U32 c, U32 stride = 0)
        : R(r), C(c), ld(stride ? stride : c), rows((size_t)r * ld, 0), columns((size_t)r * c)
    {
        for (U32 i = 0; i < R; i++) {
            for (U32 j = 0; j < C; j++) {
                INT8 v = (INT8)(1 + (i * 37 + j * 11) % 250);
                rows[(size_t)i * ld + j] = v;
                columns[(size_t)j * R + i] = v;
            }
        }
    }
    INT8 operator()(U32 i, U32 j) const
    {
        return rows[(size_t)i * ld + j];
    }
};

typedef Status (*Int8Packer)(TensorDesc, const INT8 *, INT8 *);

// Runs a packer into a buffer of `bytes` + guard bytes filled with kFill; returns the buffer.
std::vector<INT8> run_packer(Int8Packer packer, TensorDesc desc, const std::vector<INT8> &src, size_t bytes)
{
    std::vector<INT8> dst(bytes + kGuard, kFill);
    EXPECT_EQ(SUCCESS, packer(desc, src.data(), dst.data()));
    return dst;
}

void expect_layout(const std::vector<INT8> &expected, const std::vector<INT8> &got, const std::string &what)
{
    ASSERT_EQ(expected.size() + kGuard, got.size()) << what;
    for (size_t i = 0; i < expected.size(); i++) {
        ASSERT_EQ((int)expected[i], (int)got[i]) << what << " byte " << i;
    }
    for (size_t i = expected.size(); i < got.size(); i++) {
        ASSERT_EQ((int)kFill, (int)got[i]) << what << ": written past the packed operand at byte " << i;
    }
}

const U32 kDepths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 17, 33};
const U32 kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 17, 20, 23, 24, 33, 97};

struct FormPackers {
    Form form;
    const char *name;
    Int8Packer normal, transpose;
};
const FormPackers kFormPackers[] = {
    {Form::Sdot, "dot-product", mmm_transform_rhs_normal_int8_dotprod, mmm_transform_rhs_transpose_int8_dotprod},
    {Form::I8mm, "matrix-multiply", mmm_transform_rhs_normal_int8_i8mm, mmm_transform_rhs_transpose_int8_i8mm},
};

// Every byte of packed B in each form, from both source layouts (so both give the same bytes), and nothing written
// past N·Kr: the panel cuts (N = 23: 12, 8, 3 or 12, 8, 2, 1; N = 7: 4, 3 or 4, 2, 1) and the zero K tails.
TEST(ArmInt8PackB, EveryByteInBothFormsFromBothLayouts)
{
    for (const FormPackers &p : kFormPackers) {
        for (U32 K : kDepths) {
            for (U32 N : kWidths) {
                Matrix B(K, N);
                std::vector<INT8> expected = packed_b(p.form, K, N, B);
                std::string what = std::string(p.name) + " K " + std::to_string(K) + " N " + std::to_string(N);
                expect_layout(expected,
                    run_packer(p.normal, tensor2df(DT_I8, DF_NORMAL, K, N), B.rows, expected.size()),
                    what + " DF_NORMAL");
                expect_layout(expected,
                    run_packer(p.transpose, tensor2df(DT_I8, DF_TRANSPOSE, N, K), B.columns, expected.size()),
                    what + " DF_TRANSPOSE");
            }
        }
    }
}

// The layouts' rules on small cases, written out.
TEST(ArmInt8PackB, WrittenOutExamples)
{
    // K = 5, N = 1, dot-product form: B(0..4, 0) and three zeros.
    std::vector<INT8> column = {1, 2, 3, 4, 5};
    std::vector<INT8> packed =
        run_packer(mmm_transform_rhs_normal_int8_dotprod, tensor2df(DT_I8, DF_NORMAL, 5, 1), column, 8);
    EXPECT_EQ((std::vector<INT8>{1, 2, 3, 4, 5, 0, 0, 0}), std::vector<INT8>(packed.begin(), packed.begin() + 8));
    // K = 3, N = 2, matrix-multiply form: each column's 3 bytes, then 5 zeros.
    std::vector<INT8> two = {1, 2, 3, 4, 5, 6};  // B(k, n) = two[k·2 + n]
    packed = run_packer(mmm_transform_rhs_normal_int8_i8mm, tensor2df(DT_I8, DF_NORMAL, 3, 2), two, 16);
    EXPECT_EQ((std::vector<INT8>{1, 3, 5, 0, 0, 0, 0, 0, 2, 4, 6, 0, 0, 0, 0, 0}),
        std::vector<INT8>(packed.begin(), packed.begin() + 16));
    // N = 12, K = 8, dot-product form: two groups of 48 bytes; byte 48 + 4·11 + 3 holds B(7, 11).
    Matrix B(8, 12);
    packed = run_packer(mmm_transform_rhs_normal_int8_dotprod, tensor2df(DT_I8, DF_NORMAL, 8, 12), B.rows, 96);
    EXPECT_EQ(B(7, 11), packed[48 + 4 * 11 + 3]);
    EXPECT_EQ(B(4, 0), packed[48]);
    EXPECT_EQ(B(3, 8), packed[4 * 8 + 3]);
}

// The 12-wide dot-product panel of a wider source (its rows N bytes apart), including the zero tail group.
TEST(ArmInt8PackB, TwelveWidePanelOfAWiderSource)
{
    for (U32 K : {1u, 4u, 6u, 13u}) {
        Matrix B(K, 30);
        std::vector<INT8> dst(12 * round_up(K, 4) + kGuard, kFill);
        mmm_pack_rhs_panel12_int8_dotprod(K, 30, B.rows.data() + 5, dst.data());
        std::vector<INT8> expected = grouped_layout(Form::Sdot, K, {12}, [&](U32 j, U32 k) { return B(k, 5 + j); });
        expect_layout(expected, dst, "panel of 12 at column 5, K " + std::to_string(K));
    }
}

// The row blocks of packed A: the 8-row dot-product packer (rows further apart than K, every K remainder of its
// 16-byte steps), the matrix-multiply row and column packers, and the block packers of both forms for block heights 1
// to 8 from both layouts.
TEST(ArmInt8PackA, RowBlocksOfBothForms)
{
    for (U32 K : {1u, 3u, 4u, 5u, 8u, 15u, 16u, 17u, 31u, 33u, 48u}) {
        std::string what = "K " + std::to_string(K);
        Matrix A8(8, K, K + 3);
        std::vector<INT8> dst(8 * round_up(K, 4) + kGuard, kFill);
        mmm_pack_lhs_rows8_int8_dotprod(K, K + 3, A8.rows.data(), dst.data());
        expect_layout(packed_a(Form::Sdot, 8, K, A8), dst, "rows8 dot-product " + what);
        for (U32 h : {1u, 2u, 4u, 8u}) {
            Matrix A(h, K, K);
            dst.assign(h * round_up(K, 8) + kGuard, kFill);
            mmm_pack_rows_k8_int8_i8mm(h, K, A.rows.data(), dst.data());
            std::vector<INT8> expected = grouped_layout(Form::I8mm, K, {h}, A);
            expect_layout(expected, dst, "rows k8 h " + std::to_string(h) + " " + what);
            // The same block read as h columns of the transposed A (rows M = h bytes apart).
            dst.assign(dst.size(), kFill);
            mmm_pack_panel_k8_int8_i8mm(h, K, h, A.columns.data(), dst.data());
            expect_layout(expected, dst, "panel k8 w " + std::to_string(h) + " " + what);
        }
        for (U32 h = 1; h <= 8; h++) {
            for (bool transposeA : {false, true}) {
                // Rows 2 .. 2 + h - 1 of a matrix of h + 5 rows.
                Matrix A(h + 5, K, K);
                auto block = [&](U32 r, U32 k) { return A(2 + r, k); };
                const INT8 *first = transposeA ? A.columns.data() + 2 : A.rows.data() + 2 * K;
                std::string name = what + " h " + std::to_string(h) + (transposeA ? " transposed" : "");
                dst.assign(h * round_up(K, 4) + kGuard, kFill);
                mmm_pack_lhs_block_int8_dotprod(h, K, h + 5, transposeA, first, dst.data());
                expect_layout(grouped_layout(Form::Sdot, K, {h}, block), dst, "dot-product block " + name);
                dst.assign(h * round_up(K, 8) + kGuard, kFill);
                mmm_pack_lhs_block_int8_i8mm(h, K, h + 5, transposeA, first, dst.data());
                expect_layout(grouped_layout(Form::I8mm, K, {h}, block), dst, "matrix-multiply block " + name);
            }
        }
    }
}

// The form the library packs in follows the kept I8MM bit of this processor, for every ARM kind, and the descriptor
// is DF_NKN12K4 of K rows by N columns in both forms.
TEST(ArmInt8PackB, LibraryTransformPacksInTheFormThatRuns)
{
    bool i8mm = (armtest::hwcap2() & QIV_HWCAP2_I8MM) != 0;
    EXPECT_EQ(i8mm, mmm_int8_i8mm_form());
    EXPECT_EQ(i8mm ? 16u : 12u, mmm_int8_packed_depth(9));
    Form form = i8mm ? Form::I8mm : Form::Sdot;
    const U32 K = 9, N = 23;
    Matrix B(K, N);
    std::vector<INT8> expected = packed_b(form, K, N, B);
    for (Arch arch : {ARM_V7, ARM_V8, ARM_A55, ARM_A76}) {
        for (bool transposed : {false, true}) {
            TensorDesc desc = transposed ? tensor2df(DT_I8, DF_TRANSPOSE, N, K) : tensor2df(DT_I8, DF_NORMAL, K, N);
            TensorDesc packedDesc;
            std::vector<INT8> dst(expected.size() + kGuard, kFill);
            ASSERT_EQ(SUCCESS,
                matrix_matrix_multiply_transform_rhs(
                    desc, transposed ? B.columns.data() : B.rows.data(), &packedDesc, dst.data(), arch));
            expect_layout(expected, dst, std::string(ArchName[arch]) + (transposed ? " DF_TRANSPOSE" : " DF_NORMAL"));
            EXPECT_EQ(DF_NKN12K4, packedDesc.df);
            EXPECT_EQ(DT_I8, packedDesc.dt);
            EXPECT_EQ(2u, packedDesc.nDims);
            EXPECT_EQ(N, packedDesc.dims[0]);
            EXPECT_EQ(K, packedDesc.dims[1]);
        }
    }
}

// ---- DF_NKN32K4 ----

// 32-row panels then plain rows, from both layouts: N = 33, K = 5 is one 256-byte panel and a 5-byte row (261 bytes);
// N = 20 is 20 plain rows.
TEST(ArmInt8PackNkn32k4, PanelsOfThirtyTwoRowsThenPlainRows)
{
    EXPECT_EQ(261u, mvm_nkn32k4_bytes_int8(33, 5));
    for (U32 N : {1u, 20u, 31u, 32u, 33u, 64u, 65u, 97u}) {
        for (U32 K : {1u, 2u, 3u, 4u, 5u, 8u, 13u, 33u}) {
            Matrix W(N, K);
            std::vector<INT8> expected = nkn32k4(N, K, W);
            ASSERT_EQ(expected.size(), mvm_nkn32k4_bytes_int8(N, K));
            if (N < 32) {
                EXPECT_EQ(W.rows, expected);
            }
            std::string what = "N " + std::to_string(N) + " K " + std::to_string(K);
            expect_layout(expected,
                run_packer(mvm_transform_weight_int8, tensor2df(DT_I8, DF_NORMAL, N, K), W.rows, expected.size()),
                what + " DF_NORMAL");
            expect_layout(expected,
                run_packer(mvm_transform_weight_int8, tensor2df(DT_I8, DF_TRANSPOSE, K, N), W.columns, expected.size()),
                what + " DF_TRANSPOSE");
        }
    }
}

TEST(ArmInt8PackNkn32k4, OtherSourceLayoutsAreNotSupportedAndWriteNothing)
{
    Matrix W(33, 5);
    for (DataFormat df : {DF_NKN32K4, DF_NCHW, DF_NKN12K4}) {
        std::vector<INT8> dst(261 + kGuard, kFill);
        EXPECT_EQ(NOT_SUPPORTED, mvm_transform_weight_int8(tensor2df(DT_I8, df, 33, 5), W.rows.data(), dst.data()));
        EXPECT_EQ(std::vector<INT8>(261 + kGuard, kFill), dst) << DataFormatName[df];
    }
}

// Through the library's transform on the ARM kinds: DF_NKN32K4 describing N rows by K columns from both layouts.
TEST(ArmInt8PackNkn32k4, LibraryTransformDescribesTheUntransposedMatrix)
{
    const U32 N = 40, K = 7;
    Matrix W(N, K);
    std::vector<INT8> expected = nkn32k4(N, K, W);
    for (Arch arch : {ARM_V8, ARM_A55, ARM_A76}) {
        for (bool transposed : {false, true}) {
            TensorDesc desc = transposed ? tensor2df(DT_I8, DF_TRANSPOSE, K, N) : tensor2df(DT_I8, DF_NORMAL, N, K);
            TensorDesc packedDesc;
            std::vector<INT8> dst(expected.size() + kGuard, kFill);
            ASSERT_EQ(SUCCESS,
                matrix_vector_multiply_transform_weight(
                    desc, transposed ? W.columns.data() : W.rows.data(), &packedDesc, dst.data(), arch));
            expect_layout(expected, dst, ArchName[arch]);
            EXPECT_EQ(DF_NKN32K4, packedDesc.df);
            EXPECT_EQ(K, packedDesc.dims[0]);
            EXPECT_EQ(N, packedDesc.dims[1]);
        }
    }
}

TEST(ArmInt8PackDeathTest, SourceThatIsNotTwoDimensionalIsFatal)
{
    std::vector<INT8> src(64), dst(256);
    TensorDesc normal = tensor1d(DT_I8, 16), transposed = tensor1d(DT_I8, 16);
    normal.df = DF_NORMAL;
    transposed.df = DF_TRANSPOSE;
    const char *kn = "Not Match.*tensor2dGet\\(desc, &dt, &df, &K, &N\\)";
    const char *nk = "Not Match.*tensor2dGet\\(desc, &dt, &df, &N, &K\\)";
    EXPECT_FATAL(mmm_transform_rhs_normal_int8_dotprod(normal, src.data(), dst.data()), kn);
    EXPECT_FATAL(mmm_transform_rhs_transpose_int8_dotprod(transposed, src.data(), dst.data()), nk);
    EXPECT_FATAL(mmm_transform_rhs_normal_int8_i8mm(normal, src.data(), dst.data()), kn);
    EXPECT_FATAL(mmm_transform_rhs_transpose_int8_i8mm(transposed, src.data(), dst.data()), nk);
    EXPECT_FATAL(mvm_transform_weight_int8(normal, src.data(), dst.data()), nk);
    EXPECT_FATAL(mvm_transform_weight_int8(transposed, src.data(), dst.data()), kn);
}

}  // namespace
