// Small networks of the shape, layout and indexing operators: one or two layers each over fp32 inputs, so that a
// test can compute the expected outputs with plain loops. Every input and output is named in the description.
#include <cstring>
#include <string>
#include <vector>

#include "net_builder.h"
#include "shape_nets.h"

namespace qiv_model_writer {

PadParamSpec pad_record(U32 front, U32 back, U32 top, U32 bottom, U32 left, U32 right, F32 value, U32 mode)
{
    PadParamSpec p = zero_record<PadParamSpec>();
    p.front = front;
    p.back = back;
    p.top = top;
    p.bottom = bottom;
    p.left = left;
    p.right = right;
    p.constant_value = value;
    p.pad_mode = mode;
    return p;
}

SliceParamSpec slice_record(I32 axis, const std::vector<I32> &points, U32 size)
{
    SliceParamSpec p = zero_record<SliceParamSpec>();
    for (size_t i = 0; i < points.size() && i < 8; i++) {
        p.slice_points[i] = points[i];
    }
    p.slice_size = size;
    p.axis = axis;
    return p;
}

namespace {

// "shape-slice": input {F32, NCHW, 1 x 6 x 4 x 3}; slice on axis 1 at point 2 into "part0" (1 x 2 x 4 x 3) and
// "part1" (1 x 4 x 4 x 3); strided slice of part1 with begin {0, 1, 0, 0}, end {1, 4, 4, 3}, strides
// {1, 2, 1, 2} into "window" (1 x 2 x 4 x 2).
ModelDescription slice_network(uint32_t)
{
    ModelDescription m =
        model_of("shape_slice", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 6, 4, 3)}, {"part0", "window"});
    m.operators.push_back(
        layer("slice", OT_Slice, {"input"}, {"part0", "part1"}, param_bytes(slice_record(1, {2}, 1))));
    TfSliceParamSpec t = zero_record<TfSliceParamSpec>();
    int begin[4] = {0, 1, 0, 0}, end[4] = {1, 4, 4, 3}, strides[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; i++) {
        t.begin[i] = begin[i];
        t.end[i] = end[i];
        t.strides[i] = strides[i];
        t.axes[i] = -1;
    }
    m.operators.push_back(layer("tfslice", OT_TfSlice, {"part1"}, {"window"}, param_bytes(t)));
    return m;
}

// "shape-tfslice-dynamic": inputs "input" {F32, NCHW, 1 x 8 x 2 x 2} and "start" {F32, NORMAL, 1}; strided slice of
// the channels from the value of "start" to the end, stride 1, into "window" (1 x (8 - start) x 2 x 2).
ModelDescription tfslice_dynamic_network(uint32_t)
{
    ModelDescription m = model_of("shape_tfslice_dynamic", {"input", "start"},
        {tensor4df(DT_F32, DF_NCHW, 1, 8, 2, 2), tensor1df(DT_F32, DF_NORMAL, 1)}, {"window"});
    TfSliceParamSpec t = zero_record<TfSliceParamSpec>();
    for (int i = 0; i < 8; i++) {
        t.strides[i] = 1;
        t.axes[i] = -1;
        t.end_mask[i] = 1;
    }
    t.axes[0] = 1;
    t.begin_mask[1] = 2;
    m.operators.push_back(layer("tfslice", OT_TfSlice, {"input", "start"}, {"window"}, param_bytes(t)));
    return m;
}

