// YOLOv3 detection output of the CPU operator layer, and the two box routines the SSD detection output shares: the
// descending sort by score and the suppression by intersection over union.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "tensor_transpose.h"

namespace {

// The detection table: row 0 and at most this many boxes.
const U32 kMaxDetections = 200;

// Hoare partition around the middle score; recursing into the smaller side and looping over the larger keeps the
// stack shallow without changing the order the partition gives.
void sort_range(std::vector<DetectionBox> &boxes, std::vector<F32> &scores, I32 lo, I32 hi)
{
    // Sorts the inclusive range lo..hi in descending order. Equal scores are swapped too, so ties
    // need not keep their input order.
    while (lo < hi) {
        // The sum is taken in 64 bits because lo + hi could overflow I32. The pivot is a copy,
        // since the swaps may move the element it came from.
        F32 pivot = scores[(I32)(((I64)lo + (I64)hi) / 2)];
        I32 i = lo, j = hi;
        while (i <= j) {
            // Both scans stop at a score equal to the pivot. That keeps them inside the range
            // without a bounds test: the pivot stops the first pass, and swapped elements stop the
            // later ones.
            while (scores[i] > pivot) {
                i++;
            }
            while (scores[j] < pivot) {
                j--;
            }
            if (i <= j) {
                // Box and score move together, because index k must name the same detection in
                // both lists.
                DetectionBox box = boxes[i];
                boxes[i] = boxes[j];
                boxes[j] = box;
                F32 score = scores[i];
                scores[i] = scores[j];
                scores[j] = score;
                i++;
                j--;
            }
        }
        // Now lo..j holds scores of at least the pivot and i..hi scores of at most the pivot. For
        // 1, 3, 2 the pivot 3 gives 3, 1, 2 with j = 0 and i = 1, so 0..0 is recursed into and the
        // loop goes on with 1..2.
        if (j - lo < hi - i) {
            sort_range(boxes, scores, lo, j);
            lo = i;
        } else {
            sort_range(boxes, scores, i, hi);
            hi = j;
        }
    }
}

// The lists of the record: the anchors, strides and masks up to their first 0 (masks: the first 3 x
// mask_group_num entries), checked against the heads they serve.
struct YoloLists {
    // Width and height alternate: pair m is anchors[2 * m] and anchors[2 * m + 1].
    std::vector<F32> anchors;
    // One stride for each head, in head order.
    std::vector<U32> strides;
    // Anchor b of head i uses the pair masks[i * num_box + b].
    std::vector<U32> masks;
};

// Copies the lists out of the fixed arrays of the record and checks them up front, so that the
// kernel can index them without tests of its own.
YoloLists yolo_lists(const Yolov3DetectionOutputParamSpec &p, U32 heads)
{
    YoloLists lists;
    for (U32 i = 0; i < 18 && p.anchors[i] != 0.0f; i++) {
        lists.anchors.push_back(p.anchors[i]);
    }
    for (U32 i = 0; i < 3 && p.strides[i] != 0; i++) {
        lists.strides.push_back(p.strides[i]);
    }
    // The count is checked before 3 times it is taken.
    if (p.mask_group_num < 0) {
        UNI_ERROR_LOG("YOLOv3 detection output: %d mask groups.\n", p.mask_group_num);
    }
    if (p.mask_group_num > 3) {
        UNI_ERROR_LOG("YOLOv3 detection output: %d mask groups, the record holds 3.\n", p.mask_group_num);
    }
    // A mask of 0 names the first anchor pair, so the group count ends this list and not a 0.
    for (I32 i = 0; i < 3 * p.mask_group_num; i++) {
        lists.masks.push_back(p.mask[i]);
    }
    if (heads > lists.strides.size()) {
        UNI_ERROR_LOG("YOLOv3 detection output: %u heads but %u strides.\n", heads, (U32)lists.strides.size());
    }
    // The product is taken in 64 bits. Once it is known to fit the mask list, which has at most 9
    // entries, the U32 product in the loop below cannot wrap.
    if ((U64)heads * p.num_box > lists.masks.size()) {
        UNI_ERROR_LOG("YOLOv3 detection output: %u heads of %u anchors need %llu masks, the record has %u.\n", heads,
            p.num_box, (unsigned long long)heads * p.num_box, (U32)lists.masks.size());
    }
    for (U32 k = 0; k < heads * p.num_box; k++) {
        // The height of the pair is its last element, so 2 * mask + 1 must be a valid index. With
        // 18 anchor values mask 8 reads up to 17 and passes, while mask 9 would need 19.
        if ((U64)lists.masks[k] * 2 + 1 >= lists.anchors.size()) {
            UNI_ERROR_LOG("YOLOv3 detection output: mask %u names anchor pair %u of %u.\n", k, lists.masks[k],
                (U32)lists.anchors.size() / 2);
        }
    }
    return lists;
}

// The sigmoid of one value of the heads' type, through the CPU layer's activation.
template <typename T>
T sigmoid_of(const T *value, TensorDesc oneDesc, Arch arch)
{
    // Zeroing the record first gives the fields other than the mode a defined value.
    ActivationParamSpec activationdesc_sigmoid;
    std::memset(&activationdesc_sigmoid, 0, sizeof(activationdesc_sigmoid));
    activationdesc_sigmoid.mode = AM_Sigmoid;
    T result;
    CHECK_STATUS(activation_cpu(oneDesc, (void *)value, activationdesc_sigmoid, oneDesc, &result, arch));
    return result;
}

// Decodes the cells of each head into scored boxes, pools the boxes of all heads, sorts them by
// score, suppresses overlaps and writes the table. Suppression relies on the sort, and the table
// on indices that suppression returns.
template <typename T>
void yolov3detectionoutput_kernel(std::vector<void *> input, T *output, std::vector<TensorDesc> inputDesc,
    Yolov3DetectionOutputParamSpec p, Arch arch)
{
    U32 heads = (U32)inputDesc.size();
    YoloLists lists = yolo_lists(p, heads);
    U32 C = p.num_class, B = p.num_box;
    U64 perAnchor = (U64)C + 5;
    TensorDesc tmpDesc = tensor1df(inputDesc[0].dt, DF_NCHW, 1);
    tmpDesc.dims[1] = tmpDesc.dims[2] = tmpDesc.dims[3] = 1;
    std::vector<DetectionBox> boxes;
    std::vector<F32> scores;
    // Owns the plain copies of blocked heads; in points into the newest one while its head is
    // decoded.
    std::vector<std::vector<U8>> nchwCopies;
    for (U32 i = 0; i < heads; i++) {
        TensorDesc d = inputDesc[i];
        CHECK_REQUIREMENT(inputDesc[i].df == DF_NCHWC8 || inputDesc[i].df == DF_NCHW);
        if (d.nDims < 3 || d.nDims > 4 || (d.df == DF_NCHWC8 && d.nDims != 4)) {
            UNI_ERROR_LOG(
                "YOLOv3 detection output: head %u %s is not a 3-D or 4-D map.\n", i, tensorDescToString(d).c_str());
        }
        U32 W = d.dims[0], H = d.dims[1], channels = d.dims[2];
        // Every anchor reads its 4 box terms, the objectness and C class logits.
        if ((U64)B * perAnchor > channels) {
            UNI_ERROR_LOG("YOLOv3 detection output: head %u has %u channels, %u anchors of %u classes need %llu.\n", i,
                channels, B, C, (unsigned long long)B * perAnchor);
        }
        // A null buffer is accepted for a head without cells or anchors, since the loops then read
        // nothing.
        if (nullptr == input[i] && (U64)W * H * B != 0) {
            CHECK_STATUS(NULL_POINTER);
        }
        const T *in = static_cast<const T *>(input[i]);
        // The index arithmetic below assumes whole channel planes one after another, so a blocked
        // head is first rearranged into a plain copy.
        if (d.df == DF_NCHWC8) {
            nchwCopies.emplace_back(tensorByteSize(d));
            TensorDesc nchw = d;
            nchw.df = DF_NCHW;
            CHECK_STATUS(transformToNCHW(d, input[i], nchw, nchwCopies.back().data()));
            in = reinterpret_cast<const T *>(nchwCopies.back().data());
        }
        U64 hw_stride = (U64)W * H;
        U32 s = lists.strides[i];
        std::vector<std::vector<DetectionBox>> anchorBoxes(B);
        std::vector<std::vector<F32>> anchorScores(B);
        for (U32 b = 0; b < B; b++) {
            U32 m = lists.masks[i * B + b];
            F32 aw = lists.anchors[2 * m], ah = lists.anchors[2 * m + 1];
            for (U32 y = 0; y < H; y++) {
                for (U32 x = 0; x < W; x++) {
                    // Index of the first box term; adding k * hw_stride reaches term k of the same
                    // cell. With a 13 x 13 map, 80 classes, b = 1, y = 2 and x = 3 it is 85 * 169
                    // + 29 = 14394, and the objectness lies at 14394 + 676 = 15070.
                    U64 idx = b * perAnchor * hw_stride + (U64)y * W + x;
                    T box_score = sigmoid_of(&in[idx + 4 * hw_stride], tmpDesc, arch);
                    // The classes are compared as raw logits. The sigmoid is increasing, so the
                    // largest logit also has the largest probability and one sigmoid call replaces
                    // C. On a tie the lower label stays.
                    T class_score_max = in[idx + 5 * hw_stride];
                    U32 label = 0;
                    for (U32 c = 1; c < C; c++) {
                        T v = in[idx + (5 + c) * hw_stride];
                        if ((F32)v > (F32)class_score_max) {
                            class_score_max = v;
                            label = c;
                        }
                    }
                    T class_score = sigmoid_of(&class_score_max, tmpDesc, arch);
                    F32 score = (F32)box_score * (F32)class_score;
                    // A score equal to the threshold is kept.
                    if (score < p.confidence_threshold) {
                        continue;
                    }
                    F32 cx = (F32)(sigmoid_of(&in[idx], tmpDesc, arch));
                    F32 cy = (F32)(sigmoid_of(&in[idx + 1 * hw_stride], tmpDesc, arch));
                    // The sigmoid places the centre inside its cell, and dividing by the map size
                    // makes it a fraction of the map: cx = 0.5 in column 3 of 13 gives 3.5 / 13,
                    // about 0.27.
                    F32 X = (cx + (F32)x) / (F32)W;
                    F32 Y = (cy + (F32)y) / (F32)H;
                    // Despite the names, halfW and halfH hold the full width and height as
                    // fractions of stride times map size. An anchor width of 116 with a raw term
                    // of 0, stride 32 and W = 13 gives 116 / 416, about 0.28. The halving follows
                    // in hw and hh.
                    F32 halfW = (aw * expf((F32)in[idx + 2 * hw_stride])) / (F32)((U64)s * W);
                    F32 halfH = (ah * expf((F32)in[idx + 3 * hw_stride])) / (F32)((U64)s * H);
                    F64 hw = (F64)halfW * 0.5, hh = (F64)halfH * 0.5;
                    DetectionBox box;
                    // The corners are not clamped, so a box near the border can reach below 0 or
                    // above 1.
                    box.xmin = (F32)((F64)X - hw);
                    box.ymin = (F32)((F64)Y - hh);
                    box.xmax = (F32)((F64)X + hw);
                    box.ymax = (F32)((F64)Y + hh);
                    box.label = label;
                    anchorBoxes[b].push_back(box);
                    anchorScores[b].push_back(score);
                }
            }
        }
        for (U32 b = 0; b < B; b++) {
            boxes.insert(boxes.end(), anchorBoxes[b].begin(), anchorBoxes[b].end());
            scores.insert(scores.end(), anchorScores[b].begin(), anchorScores[b].end());
        }
    }
    // With no boxes the sort leaves the lists alone and returns NOT_SUPPORTED. That status is not
    // examined here, because an empty result is valid and yields a table of zeros.
    sort_boxes_by_score(boxes, scores, 0, (I32)boxes.size() - 1);
    std::vector<I64> keep;
    std::vector<DetectionBox> sorted = boxes;
    // keep receives positions in the sorted list. boxes and scores stay in that same order, so the
    // positions index them directly below. The limit of 200 applies after suppression, so
    // suppressed boxes take no rows.
    nms_boxes(sorted, keep, p.nms_threshold);
    // The table has room for the 200 best; the rows after the last box are zeros.
    U32 count = keep.size() < kMaxDetections ? (U32)keep.size() : kMaxDetections;
    for (U32 k = 0; k < (kMaxDetections + 1) * 6; k++) {
        output[k] = T(0.0f);
    }
    // Row 0 carries the number of boxes in its first element; box k follows in row k + 1.
    output[0] = T((F32)count);
    for (U32 k = 0; k < count; k++) {
        const DetectionBox &box = boxes[keep[k]];
        T *row = output + (k + 1) * 6;
        // Labels are written from 1, which leaves 0 in the label column to unused rows.
        row[0] = T((F32)(box.label + 1));
        row[1] = T(scores[keep[k]]);
        row[2] = T(box.xmin);
        row[3] = T(box.ymin);
        row[4] = T(box.xmax);
        row[5] = T(box.ymax);
    }
}

}  // namespace

