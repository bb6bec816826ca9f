// The half-precision matrix-matrix kernel of the big core (ARM_A76): full-width operand loads. Compiled for ARMv8.2-A
// FP16 and reached only through the kernel table.
#include "cpu/arm/fp16/mmm_fp16_kernel.h"
#include "cpu/arm/blas_arm_table.h"

void mmm_fp16_A76(U32 N, U32 M, U32 K, bool transposeA, const F16 *A, const F16 *B, F16 *tmp, F16 *C)
{
    mmm_fp16_kernel<BigCoreLoads>(N, M, K, transposeA, A, B, tmp, C);
}
