// fp32 attention bias: the 0/1 mask of every batch element becomes its rows of (1 - mask) -10000, copied to every
// row below that element's valid length and to every head; the other rows are -10000 (arm/attention_bias_rows.h).
#include <arm_neon.h>

#include "arm/attention_bias_rows.h"
#include "arm/fp32/operator_kernels_fp32.h"
#include "arm/fp32/neon_ops_fp32.h"

Status attention_fp32(
    I32 batch, I32 numHeads, I32 fromSequenceLength, I32 toSequenceLength, const F32 *input, F32 *output)
{
    return attention_bias_rows<NeonOpsF32>(batch, numHeads, fromSequenceLength, toSequenceLength, input, output);
}
