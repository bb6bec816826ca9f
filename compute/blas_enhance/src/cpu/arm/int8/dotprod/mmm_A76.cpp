// The int8 dot-product matrix-matrix kernel of the big core (ARM_A76): full-width operand loads. Compiled for ARMv8.2-A
// DotProd and reached only through the kernel table.
#include "cpu/arm/int8/dotprod/mmm_int8_sdot_kernel.h"
#include "cpu/arm/blas_arm_table.h"

void mmm_int8_A76(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C)
{
    mmm_int8_sdot_kernel<BigCoreInt8Loads>(N, M, K, transposeA, A, B, tmp, C);
}