// Sorts the inclusive range lo..hi of two parallel lists by descending score.
Status sort_boxes_by_score(std::vector<DetectionBox> &boxes, std::vector<F32> &scores, I32 lo, I32 hi)
{
    if (boxes.empty() || scores.empty()) {
        return NOT_SUPPORTED;
    }
    // Positions outside both lists are never touched.
    I32 last = (I32)std::min(boxes.size(), scores.size()) - 1;
    // The bounds are clamped instead of rejected: with 5 boxes, 4 scores and hi = 9, hi becomes 3.
    // A range that ends up empty is left as it is and still returns SUCCESS.
    lo = lo < 0 ? 0 : lo;
    hi = hi > last ? last : hi;
    sort_range(boxes, scores, lo, hi);
    return SUCCESS;
}

// Greedy suppression: each box is tested against the boxes kept before it, so the input must be
// sorted by descending score for the better box to win. Labels are not compared, so boxes of
// different classes suppress each other. keep is appended to and its entries take part in the
// test, so it should start empty.
Status nms_boxes(const std::vector<DetectionBox> &boxes, std::vector<I64> &keep, F32 threshold)
{
    std::vector<F32> area(boxes.size());
    for (size_t k = 0; k < boxes.size(); k++) {
        area[k] = (boxes[k].xmax - boxes[k].xmin) * (boxes[k].ymax - boxes[k].ymin);
    }
    for (size_t j = 0; j < boxes.size(); j++) {
        const DetectionBox &a = boxes[j];
        bool kept = true;
        // Suppressed boxes are not in keep and suppress nothing: if B falls to A, a box C that
        // overlaps only B is kept.
        for (I64 k : keep) {
            const DetectionBox &b = boxes[k];
            F32 overlap = 0.0f;
            // Only boxes that are apart skip this; boxes that merely touch get a width or height
            // of 0 and hence no overlap.
            if (!(a.ymax < b.ymin || a.xmax < b.xmin || a.xmin > b.xmax || a.ymin > b.ymax)) {
                F32 w = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
                F32 h = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
                overlap = w * h;
            }
            // The overlap is counted in both areas, so it is subtracted once. Two 2 x 2 boxes
            // shifted by 1 overlap in 2 and give 2 / (4 + 4 - 2), about 0.33: the later one falls
            // at a threshold of 0.3 and stays at 0.45.
            F32 iou = overlap / (area[j] + area[k] - overlap);
            // An exact tie with the threshold keeps the box. So does the NaN from two boxes of
            // area 0, since comparing with it is false.
            if (threshold < iou) {
                kept = false;
            }
        }
        if (kept) {
            keep.push_back((I64)j);
        }
    }
    return SUCCESS;
}

