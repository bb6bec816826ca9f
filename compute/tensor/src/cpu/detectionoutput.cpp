// SSD detection output of the CPU operator layer: boxes decoded against the priors, per-class candidates and
// suppression, the best boxes over all classes as one table.
#include <cmath>
#include <vector>

#include "cpu_functions.h"

namespace {

// Turns location offsets, class confidences and prior boxes into a table of the best detections.
// The entry function checks types, element counts and pointers, then runs the kernel in F32 or
// F16. The kernel decodes each prior's box once, filters and suppresses candidates class by class,
// then ranks the survivors of all classes together. Row 0 of the table carries the box count and
// each later row holds label, score and corners.
template <typename T>
void detectionoutput_kernel(std::vector<void *> input, T *output, U32 L, U32 num_class, F32 nms_threshold,
    U32 nms_top_k, U32 keep_top_k, F32 confidence_threshold, U64 outputRows)
{
    const T *location = static_cast<const T *>(input[0]);
    const T *confidence = static_cast<const T *>(input[1]);
    const T *priors = static_cast<const T *>(input[2]);
    U32 P = L / 4;
    U32 C = num_class;
    std::vector<DetectionBox> decoded(P);
    for (U32 k = 0; k < P; k++) {
        F32 pxmin = (F32)priors[4 * k], pymin = (F32)priors[4 * k + 1];
        F32 pxmax = (F32)priors[4 * k + 2], pymax = (F32)priors[4 * k + 3];
        // The variances follow the L corner values in the same array, four per prior.
        F32 vx = (F32)priors[L + 4 * k], vy = (F32)priors[L + 4 * k + 1];
        F32 vw = (F32)priors[L + 4 * k + 2], vh = (F32)priors[L + 4 * k + 3];
        F32 tx = (F32)location[4 * k], ty = (F32)location[4 * k + 1];
        F32 tw = (F32)location[4 * k + 2], th = (F32)location[4 * k + 3];
        F32 pw = pxmax - pxmin;
        F32 ph = pymax - pymin;
        // The centre moves by a fraction of the prior's size and the size scales exponentially. A
        // prior from 0.2 to 0.4 with vx = 0.1, tx = 1 and tw = 0 gets centre 0.3 + 0.2 * 0.1 =
        // 0.32 and half width 0.1, so it spans 0.22 to 0.42.
        F32 cx = (pxmax + pxmin) * 0.5f + pw * (vx * tx);
        F32 cy = (pymax + pymin) * 0.5f + ph * (vy * ty);
        F32 halfW = pw * expf(vw * tw) * 0.5f;
        F32 halfH = ph * expf(vh * th) * 0.5f;
        // The label 0 is a placeholder; each candidate copy gets its class below.
        decoded[k] = {cx - halfW, cy - halfH, cx + halfW, cy + halfH, 0};
    }
    std::vector<DetectionBox> boxes;
    std::vector<F32> scores;
    // Class 0 is skipped, so it never yields a box, though its confidences still take a place in
    // the layout.
    for (U32 c = 1; c < C; c++) {
        std::vector<DetectionBox> candidates;
        std::vector<F32> candidateScores;
        for (U32 k = 0; k < P; k++) {
            F32 score = (F32)(confidence[(U64)k * C + c]);
            // The comparison is strict: a score equal to the threshold is dropped.
            if (score > confidence_threshold) {
                DetectionBox box = decoded[k];
                box.label = c;
                candidates.push_back(box);
                candidateScores.push_back(score);
            }
        }
        // The bounds are inclusive and signed, so an empty list passes -1 as its last index.
        sort_boxes_by_score(candidates, candidateScores, 0, (I32)candidates.size() - 1);
        // The cut comes after the sort, so it drops the tail of the sorted list and bounds the
        // work of the suppression.
        if (candidates.size() > nms_top_k) {
            candidates.resize(nms_top_k);
            candidateScores.resize(nms_top_k);
        }
        std::vector<I64> keep;
        // Suppression works on a copy, because the indices in keep are used afterwards to look up
        // candidates and candidateScores, which must stay in step.
        std::vector<DetectionBox> copy = candidates;
        nms_boxes(copy, keep, nms_threshold);
        for (I64 k : keep) {
            boxes.push_back(candidates[k]);
            scores.push_back(candidateScores[k]);
        }
    }
    // Boxes were appended class by class, so they need a sort across classes before keep_top_k can
    // cut them.
    sort_boxes_by_score(boxes, scores, 0, (I32)boxes.size() - 1);
    if (boxes.size() > keep_top_k) {
        boxes.resize(keep_top_k);
        scores.resize(keep_top_k);
    }
    U32 count = (U32)boxes.size();
    // The table the output holds: row 0 and one row a box.
    if ((U64)count + 1 > outputRows) {
        UNI_ERROR_LOG(
            "Detection output: %u boxes do not fit an output of %llu rows.\n", count, (unsigned long long)outputRows);
    }
    // Every row of the table is written: the rows after the last box are zeros.
    for (U64 k = 0; k < outputRows * 6; k++) {
        output[k] = T(0.0f);
    }
    // The count is stored in the table's element type; the other five values of row 0 stay zero.
    output[0] = T((F32)count);
    for (U32 k = 0; k < count; k++) {
        T *row = output + (k + 1) * 6;
        row[0] = T((F32)boxes[k].label);
        row[1] = T(scores[k]);
        row[2] = T(boxes[k].xmin);
        row[3] = T(boxes[k].ymin);
        row[4] = T(boxes[k].xmax);
        row[5] = T(boxes[k].ymax);
    }
}

}  // namespace

