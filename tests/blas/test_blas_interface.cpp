// The matrix library's entry points around the products: layout helpers, scratch counts, the weight transforms on
// each processor kind, and the argument checks that end the process (message text and order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blas_enhance.h"
#include "blas_test_util.h"
#include "tensor_desc.h"

using namespace blas_test;

namespace {

// Puts a backslash before each character that has a meaning in a regular expression, so that the
// result, used as a pattern, matches the text itself. For example "f(&x)." becomes "f\(&x\)\.",
// with the ampersand left alone. Without it the parentheses in a quoted call would be read as
// groups and the pattern would not match the printed message.
std::string literal(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (std::string(".[]{}()\\*+?^$|").find(ch) != std::string::npos) {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// The status check's message for a status text and the quoted expression.
std::string status_check(const std::string &statusText, const std::string &expression)
{
    // Escaping happens after the parts are joined, so the parentheses around the status text and
    // the closing full stop are matched literally too. Callers pass plain text; escaping it
    // beforehand would double the backslashes.
    return literal("Invalid return code: Expected SUCCESS, but got (" + statusText + ") = " + expression + ".");
}

// These three strings must equal, character for character, the call text that the status check
// prints, argument names and spacing included. Renaming one of those variables in the library
// breaks the tests. All three failures carry the status "Not Match", so the quoted call is the one
// thing that tells which operand was refused.
const std::string kATwoD = "tensor2dGet(matrixADesc, &matrixADataType, &matrixADataFormat, &matrixA_M, &matrixA_K)";
const std::string kBTwoD = "tensor2dGet(matrixBDesc, &matrixBDataType, &matrixBDataFormat, &matrixB_K, &matrixB_N)";
const std::string kCTwoD = "tensor2dGet(matrixCDesc, &matrixCDataType, &matrixCDataFormat, &matrixC_M, &matrixC_N)";

// ---- layout helpers ----

TEST(BlasLayoutHelpers, PackedLayoutPerElementType)
{
    // The right-hand side of a matrix-matrix product and the weight of a matrix-vector product are
    // packed differently for the same element type, so the two functions cannot stand in for each
    // other: DT_F32 gives DF_NKN12 here and DF_NKN16 below.
    EXPECT_EQ(DF_NKN12K4, matrix_matrix_multiply_rhs_format(DT_I8));
    EXPECT_EQ(DF_NKN24, matrix_matrix_multiply_rhs_format(DT_F16));
    EXPECT_EQ(DF_NKN12, matrix_matrix_multiply_rhs_format(DT_F32));
    EXPECT_EQ(DF_NKN32K4, matrix_vector_multiply_weight_format(DT_I8));
    EXPECT_EQ(DF_NKN64, matrix_vector_multiply_weight_format(DT_F16));
    EXPECT_EQ(DF_NKN16, matrix_vector_multiply_weight_format(DT_F32));
    // DT_U8_Q has a weight layout, but the right-hand side function ends the process for the same
    // type, as the next test expects.
    EXPECT_EQ(DF_NK, matrix_vector_multiply_weight_format(DT_U8_Q));
}

TEST(BlasLayoutHelpersDeathTest, TypeWithoutPackedLayoutIsFatal)
{
    // The quoted expression here is the bare constant NOT_SUPPORTED, not a call, so the message
    // does not say which of the two functions refused the type.
    std::string message = status_check("Not Supported", "NOT_SUPPORTED");
    EXPECT_FATAL(matrix_matrix_multiply_rhs_format(DT_U8_Q), message);
    EXPECT_FATAL(matrix_matrix_multiply_rhs_format(DT_I32), message);
    EXPECT_FATAL(matrix_vector_multiply_weight_format(DT_U32), message);
}

// ---- scratch counts ----

struct TmpBytesCase {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char *name;
    TensorDesc a, b;
    U32 expected;
};

class MatrixMatrixTmpBytes : public ::testing::TestWithParam<TmpBytesCase> {};

// Every kind but CPU_GENERAL gets the ARM kernels' count: packed A and packed B plus 32 bytes, whatever the layout
// of the operands (also for an x86 kind, which the GEMM deconvolution asks with).
TEST_P(MatrixMatrixTmpBytes, CountsPackedOperandsForTheArmKernels)
{
    const TmpBytesCase &c = GetParam();
    for (Arch arch : {ARM_A76, ARM_V8, X86_AVX2}) {
        // An arbitrary start value that differs from every expected count, so a call that returns
        // SUCCESS without storing anything fails the comparison below.
        U32 bytes = 12345;
        ASSERT_EQ(SUCCESS, matrix_matrix_multiply_tmp_bytes(c.a, c.b, &bytes, arch));
        EXPECT_EQ(c.expected, bytes) << ArchName[arch];
    }
    // For CPU_GENERAL the call succeeds but leaves the count as it was. A caller must therefore
    // set the variable before asking, or it goes on with an uninitialised size.
    U32 bytes = 12345;
    ASSERT_EQ(SUCCESS, matrix_matrix_multiply_tmp_bytes(c.a, c.b, &bytes, CPU_GENERAL));
    EXPECT_EQ(12345u, bytes);
}

// The transposed and DF_NKN8 forms of A are described as 5 x 3, K before M, and still give M = 3
// and K = 5. The element size scales only the packed part: DT_F16 needs 2·(15 + 35) + 32 = 132
// bytes against 232 for DT_F32. For DT_I8 the sum is 80 + 112 + 32 = 224.
INSTANTIATE_TEST_SUITE_P(Layouts, MatrixMatrixTmpBytes,
    ::testing::Values(
        // M = 3, K = 5, N = 7: 4·(15 + 35) + 32
        TmpBytesCase{"F32", tensor2d(DT_F32, 3, 5), tensor2d(DT_F32, 5, 7), 232},
        TmpBytesCase{"F32TransposedA", tensor2df(DT_F32, DF_TRANSPOSE, 5, 3), tensor2d(DT_F32, 5, 7), 232},
        TmpBytesCase{"F32Nkn8A", tensor2df(DT_F32, DF_NKN8, 5, 3), tensor2d(DT_F32, 5, 7), 232},
        TmpBytesCase{"F32TransposedB", tensor2d(DT_F32, 3, 5), tensor2df(DT_F32, DF_TRANSPOSE, 7, 5), 232},
        TmpBytesCase{"F32PackedB", tensor2d(DT_F32, 3, 5), tensor2df(DT_F32, DF_NKN12, 5, 7), 232},
        TmpBytesCase{"F16", tensor2d(DT_F16, 3, 5), tensor2d(DT_F16, 5, 7), 132},
        // M = 5, K = 9, N = 7: K rounded up to 16 for both operands, 5·16 + 7·16 + 32
        TmpBytesCase{"I8", tensor2d(DT_I8, 5, 9), tensor2d(DT_I8, 9, 7), 224},
        TmpBytesCase{"I8TransposedB", tensor2d(DT_I8, 5, 9), tensor2df(DT_I8, DF_TRANSPOSE, 7, 9), 224}),
    [](const ::testing::TestParamInfo<TmpBytesCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(MatrixMatrixTmpBytesTest, TypeWithoutArmKernelLeavesCount)
{
    U32 bytes = 99;
    // An unsupported type is reported through the return value here, whereas the layout helpers
    // end the process for a type they cannot pack.
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_matrix_multiply_tmp_bytes(tensor2d(DT_U32, 3, 5), tensor2d(DT_U32, 5, 7), &bytes, ARM_A55));
    EXPECT_EQ(99u, bytes);
}

TEST(MatrixMatrixTmpBytesDeathTest, ChecksAndOversizedCountAreFatal)
{
    U32 bytes = 0;
    // CPU_GENERAL stores no count, yet a one-dimensional A is still fatal: the descriptors are
    // checked for that kind as well.
    EXPECT_FATAL(matrix_matrix_multiply_tmp_bytes(tensor1d(DT_F32, 3), tensor2d(DT_F32, 5, 7), &bytes, CPU_GENERAL),
        status_check("Not Match", kATwoD));
    EXPECT_FATAL(matrix_matrix_multiply_tmp_bytes(tensor2d(DT_F32, 3, 5), tensor1d(DT_F32, 7), &bytes, ARM_A76),
        status_check("Not Match", kBTwoD));
    EXPECT_FATAL(matrix_matrix_multiply_tmp_bytes(tensor2d(DT_F32, 3, 5), tensor2d(DT_F32, 5, 7), nullptr, ARM_A76),
        status_check("Null Pointer", "NULL_POINTER"));
    // 4·(40000·40000 + 40000·40000) + 32 does not fit the 32-bit count: refused, never wrapped.
    EXPECT_FATAL(matrix_matrix_multiply_tmp_bytes(
                     tensor2d(DT_F32, 40000, 40000), tensor2d(DT_F32, 40000, 40000), &bytes, ARM_A76),
        "exceeds the 32-bit byte count");
}

TEST(MatrixVectorTmpBytesTest, CountPerKindAndType)
{
    // The count starts at 77, so an expected 77 means that nothing was stored, while 0 means that
    // the call stored a zero. SUCCESS alone does not tell these apart: DT_I8 on ARM_V7 succeeds
    // and leaves the 77 in place.
    struct Case {
        Arch arch;
        TensorDesc matrix;
        Status status;
        U32 expected;  // starting from 77
    };
    const Case cases[] = {
        {CPU_GENERAL, tensor2df(DT_I8, DF_TRANSPOSE, 4, 5), SUCCESS, 77},
        {ARM_A76, tensor2df(DT_I8, DF_TRANSPOSE, 4, 5), SUCCESS, 256},
        {ARM_V7, tensor2df(DT_I8, DF_NORMAL, 4, 5), SUCCESS, 77},
        {ARM_A55, tensor2df(DT_F16, DF_NORMAL, 4, 5), SUCCESS, 0},
        {ARM_V8, tensor2df(DT_F32, DF_TRANSPOSE, 4, 5), SUCCESS, 0},
        {ARM_V8, tensor2df(DT_U8_Q, DF_NK, 4, 5), SUCCESS, 77},
        {X86_AVX2, tensor2df(DT_F32, DF_NORMAL, 4, 5), NOT_SUPPORTED, 77},
        {MALI, tensor2df(DT_F32, DF_NORMAL, 4, 5), NOT_SUPPORTED, 77},
    };
    for (const Case &c : cases) {
        U32 bytes = 77;
        // The vector descriptor stays DT_F32 with 5 elements in every case, also beside a DT_I8
        // matrix and a transposed 4 x 5 one, which takes 4 inputs. The outcomes thus depend on the
        // matrix and the processor kind, and this query does not insist that the vector fits the
        // matrix.
        EXPECT_EQ(c.status, matrix_vector_multiply_tmp_bytes(c.matrix, tensor1d(DT_F32, 5), &bytes, c.arch))
            << ArchName[c.arch] << " " << DataTypeName[c.matrix.dt];
        EXPECT_EQ(c.expected, bytes) << ArchName[c.arch] << " " << DataTypeName[c.matrix.dt];
    }
}

TEST(MatrixVectorTmpBytesDeathTest, NullCountOnArmIsFatal)
{
    EXPECT_FATAL(matrix_vector_multiply_tmp_bytes(tensor2d(DT_F32, 4, 5), tensor1d(DT_F32, 5), nullptr, ARM_A76),
        status_check("Null Pointer", "NULL_POINTER"));
}

// ---- transforms ----

TEST(BlasTransformTest, GeneralCopiesOperandAndDescriptor)
{
    std::vector<F32> src = random_f32(6 * 5, 51);
    for (DataFormat df : {DF_NORMAL, DF_TRANSPOSE}) {
        TensorDesc desc = tensor2df(DT_F32, df, 6, 5);
        // Four spare elements follow the operand and hold -1, so that a copy running past its end
        // shows up in the first of them.
        std::vector<F32> dst(src.size() + 4, -1.0f);
        TensorDesc out = tensor0d();
        ASSERT_EQ(SUCCESS, matrix_matrix_multiply_transform_rhs(desc, src.data(), &out, dst.data(), CPU_GENERAL));
        // The output descriptor equals the input one, DF_TRANSPOSE included: on CPU_GENERAL the
        // operand keeps its layout and is not packed.
        EXPECT_EQ(desc, out);
        EXPECT_EQ(bits(src), bits(std::vector<F32>(dst.begin(), dst.begin() + src.size())));
        EXPECT_EQ(-1.0f, dst[src.size()]);  // nothing past the operand

        // Both the buffer and the descriptor are reset, because the second transform must give the
        // same result as the first and would otherwise pass on what the first left behind.
        std::fill(dst.begin(), dst.end(), -1.0f);
        out = tensor0d();
        ASSERT_EQ(SUCCESS, matrix_vector_multiply_transform_weight(desc, src.data(), &out, dst.data(), CPU_GENERAL));
        EXPECT_EQ(desc, out);
        EXPECT_EQ(bits(src), bits(std::vector<F32>(dst.begin(), dst.begin() + src.size())));
        EXPECT_EQ(-1.0f, dst[src.size()]);
    }
}

TEST(BlasTransformTest, KindsWithoutKernelsWriteNothing)
{
    // Source and destination hold different values, 3 and 0, so even one copied element changes
    // the comparison at the end of the loop.
    std::vector<INT8> src(12, 3), dst(12, 0);
    TensorDesc desc = tensor2d(DT_I8, 3, 4);
    std::vector<Arch> arches = {X86_AVX2, X86_AVX512, MALI, QUALCOMM, ARCH_UNKNOWN};
#if !defined(__aarch64__)
    // This build carries no ARM kernels.
    arches.insert(arches.end(), {ARM_V7, ARM_V8, ARM_A55, ARM_A76});
#endif
    for (Arch arch : arches) {
        TensorDesc out = tensor0d();
        EXPECT_EQ(NOT_SUPPORTED, matrix_matrix_multiply_transform_rhs(desc, src.data(), &out, dst.data(), arch))
            << ArchName[arch];
        EXPECT_EQ(NOT_SUPPORTED, matrix_vector_multiply_transform_weight(desc, src.data(), &out, dst.data(), arch))
            << ArchName[arch];
        // One check after both calls is enough, since they share the descriptor and the buffer,
        // and a write by either would still be visible here.
        EXPECT_EQ(tensor0d(), out);
        EXPECT_EQ(std::vector<INT8>(12, 0), dst);
    }
}

// ---- matrix_matrix_multiply checks ----

class MatrixMatrixChecksDeathTest : public ::testing::Test {
protected:
    // The checks with small shapes describe at most 16 elements, so 64 leave room to spare. The
    // buffers are handed over as untyped pointers and also serve as operands of other element
    // types.
    std::vector<F32> a = std::vector<F32>(64, 1.0f), b = std::vector<F32>(64, 1.0f), c = std::vector<F32>(64, 0.0f);
    F32 scratch[4] = {0, 0, 0, 0};

    // A null data argument selects the fixture's own buffer, so this helper cannot be used to test
    // a null operand; those cases call the library directly. The status is dropped because the
    // expected outcome is that the process ends.
    void run(TensorDesc aDesc, TensorDesc bDesc, TensorDesc cDesc, U32 bytes = 0, void *tmp = nullptr,
        const void *aData = nullptr, const void *bData = nullptr, void *cData = nullptr)
    {
        Status status = matrix_matrix_multiply(aDesc, aData ? aData : a.data(), bDesc, bData ? bData : b.data(), bytes,
            tmp, cDesc, cData ? cData : c.data(), nullptr, CPU_GENERAL);
        (void)status;
    }
};

TEST_F(MatrixMatrixChecksDeathTest, FailedChecksEndTheProcess)
{
    // The three descriptors form a valid product, 2 x 3 times 3 x 4 giving 2 x 4, and the cases
    // below start from it to provoke a failure.
    TensorDesc a23 = tensor2d(DT_F32, 2, 3), b34 = tensor2d(DT_F32, 3, 4), c24 = tensor2d(DT_F32, 2, 4);
    std::string nullPointer = status_check("Null Pointer", "NULL_POINTER");
    std::string notMatch = status_check("Not Match", "NOT_MATCH");
    // A null scratch pointer is refused only because 16 bytes are announced; with a count of zero,
    // as in the other calls, null is accepted.
    EXPECT_FATAL(run(a23, b34, c24, 16, nullptr), nullPointer);
    EXPECT_FATAL(matrix_matrix_multiply(a23, nullptr, b34, b.data(), 0, nullptr, c24, c.data(), nullptr, CPU_GENERAL),
        nullPointer);
    EXPECT_FATAL(matrix_matrix_multiply(a23, a.data(), b34, nullptr, 0, nullptr, c24, c.data(), nullptr, CPU_GENERAL),
        nullPointer);
    EXPECT_FATAL(matrix_matrix_multiply(a23, a.data(), b34, b.data(), 0, nullptr, c24, nullptr, nullptr, CPU_GENERAL),
        nullPointer);
    EXPECT_FATAL(run(tensor3df(DT_F32, DF_NCHW, 1, 2, 3), b34, c24), status_check("Not Match", kATwoD));
    EXPECT_FATAL(run(a23, tensor1d(DT_F32, 12), c24), status_check("Not Match", kBTwoD));
    EXPECT_FATAL(run(a23, b34, tensor3df(DT_F32, DF_NCHW, 1, 2, 4)), status_check("Not Match", kCTwoD));
    // From here on the message quotes only NOT_MATCH, so it cannot show which rule was broken.
    // Keep the remaining arguments consistent when adding a case, or it may pass for another
    // reason.
    EXPECT_FATAL(run(a23, tensor2d(DT_F16, 3, 4), c24), notMatch);
    EXPECT_FATAL(run(tensor2d(DT_I8, 2, 3), tensor2d(DT_U8_Q, 3, 4), c24), notMatch);  // only U8_Q x I8 is allowed
    EXPECT_FATAL(run(a23, tensor2d(DT_F32, 4, 4), c24), notMatch);                     // K
    EXPECT_FATAL(run(a23, b34, tensor2d(DT_F32, 2, 5)), notMatch);                     // N
    EXPECT_FATAL(run(a23, b34, tensor2d(DT_F32, 3, 4)), notMatch);                     // M
    EXPECT_FATAL(run(tensor2df(DT_F32, DF_TRANSPOSE, 2, 3), b34, c24), notMatch);      // A read as 3 x 2
    EXPECT_FATAL(run(a23, tensor2df(DT_F32, DF_TRANSPOSE, 3, 4), c24), notMatch);      // B read as 4 x 3
}

// The null checks come first; an empty C returns before any descriptor is looked at.
TEST_F(MatrixMatrixChecksDeathTest, EmptyOutputReturnsBeforeDescriptorChecks)
{
    // As A or B this three-dimensional descriptor would end the process, so SUCCESS below proves
    // that the empty output is noticed first.
    TensorDesc bad = tensor3df(DT_F32, DF_NCHW, 1, 2, 3);
    EXPECT_EQ(SUCCESS,
        matrix_matrix_multiply(
            bad, a.data(), bad, b.data(), 0, nullptr, tensor2d(DT_F32, 0, 4), c.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(SUCCESS,
        matrix_matrix_multiply(bad, a.data(), bad, b.data(), 0, nullptr, tensor0d(), c.data(), nullptr, CPU_GENERAL));
    EXPECT_FATAL(
        matrix_matrix_multiply(bad, nullptr, bad, b.data(), 0, nullptr, tensor0d(), c.data(), nullptr, CPU_GENERAL),
        status_check("Null Pointer", "NULL_POINTER"));
}

TEST_F(MatrixMatrixChecksDeathTest, UnsupportedTypesReturnWithoutWriting)
{
    // One buffer of sevens serves both calls, and the comparison after them covers both.
    std::vector<U32> cInt(8, 7);
    // DT_U8_Q A with DT_I8 B passes every check; no portable kernel computes it.
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_matrix_multiply(tensor2d(DT_U8_Q, 2, 3), a.data(), tensor2d(DT_I8, 3, 4), b.data(), 0, nullptr,
            tensor2d(DT_I32, 2, 4), cInt.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_matrix_multiply(tensor2d(DT_U32, 2, 3), a.data(), tensor2d(DT_U32, 3, 4), b.data(), 0, nullptr,
            tensor2d(DT_U32, 2, 4), cInt.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(std::vector<U32>(8, 7), cInt);
#if !defined(__aarch64__)
    // Every kind but CPU_GENERAL needs the ARM kernels, which this build does not carry.
    std::vector<F32> before = c;
    // These shapes and types are valid, so the refusal comes from the processor kind alone.
    for (Arch arch : {ARM_A76, X86_AVX2}) {
        EXPECT_EQ(NOT_SUPPORTED,
            matrix_matrix_multiply(tensor2d(DT_F32, 2, 3), a.data(), tensor2d(DT_F32, 3, 4), b.data(), 0, nullptr,
                tensor2d(DT_F32, 2, 4), c.data(), nullptr, arch));
    }
    // A product that was computed would show: with A and B all ones and K = 3, it would add 3 to
    // the first eight elements.
    EXPECT_EQ(before, c);
#endif
}

// A shape whose operand cannot fit a 32-bit byte count (no buffer could have been sized for it) is refused before
// anything is read.
TEST_F(MatrixMatrixChecksDeathTest, OversizedShapeIsFatal)
{
    // A has 4,900,000,000 elements, which is more than 32 bits can count even before multiplying
    // by 4 bytes. B and C agree with A in shape and type, so the size is the only reason for
    // refusal. The fixture's buffers hold just 64 elements, so the check has to come before any
    // access.
    EXPECT_FATAL(run(tensor2d(DT_F32, 70000, 70000), tensor2d(DT_F32, 70000, 1), tensor2d(DT_F32, 70000, 1)),
        "matrix A of 70000 x 70000 elements exceeds the 32-bit byte count");
}

#if defined(__aarch64__)
// On the ARM kinds a B that is not yet packed is packed per call behind the packed A in the scratch.
TEST_F(MatrixMatrixChecksDeathTest, ArmScratchTooSmallForPackedOperandsIsFatal)
{
    // Packed A takes 24 bytes and would fit by itself; it is the 48 bytes of packed B behind it
    // that exceed the buffer.
    std::vector<U8> tmp(64);
    // 4·(2·3) bytes of packed A, then 4·(3·4) of packed B: 72 bytes do not fit in 64.
    EXPECT_FATAL(matrix_matrix_multiply(tensor2d(DT_F32, 2, 3), a.data(), tensor2d(DT_F32, 3, 4), b.data(), 64,
                     tmp.data(), tensor2d(DT_F32, 2, 4), c.data(), nullptr, ARM_A76),
        "scratch of 64 bytes is too small");
}

// A B that is in none of DF_NORMAL, DF_TRANSPOSE and its type's packed layout cannot be packed: refused before a
// kernel would read scratch that the packing did not write.
TEST_F(MatrixMatrixChecksDeathTest, ArmUnpackableLayoutIsFatal)
{
    // Well above the 72 bytes that these shapes need when packed, so the failure cannot come from
    // the scratch size.
    std::vector<U8> tmp(256);
    // The pattern stops at the opening parenthesis of the quoted call, so the argument list there
    // may change without breaking this test.
    EXPECT_FATAL(matrix_matrix_multiply(tensor2d(DT_F32, 2, 3), a.data(), tensor2df(DT_F32, DF_NCHW, 3, 4), b.data(),
                     256, tmp.data(), tensor2d(DT_F32, 2, 4), c.data(), nullptr, ARM_A76),
        literal("(Not Supported) = matrix_matrix_multiply_transform_rhs_arm("));
}

// ARM_V7 and ARM_V8 have no fp16 matrix-matrix kernel.
TEST_F(MatrixMatrixChecksDeathTest, ArmFp16ProductOnV8IsNotSupported)
{
    std::vector<F16> a16(6), b16(12), c16(8, F16(1.0f));
    for (Arch arch : {ARM_V7, ARM_V8}) {
        // B already arrives in DF_NKN24, the packed layout for DT_F16, and no scratch is offered,
        // so the missing kernel is the reason for the status and not a packing step.
        EXPECT_EQ(NOT_SUPPORTED,
            matrix_matrix_multiply(tensor2d(DT_F16, 2, 3), a16.data(), tensor2df(DT_F16, DF_NKN24, 3, 4), b16.data(), 0,
                nullptr, tensor2d(DT_F16, 2, 4), c16.data(), nullptr, arch));
    }
    EXPECT_EQ(bits(std::vector<F16>(8, F16(1.0f))), bits(c16));
}
#endif

// ---- matrix_vector_multiply checks ----

TEST(MatrixVectorChecksDeathTest, FailedChecksEndTheProcess)
{
    std::vector<F32> m(64, 1.0f), x(8, 1.0f), y(8, 0.0f);
    TensorDesc m34 = tensor2d(DT_F32, 3, 4), x4 = tensor1d(DT_F32, 4), y3 = tensor1d(DT_F32, 3);
    auto run = [&](TensorDesc md, const void *mp, TensorDesc xd, const void *xp, U32 bytes, void *tmp, TensorDesc yd,
                   void *yp) {
        // Pointers go through unchanged, unlike in the matrix-matrix fixture's helper, so null
        // operands can be tested with it.
        Status status = matrix_vector_multiply(md, mp, xd, xp, bytes, tmp, yd, yp, nullptr, CPU_GENERAL);
        (void)status;
    };
    std::string nullPointer = status_check("Null Pointer", "NULL_POINTER");
    EXPECT_FATAL(run(m34, m.data(), x4, x.data(), 4, nullptr, y3, y.data()), nullPointer);
    EXPECT_FATAL(run(m34, nullptr, x4, x.data(), 0, nullptr, y3, y.data()), nullPointer);
    EXPECT_FATAL(run(m34, m.data(), x4, nullptr, 0, nullptr, y3, y.data()), nullPointer);
    EXPECT_FATAL(run(m34, m.data(), x4, x.data(), 0, nullptr, y3, nullptr), nullPointer);
    EXPECT_FATAL(run(tensor1d(DT_F32, 12), m.data(), x4, x.data(), 0, nullptr, y3, y.data()),
        status_check(
            "Not Match", "tensor2dGet(matrixDesc, &matrixDataType, &matrixDataFormat, &matrixRow, &matrixColumn)"));
    // A 1 x 4 matrix holds the right number of elements but is still refused: the vector and the
    // result must have one-dimensional descriptors.
    EXPECT_FATAL(run(m34, m.data(), tensor2d(DT_F32, 1, 4), x.data(), 0, nullptr, y3, y.data()),
        status_check("Not Match", "tensor1dGet(vectorDesc, &vectorDataType, &vectorDataFormat, &vectorColumn)"));
    EXPECT_FATAL(run(m34, m.data(), x4, x.data(), 0, nullptr, tensor2d(DT_F32, 1, 3), y.data()),
        status_check("Not Match", "tensor1dGet(resultDesc, &resultDataType, &resultDataFormat, &resultColumn)"));
    std::string notMatch = status_check("Not Match", "NOT_MATCH");
    // The 3 x 4 matrix needs 4 inputs and 3 outputs; this call offers 3 inputs and the next one 4
    // outputs.
    EXPECT_FATAL(run(m34, m.data(), tensor1d(DT_F32, 3), x.data(), 0, nullptr, y3, y.data()), notMatch);
    EXPECT_FATAL(run(m34, m.data(), x4, x.data(), 0, nullptr, tensor1d(DT_F32, 4), y.data()), notMatch);
    // A transposed matrix of 3 x 4 stored is 4 outputs by 3 inputs.
    EXPECT_FATAL(
        run(tensor2df(DT_F32, DF_TRANSPOSE, 3, 4), m.data(), x4, x.data(), 0, nullptr, y3, y.data()), notMatch);
    // No shortcut for empty operands: the checks still apply.
    EXPECT_FATAL(run(tensor3df(DT_F32, DF_NCHW, 0, 0, 0), m.data(), tensor1d(DT_F32, 0), x.data(), 0, nullptr,
                     tensor1d(DT_F32, 0), y.data()),
        "matrixDesc");
}

TEST(MatrixVectorChecksDeathTest, OversizedShapeIsFatal)
{
    // Four elements each against a described 70000 x 70000 matrix: the call must stop before it
    // reads or writes through these pointers.
    std::vector<F32> m(4), x(4), y(4);
    EXPECT_FATAL(matrix_vector_multiply(tensor2d(DT_F32, 70000, 70000), m.data(), tensor1d(DT_F32, 70000), x.data(), 0,
                     nullptr, tensor1d(DT_F32, 70000), y.data(), nullptr, CPU_GENERAL),
        "matrix of 70000 x 70000 elements exceeds the 32-bit byte count");
}

TEST(MatrixVectorChecksTest, UnsupportedTypeReturnsWithoutWriting)
{
    // If the product were computed, each result would become 1·1 summed over four columns plus the
    // old 9, that is 13, so an unchanged 9 shows that nothing was written.
    std::vector<U32> m(12, 1), x(4, 1), y(3, 9);
    EXPECT_EQ(NOT_SUPPORTED,
        matrix_vector_multiply(tensor2d(DT_U32, 3, 4), m.data(), tensor1d(DT_U32, 4), x.data(), 0, nullptr,
            tensor1d(DT_U32, 3), y.data(), nullptr, CPU_GENERAL));
    EXPECT_EQ(std::vector<U32>(3, 9), y);
}

}  // namespace
