// The element-wise, comparison, selection and control-flow networks.
#include "eltwise_nets.h"
#include "net_builder.h"

namespace qiv_model_writer {

namespace {

// Only a two-dimensional shape gets DF_NORMAL; any other rank is labelled DF_NCHW, so {2, 3, 4} is
// too. Dims are given outermost first.
TensorDesc nchw(const std::vector<U32> &dims)
{
    return desc_of(DT_F32, (dims.size() == 2) ? DF_NORMAL : DF_NCHW, dims);
}

Bytes eltwise_param(U32 mode, ActivationMode activation = AM_None)
{
    EltwiseParamSpec p = zero_record<EltwiseParamSpec>();
    p.mode = mode;
    p.fused_activation = activation;
    return param_bytes(p);
}

Bytes check_param(I32 mode)
{
    CheckParamSpec p;
    p.check_mode = mode;
    return param_bytes(p);
}

// The layer computes (scale * x + shift) ^ power, which lets the networks below also use it to
// negate or to make a constant.
Bytes power_param(float scale, float shift, float power)
{
    PowerParamSpec p = {scale, shift, power};
    return param_bytes(p);
}

Bytes cast_param(DataType dt)
{
    CastParamSpec p;
    p.target_type = dt;
    return param_bytes(p);
}

// The loop state: "acc" cleared at every run, "sum" = acc + x, "carry" copies sum back into acc.
void loop_body(ModelDescription *m)
{
    // Has the shape of x in the loop models, so the sum and the copy back work element for
    // element.
    TensorDesc state = nchw({1, 8});
    // Placed ahead of "sum", the tensor that the loop operators name as their first input.
    // Clearing acc on each pass would throw the running total away and leave sum equal to x.
    m->operators.push_back(layer("acc_init", OT_PreAllocatedMemory, {}, {"acc"}, param_bytes(state)));
    m->operators.push_back(layer("sum", OT_Eltwise, {"acc", "x"}, {"sum"}, eltwise_param(ELTWISE_SUM)));
    CopyParamSpec copy = {{-1}, {-1}, 0, {-1}, {-1}, 0, -1};
    // Has to follow "sum": it writes into its second input, acc, which the next pass reads. After
    // n passes sum is n * x.
    m->operators.push_back(layer("carry", OT_Copy, {"sum", "acc"}, {"carry"}, param_bytes(copy)));
}

}  // namespace

ModelDescription eltwise_model(uint32_t seed)
{
    (void)seed;
    // b spreads over the 3 channels and c over the last dimension of 4, so each result keeps the
    // 2x3x4 shape of a.
    ModelDescription m =
        model_of("eltwise", {"a", "b", "c"}, {nchw({2, 3, 4}), nchw({1, 3, 1}), nchw({1, 1, 4})}, {"output"});
    // The result is relu(max(a + b, c)) * a * a, with a listed twice to give the product three
    // inputs. For a = 2, b = 1, c = 0 that is 3 * 2 * 2 = 12; for a = -2, b = 1, c = -3 the ReLU
    // turns -1 into 0.
    m.operators = {layer("sum", OT_Eltwise, {"a", "b"}, {"sum"}, eltwise_param(ELTWISE_SUM)),
        layer("max", OT_Eltwise, {"sum", "c"}, {"max"}, eltwise_param(ELTWISE_MAX, AM_Relu)),
        layer("output", OT_Eltwise, {"max", "a", "a"}, {"output"}, eltwise_param(ELTWISE_PROD))};
    return m;
}

ModelDescription clip_prelu_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of("clip_prelu", {"x"}, {nchw({1, 4, 2, 3})}, {"output"});
    ClipParamSpec clip = {-0.5f, 0.75f};
    m.operators = {layer("clip", OT_Clip, {"x"}, {"clip"}, param_bytes(clip)),
        layer("prelu", OT_PRelu, {"clip"}, {"prelu"}), layer("output", OT_PRelu, {"prelu"}, {"output"})};
    // Weights are tied to operators by layer name. "prelu" has one slope for each of the 4
    // channels, "output" a single shared one. Slopes act on negative values only: x = -2 clips to
    // -0.5, a slope of 0.5 gives -0.25, and the last layer gives -0.0625.
    m.weights = {f32_weight("prelu", random.uniform_vector(4, -1.0f, 1.0f)), f32_weight("output", {0.25f})};
    return m;
}

