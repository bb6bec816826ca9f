// The int8 dot-product matrix-matrix kernel of the little core (ARM_A55): every 16-byte operand loaded as two 8-byte
// halves. Compiled for ARMv8.2-A DotProd and reached only through the kernel table.
#include "cpu/arm/int8/dotprod/mmm_int8_sdot_kernel.h"
#include "cpu/arm/blas_arm_table.h"

void mmm_int8_A55(U32 N, U32 M, U32 K, bool transposeA, const INT8 *A, const INT8 *B, INT8 *tmp, I32 *C)
{
    mmm_int8_sdot_kernel<LittleCoreInt8Loads>(N, M, K, transposeA, A, B, tmp, C);
}
