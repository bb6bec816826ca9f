// Matrix-matrix dispatchers of the ARM kinds: the packer of a B operand and the kernel of a product, by element type
// (and, for fp16, by core through the kernel table).

#include <cstring>

#include "arm_cpu_info.h"
#include "blas_arm.h"
#include "blas_enhance.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/fp32/blas_fp32.h"
#include "cpu/arm/int8/blas_int8.h"

Status arm_copy_packed(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    if (dst != src) {
        memcpy(dst, src, tensorNumBytes(desc));
    }
    *descTran = desc;
    return SUCCESS;
}

namespace {

// The kernels pack A (M x K, K rounded up as the int8 kernels round it) into the scratch from byte 0: a scratch too
// small for it (a caller that skipped the scratch count with a B packed beforehand) would be written past its end.
void check_packed_a_scratch(U32 bytes, U32 elementBytes, U32 M, U32 K)
{
    unsigned long long need = (unsigned long long)elementBytes * M * K;
    if (need > bytes) {
        UNI_ERROR_LOG("matrix product scratch of %u bytes is too small: the packed operands need %llu.\n", bytes, need);
    }
}

}  // namespace

Status matrix_matrix_multiply_transform_rhs_arm(TensorDesc desc, const void *src, TensorDesc *descTran, void *dst)
{
    DataFormat target = matrix_matrix_multiply_rhs_format(desc.dt);
    if (desc.df == target) {
        return arm_copy_packed(desc, src, descTran, dst);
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
    Status status = NOT_SUPPORTED;
    switch (desc.dt) {
        case DT_I8: {
            const INT8 *s = static_cast<const INT8 *>(src);
            INT8 *d = static_cast<INT8 *>(dst);
            status =
                transposed ? mmm_transform_rhs_transpose_int8(desc, s, d) : mmm_transform_rhs_normal_int8(desc, s, d);
            break;
        }
        case DT_F16: {
            const F16 *s = static_cast<const F16 *>(src);
            F16 *d = static_cast<F16 *>(dst);
            status =
                transposed ? mmm_transform_rhs_transpose_fp16(desc, s, d) : mmm_transform_rhs_normal_fp16(desc, s, d);
            break;
        }
        default: {
            const F32 *s = static_cast<const F32 *>(src);
            F32 *d = static_cast<F32 *>(dst);
            status =
                transposed ? mmm_transform_rhs_transpose_fp32(desc, s, d) : mmm_transform_rhs_normal_fp32(desc, s, d);
            break;
        }
    }
    *descTran = packed;
    return status;
}

Status matrix_matrix_multiply_arm(U32 matrixC_N, U32 matrixC_M, U32 matrixA_K, DataType matrixADataType,
    bool transposeA, const void *matrixAData, const void *matrixBData, U32 bytes, void *tmp, void *matrixCData,
    Arch arch)
{
    U32 N = matrixC_N, M = matrixC_M, K = matrixA_K;
    switch (matrixADataType) {
        case DT_I8:
            // A kernel runs in the matrix-multiply form on every kind, in the dot-product form on ARM_A55 / ARM_A76.
            if (mmm_int8_i8mm_form() || arm_features(arch).v82) {
                check_packed_a_scratch(bytes, 1, M, mmm_int8_packed_depth(K));
            }
            return mmm_int8(N, M, K, transposeA, static_cast<const INT8 *>(matrixAData),
                static_cast<const INT8 *>(matrixBData), static_cast<INT8 *>(tmp), static_cast<I32 *>(matrixCData),
                arch);
        case DT_F16:
            if (arm_features(arch).v82) {
                check_packed_a_scratch(bytes, 2, M, K);
            }
            return mmm_fp16(N, M, K, transposeA, static_cast<const F16 *>(matrixAData),
                static_cast<const F16 *>(matrixBData), static_cast<F16 *>(tmp), static_cast<F16 *>(matrixCData), arch);
        case DT_F32:
            // One fp32 kernel serves every core.
            check_packed_a_scratch(bytes, 4, M, K);
            return mmm_fp32(N, M, K, transposeA, static_cast<const F32 *>(matrixAData),
                static_cast<const F32 *>(matrixBData), static_cast<F32 *>(tmp), static_cast<F32 *>(matrixCData));
        default: return NOT_SUPPORTED;
    }
}
