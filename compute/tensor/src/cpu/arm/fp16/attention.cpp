// fp16 attention bias: rows of (1 - mask) -10000 below the valid length of each batch element's own mask row,
// -10000 elsewhere; blocks of 8 in fp16, the remaining columns in fp32 rounded once (arm/attention_bias_rows.h).
#include <arm_neon.h>

#include "arm/attention_bias_rows.h"
#include "arm/fp16/operator_kernels_fp16.h"
#include "arm/fp16/neon_ops_fp16.h"

Status attention_fp16(I32 batch, I32 heads, I32 fromSeq, I32 toSeq, const void *inputData, void *outputData)
{
    return attention_bias_rows<NeonOpsF16>(batch, heads, fromSeq, toSeq, inputData, outputData);
}
