// The detection, RoIAlign and graph attention networks.
#include "detect_nets.h"
#include "net_builder.h"

namespace qiv_model_writer {

// The graph has no weights and the seed parameter is unnamed, so each call describes the same
// network. The input shapes depend on the prior settings below and on the class count.
ModelDescription ssd_detection_model(uint32_t)
{
    // Sizes follow from 16 priors: the 2x2 feature map has 4 cells with 4 boxes each. loc then
    // needs 16 * 4 = 64 values and conf 16 * 3 classes = 48.
    ModelDescription m = model_of("detect_ssd", {"feature", "image", "loc", "conf"},
        {desc_of(DT_F32, DF_NCHW, {1, 2, 2, 2}), desc_of(DT_F32, DF_NCHW, {1, 3, 8, 8}),
            desc_of(DT_F32, DF_NORMAL, {1, 64}), desc_of(DT_F32, DF_NORMAL, {1, 48})},
        {"priors", "detections"});
    PriorBoxParamSpec prior = zero_record<PriorBoxParamSpec>();
    // Boxes per cell: one from the minimum size, one from the maximum size, and two from ratio 2
    // because flip adds 1/2. Changing any of these changes the widths of loc and conf.
    prior.min_sizes[0] = 4.0f;
    prior.max_sizes[0] = 6.0f;
    prior.aspect_ratios[0] = 2.0f;
    prior.flip = 1;
    prior.clip_box = 1;
    prior.variances[0] = prior.variances[1] = 0.1f;
    prior.variances[2] = prior.variances[3] = 0.2f;
    prior.offset = 0.5f;
    m.operators.push_back(layer("priorbox", OT_PriorBox, {"feature", "image"}, {"priors"}, param_bytes(prior)));
    // The leading 3 is the class count and has to agree with conf, 48 / 16 priors.
    DetectionOutputParamSpec detect = {3, 0.45f, 10, 5, 0.3f};
    m.operators.push_back(
        layer("detect", OT_DetectionOutput, {"loc", "conf", "priors"}, {"detections"}, param_bytes(detect)));
    return m;
}

ModelDescription yolov3_detection_model(uint32_t)
{
    // Each head has 14 channels: 2 boxes * (4 coordinates + 1 objectness + 2 classes).
    ModelDescription m = model_of("detect_yolov3", {"head0", "head1"},
        {desc_of(DT_F32, DF_NCHW, {1, 14, 2, 3}), desc_of(DT_F32, DF_NCHW, {1, 14, 4, 6})}, {"detections"});
    Yolov3DetectionOutputParamSpec p = zero_record<Yolov3DetectionOutputParamSpec>();
    p.num_class = 2;
    p.num_box = 2;
    p.confidence_threshold = 0.4f;
    p.nms_threshold = 0.45f;
    // Three width and height pairs: (10,13), (16,30) and (33,23).
    const float anchors[6] = {10, 13, 16, 30, 33, 23};
    for (int i = 0; i < 6; i++) {
        p.anchors[i] = anchors[i];
    }
    // Strides are in head order and both give the same 32x48 image: 2x3 cells * 16 and 4x6 cells *
    // 8.
    p.strides[0] = 16;
    p.strides[1] = 8;
    p.mask_group_num = 2;
    // Two anchor indices per head: the coarse head0 takes pairs 1 and 2, head1 takes pairs 0 and
    // 1.
    const U32 masks[4] = {1, 2, 0, 1};
    for (int i = 0; i < 4; i++) {
        p.mask[i] = masks[i];
    }
    m.operators.push_back(layer("yolo", OT_Yolov3DetectionOutput, {"head0", "head1"}, {"detections"}, param_bytes(p)));
    return m;
}

ModelDescription roialign_model(uint32_t)
{
    // Three boxes of 4 coordinates come with three batch entries, one per box, that pick one of
    // the two images in feature. The entries are floats here, though they serve as indices.
    ModelDescription m = model_of("detect_roialign", {"feature", "rois", "batch"},
        {desc_of(DT_F32, DF_NCHW, {2, 3, 5, 6}), desc_of(DT_F32, DF_NORMAL, {3, 4}), desc_of(DT_F32, DF_NCHW, {3})},
        {"pooled"});
    RoIAlignParamSpec p = zero_record<RoIAlignParamSpec>();
    p.output_h = 2;
    p.output_w = 2;
    p.sampling_ratio = 2;
    // Box coordinates are halved to reach the 5x6 map, so they belong to a 10x12 image; an x of 8
    // lands at 4.
    p.spatial_scale = 0.5f;
    m.operators.push_back(layer("roialign", OT_RoIAlign, {"feature", "rois", "batch"}, {"pooled"}, param_bytes(p)));
    return m;
}

ModelDescription gat_model(uint32_t)
{
    // Five nodes and seven edges: src and dst hold one node index per edge, which must lie in
    // 0..4, while the term inputs have one column per head.
    ModelDescription m = model_of("detect_gat", {"src_terms", "src", "dst_terms", "dst", "edge_terms"},
        {desc_of(DT_F32, DF_NORMAL, {5, 2}), desc_of(DT_I32, DF_NCHW, {7}), desc_of(DT_F32, DF_NORMAL, {5, 2}),
            desc_of(DT_I32, DF_NCHW, {7}), desc_of(DT_F32, DF_NORMAL, {7, 2})},
        {"attention"});
    GATParamSpec p = zero_record<GATParamSpec>();
    // Has to equal the second dimension of the three term inputs.
    p.num_heads = 2;
    p.edge_activation.mode = AM_Relu;
    m.operators.push_back(
        layer("gat", OT_GAT, {"src_terms", "src", "dst_terms", "dst", "edge_terms"}, {"attention"}, param_bytes(p)));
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
