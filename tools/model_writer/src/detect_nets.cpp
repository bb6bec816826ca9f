// The detection, RoIAlign and graph attention networks.
#include "detect_nets.h"

namespace qiv_model_writer {

namespace {

OperatorRecord detect_layer(const std::string &name, OperatorType type, std::vector<std::string> inputs,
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

// dims outermost first.
TensorDesc desc(DataType dt, DataFormat df, std::vector<U32> dims)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = df;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        d.dims[dims.size() - 1 - i] = dims[i];
    }
    return d;
}

ModelDescription detect_model(const std::string &name, std::vector<std::string> inputs, std::vector<TensorDesc> descs,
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

}  // namespace

ModelDescription ssd_detection_model(uint32_t)
{
    ModelDescription m = detect_model("detect_ssd", {"feature", "image", "loc", "conf"},
        {desc(DT_F32, DF_NCHW, {1, 2, 2, 2}), desc(DT_F32, DF_NCHW, {1, 3, 8, 8}), desc(DT_F32, DF_NORMAL, {1, 64}),
            desc(DT_F32, DF_NORMAL, {1, 48})},
        {"priors", "detections"});
    PriorBoxParamSpec prior = zero_record<PriorBoxParamSpec>();
    prior.min_sizes[0] = 4.0f;
    prior.max_sizes[0] = 6.0f;
    prior.aspect_ratios[0] = 2.0f;
    prior.flip = 1;
    prior.clip_box = 1;
    prior.variances[0] = prior.variances[1] = 0.1f;
    prior.variances[2] = prior.variances[3] = 0.2f;
    prior.offset = 0.5f;
    m.operators.push_back(detect_layer("priorbox", OT_PriorBox, {"feature", "image"}, {"priors"}, param_bytes(prior)));
    DetectionOutputParamSpec detect = {3, 0.45f, 10, 5, 0.3f};
    m.operators.push_back(
        detect_layer("detect", OT_DetectionOutput, {"loc", "conf", "priors"}, {"detections"}, param_bytes(detect)));
    return m;
}

ModelDescription yolov3_detection_model(uint32_t)
{
    ModelDescription m = detect_model("detect_yolov3", {"head0", "head1"},
        {desc(DT_F32, DF_NCHW, {1, 14, 2, 3}), desc(DT_F32, DF_NCHW, {1, 14, 4, 6})}, {"detections"});
    Yolov3DetectionOutputParamSpec p = zero_record<Yolov3DetectionOutputParamSpec>();
    p.num_class = 2;
    p.num_box = 2;
    p.confidence_threshold = 0.4f;
    p.nms_threshold = 0.45f;
    const float anchors[6] = {10, 13, 16, 30, 33, 23};
    for (int i = 0; i < 6; i++) {
        p.anchors[i] = anchors[i];
    }
    p.strides[0] = 16;
    p.strides[1] = 8;
    p.mask_group_num = 2;
    const U32 masks[4] = {1, 2, 0, 1};
    for (int i = 0; i < 4; i++) {
        p.mask[i] = masks[i];
    }
    m.operators.push_back(
        detect_layer("yolo", OT_Yolov3DetectionOutput, {"head0", "head1"}, {"detections"}, param_bytes(p)));
    return m;
}

ModelDescription roialign_model(uint32_t)
{
    ModelDescription m = detect_model("detect_roialign", {"feature", "rois", "batch"},
        {desc(DT_F32, DF_NCHW, {2, 3, 5, 6}), desc(DT_F32, DF_NORMAL, {3, 4}), desc(DT_F32, DF_NCHW, {3})}, {"pooled"});
    RoIAlignParamSpec p = zero_record<RoIAlignParamSpec>();
    p.output_h = 2;
    p.output_w = 2;
    p.sampling_ratio = 2;
    p.spatial_scale = 0.5f;
    m.operators.push_back(
        detect_layer("roialign", OT_RoIAlign, {"feature", "rois", "batch"}, {"pooled"}, param_bytes(p)));
    return m;
}

ModelDescription gat_model(uint32_t)
{
    ModelDescription m = detect_model("detect_gat", {"src_terms", "src", "dst_terms", "dst", "edge_terms"},
        {desc(DT_F32, DF_NORMAL, {5, 2}), desc(DT_I32, DF_NCHW, {7}), desc(DT_F32, DF_NORMAL, {5, 2}),
            desc(DT_I32, DF_NCHW, {7}), desc(DT_F32, DF_NORMAL, {7, 2})},
        {"attention"});
    GATParamSpec p = zero_record<GATParamSpec>();
    p.num_heads = 2;
    p.edge_activation.mode = AM_Relu;
    m.operators.push_back(detect_layer(
        "gat", OT_GAT, {"src_terms", "src", "dst_terms", "dst", "edge_terms"}, {"attention"}, param_bytes(p)));
    return m;
}

namespace {
const NetworkRegistration kSsd("detect-ssd-nets", "SSD head: prior box and detection output",
    [](uint32_t seed) { return ssd_detection_model(seed); });
const NetworkRegistration kYolov3("detect-yolov3-nets", "YOLOv3 detection output over two heads",
    [](uint32_t seed) { return yolov3_detection_model(seed); });
const NetworkRegistration kRoIAlign(
    "detect-roialign-nets", "RoIAlign over a batch of two images", [](uint32_t seed) { return roialign_model(seed); });
const NetworkRegistration kGat(
    "detect-gat-nets", "graph attention of two heads", [](uint32_t seed) { return gat_model(seed); });
}  // namespace

}  // namespace qiv_model_writer