Status detectionoutput_cpu(std::vector<TensorDesc> inputDesc, std::vector<void *> input, DetectionOutputParamSpec p,
    TensorDesc outputDesc, void *output, Arch arch)
{
    (void)arch;
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (inputDesc.size() != 3 || input.size() != 3) {
        CHECK_STATUS(NOT_MATCH);
    }
    DataType dt = inputDesc[0].dt;
    if (dt != DT_F32 && dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    // Every input is read, and the table written, in the type of the locations.
    for (const TensorDesc &d : inputDesc) {
        if (d.dt != dt) {
            UNI_ERROR_LOG("Detection output: input %s is not of the locations' type %s.\n",
                tensorDescToString(d).c_str(), DataTypeName[dt]);
        }
    }
    if (outputDesc.dt != dt) {
        UNI_ERROR_LOG("Detection output: the output %s is not of the locations' type %s.\n",
            tensorDescToString(outputDesc).c_str(), DataTypeName[dt]);
    }
    // The priors name P = L / 4 boxes: 4P locations, P x C confidences, L corners and 4P variances must be there.
    U32 L = inputDesc[2].nDims > 0 ? inputDesc[2].dims[0] : 0;
    U64 P = L / 4;
    // These match the furthest reads of the kernel. With L = 400 and 21 classes, P is 100, which
    // needs 400 locations, 2100 confidences and 800 prior values.
    const U64 need[3] = {4 * P, P * p.num_class, (U64)L + 4 * P};
    const char *names[3] = {"locations", "confidences", "priors"};
    for (U32 i = 0; i < 3; i++) {
        if (tensorNumElements64(inputDesc[i]) < need[i]) {
            UNI_ERROR_LOG("Detection output: %llu priors need %llu %s, %s holds fewer.\n", (unsigned long long)P,
                (unsigned long long)need[i], names[i], tensorDescToString(inputDesc[i]).c_str());
        }
        // A null input passes only when nothing will be read from it, as with zero priors.
        if (need[i] != 0 && nullptr == input[i]) {
            CHECK_STATUS(NULL_POINTER);
        }
    }
    // Rounds down to whole rows of six: an output of 20 elements gives 3 rows, room for 2 boxes
    // after the count row.
    U64 rows = tensorNumElements64(outputDesc) / 6;
    if (dt == DT_F32) {
        detectionoutput_kernel<F32>(input, static_cast<F32 *>(output), L, p.num_class, p.nms_threshold, p.nms_top_k,
            p.keep_top_k, p.confidence_threshold, rows);
    } else {
        detectionoutput_kernel<F16>(input, static_cast<F16 *>(output), L, p.num_class, p.nms_threshold, p.nms_top_k,
            p.keep_top_k, p.confidence_threshold, rows);
    }
    return SUCCESS;
}
