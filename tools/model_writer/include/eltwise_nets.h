// Small networks of the element-wise, comparison, selection and control-flow layers, fp32 throughout. Every
// tensor has a buffer of its own (storage positions -1). Weights are drawn from the seed; the tests read them
// back from the description.
#ifndef QIV_TOOLS_ELTWISE_NETS_H
#define QIV_TOOLS_ELTWISE_NETS_H

#include "model_writer.h"

namespace qiv_model_writer {

// "eltwise-nets": inputs "a" (2, 3, 4), "b" (1, 3, 1), "c" (1, 1, 4) in DF_NCHW; "sum" = a + b (a channel vector:
// the scale road), "max" = ReLU(max(sum, c)), "output" = max x a x a.
ModelDescription eltwise_model(uint32_t seed);

// "clip-prelu-nets": input "x" (1, 4, 2, 3) DF_NCHW; "clip" = clip(x, -0.5, 0.75), "prelu" = PReLU with 4
// per-channel slopes, "output" = PReLU with one shared slope.
ModelDescription clip_prelu_model(uint32_t seed);

// "scale-power-nets": inputs "x" (1, 4, 2, 2) DF_NCHW and "v" (1, 4) DF_NORMAL; "scale" = w[c] x + b[c] (4 weights
// and biases, axis 1), "power" = (0.5 scale + 2) ^ 2, "output" = power x v[c] (a scale by a second input).
ModelDescription scale_power_model(uint32_t seed);

// "check-select-nets": inputs "x" (2, 6) and "y" (1, 6) DF_NORMAL; "mask" = x > y (repeated rows), "neg" =
// -x (power with scale -1), "selected" = mask ? x : neg, "below" = x < w (check against a one-value weight),
// "mask_i32" = cast(mask) to DT_I32, "below_i32" = cast(below) to DT_I32. Outputs "selected", "mask_i32",
// "below_i32".
ModelDescription check_select_model(uint32_t seed);

// "equal-where-nets": input "x" (2, 4) DF_NORMAL; "eq" = (x == 2), "minus" = (0 x + -1) ^ 1, "output" =
// eq ? x : minus; "ne" = (x != w) against 8 weight values, "kept" = where(ne, x, minus). Outputs "output", "kept".
ModelDescription equal_where_model(uint32_t seed);

// "shape-copy-nets": input "x" (2, 3, 4) DF_NCHW; "shape" = the dims of x (DT_U32); "buf" = pre-allocated (2, 16)
// DF_NORMAL zeros; copy of every batch of x (12 values) into buf at batch * 16 + 2. Outputs "shape", "buf".
ModelDescription shape_copy_model(uint32_t seed);

// Loops over "acc" (pre-allocated (1, 8) zeros): "sum" = acc + x, "carry" copies sum into acc. Input "x" (1, 8)
// DF_NORMAL, output "sum".
// "loop-repeat-nets": a repeat with `loops` backward jumps (the body runs loops + 1 times).
ModelDescription repeat_loop_model(int32_t loops);
// "loop-repeat-stop-nets": a repeat of at most `loops` backward jumps that stops once "stop" = (sum >= threshold)
// holds for some element.
ModelDescription repeat_stop_model(int32_t loops, float threshold);
// "loop-repeat-axis-nets": a repeat whose count comes from the outermost dim of input "n" (k, 1) DF_NORMAL: the
// body runs k times; input 1 of the repeat is a cleared tensor that never stops it.
ModelDescription repeat_axis_model(uint32_t k);
// "loop-jump-nets": a jump back to "sum" while "go" = (sum < threshold) holds for some element.
ModelDescription jump_loop_model(float threshold);

}  // namespace qiv_model_writer

#endif
