// Matrix-matrix entry points of the matrix library: scratch count, re-laying of the B operand, and C += A·B.

#include "blas_arm.h"
#include "blas_enhance.h"
#include "blas_general.h"

#include <cstring>

#if defined(__aarch64__)
#include "cpu/arm/int8/blas_int8.h"
#endif

namespace {

// A product whose operand or result would not fit a 32-bit byte count cannot have been given a correctly sized
// buffer (tensor byte counts are 32-bit): refuse it instead of reading or writing beyond one.
void check_matrix_bytes(const char *name, U32 rows, U32 columns, U32 elementBytes)
{
    // The cast comes first so that the product is formed in 64 bits; 65536 x 65536 would wrap to 0
    // in 32 bits and pass the test.
    unsigned long long bytes = (unsigned long long)rows * columns * elementBytes;
    if (bytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("matrix %s of %u x %u elements exceeds the 32-bit byte count.\n", name, rows, columns);
    }
}

}  // namespace

#if defined(__aarch64__)
// The depth to which the ARM kernels of `dt` round K: that of the int8 form that runs; K itself for other types.
static U32 mmm_packed_depth(DataType dt, U32 K)
{
    // This must agree with the depth the kernel packs to, since the scratch offset of B is
    // computed from it; a smaller value would let the packed A run into B.
    return dt == DT_I8 ? mmm_int8_packed_depth(K) : K;
}
#endif

Status matrix_matrix_multiply_tmp_bytes(TensorDesc matrixADesc, TensorDesc matrixBDesc, U32 *bytes, Arch arch)
{
    DataType matrixADataType = DT_F32, matrixBDataType = DT_F32;
    DataFormat matrixADataFormat = DF_NORMAL, matrixBDataFormat = DF_NORMAL;
    U32 matrixA_M = 0, matrixA_K = 0, matrixB_K = 0, matrixB_N = 0;
    CHECK_STATUS(tensor2dGet(matrixADesc, &matrixADataType, &matrixADataFormat, &matrixA_M, &matrixA_K));
    CHECK_STATUS(tensor2dGet(matrixBDesc, &matrixBDataType, &matrixBDataFormat, &matrixB_K, &matrixB_N));
    // The portable product takes no scratch. *bytes is not written on this path, so the caller
    // must have set it.
    if (arch == CPU_GENERAL) {
        return SUCCESS;
    }
    U32 M = matrixA_M, K = matrixA_K;
    // For these two layouts the stored sizes are K by M. mmm_checked swaps them under the same
    // condition, and the two must stay in step or the count would not fit the product.
    if (matrixADataFormat == DF_TRANSPOSE || matrixADataFormat == DF_NKN8) {
        M = matrixA_K;
        K = matrixA_M;
    }
    U32 Kb = matrixB_K, N = matrixB_N;
    if (matrixBDataFormat == DF_TRANSPOSE) {
        Kb = matrixB_N;
        N = matrixB_K;
    }
    return matrix_matrix_multiply_tmp_bytes_arm(M, K, Kb, N, matrixADataType, bytes);
}

Status matrix_matrix_multiply_transform_rhs(
    TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch)
{
    return blas_transform_operand(BLAS_MMM_RHS, desc, src, descTran, dst, arch);
}

namespace {

// The strip width of a B operand packed for the portable tile: 16 for DF_NKN16, 8 for DF_NKN8, else 0.
U32 general_packed_width(DataFormat df)
{
    return df == DF_NKN16 ? 16 : (df == DF_NKN8 ? 8 : 0);
}

}  // namespace

bool matrix_matrix_multiply_rhs_is_packed(TensorDesc desc, Arch arch)
{
    // The layout by itself does not decide: a DF_NKN8 matrix of another type, or on another arch,
    // must not be read as strips for the portable tile.
    return arch == CPU_GENERAL && desc.dt == DT_F32 && general_packed_width(desc.df) != 0;
}

// Returns 0 for whatever cannot be packed, which matrix_matrix_multiply_pack_rhs uses as its test
// of support.
U32 matrix_matrix_multiply_packed_rhs_bytes(TensorDesc desc, Arch arch)
{
    if (arch != CPU_GENERAL || desc.dt != DT_F32 || (desc.df != DF_NORMAL && desc.df != DF_TRANSPOSE) ||
        !tensorIs2d(desc)) {
        return 0;
    }
    U32 K = desc.df == DF_TRANSPOSE ? desc.dims[0] : desc.dims[1];
    U32 N = desc.df == DF_TRANSPOSE ? desc.dims[1] : desc.dims[0];
    U32 width = matrix_matrix_multiply_general_strip_width();
    // N is rounded up to whole strips. N = 20, K = 10 with strips of 16 gives 2·16·10·4 = 1280
    // bytes.
    unsigned long long bytes = (unsigned long long)((N + width - 1) / width) * width * K * sizeof(F32);
    // An empty matrix and one beyond the 32-bit byte count are both reported as not packable.
    return (bytes == 0 || bytes > 0xFFFFFFFFull) ? 0 : (U32)bytes;
}