Status yolov3detectionoutput_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input,
    Yolov3DetectionOutputParamSpec p, TensorDesc outputDesc, void *output, Arch arch)
{
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.empty() || input.size() != inputDesc.size()) {
        UNI_ERROR_LOG("YOLOv3 detection output: %u head descriptors and %u head buffers.\n", (U32)inputDesc.size(),
            (U32)input.size());
    }
    DataType dt = inputDesc[0].dt;
    if (dt != DT_F32 && dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    // Every head is read, and the table written, in the type of head 0.
    for (const TensorDesc &d : inputDesc) {
        if (d.dt != dt) {
            UNI_ERROR_LOG("YOLOv3 detection output: head %s is not of the type of head 0 (%s).\n",
                tensorDescToString(d).c_str(), DataTypeName[dt]);
        }
    }
    // The kernel writes 201 rows of 6, that is 1206 elements, whatever the number of boxes. A
    // larger output is accepted and its remainder is left untouched.
    if (outputDesc.dt != dt || tensorNumElements64(outputDesc) < (U64)(kMaxDetections + 1) * 6) {
        UNI_ERROR_LOG("YOLOv3 detection output: the output %s does not hold a %s table of %u rows.\n",
            tensorDescToString(outputDesc).c_str(), DataTypeName[dt], kMaxDetections + 1);
    }
    if (dt == DT_F32) {
        yolov3detectionoutput_kernel<F32>(input, static_cast<F32 *>(output), inputDesc, p, arch);
    } else {
        yolov3detectionoutput_kernel<F16>(input, static_cast<F16 *>(output), inputDesc, p, arch);
    }
    return SUCCESS;
}