ModelDescription scale_power_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of("scale_power", {"x", "v"}, {nchw({1, 4, 2, 2}), nchw({1, 4})}, {"output"});
    // The leading 1 selects the channel axis, whose length 4 matches both the weight vectors and
    // v.
    ScaleParamSpec axis1 = {1, 0};
    // With s as the first scale's result, the output is (0.5 * s + 2)^2 * v; s = 2 and v = 3 give
    // 27. The second scale takes its factors from the input v, so it has no weight entry.
    m.operators = {layer("scale", OT_Scale, {"x"}, {"scale"}, param_bytes(axis1)),
        layer("power", OT_Power, {"scale"}, {"power"}, power_param(0.5f, 2.0f, 2.0f)),
        layer("output", OT_Scale, {"power", "v"}, {"output"}, param_bytes(axis1))};
    m.weights = {f32_weight("scale", random.uniform_vector(4, -2.0f, 2.0f), random.uniform_vector(4, -0.5f, 0.5f))};
    return m;
}

ModelDescription check_select_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m =
        model_of("check_select", {"x", "y"}, {nchw({2, 6}), nchw({1, 6})}, {"selected", "mask_i32", "below_i32"});
    // y spreads over both rows of x. Where x > y the selection keeps x, elsewhere it takes -x: x =
    // 3, y = 1 gives 3, and x = -2, y = 0 gives 2. "below" has a single input because its other
    // operand is the weight of that name. The casts turn both check results into int32 outputs.
    m.operators = {layer("mask", OT_Check, {"x", "y"}, {"mask"}, check_param(CHECK_GREATER)),
        layer("neg", OT_Power, {"x"}, {"neg"}, power_param(-1.0f, 0.0f, 1.0f)),
        layer("selected", OT_Select, {"mask", "x", "neg"}, {"selected"}),
        layer("below", OT_Check, {"x"}, {"below"}, check_param(CHECK_LESS)),
        layer("mask_i32", OT_Cast, {"mask"}, {"mask_i32"}, cast_param(DT_I32)),
        layer("below_i32", OT_Cast, {"below"}, {"below_i32"}, cast_param(DT_I32))};
    m.weights = {f32_weight("below", {random.uniform(-0.5f, 0.5f)})};
    return m;
}

ModelDescription equal_where_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = model_of("equal_where", {"x"}, {nchw({2, 4})}, {"output", "kept"});
    // The flag switches the same operator from equal (0) to not equal (1).
    EqualParamSpec same = {{0}}, differ = {{1}};
    m.operators = {layer("eq", OT_Equal, {"x"}, {"eq"}, param_bytes(same)),
        layer("minus", OT_Power, {"x"}, {"minus"}, power_param(0.0f, -1.0f, 1.0f)),
        layer("output", OT_Where, {"eq", "x", "minus"}, {"output"}),
        layer("ne", OT_Equal, {"x"}, {"ne"}, param_bytes(differ)),
        layer("kept", OT_Where, {"ne", "x", "minus"}, {"kept"})};
    std::vector<float> values = random.uniform_vector(8, -2.0f, 2.0f);
    // "eq" compares every element with 2, so x = {2, 0.5} gives {2, -1} in output. "ne" has one
    // value for each of the 2 * 4 elements, and kept turns to -1 only where x matches its own
    // value exactly.
    m.weights = {f32_weight("eq", {2.0f}), f32_weight("ne", values)};
    return m;
}

ModelDescription shape_copy_model(uint32_t seed)
{
    (void)seed;
    // buf is listed as an output although no layer after its allocation names it as one: the copy
    // fills it in place through its second input.
    ModelDescription m = model_of("shape_copy", {"x"}, {nchw({2, 3, 4})}, {"shape", "buf"});
    // The 12 is one outer slice of x, 3 * 4 values, and the 16 is the width of one row of buf, so
    // a slice leaves 4 values of its row over.
    CopyParamSpec copy = {{-1}, {-1}, 0, {16}, {0}, 2, 12};
    m.operators = {layer("shape", OT_Shape, {"x"}, {"shape"}),
        layer("buf_init", OT_PreAllocatedMemory, {}, {"buf"}, param_bytes(nchw({2, 16}))),
        layer("copy", OT_Copy, {"x", "buf"}, {"copy"}, param_bytes(copy))};
    return m;
}

// The body runs once before the repeat is reached, so loops counts the returns and sum ends as
// (loops + 1) * x. With loops = 4 and x = 0.5 that is 2.5.
ModelDescription repeat_loop_model(int32_t loops)
{
    ModelDescription m = model_of("loop_repeat", {"x"}, {nchw({1, 8})}, {"sum"});
    loop_body(&m);
    RepeatParamSpec p = {loops, -1};
    m.operators.push_back(layer("loop", OT_Repeat, {"sum"}, {"loop"}, param_bytes(p)));
    return m;
}