// "shape-padding": input {F32, NCHW, 1 x 2 x 3 x 4}, padded four ways: "constant" (front 1, right 1, value 1.5:
// 1 x 3 x 3 x 5), "reflect" (top 1, bottom 2, left 2, right 1: 1 x 2 x 6 x 7), "edge" (1 on every side of the
// plane: 1 x 2 x 5 x 6) and "symmetric" (top 2, bottom 3, left 3: 1 x 2 x 8 x 7).
ModelDescription padding_network(uint32_t)
{
    ModelDescription m = model_of("shape_padding", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 4)},
        {"constant", "reflect", "edge", "symmetric"});
    m.operators.push_back(
        layer("constant", OT_Pad, {"input"}, {"constant"}, param_bytes(pad_record(1, 0, 0, 0, 0, 1, 1.5f, 0))));
    m.operators.push_back(
        layer("reflect", OT_Pad, {"input"}, {"reflect"}, param_bytes(pad_record(0, 0, 1, 2, 2, 1, 0.0f, 1))));
    m.operators.push_back(
        layer("edge", OT_Pad, {"input"}, {"edge"}, param_bytes(pad_record(0, 0, 1, 1, 1, 1, 0.0f, 2))));
    m.operators.push_back(
        layer("symmetric", OT_Pad, {"input"}, {"symmetric"}, param_bytes(pad_record(0, 0, 2, 3, 3, 0, 0.0f, 3))));
    return m;
}

// "shape-space-depth": input {F32, NCHW, 1 x 2 x 4 x 6}; space to depth with block 2 into "depth" (1 x 8 x 2 x 3),
// then depth to space with block 2 into "space" (1 x 2 x 4 x 6, the input again).
ModelDescription space_depth_network(uint32_t)
{
    ModelDescription m =
        model_of("shape_space_depth", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 2, 4, 6)}, {"depth", "space"});
    Space2DepthParamSpec s2d = zero_record<Space2DepthParamSpec>();
    s2d.blockSize = 2;
    m.operators.push_back(layer("s2d", OT_Space2Depth, {"input"}, {"depth"}, param_bytes(s2d)));
    Depth2SpaceParamSpec d2s = zero_record<Depth2SpaceParamSpec>();
    d2s.blockSize = 2;
    m.operators.push_back(layer("d2s", OT_Depth2Space, {"depth"}, {"space"}, param_bytes(d2s)));
    return m;
}

// "shape-channel-resize": input {F32, NCHW, 1 x 3 x 2 x 2}; a channel resize with a record of zeros pads it into
// "blocked" (NCHWC8, 1 x 8 x 2 x 2, channels 3 to 7 zero); a second one (1 group, 8 channels to 3) cuts it back
// into "plain" (NCHW, 1 x 3 x 2 x 2).
ModelDescription channel_resize_network(uint32_t)
{
    ModelDescription m =
        model_of("shape_channel_resize", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 3, 2, 2)}, {"blocked", "plain"});
    ChannelResizeParamSpec pad = zero_record<ChannelResizeParamSpec>();
    m.operators.push_back(layer("pad", OT_ChannelResize, {"input"}, {"blocked"}, param_bytes(pad)));
    ChannelResizeParamSpec cut = zero_record<ChannelResizeParamSpec>();
    cut.group = 1;
    cut.channel_before = 8;
    cut.channel_after = 3;
    m.operators.push_back(layer("cut", OT_ChannelResize, {"blocked"}, {"plain"}, param_bytes(cut)));
    return m;
}

GatherParamSpec gather_record(I32 axis, bool elements)
{
    GatherParamSpec p = zero_record<GatherParamSpec>();
    p.axis = axis;
    p.element_level = elements;
    return p;
}

