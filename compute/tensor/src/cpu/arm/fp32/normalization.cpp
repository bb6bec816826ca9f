// fp32 layer normalisation over the innermost dimension, four lanes at a time (arm/layer_norm_rows.h).
#include <arm_neon.h>

#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/layer_norm_rows.h"
#include "arm/fp32/neon_ops_fp32.h"

Status layer_normalization_fp32(
    TensorDesc inputDesc, const F32 *input, const F32 *alpha, const F32 *beta, TensorDesc outputDesc, F32 *output)
{
    (void)outputDesc;
    return layer_normalization_rows<NeonOpsF32>(inputDesc, input, alpha, beta, output);
}