// The stop check has to stand between the body and the repeat, so that it sees the sum of the
// current pass. With x = 1 throughout and a threshold of 3, the sums are 1, 2, 3 and the loop ends
// after three passes; loops bounds it if the threshold is not reached.
ModelDescription repeat_stop_model(int32_t loops, float threshold)
{
    ModelDescription m = model_of("loop_repeat_stop", {"x"}, {nchw({1, 8})}, {"sum"});
    loop_body(&m);
    RepeatParamSpec p = {loops, -1};
    m.operators.push_back(layer("stop", OT_Check, {"sum"}, {"stop"}, check_param(CHECK_GREATER_EQUAL)));
    m.operators.push_back(layer("loop", OT_Repeat, {"sum", "stop"}, {"loop"}, param_bytes(p)));
    m.weights = {f32_weight("stop", {threshold})};
    return m;
}

ModelDescription repeat_axis_model(uint32_t k)
{
    // n matters for its shape: its outermost dimension k sets the count, in place of a fixed
    // number.
    ModelDescription m = model_of("loop_repeat_axis", {"x", "n"}, {nchw({1, 8}), nchw({k, 1})}, {"sum"});
    loop_body(&m);
    // Fills the stop input of the repeat with a cleared value that nothing sets, because n has to
    // come third.
    m.operators.push_back(layer("never", OT_PreAllocatedMemory, {}, {"never"}, param_bytes(nchw({1, 1}))));
    // An axis of 0 takes the count from n; the fixed-count models pass -1 here.
    RepeatParamSpec p = {0, 0};
    m.operators.push_back(layer("loop", OT_Repeat, {"sum", "never", "n"}, {"loop"}, param_bytes(p)));
    return m;
}

// The check is the reverse of the stop check above: the jump goes back while sum < threshold. With
// x = 1 and a threshold of 3, it returns at 1 and 2 and falls through at 3. No pass limit is set,
// so x must be positive for the loop to end.
ModelDescription jump_loop_model(float threshold)
{
    ModelDescription m = model_of("loop_jump", {"x"}, {nchw({1, 8})}, {"sum"});
    loop_body(&m);
    m.operators.push_back(layer("go", OT_Check, {"sum"}, {"go"}, check_param(CHECK_LESS)));
    m.operators.push_back(layer("back", OT_Jump, {"sum", "go"}, {"back"}));
    m.weights = {f32_weight("go", {threshold})};
    return m;
}

namespace {
const NetworkRegistration kEltwise("eltwise-nets", "element-wise sum by a channel vector, maximum with ReLU, product",
    [](uint32_t seed) { return eltwise_model(seed); });
const NetworkRegistration kClipPrelu("clip-prelu-nets", "clip, PReLU per channel and with one slope",
    [](uint32_t seed) { return clip_prelu_model(seed); });
const NetworkRegistration kScalePower("scale-power-nets", "scale by weights, power, scale by a second input",
    [](uint32_t seed) { return scale_power_model(seed); });
const NetworkRegistration kCheckSelect("check-select-nets", "check, select, check against a weight, cast to int32",
    [](uint32_t seed) { return check_select_model(seed); });
const NetworkRegistration kEqualWhere(
    "equal-where-nets", "equal and not-equal to weights, where", [](uint32_t seed) { return equal_where_model(seed); });
const NetworkRegistration kShapeCopy("shape-copy-nets", "shape, pre-allocated memory, copy into it",
    [](uint32_t seed) { return shape_copy_model(seed); });
// The 4 is the number of returns; the first pass makes it 5 runs. The loop networks ignore the
// seed, as their only weights are fixed thresholds.
const NetworkRegistration kRepeat(
    "loop-repeat-nets", "a loop body run 5 times by a repeat", [](uint32_t) { return repeat_loop_model(4); });
// The limit of 100 is far above the passes needed for inputs near 1, so the check is what ends the
// loop.
const NetworkRegistration kRepeatStop("loop-repeat-stop-nets", "a repeat stopped by a check of the running sum",
    [](uint32_t) { return repeat_stop_model(100, 3.0f); });
const NetworkRegistration kRepeatAxis("loop-repeat-axis-nets", "a repeat counted by the outermost dim of an input",
    [](uint32_t) { return repeat_axis_model(3); });
const NetworkRegistration kJump("loop-jump-nets", "a jump back while a check of the running sum holds",
    [](uint32_t) { return jump_loop_model(3.0f); });
}  // namespace

}  // namespace qiv_model_writer