// "shape-gather": inputs "data" {F32, NORMAL, 5 x 4}, "rows" {I32, NORMAL, 3} and "columns" {I32, NORMAL, 2}.
// "by_rows": rows of data by "rows" (axis 0; 3 x 4). "by_columns": columns of a stored 3 x 6 table (weight record
// "by_columns") by "columns" (axis 1; 3 x 2). "by_elements": data element by element along axis 1 by a stored
// 5 x 2 index in [0, 4) (the bias of "by_elements"; 5 x 2). "by_tuples": the data elements of 3 stored (row,
// column) pairs (the bias of "by_tuples"; 3).
ModelDescription gather_network(uint32_t seed)
{
    ModelDescription m = model_of("shape_gather", {"data", "rows", "columns"},
        {tensor2df(DT_F32, DF_NORMAL, 5, 4), tensor1df(DT_I32, DF_NORMAL, 3), tensor1df(DT_I32, DF_NORMAL, 2)},
        {"by_rows", "by_columns", "by_elements", "by_tuples"});
    Random random(seed);
    m.operators.push_back(
        layer("by_rows", OT_Gather, {"data", "rows"}, {"by_rows"}, param_bytes(gather_record(0, false))));
    GatherParamSpec columns = gather_record(1, false);
    columns.data_desc = tensor2df(DT_F32, DF_NORMAL, 3, 6);
    m.operators.push_back(layer("by_columns", OT_Gather, {"columns"}, {"by_columns"}, param_bytes(columns)));
    GatherParamSpec elements = gather_record(1, true);
    elements.index_desc = tensor2df(DT_I32, DF_NORMAL, 5, 2);
    m.operators.push_back(layer("by_elements", OT_Gather, {"data"}, {"by_elements"}, param_bytes(elements)));
    GatherParamSpec tuples = gather_record(2147483647, false);
    tuples.index_desc = tensor2df(DT_I32, DF_NORMAL, 3, 2);
    m.operators.push_back(layer("by_tuples", OT_Gather, {"data"}, {"by_tuples"}, param_bytes(tuples)));

    WeightRecord table = f32_weight("by_columns", random.uniform_vector(18, -1.0f, 1.0f));
    std::vector<int32_t> elementIndex(10), tupleIndex(6);
    for (int32_t &v : elementIndex) {
        v = static_cast<int32_t>(random.next() % 4);
    }
    for (size_t t = 0; t < 3; t++) {
        tupleIndex[2 * t] = static_cast<int32_t>(random.next() % 5);
        tupleIndex[2 * t + 1] = static_cast<int32_t>(random.next() % 4);
    }
    auto index_record = [](const std::string &owner, const std::vector<int32_t> &values) {
        WeightRecord r;
        r.owner = owner;
        r.dt = DT_I32;
        r.vec.resize(values.size() * sizeof(int32_t));
        std::memcpy(r.vec.data(), values.data(), r.vec.size());
        return r;
    };
    m.weights = {table, index_record("by_elements", elementIndex), index_record("by_tuples", tupleIndex)};
    return m;
}

// "shape-scatter": inputs "data" {F32, NORMAL, 3 x 4}, "index" {I32, NORMAL, 3 x 4}, "update" {F32, NORMAL,
// 3 x 4}, "rows" {I32, NORMAL, 2 x 1} and "row_update" {F32, NORMAL, 2 x 4}. "scattered": data with element
// (r, index[r][c]) taking update[r][c] (axis 1); "row_scattered": data with row rows[t] taking row t of
// row_update (tuples of one value).
ModelDescription scatter_network(uint32_t)
{
    ModelDescription m = model_of("shape_scatter", {"data", "index", "update", "rows", "row_update"},
        {tensor2df(DT_F32, DF_NORMAL, 3, 4), tensor2df(DT_I32, DF_NORMAL, 3, 4), tensor2df(DT_F32, DF_NORMAL, 3, 4),
            tensor2df(DT_I32, DF_NORMAL, 2, 1), tensor2df(DT_F32, DF_NORMAL, 2, 4)},
        {"scattered", "row_scattered"});
    ScatterParamSpec elements = zero_record<ScatterParamSpec>();
    elements.axis = 1;
    m.operators.push_back(
        layer("scatter", OT_Scatter, {"data", "index", "update"}, {"scattered"}, param_bytes(elements)));
    ScatterParamSpec rows = zero_record<ScatterParamSpec>();
    rows.axis = 2147483647;
    m.operators.push_back(
        layer("row_scatter", OT_Scatter, {"data", "rows", "row_update"}, {"row_scattered"}, param_bytes(rows)));
    return m;
}

OneHotParamSpec onehot_record(I32 axis, I32 depth, F32 off, F32 on)
{
    OneHotParamSpec p = zero_record<OneHotParamSpec>();
    p.axis = axis;
    p.depth = depth;
    p.offValue = off;
    p.onValue = on;
    return p;
}

