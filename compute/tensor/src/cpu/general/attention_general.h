// Portable attention masks: the additive bias from a padding mask, and the query x key visibility mask.
#ifndef QIV_COMPUTE_TENSOR_CPU_GENERAL_ATTENTION_GENERAL_H
#define QIV_COMPUTE_TENSOR_CPU_GENERAL_ATTENTION_GENERAL_H

#include "error.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

// Expands a 2-D padding mask (dims S, B) into the 4-D bias (dims S, F, N, B of the output): with v_b the valid
// length of item b (the truncated sum of mask row b), rows q < min(v_b, F) of item b hold (1 - mask[b][k]) * -10000
// and the other rows -10000, identically in every head. DT_F32 and DT_F16 by the output's type, else NOT_SUPPORTED.
// A mask that is not 2-D, an output that is not 4-D, a mask whose shape does not cover the output's columns and
// batch, or a null pointer ends the process.
Status attention_general(TensorDesc inputDesc, const void *input, TensorDesc outputDesc, void *output);

// Every Q x K block of the scores (dims[0] = K keys, dims[1] = Q queries) becomes y = x * (1 - m) - p.mask * m with
// m the visibility pattern of p.attentionLength and p.sameLength (1 hidden). DT_F32 and DT_F16 (computed in F32),
// else NOT_SUPPORTED. A null pointer or a tensor of fewer than 2 dimensions ends the process.
Status attention_mask_general(
    TensorDesc inputDesc, const void *input, AttentionMaskParamSpec p, TensorDesc outputDesc, void *output);

#endif
