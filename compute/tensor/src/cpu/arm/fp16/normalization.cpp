// fp16 layer normalisation over the innermost dimension: statistics in fp32; blocks of 8 normalised in fp16 with a
// fused scale and shift, the remaining positions in fp32 rounded once (arm/layer_norm_rows.h).
#include <arm_neon.h>

#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/layer_norm_rows.h"
#include "arm/fp16/neon_ops_fp16.h"

Status layer_normalization_fp16(TensorDesc inputDesc, const void *inputData, const void *alphaData,
    const void *betaData, TensorDesc outputDesc, void *outputData)
{
    (void)outputDesc;
    return layer_normalization_rows<NeonOpsF16>(inputDesc, inputData, alphaData, betaData, outputData);
}