// "shape-onehot": input "classes" {I32, NORMAL, 2 x 3}, values in [-3, 3); "onehot": depth 3 appended innermost,
// off 0, on 1 (2 x 3 x 3); "onehot_axis0": depth 4 after the outer dim, off -1, on 2 (2 x 4 x 3).
ModelDescription onehot_network(uint32_t)
{
    ModelDescription m =
        model_of("shape_onehot", {"classes"}, {tensor2df(DT_I32, DF_NORMAL, 2, 3)}, {"onehot", "onehot_axis0"});
    m.operators.push_back(
        layer("onehot", OT_OneHot, {"classes"}, {"onehot"}, param_bytes(onehot_record(-1, 3, 0.0f, 1.0f))));
    m.operators.push_back(
        layer("onehot_axis0", OT_OneHot, {"classes"}, {"onehot_axis0"}, param_bytes(onehot_record(0, 4, -1.0f, 2.0f))));
    return m;
}

// "shape-squeeze": input {F32, NCHW, 2 x 1 x 3 x 1}; "squeezed": axes 1 and 3 removed (2 x 3); "unsqueezed": a unit
// axis put in front of it (1 x 2 x 3); "quantized": a quantise-linear of the input (a copy in an fp32 model).
ModelDescription squeeze_network(uint32_t)
{
    ModelDescription m = model_of(
        "shape_squeeze", {"input"}, {tensor4df(DT_F32, DF_NCHW, 2, 1, 3, 1)}, {"squeezed", "unsqueezed", "quantized"});
    SqueezeParamSpec s = zero_record<SqueezeParamSpec>();
    s.axes[0] = 1;
    s.axes[1] = 3;
    s.num_axes = 2;
    m.operators.push_back(layer("squeeze", OT_Squeeze, {"input"}, {"squeezed"}, param_bytes(s)));
    UnsqueezeParamSpec u = zero_record<UnsqueezeParamSpec>();
    u.axes[0] = 0;
    u.num_axes = 1;
    m.operators.push_back(layer("unsqueeze", OT_Unsqueeze, {"squeezed"}, {"unsqueezed"}, param_bytes(u)));
    m.operators.push_back(layer(
        "quantize", OT_QuantizeLinear, {"input"}, {"quantized"}, param_bytes(zero_record<QuantizeLinearParamSpec>())));
    return m;
}

// "shape-resize": input {F32, NCHW, 1 x 1 x 4 x 4}; "resized": bilinear to the sizes 8 x 8 with aligned corners;
// "nearest": nearest neighbour by the factors {1, 1, 1.5, 2} (6 x 8), asymmetric coordinates rounded down.
ModelDescription resize_network(uint32_t)
{
    ModelDescription m =
        model_of("shape_resize", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 1, 4, 4)}, {"resized", "nearest"});
    ResizeParamSpec r = zero_record<ResizeParamSpec>();
    r.sizes[0] = 8;
    r.sizes[1] = 8;
    r.num_sizes = 2;
    m.operators.push_back(layer("resize", OT_Resize, {"input"}, {"resized"}, param_bytes(r)));
    ResizeParamSpec f = zero_record<ResizeParamSpec>();
    f.scales[0] = 1.0f;
    f.scales[1] = 1.0f;
    f.scales[2] = 1.5f;
    f.scales[3] = 2.0f;
    f.num_scales = 4;
    f.mode = 1;        // nearest neighbour
    f.trans_mode = 3;  // asymmetric
    f.round_mode = 1;  // floor
    m.operators.push_back(layer("resize_nearest", OT_Resize, {"input"}, {"nearest"}, param_bytes(f)));
    return m;
}

