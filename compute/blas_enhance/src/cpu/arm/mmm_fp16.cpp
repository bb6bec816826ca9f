// The half-precision matrix-matrix switch, the packing of A and the DF_NKN24 packers (baseline code: the kernels are
// reached through the kernel table).

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/blas_arm_table.h"

Status mmm_transform_rhs_normal_fp16(TensorDesc desc, const F16 *src, F16 *dst)
{
    return arm_transform_column_panels(desc, false, src, dst, 24);
}

Status mmm_transform_rhs_transpose_fp16(TensorDesc desc, const F16 *src, F16 *dst)
{
    return arm_transform_column_panels(desc, true, src, dst, 24);
}

void mmm_fp16_pack_a(U32 M, U32 K, bool transposeA, const F16 *A, F16 *tmp)
{
    arm_pack_row_panels(M, K, transposeA, A, tmp);
}

Status mmm_fp16(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C, Arch arch)
{
    // A kind that is no ARM class (a value no processor detection yields here) takes the plain ARMv8 row.
    const ArmBlasKernels &row = arm_blas_kernels(IS_ARM(arch) ? arch : ARM_V8);
    if (!row.caps.v82) {
        return NOT_SUPPORTED;
    }
    MmmFp16Kernel kernel = row.mmm_fp16;
    if (kernel == nullptr) {
        UNI_ERROR_LOG("%s needs the half-precision arithmetic that this processor does not report.\n",
            row.caps.a76 ? "mmm_fp16_A76" : "mmm_fp16_A55");
    }
    kernel(N, M, K, transposeA, A, B, tmp, C);
    return SUCCESS;
}
