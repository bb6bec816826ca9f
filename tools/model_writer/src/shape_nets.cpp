// Small networks of the shape, layout and indexing operators: one or two layers each over fp32 inputs, so that a
// test can compute the expected outputs with plain loops. Every input and output is named in the description.
#include <string>
#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

namespace {

OperatorRecord layer(const std::string &name, OperatorType type, std::vector<std::string> inputs,
    std::vector<std::string> outputs, Bytes param)
{
    OperatorRecord op;
    op.name = name;
    op.type = type;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.param = std::move(param);
    return op;
}

ModelDescription network(const std::string &name, std::vector<std::string> inputs, std::vector<TensorDesc> descs,
    std::vector<std::string> outputs)
{
    ModelDescription m;
    m.name = name;
    m.dt = DT_F32;
    m.input_names = std::move(inputs);
    m.input_descs = std::move(descs);
    m.output_names = std::move(outputs);
    return m;
}

// "shape-slice": input {F32, NCHW, 1 x 6 x 4 x 3}; slice on axis 1 at point 2 into "part0" (1 x 2 x 4 x 3) and
// "part1" (1 x 4 x 4 x 3); strided slice of part1 with begin {0, 1, 0, 0}, end {1, 4, 4, 3}, strides
// {1, 2, 1, 2} into "window" (1 x 2 x 4 x 2).
ModelDescription slice_network(uint32_t)
{
    ModelDescription m =
        network("shape_slice", {"input"}, {tensor4df(DT_F32, DF_NCHW, 1, 6, 4, 3)}, {"part0", "window"});
    SliceParamSpec s = zero_record<SliceParamSpec>();
    s.slice_points[0] = 2;
    s.slice_size = 1;
    s.axis = 1;
    m.operators.push_back(layer("slice", OT_Slice, {"input"}, {"part0", "part1"}, param_bytes(s)));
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
    ModelDescription m = network("shape_tfslice_dynamic", {"input", "start"},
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

const NetworkRegistration kSlice(
    "shape-slice", "slice on the channels, then a strided slice of the second part", slice_network);
const NetworkRegistration kTfSliceDynamic("shape-tfslice-dynamic",
    "strided slice of the channels whose start comes from a second input", tfslice_dynamic_network);

}  // namespace

}  // namespace qiv_model_writer
