// Small networks of the detection, RoIAlign and graph attention layers, fp32 feature tensors throughout. Every
// tensor has a buffer of its own (storage positions -1). The layers' records are fixed; the tests read them back
// from the description.
#ifndef QIV_TOOLS_DETECT_NETS_H
#define QIV_TOOLS_DETECT_NETS_H

#include "model_writer.h"

namespace qiv_model_writer {

// "detect-ssd-nets": an SSD head. Inputs "feature" (1, 2, 2, 2) and "image" (1, 3, 8, 8) DF_NCHW, "loc" (1, 64)
// and "conf" (1, 48) DF_NORMAL. "priors" = prior box of the feature map for the image (min size 4, max size 6,
// aspect ratio 2 flipped: 4 priors a cell, 16 in all, clipped, variances 0.1, 0.1, 0.2, 0.2); "detections" =
// detection output of loc, conf and priors (3 classes, nms_threshold 0.45, nms_top_k 10, keep_top_k 5,
// confidence_threshold 0.3): 6 rows of 6 values. Outputs "priors", "detections".
ModelDescription ssd_detection_model(uint32_t seed);

// "detect-yolov3-nets": a YOLOv3 head of two maps, 2 anchors of 2 classes each (14 channels): inputs "head0"
// (1, 14, 2, 3) of stride 16 and "head1" (1, 14, 4, 6) of stride 8 DF_NCHW; anchors (10, 13), (16, 30), (33, 23);
// masks 1, 2 (head 0) and 0, 1 (head 1); confidence_threshold 0.4, nms_threshold 0.45. Output "detections" (201 x 6).
ModelDescription yolov3_detection_model(uint32_t seed);

// "detect-roialign-nets": input "feature" (2, 3, 5, 6) DF_NCHW, "rois" (3, 4) DF_NORMAL (x1, y1, x2, y2 a row),
// "batch" (3) the image of every region as DT_F32; "pooled" = RoIAlign of 2 x 2 bins, sampling ratio 2, spatial
// scale 0.5: (3, 3, 2, 2).
ModelDescription roialign_model(uint32_t seed);

// "detect-gat-nets": graph attention of 2 heads over 5 nodes and 7 edges: inputs "src_terms" and "dst_terms"
// (5, 2) DF_NORMAL, "src" and "dst" (7) DT_I32 node numbers, "edge_terms" (7, 2) DF_NORMAL; the scores pass a ReLU.
// Output "attention" (2, 5, 5).
ModelDescription gat_model(uint32_t seed);

}  // namespace qiv_model_writer

#endif
