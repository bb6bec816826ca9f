// Small networks of the recurrent, matrix multiply, attention and relative position layers, fp32 throughout (the
// "-f16" forms of "lstm-seq", "gru-seq" and "attention-block", built with dt = DT_F16, are fp16 models: fp16
// tensors, weights and biases, the same values rounded); every
// tensor has a buffer of its own (storage positions -1). Weights are drawn from the seed; the tests read them back
// from the description (a recurrent layer's weight record holds, direction by direction, its gate filter, rows of
// input then recurrent weights, and its projection filter; its bias bytes the gate biases and then the second
// biases).
#ifndef QIV_TOOLS_SEQ_NETS_H
#define QIV_TOOLS_SEQ_NETS_H

#include "model_writer.h"

namespace qiv_model_writer {

// "lstm-seq": input "seq" {DF_MTK, batch 2, 5 steps, 12 features}; a bidirectional LSTM "lstm" of 40 cells
// projected to 24 outputs (forget bias 1), outputs "lstm_out" (2, 5, 48), "lstm_h" (2, 48) and "lstm_c" (2, 80).
// The projection biases are zero.
ModelDescription lstm_seq_model(uint32_t seed, DataType dt = DT_F32);

// "gru-seq": inputs "seq" {DF_MTK, batch 1, 6 steps, 10 features} and "h0" {DF_NORMAL, (1, 48)}, the initial state;
// a GRU "gru" (mode 3, 48 outputs) with outputs "gru_out" (1, 6, 48) and "gru_state" (1, 48), then a GRU "gru2"
// (mode 2, 20 outputs) over gru_out from a zero state, output "gru2_out" (1, 6, 20).
ModelDescription gru_seq_model(uint32_t seed, DataType dt = DT_F32);

// "lstm-cell": inputs "x" {DF_NORMAL, (3, 8)} and "state" {DF_NORMAL, (3, 32)} (c then h per row); one LSTM step
// "cell" of 16 outputs (zoneouts 0.25 and 0.5), outputs "h" (3, 16) and "new_state" (3, 32).
ModelDescription lstm_cell_model(uint32_t seed);

// "relative-shift": input "x" {DF_NCHW, (1, 2, 3, 4)}; "output" = x shifted by 1 along the innermost axis.
ModelDescription relative_shift_model(uint32_t seed);

// "attention-bias": inputs "scores" {DF_NCHW, (2, 2, 3, 4)} (batch, heads, queries, keys) and "mask" {DF_NORMAL,
// (2, 4)} (1 for a valid key position); "bias" = the attention bias of the mask (2 heads, 3 queries, 4 keys),
// "sum" = scores + bias, "masked" = sum under a window of 2 key positions (masked value 1000). Outputs "bias" and
// "masked".
ModelDescription attention_bias_model(uint32_t seed);

// "matmul": inputs "a" {DF_NCHW, (2, 3, 4)}, "b" {DF_NCHW, (2, 5, 4)}, "bias" {DF_NORMAL, (1, 5)} and "w"
// {DF_NORMAL, (5, 2)}; "ab" = a x b^T + bias (2, 3, 5), then "abw" = ab x w (2, 3, 2), w serving both batches.
ModelDescription matmul_model(uint32_t seed);

// "attention-block": inputs "q", "k", "v" {DF_NCHW, (1, 2, 3, 4)} (batch, heads, positions, width) and "mask"
// {DF_NORMAL, (1, 3)}; "scores" = q x k^T, plus the attention bias of the mask, under a window of 1 key position
// (masked value 10000), then "probs" = softmax over the keys and "context" = probs x v (1, 2, 3, 4), the output.
ModelDescription attention_block_model(uint32_t seed, DataType dt = DT_F32);

// "relative-position-embedding": input "pos" {DF_NCHW, (2, 6, 4)}; "window" = 3 of the 6 positions of axis 1 for
// each of the 2 outer slices (2, 3, 4).
ModelDescription relative_position_embedding_model(uint32_t seed);

}  // namespace qiv_model_writer

#endif
