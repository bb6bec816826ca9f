// Scalar models of the detection, RoIAlign and graph attention layers: plain loops, in double where the layer's
// own rounding does not matter, used as the expected values of the kernel and network tests.
#ifndef QIV_TESTS_OPS_IMAGE_DETECT_MODELS_H
#define QIV_TESTS_OPS_IMAGE_DETECT_MODELS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "parameter_spec.h"

namespace detect_model {

// Boxes are built by brace lists in this order, so moving a field would silently change the
// meaning of each push_back below.
struct Box {
    double label, score, xmin, ymin, xmax, ymax;
};

// Intersection over union. For x ranges [0, 2] and [1, 3] with the same unit height, the overlap
// is 1 and the union 2 + 2 - 1 = 3, so the result is 1/3.
inline double iou(const Box &a, const Box &b)
{
    double w = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
    double h = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
    // Both signs must be tested before multiplying: boxes apart on both axes give two negative
    // lengths, whose product would pass for a real overlap.
    double overlap = (w < 0 || h < 0) ? 0.0 : w * h;
    double areaA = (a.xmax - a.xmin) * (a.ymax - a.ymin), areaB = (b.xmax - b.xmin) * (b.ymax - b.ymin);
    return overlap / (areaA + areaB - overlap);
}

// Best first (the tests use distinct scores), then greedy suppression above the threshold.
inline std::vector<Box> suppress(std::vector<Box> boxes, double threshold)
{
    // The list is taken by value, so sorting does not disturb the caller's order.
    std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.score > b.score; });
    std::vector<Box> kept;
    for (const Box &b : boxes) {
        bool keep = true;
        for (const Box &k : kept) {
            // A box is compared only with boxes already kept, so one that was suppressed does not
            // suppress others. If A overlaps B and B overlaps C but A does not overlap C, both A
            // and C stay. An overlap equal to the threshold is allowed.
            keep = keep && !(iou(b, k) > threshold);
        }
        if (keep) {
            kept.push_back(b);
        }
    }
    return kept;
}

inline double sigmoid(double v)
{
    return 1.0 / (1.0 + std::exp(-v));
}

// One YOLOv3 head of B anchors of C classes (channels B x (C + 5), H x W) at stride s: the candidates.
inline void yolo_candidates(const std::vector<float> &in, unsigned B, unsigned C, unsigned H, unsigned W, unsigned s,
    const std::vector<float> &anchorPairs, double threshold, std::vector<Box> *out)
{
    size_t hw = (size_t)H * W;
    for (unsigned b = 0; b < B; b++) {
        for (unsigned y = 0; y < H; y++) {
            for (unsigned x = 0; x < W; x++) {
                // Each anchor owns C + 5 consecutive planes: 0 and 1 for the centre, 2 and 3 for
                // the size, 4 for the object score and the classes from 5 on. With C = 2, plane 5
                // of anchor 1 is plane 1 x 7 + 5 = 12 of the input.
                auto at = [&](unsigned c) { return (double)in[(b * (C + 5) + c) * hw + y * W + x]; };
                unsigned label = 0;
                for (unsigned c = 1; c < C; c++) {
                    // Raw values can be compared because the sigmoid is increasing. On a tie the
                    // lower class stays.
                    if (at(5 + c) > at(5 + label)) {
                        label = c;
                    }
                }
                double score = sigmoid(at(4)) * sigmoid(at(5 + label));
                // A score equal to the threshold passes here, whereas ssd_detections requires it
                // to be greater.
                if (score < threshold) {
                    continue;
                }
                // The cell index plus an offset between 0 and 1, divided by the grid size, gives
                // the centre as a fraction of the image.
                double X = (sigmoid(at(0)) + x) / W, Y = (sigmoid(at(1)) + y) / H;
                // Anchors are in input pixels and s x W is the input width in pixels. An anchor of
                // 16 with a raw size of 0, stride 8 and W = 4 gives 16 / 32 x 0.5 = 0.25 as the
                // half width.
                double halfW = anchorPairs[2 * b] * std::exp(at(2)) / (s * W) * 0.5;
                double halfH = anchorPairs[2 * b + 1] * std::exp(at(3)) / (s * H) * 0.5;
                // Labels are stored from 1, which leaves 0 free.
                out->push_back({(double)label + 1, score, X - halfW, Y - halfH, X + halfW, Y + halfH});
            }
        }
    }
}

