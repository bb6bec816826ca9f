// The half-precision matrix-vector switch and the DF_NKN64 packer (baseline code: the kernels are reached through the
// kernel table).

#include "cpu/arm/blas_pack_arm.h"
#include "cpu/arm/fp16/blas_fp16.h"
#include "cpu/arm/blas_arm_table.h"

Status mvm_fp16(U32 N, U32 K, DataFormat df, const F16 *matrix, const F16 *vector, F16 *result, Arch arch)
{
    // A kind that is no ARM class (a value no processor detection yields here) takes the plain ARMv8 row.
    const ArmBlasKernels &row = arm_blas_kernels(IS_ARM(arch) ? arch : ARM_V8);
    if (df == DF_NKN64) {
        // Every core.
        row.mvm_nkn64_fp16(N, K, matrix, vector, result);
        return SUCCESS;
    }
    if (!row.caps.v82) {
        return NOT_SUPPORTED;
    }
    MvmFp16Kernel kernel = row.mvm_fp16;
    if (kernel == nullptr) {
        UNI_ERROR_LOG("%s needs the half-precision arithmetic that this processor does not report.\n",
            row.caps.a76 ? "mvm_fp16_A76" : "mvm_fp16_A55");
    }
    kernel(N, K, df == DF_TRANSPOSE, matrix, vector, result);
    return SUCCESS;
}

Status mvm_transform_weight_fp16(TensorDesc desc, const F16 *src, F16 *dst)
{
    return arm_transform_vector_panels(desc, src, dst, 64);
}