// "shape-expand-tile": input {F32, NORMAL, 3 x 1}; "expanded": broadcast to 2 x 3 x 4; "tiled": repeats {2, 3}
// (6 x 3); "tiled_axis": repeats {4} on the last axis (3 x 4).
ModelDescription expand_tile_network(uint32_t)
{
    ModelDescription m = model_of(
        "shape_expand_tile", {"input"}, {tensor2df(DT_F32, DF_NORMAL, 3, 1)}, {"expanded", "tiled", "tiled_axis"});
    ExpandParamSpec e = zero_record<ExpandParamSpec>();
    e.shape_dims[0] = 2;
    e.shape_dims[1] = 3;
    e.shape_dims[2] = 4;
    e.shape_size = 3;
    m.operators.push_back(layer("expand", OT_Expand, {"input"}, {"expanded"}, param_bytes(e)));
    TileParamSpec t = zero_record<TileParamSpec>();
    t.repeats[0] = 2;
    t.repeats[1] = 3;
    t.dimsSize = 2;
    m.operators.push_back(layer("tile", OT_Tile, {"input"}, {"tiled"}, param_bytes(t)));
    TileParamSpec a = zero_record<TileParamSpec>();
    a.repeats[0] = 4;
    a.dimsSize = 1;
    a.axis = -1;
    m.operators.push_back(layer("tile_axis", OT_Tile, {"input"}, {"tiled_axis"}, param_bytes(a)));
    return m;
}

// "shape-shared-weight": input "rows" {I32, NORMAL, 2}; a shared weight "table" (a stored 3 x 4 fp32 constant,
// weight record "table") read by a gather of its rows into "picked" (2 x 4).
ModelDescription shared_weight_network(uint32_t seed)
{
    ModelDescription m = model_of("shape_shared_weight", {"rows"}, {tensor1df(DT_I32, DF_NORMAL, 2)}, {"picked"});
    TensorDesc constant = tensor2df(DT_F32, DF_NORMAL, 3, 4);
    m.operators.push_back(layer("table", OT_SharedWeight, {}, {"table"}, param_bytes(constant)));
    m.operators.push_back(
        layer("pick", OT_Gather, {"table", "rows"}, {"picked"}, param_bytes(gather_record(0, false))));
    Random random(seed);
    m.weights = {f32_weight("table", random.uniform_vector(12, -1.0f, 1.0f))};
    return m;
}

const NetworkRegistration kSlice(
    "shape-slice", "slice on the channels, then a strided slice of the second part", slice_network);
const NetworkRegistration kTfSliceDynamic("shape-tfslice-dynamic",
    "strided slice of the channels whose start comes from a second input", tfslice_dynamic_network);
const NetworkRegistration kPadding(
    "shape-padding", "one input padded in the constant, reflect, edge and symmetric modes", padding_network);
const NetworkRegistration kSpaceDepth(
    "shape-space-depth", "space to depth with block 2, then depth to space back", space_depth_network);
const NetworkRegistration kChannelResize("shape-channel-resize",
    "3 channels padded into the 8-channel blocked layout, then cut back to 3", channel_resize_network);
const NetworkRegistration kGather("shape-gather",
    "gathers by rows, by columns of a stored table, element by element and by stored index tuples", gather_network);
const NetworkRegistration kOneHot("shape-onehot",
    "one-hot encodings of I32 classes with the depth innermost and after the outer dim", onehot_network);
const NetworkRegistration kSqueeze("shape-squeeze",
    "squeeze of two unit axes, an unsqueeze back to three dims and a quantise-linear", squeeze_network);
const NetworkRegistration kResize("shape-resize",
    "a bilinear resize to the sizes 8 x 8 and a nearest-neighbour resize by factors to 6 x 8", resize_network);
const NetworkRegistration kExpandTile("shape-expand-tile",
    "a column expanded to 2 x 3 x 4, tiled 2 x 3 and tiled 4 times along its last axis", expand_tile_network);
const NetworkRegistration kSharedWeight(
    "shape-shared-weight", "a stored 3 x 4 constant whose rows a gather picks", shared_weight_network);
const NetworkRegistration kScatter(
    "shape-scatter", "scatters element by element along an axis and by row tuples", scatter_network);

}  // namespace

}  // namespace qiv_model_writer
