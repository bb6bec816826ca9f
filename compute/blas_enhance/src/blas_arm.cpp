// Dispatchers of the matrix library for the ARM kinds.
//
// The scratch counts are arithmetic and are answered on every build (the GEMM deconvolution asks for them with an
// x86 kind too). The choice of packer and kernel by element type, layout and core is built on aarch64; the NEON
// packers and kernels themselves come with the ARM backend, and until then reaching one ends the process with a
// message that names it.
#include "cpu_feature_probe.h"

#include "blas_arm.h"
#include "blas_enhance.h"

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

#if defined(__aarch64__)
namespace {

[[noreturn]] void arm_kernel_missing(const char *name)
{
    UNI_ERROR_LOG("%s is not built into this library yet.\n", name);
}

Status mmm_fp16(Arch arch)
{
    switch (arch) {
        case ARM_A76: arm_kernel_missing("mmm_fp16_A76");
        case ARM_A55: arm_kernel_missing("mmm_fp16_A55");
        default: return NOT_SUPPORTED;
    }
}

Status mvm_fp32(DataFormat df)
{
    switch (df) {
        case DF_TRANSPOSE: arm_kernel_missing("mvm_transpose_fp32");
        case DF_NORMAL: arm_kernel_missing("mvm_normal_fp32");
        case DF_NKN16: arm_kernel_missing("mvm_nkn16_fp32");
        default: return NOT_SUPPORTED;
    }
}

Status mvm_fp16(DataFormat df, Arch arch)
{
    if (df == DF_NKN64) {
        arm_kernel_missing("mvm_nkn64_fp16");
    }
    switch (arch) {
        case ARM_A76: arm_kernel_missing("mvm_fp16_A76");
        case ARM_A55: arm_kernel_missing("mvm_fp16_A55");
        default: return NOT_SUPPORTED;
    }
}

}  // namespace

Status matrix_matrix_multiply_transform_rhs_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    (void)src;
    (void)dst;
    DataFormat target = matrix_matrix_multiply_rhs_format(desc.dt);
    if (desc.df == target) {
        return SUCCESS;
    }
    if (desc.df != DF_TRANSPOSE && desc.df != DF_NORMAL) {
        return NOT_SUPPORTED;
    }
    bool transposed = desc.df == DF_TRANSPOSE;
    TensorDesc packed = desc;
    packed.df = target;
    if (transposed) {
        packed.dims[0] = desc.dims[1];
        packed.dims[1] = desc.dims[0];
    }
    switch (desc.dt) {
        case DT_I8:
            arm_kernel_missing(transposed ? "mmm_transform_rhs_transpose_int8" : "mmm_transform_rhs_normal_int8");
        case DT_F16:
            arm_kernel_missing(transposed ? "mmm_transform_rhs_transpose_fp16" : "mmm_transform_rhs_normal_fp16");
        default: arm_kernel_missing(transposed ? "mmm_transform_rhs_transpose_fp32" : "mmm_transform_rhs_normal_fp32");
    }
    *descTran = packed;
    return SUCCESS;
}

Status matrix_matrix_multiply_arm(U32 matrixC_N, U32 matrixC_M, U32 matrixA_K, DataType matrixADataType,
    bool transposeA, const void *matrixAData, const void *matrixBData, void *tmp, void *matrixCData, Arch arch)
{
    (void)matrixC_N;
    (void)matrixC_M;
    (void)matrixA_K;
    (void)transposeA;
    (void)matrixAData;
    (void)matrixBData;
    (void)tmp;
    (void)matrixCData;
    switch (matrixADataType) {
        case DT_I8: arm_kernel_missing("mmm_int8");
        case DT_F16: return mmm_fp16(arch);
        case DT_F32: arm_kernel_missing("mmm_fp32_V8");
        default: return NOT_SUPPORTED;
    }
}

Status matrix_vector_multiply_transform_weight_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    (void)src;
    (void)dst;
    DataFormat target = matrix_vector_multiply_weight_format(desc.dt);
    if (desc.df == target) {
        return SUCCESS;
    }
    Status status = NOT_SUPPORTED;
    switch (desc.dt) {
        case DT_I8: arm_kernel_missing("mvm_transform_weight_int8");
        case DT_F16: arm_kernel_missing("mvm_transform_weight_fp16");
        case DT_F32: arm_kernel_missing("mvm_transform_weight_fp32");
        default: status = NOT_SUPPORTED; break;
    }
    TensorDesc packed = desc;
    if (desc.df == DF_TRANSPOSE) {
        packed.dims[0] = desc.dims[1];
        packed.dims[1] = desc.dims[0];
    }
    packed.df = target;
    *descTran = packed;
    return status;
}

Status matrix_vector_multiply_arm(U32 row, U32 col, DataType dt, DataFormat df, const void *matrix, const void *vector,
    void *tmp, void *result, Arch arch)
{
    (void)row;
    (void)col;
    (void)matrix;
    (void)vector;
    (void)tmp;
    (void)result;
    switch (dt) {
        case DT_I8: arm_kernel_missing("mvm_int8");
        case DT_F32: return mvm_fp32(df);
        case DT_F16: return mvm_fp16(df, arch);
        default: return NOT_SUPPORTED;
    }
}
#endif
