// The half-precision matrix-vector kernel of the little core (ARM_A55): every 128-bit operand load split into two
// 64-bit halves. Compiled for ARMv8.2-A FP16 and reached only through the kernel table.
#include "cpu/arm/fp16/mvm_fp16_kernel.h"
#include "cpu/arm/blas_arm_table.h"

void mvm_fp16_A55(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result)
{
    mvm_fp16_kernel<LittleCoreLoads>(N, K, transposed, matrix, vector, result);
}