// SSD: P priors (corners then variances in `priors`), locations, confidences of C classes.
inline std::vector<Box> ssd_detections(const std::vector<float> &loc, const std::vector<float> &conf,
    const std::vector<float> &priors, unsigned P, const DetectionOutputParamSpec &p)
{
    std::vector<Box> all;
    // Starts at 1, so class 0 produces no boxes.
    for (unsigned c = 1; c < p.num_class; c++) {
        std::vector<Box> candidates;
        for (unsigned k = 0; k < P; k++) {
            double score = conf[k * p.num_class + c];
            // The negated form drops a NaN score as well.
            if (!(score > p.confidence_threshold)) {
                continue;
            }
            // The priors hold 4 x P corner values followed by 4 x P variances, hence the second
            // offset.
            const float *pr = &priors[4 * k], *v = &priors[4 * P + 4 * k], *t = &loc[4 * k];
            double pw = pr[2] - pr[0], ph = pr[3] - pr[1];
            // The location moves the centre by a share of the prior's size. A prior from 0 to 0.4
            // with variance 0.1 and location 1 moves from 0.2 to 0.2 + 0.4 x 0.1 = 0.24. The size
            // below is scaled by an exponential, so it stays positive.
            double cx = (pr[2] + pr[0]) * 0.5 + pw * v[0] * t[0], cy = (pr[3] + pr[1]) * 0.5 + ph * v[1] * t[1];
            double hw = pw * std::exp(v[2] * t[2]) * 0.5, hh = ph * std::exp(v[3] * t[3]) * 0.5;
            candidates.push_back({(double)c, score, cx - hw, cy - hh, cx + hw, cy + hh});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Box &a, const Box &b) { return a.score > b.score; });
        // This limit applies before suppression and per class, the later one to the merged list,
        // so the order of the steps affects which boxes survive.
        if (candidates.size() > p.nms_top_k) {
            candidates.resize(p.nms_top_k);
        }
        // Runs within one class, so overlapping boxes of different classes can both remain.
        std::vector<Box> kept = suppress(candidates, p.nms_threshold);
        all.insert(all.end(), kept.begin(), kept.end());
    }
    std::sort(all.begin(), all.end(), [](const Box &a, const Box &b) { return a.score > b.score; });
    if (all.size() > p.keep_top_k) {
        all.resize(p.keep_top_k);
    }
    return all;
}

// Prior corners (4 a prior) and variances of an FH x FW feature map for an IH x IW image.
inline std::vector<double> prior_boxes(
    unsigned FH, unsigned FW, double IH, double IW, double SH, double SW, const PriorBoxParamSpec &p)
{
    std::vector<double> corners;
    auto put = [&](double cx, double cy, double hw, double hh) {
        // Corners are divided by the image size first and clipped to [0, 1] afterwards, so
        // clipping works on fractions.
        double v[4] = {(cx - hw) / IW, (cy - hh) / IH, (cx + hw) / IW, (cy + hh) / IH};
        for (double x : v) {
            corners.push_back(p.clip_box ? std::min(1.0, std::max(0.0, x)) : x);
        }
    };
    for (unsigned i = 0; i < FH; i++) {
        for (unsigned j = 0; j < FW; j++) {
            // The centre in image pixels: with a step of 8 and an offset of 0.5, column 2 is at 8
            // x 2.5 = 20.
            double cx = SW * (p.offset + j), cy = SH * (p.offset + i);
            // A zero ends the list of minimum sizes, and a zero in the first place gives no priors
            // at all.
            for (int k = 0; k < 2 && p.min_sizes[k] != 0 && (k == 0 || p.min_sizes[0] != 0); k++) {
                double m = p.min_sizes[k];
                put(cx, cy, m / 2, m / 2);
                if (p.max_sizes[0] != 0) {
                    // The extra square has the geometric mean of both sizes as its side: 30 and 60
                    // give sqrt(1800), about 42.4, and half of that is passed on.
                    double s = std::sqrt(m * p.max_sizes[k]) / 2;
                    put(cx, cy, s, s);
                }
                for (int a = 0; a < 2 && p.aspect_ratios[a] != 0; a++) {
                    // Using the root keeps the area at m x m: a ratio of 4 with m = 30 gives a box
                    // of 60 x 15, and the flipped one is 15 x 60.
                    double r = std::sqrt((double)p.aspect_ratios[a]);
                    put(cx, cy, m * r / 2, m / r / 2);
                    if (p.flip) {
                        put(cx, cy, m / r / 2, m * r / 2);
                    }
                }
            }
        }
    }
    // The count is saved before the variances are appended to the same vector, because its size
    // grows inside the loop.
    size_t n = corners.size();
    for (size_t k = 0; k < n / 4; k++) {
        for (int v = 0; v < 4; v++) {
            corners.push_back(p.variances[v]);
        }
    }
    return corners;
}

