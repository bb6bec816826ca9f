// The half-precision matrix-vector kernel of the big core (ARM_A76): full-width operand loads. Compiled for ARMv8.2-A
// FP16 and reached only through the kernel table.
#include "cpu/arm/fp16/mvm_fp16_kernel.h"
#include "cpu/arm/blas_arm_table.h"

void mvm_fp16_A76(U32 N, U32 K, bool transposed, const F16 *matrix, const F16 *vector, F16 *result)
{
    mvm_fp16_kernel<BigCoreLoads>(N, K, transposed, matrix, vector, result);
}
