// Matrix-vector entry points of the matrix library: scratch count, re-laying of the matrix, and y += M·x.

#include "blas_arm.h"
#include "blas_enhance.h"
#include "blas_general.h"

#include <cstring>

// The vector's size plays no part in the scratch count: the ARM path works it out from the
// matrix's orientation and data type alone.
Status matrix_vector_multiply_tmp_bytes(TensorDesc matrixDesc, TensorDesc vectorDesc, U32 *bytes, Arch arch)
{
    (void)vectorDesc;
    if (IS_ARM(arch)) {
        return matrix_vector_multiply_tmp_bytes_arm(matrixDesc.df == DF_TRANSPOSE, matrixDesc.dt, bytes);
    }
    if (arch == CPU_GENERAL) {
        return SUCCESS;
    }
    return NOT_SUPPORTED;
}

Status matrix_vector_multiply_transform_weight(
    TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch)
{
    return blas_transform_operand(BLAS_MVM_MATRIX, desc, src, descTran, dst, arch);
}

// Adds M·x to what result already holds, so the caller must set result before the first call. The
// scale argument is ignored.
Status matrix_vector_multiply(TensorDesc matrixDesc, const void *matrix, TensorDesc vectorDesc, const void *vector,
    U32 bytes, void *tmp, TensorDesc resultDesc, void *result, const F32 *scale, Arch arch)
{
    (void)scale;
    // A null tmp is accepted as long as bytes is 0; the portable path takes no scratch at all.
    if (bytes != 0 && tmp == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (matrix == nullptr || vector == nullptr || result == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    DataType matrixDataType = DT_F32, vectorDataType = DT_F32, resultDataType = DT_F32;
    DataFormat matrixDataFormat = DF_NORMAL, vectorDataFormat = DF_NORMAL, resultDataFormat = DF_NORMAL;
    U32 matrixRow = 0, matrixColumn = 0, vectorColumn = 0, resultColumn = 0;
    CHECK_STATUS(tensor2dGet(matrixDesc, &matrixDataType, &matrixDataFormat, &matrixRow, &matrixColumn));
    CHECK_STATUS(tensor1dGet(vectorDesc, &vectorDataType, &vectorDataFormat, &vectorColumn));
    CHECK_STATUS(tensor1dGet(resultDesc, &resultDataType, &resultDataFormat, &resultColumn));
    bool transposed = matrixDataFormat == DF_TRANSPOSE;
    // K is the length of each sum and N the number of outputs. A stored 3 x 5 matrix takes 5
    // vector values and gives 3 results; marked DF_TRANSPOSE, it takes 3 and gives 5.
    U32 K = transposed ? matrixRow : matrixColumn;
    U32 N = transposed ? matrixColumn : matrixRow;
    if (K != vectorColumn || N != resultColumn) {
        CHECK_STATUS(NOT_MATCH);
    }
    // An operand whose byte count does not fit 32 bits cannot have been given a correctly sized buffer.
    unsigned long long elementBytes = dataTypeBytes(matrixDataType);
    // int8 products are summed into I32 outputs, so the result can pass the limit when the matrix
    // does not: N = 2^30 with K = 1 is 2^30 matrix bytes but 2^32 result bytes.
    unsigned long long resultBytes = matrixDataType == DT_I8 ? sizeof(I32) : elementBytes;
    if ((unsigned long long)N * K * elementBytes > 0xFFFFFFFFull ||
        (unsigned long long)N * resultBytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("matrix of %u x %u elements exceeds the 32-bit byte count.\n", N, K);
    }
    // The matrix's type alone picks the kernel, and the vector is read in that same type.
    if (arch == CPU_GENERAL) {
        return matrix_vector_multiply_general(N, K, matrixDataType, transposed, matrix, vector, result);
    }
#if defined(__aarch64__)
    // Unlike the portable path, this one receives the matrix's format itself, not just the
    // transposed flag, along with the scratch buffer.
    return matrix_vector_multiply_arm(N, K, matrixDataType, matrixDataFormat, matrix, vector, bytes, tmp, result, arch);
#else
    return NOT_SUPPORTED;  // no ARM kernels in this build
#endif
}