Status matrix_matrix_multiply_pack_rhs(TensorDesc desc, const void *src, TensorDesc *descPacked, void *dst, Arch arch)
{
    // Covers arch, type, layout, rank and size in one test, ahead of any use of the pointers.
    if (matrix_matrix_multiply_packed_rhs_bytes(desc, arch) == 0) {
        return NOT_SUPPORTED;
    }
    if (descPacked == nullptr || src == nullptr || dst == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    bool transposed = desc.df == DF_TRANSPOSE;
    U32 K = transposed ? desc.dims[0] : desc.dims[1];
    U32 N = transposed ? desc.dims[1] : desc.dims[0];
    // The width is kept in the format of the packed descriptor, and mmm_checked reads it back from
    // there. A matrix is therefore read with the width it was packed with.
    U32 width = matrix_matrix_multiply_general_strip_width();
    matrix_matrix_multiply_pack_rhs_general(
        N, K, transposed, static_cast<const F32 *>(src), width, static_cast<F32 *>(dst));
    *descPacked = tensor2df(DT_F32, width == 16 ? DF_NKN16 : DF_NKN8, K, N);
    return SUCCESS;
}

namespace {

// C += A·B, with an epilogue (a B packed for the portable tile only) applied to every output.
Status mmm_checked(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc, const void *matrixBData,
    U32 bytes, void *tmp, TensorDesc matrixCDesc, void *matrixCData, Arch arch, const MmmStoreEpilogue &epilogue,
    const MmmRowsOfA *rowsOfA = nullptr)
{
    // A null tmp is accepted when bytes is 0, which is how matrix_matrix_multiply_packed_epilogue
    // calls this.
    if (bytes != 0 && tmp == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (matrixAData == nullptr || matrixBData == nullptr || matrixCData == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // An empty C ends the call before types and shapes are compared, so mismatched operands go
    // unreported in that case.
    if (tensorNumElements(matrixCDesc) == 0) {
        return SUCCESS;
    }
    DataType matrixADataType = DT_F32, matrixBDataType = DT_F32, matrixCDataType = DT_F32;
    DataFormat matrixADataFormat = DF_NORMAL, matrixBDataFormat = DF_NORMAL, matrixCDataFormat = DF_NORMAL;
    U32 matrixA_M = 0, matrixA_K = 0, matrixB_K = 0, matrixB_N = 0, matrixC_M = 0, matrixC_N = 0;
    CHECK_STATUS(tensor2dGet(matrixADesc, &matrixADataType, &matrixADataFormat, &matrixA_M, &matrixA_K));
    CHECK_STATUS(tensor2dGet(matrixBDesc, &matrixBDataType, &matrixBDataFormat, &matrixB_K, &matrixB_N));
    CHECK_STATUS(tensor2dGet(matrixCDesc, &matrixCDataType, &matrixCDataFormat, &matrixC_M, &matrixC_N));
    // The one mixed pair let through is DT_U8_Q for A with DT_I8 for B.
    if (matrixADataType != matrixBDataType && !(matrixADataType == DT_U8_Q && matrixBDataType == DT_I8)) {
        CHECK_STATUS(NOT_MATCH);
    }
    bool transposeA = false, transposeB = false;
    U32 M = matrixA_M, K = matrixA_K;
    if (matrixADataFormat == DF_TRANSPOSE || matrixADataFormat == DF_NKN8) {
        transposeA = true;
        M = matrixA_K;
        K = matrixA_M;
    }
    U32 Kb = matrixB_K, N = matrixB_N;
    if (matrixBDataFormat == DF_TRANSPOSE) {
        transposeB = true;
        Kb = matrixB_N;
        N = matrixB_K;
    }
    // Compared after the swaps above, so K, M and N mean the same for stored and transposed
    // operands.
    if (K != Kb || N != matrixC_N || M != matrixC_M) {
        CHECK_STATUS(NOT_MATCH);
    }
    U32 elementBytes = dataTypeBytes(matrixADataType);
    check_matrix_bytes("A", M, K, elementBytes);
    check_matrix_bytes("B", K, N, elementBytes);
    // An int8 product has 32-bit outputs, so C can exceed the limit where A and B do not: 40000 x
    // 40000 is 1.6e9 elements but 6.4e9 bytes.
    check_matrix_bytes("C", M, N, matrixADataType == DT_I8 ? (U32)sizeof(I32) : elementBytes);

    // Tested before the general and ARM paths because this is the one path that takes epilogue and
    // rowsOfA.
    if (matrix_matrix_multiply_rhs_is_packed(matrixBDesc, arch)) {
        if (matrixADataType != DT_F32) {
            CHECK_STATUS(NOT_MATCH);
        }
        return matrix_matrix_multiply_general_packed_rhs(N, M, K, transposeA, general_packed_width(matrixBDataFormat),
            static_cast<const F32 *>(matrixAData), static_cast<const F32 *>(matrixBData),
            static_cast<F32 *>(matrixCData), epilogue, rowsOfA);
    }
    // The paths below have no way to apply these, so the call is refused rather than returning a
    // plain product.
    if (epilogue.relu || epilogue.scale != nullptr || rowsOfA != nullptr) {
        return NOT_SUPPORTED;
    }
    if (arch == CPU_GENERAL) {
        return matrix_matrix_multiply_general(
            N, M, K, transposeA, transposeB, matrixADataType, matrixAData, matrixBData, matrixCData);
    }
#if defined(__aarch64__)
    const void *matrixB = matrixBData;
    // A B already in the kernel's layout is used where it lies and needs no scratch of its own.
    if (matrixBDataFormat != matrix_matrix_multiply_rhs_format(matrixBDataType)) {
        // Packed per call into the scratch behind the packed A.
        U32 offset = (U32)((unsigned long long)elementBytes * M * mmm_packed_depth(matrixADataType, K));
        // The kernel packs A from byte 0 of tmp, so B goes behind it. For fp32 with M = 6, K = 10
        // and N = 24, A takes 240 bytes and B 960, and the scratch must hold 1200.
        unsigned long long packedBytes =
            (unsigned long long)dataTypeBytes(matrixBDataType) * N * mmm_packed_depth(matrixBDataType, K);
        if ((unsigned long long)offset + packedBytes > bytes) {
            UNI_ERROR_LOG("matrix product scratch of %u bytes is too small: the packed operands need %llu.\n", bytes,
                (unsigned long long)offset + packedBytes);
        }
        TensorDesc packedDesc;
        // B has to be packed before the kernel starts, as the kernel reads its panels from the
        // scratch while writing the packed A in front of them.
        CHECK_STATUS(matrix_matrix_multiply_transform_rhs_arm(
            matrixBDesc, matrixBData, &packedDesc, static_cast<U8 *>(tmp) + offset));
        matrixB = static_cast<U8 *>(tmp) + offset;
    }
    return matrix_matrix_multiply_arm(
        N, M, K, matrixADataType, transposeA, matrixAData, matrixB, bytes, tmp, matrixCData, arch);
#else
    return NOT_SUPPORTED;  // no ARM kernels in this build
#endif
}

}  // namespace

// Takes B packed or not; mmm_checked tells the cases apart by matrixBDesc. tmp matters on the ARM
// path, where it holds the packed A and, if need be, the packed B.
Status matrix_matrix_multiply(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, U32 bytes, void *tmp, TensorDesc matrixCDesc, void *matrixCData, const F32 *scale,
    Arch arch)
{
    (void)scale;
    return mmm_checked(
        matrixADesc, matrixAData, matrixBDesc, matrixBData, bytes, tmp, matrixCDesc, matrixCData, arch, {});
}

Status matrix_matrix_multiply_packed_relu(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, TensorDesc matrixCDesc, void *matrixCData, Arch arch)
{
    // With a null scale the epilogue needs no shift, so the pointer test in the callee passes.
    return matrix_matrix_multiply_packed_epilogue(
        matrixADesc, matrixAData, matrixBDesc, matrixBData, matrixCDesc, matrixCData, {true, nullptr, nullptr}, arch);
}

Status matrix_matrix_multiply_packed_epilogue(TensorDesc matrixADesc, const void *matrixAData, TensorDesc matrixBDesc,
    const void *matrixBData, TensorDesc matrixCDesc, void *matrixCData, const MmmStoreEpilogue &epilogue, Arch arch,
    const MmmRowsOfA *rowsOfA)
{
    // Refused here, before any pointer or shape is looked at, because an epilogue exists for a
    // packed B alone.
    if (!matrix_matrix_multiply_rhs_is_packed(matrixBDesc, arch)) {
        return NOT_SUPPORTED;
    }
    // A scale needs its shift; relu by itself needs neither.
    if (epilogue.scale != nullptr && epilogue.shift == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    // No scratch is passed, since the packed path works on the operands directly.
    return mmm_checked(matrixADesc, matrixAData, matrixBDesc, matrixBData, 0, nullptr, matrixCDesc, matrixCData, arch,
        epilogue, rowsOfA);
}
