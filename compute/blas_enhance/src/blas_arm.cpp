// Dispatchers of the matrix library for the ARM kinds.
//
// The scratch counts are arithmetic and are answered on every build (the GEMM deconvolution asks for them with an
// x86 kind too), and so is the choice of an operand transform by kind. The choice of packer and kernel by element
// type, layout and core, and the NEON packers and kernels, are in cpu/arm (aarch64 builds).

#include "blas_arm.h"
#include "blas_enhance.h"
#include "blas_general.h"

namespace {

// size·(M·KA + KB·N) + 32, refused when it does not fit the 32-bit byte count of the scratch.
U32 scratch_bytes(U32 elementBytes, U32 M, unsigned long long KA, unsigned long long KB, U32 N)
{
    unsigned long long bytes =
        (unsigned long long)elementBytes * ((unsigned long long)M * KA + KB * (unsigned long long)N) + 32;
    if (bytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("matrix product scratch of %llu bytes (A %u x %llu, B %llu x %u) exceeds the 32-bit byte "
                      "count.\n",
            bytes, M, KA, KB, N);
    }
    return static_cast<U32>(bytes);
}

unsigned long long round_up8(U32 value)
{
    return ((unsigned long long)value + 7) / 8 * 8;
}

}  // namespace

Status mmm_tmp_bytes_fp32(U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes)
{
    (void)dt;
    *bytes = scratch_bytes(4, matrixA_M, matrixA_K, matrixB_K, matrixB_N);
    return SUCCESS;
}

Status mmm_tmp_bytes_fp16(U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes)
{
    (void)dt;
    *bytes = scratch_bytes(2, matrixA_M, matrixA_K, matrixB_K, matrixB_N);
    return SUCCESS;
}

void mmm_tmp_bytes_int8(U32 M, U32 KA, U32 KB, U32 N, DataType dt, U32 *bytes)
{
    *bytes = scratch_bytes(dataTypeBytes(dt), M, round_up8(KA), round_up8(KB), N);
}

Status matrix_matrix_multiply_tmp_bytes_arm(
    U32 matrixA_M, U32 matrixA_K, U32 matrixB_K, U32 matrixB_N, DataType dt, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (dt) {
        case DT_F32: return mmm_tmp_bytes_fp32(matrixA_M, matrixA_K, matrixB_K, matrixB_N, dt, bytes);
        case DT_F16: return mmm_tmp_bytes_fp16(matrixA_M, matrixA_K, matrixB_K, matrixB_N, dt, bytes);
        case DT_I8: mmm_tmp_bytes_int8(matrixA_M, matrixA_K, matrixB_K, matrixB_N, dt, bytes); return SUCCESS;
        default: return NOT_SUPPORTED;
    }
}

Status matrix_vector_multiply_tmp_bytes_arm(bool transpose, DataType dt, U32 *bytes)
{
    if (bytes == nullptr) {
        CHECK_STATUS(NULL_POINTER);
    }
    switch (dt) {
        case DT_I8:
            if (transpose) {
                *bytes = 64 * sizeof(I32);
            }
            break;
        case DT_F16:
        case DT_F32: *bytes = 0; break;
        default: break;
    }
    return SUCCESS;
}

Status blas_transform_operand(
    BlasOperand operand, TensorDesc desc, const void *src, TensorDesc *descTran, void *dst, Arch arch)
{
    if (arch == CPU_GENERAL) {
        return transform_weight_general(desc, src, descTran, dst);
    }
    if (IS_ARM(arch)) {
#if defined(__aarch64__)
        if (descTran == nullptr || src == nullptr || dst == nullptr) {
            CHECK_STATUS(NULL_POINTER);
        }
        return operand == BLAS_MMM_RHS ? matrix_matrix_multiply_transform_rhs_arm(desc, src, descTran, dst)
                                       : matrix_vector_multiply_transform_weight_arm(desc, src, descTran, dst);
#else
        (void)operand;
        return NOT_SUPPORTED;  // no ARM kernels in this build
#endif
    }
    return NOT_SUPPORTED;
}