// RoIAlign of one image plane (ih x iw) for one region, oh x ow bins of g x g samples (g = sampling ratio, or the
// ceiling of the bin when 0).
inline double roi_sample(const float *plane, int ih, int iw, double y, double x)
{
    // Points more than one pixel before the plane, or past its size, count as zero. Those between
    // -1 and 0 are moved onto the edge below.
    if (y < -1.0 || y > ih || x < -1.0 || x > iw) {
        return 0.0;
    }
    y = std::max(y, 0.0);
    x = std::max(x, 0.0);
    int y0 = std::min((int)std::floor(y), ih - 1), x0 = std::min((int)std::floor(x), iw - 1);
    int y1 = std::min(y0 + 1, ih - 1), x1 = std::min(x0 + 1, iw - 1);
    // On the last row or column there is no next neighbour, so the fraction becomes 0 and the edge
    // value is used alone. With ih = 4 and y = 3.6, y0 and y1 are both 3.
    double ly = (y0 + 1 < ih) ? y - y0 : 0.0, lx = (x0 + 1 < iw) ? x - x0 : 0.0;
    auto f = [&](int yy, int xx) { return (double)plane[yy * iw + xx]; };
    return (1 - ly) * ((1 - lx) * f(y0, x0) + lx * f(y0, x1)) + ly * ((1 - lx) * f(y1, x0) + lx * f(y1, x1));
}

inline std::vector<double> roi_align(const float *plane, int ih, int iw, const float *roi, const RoIAlignParamSpec &p)
{
    double x1 = roi[0] * p.spatial_scale, y1 = roi[1] * p.spatial_scale;
    double x2 = roi[2] * p.spatial_scale, y2 = roi[3] * p.spatial_scale;
    // A region is treated as at least one pixel wide and high, which also keeps the automatic
    // sample count from being 0.
    double rw = std::max(x2 - x1, 1.0), rh = std::max(y2 - y1, 1.0);
    double bw = rw / p.output_w, bh = rh / p.output_h;
    // Without a given ratio, a region 7 wide over 2 bins has bins of 3.5 and takes 4 samples
    // across each.
    int gw = p.sampling_ratio ? (int)p.sampling_ratio : (int)std::ceil(bw);
    int gh = p.sampling_ratio ? (int)p.sampling_ratio : (int)std::ceil(bh);
    std::vector<double> out;
    for (unsigned ph = 0; ph < p.output_h; ph++) {
        for (unsigned pw = 0; pw < p.output_w; pw++) {
            double sum = 0;
            for (int iy = 0; iy < gh; iy++) {
                for (int ix = 0; ix < gw; ix++) {
                    // Samples sit in the middle of equal parts of the bin: a bin of width 2 with 2
                    // samples reads at 0.5 and 1.5 from its start.
                    sum += roi_sample(
                        plane, ih, iw, y1 + ph * bh + (iy + 0.5) * bh / gh, x1 + pw * bw + (ix + 0.5) * bw / gw);
                }
            }
            // Divides by the full number of samples, so those outside the plane pull the average
            // towards zero.
            out.push_back(sum / (gh * gw));
        }
    }
    return out;
}

// Graph attention, G heads, N nodes: the dense (G, N, N) coefficients; `relu` applies a ReLU to the scores.
inline std::vector<double> gat(const std::vector<float> &src, const std::vector<int> &n0, const std::vector<float> &dst,
    const std::vector<int> &n1, const std::vector<float> &edge, unsigned G, unsigned N, bool relu)
{
    size_t E = n0.size();
    // The maxima start at minus infinity so that the first edge of a node sets them even when its
    // score is negative.
    std::vector<double> score(E * G), sum(N * G, 0.0), maxima(N * G, -INFINITY);
    for (size_t e = 0; e < E; e++) {
        for (unsigned h = 0; h < G; h++) {
            double s = (double)src[n0[e] * G + h] + dst[n1[e] * G + h] + edge[e * G + h];
            score[e * G + h] = relu ? std::max(s, 0.0) : s;
            // Scores are grouped by the node in n1, separately for each head. These groups are the
            // ones normalised by the softmax.
            maxima[n1[e] * G + h] = std::max(maxima[n1[e] * G + h], score[e * G + h]);
        }
    }
    for (size_t e = 0; e < E; e++) {
        for (unsigned h = 0; h < G; h++) {
            // Subtracting the group's maximum keeps the exponent at or below 0, so large scores
            // cannot overflow, and it cancels in the quotient. Two edges of score 1000 give 1 / (1
            // + 1) = 0.5 each. It needs its own pass because the maxima must be final first.
            sum[n1[e] * G + h] += std::exp(score[e * G + h] - maxima[n1[e] * G + h]);
        }
    }
    // Pairs of nodes without an edge keep the coefficient 0.
    std::vector<double> out((size_t)G * N * N, 0.0);
    for (size_t e = 0; e < E; e++) {
        for (unsigned h = 0; h < G; h++) {
            // The row is the node from n1 and the column the one from n0, so each row with at
            // least one edge sums to 1 as long as no edge is listed twice; a repeated edge would
            // overwrite its slot while counting twice in the sum.
            out[(size_t)h * N * N + n1[e] * N + n0[e]] =
                std::exp(score[e * G + h] - maxima[n1[e] * G + h]) / sum[n1[e] * G + h];
        }
    }
    return out;
}

}  // namespace detect_model

#endif
