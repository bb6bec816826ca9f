// YOLOv3 detection output: the fixed table shape, decoded and suppressed boxes against a scalar model over a table
// of heads, the 200-box cap, blocked heads, and the refusals of heads and records that do not fit each other.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "cpu_functions.h"
#include "detect_test_util.h"

namespace {

using namespace detect_test;

// One input feature map: its grid, its stride, and the anchor pairs its slots use. A mask m names
// the values 2m and 2m + 1 of the anchor list.
struct Head {
    U32 H, W, stride;
    std::vector<U32> masks;  // one anchor pair a slot
};

// Builds the operator's record from a case. The heads keep their order, since strides and masks
// are matched to the input tensors by position.
Yolov3DetectionOutputParamSpec yolo_param(
    U32 C, U32 B, F32 conf, F32 nms, const std::vector<F32> &anchors, const std::vector<Head> &heads, I32 groups)
{
    Yolov3DetectionOutputParamSpec p;
    // The zeros matter beyond tidiness: the lists of anchors and strides end at their first 0, as
    // the refusal cases below show, so leftover values would be taken for more entries.
    std::memset(&p, 0, sizeof(p));
    p.num_class = C;
    p.num_box = B;
    p.confidence_threshold = conf;
    p.nms_threshold = nms;
    for (size_t i = 0; i < anchors.size(); i++) {
        p.anchors[i] = anchors[i];
    }
    for (size_t i = 0; i < heads.size(); i++) {
        p.strides[i] = heads[i].stride;
        for (U32 b = 0; b < B && b < heads[i].masks.size(); b++) {
            // Masks are packed by B and not by a fixed 3: with B = 2, slot 1 of head 1 is at 1 * 2
            // + 1 = 3.
            p.mask[i * B + b] = heads[i].masks[b];
        }
    }
    p.mask_group_num = groups;
    return p;
}

struct YoloCase {
    const char *name;
    U32 C, B;
    F32 conf, nms;
    std::vector<F32> anchors;
    std::vector<Head> heads;
};

// Computes the expected boxes. The candidates of the heads are pooled before the suppression, so a
// box of one head can remove a box of another.
std::vector<detect_model::Box> yolo_expected(const YoloCase &c, const std::vector<std::vector<F32>> &inputs)
{
    std::vector<detect_model::Box> all;
    for (size_t i = 0; i < c.heads.size(); i++) {
        std::vector<F32> pairs;
        // Turns masks into the anchor values themselves: mask 2 picks values 4 and 5 of the list,
        // which is 33, 23 in kAnchors.
        for (U32 m : c.heads[i].masks) {
            pairs.push_back(c.anchors[2 * m]);
            pairs.push_back(c.anchors[2 * m + 1]);
        }
        detect_model::yolo_candidates(
            inputs[i], c.B, c.C, c.heads[i].H, c.heads[i].W, c.heads[i].stride, pairs, c.conf, &all);
    }
    std::vector<detect_model::Box> kept = detect_model::suppress(all, c.nms);
    // The cut follows the suppression, so a suppressed box does not use up one of the 200 places.
    if (kept.size() > 200) {
        kept.resize(200);
    }
    return kept;
}

// Runs a case through the tensor interface as type T and returns the table as floats. On the way
// it checks the inferred shape and that the input heads are unchanged, so tests using it get both
// checks for free.
template <typename T>
std::vector<F32> run_yolo(const YoloCase &c, const std::vector<std::vector<F32>> &inputs, DataFormat df = DF_NCHW)
{
    DataType dt = type_of<T>();
    std::vector<Tensor> tensors;
    std::vector<Tensor *> pointers;
    for (size_t i = 0; i < c.heads.size(); i++) {
        // An anchor takes four box values, one objectness value and C class values: 2 anchors of 3
        // classes need 2 * (3 + 5) = 16 channels.
        U32 channels = c.B * (c.C + 5);
        TensorDesc nchw = desc_of(dt, DF_NCHW, {1, channels, c.heads[i].H, c.heads[i].W});
        std::vector<T> data = typed_values<T>(inputs[i]);
        Tensor t = tensor_with(nchw, data);
        // Just the layout tag and the order of the data change; the dimensions stay those of the
        // plain head. The blocked case has 16 channels, two full blocks of 8.
        if (df == DF_NCHWC8) {
            TensorDesc blocked = nchw;
            blocked.df = DF_NCHWC8;
            t = tensor_with(blocked, to_nchwc8(data, 1, channels, (size_t)c.heads[i].H * c.heads[i].W));
        }
        tensors.push_back(t);
    }
    // Pointers are collected once the vector has stopped growing, since a reallocation would
    // invalidate them.
    for (Tensor &t : tensors) {
        pointers.push_back(&t);
    }
    // A snapshot in bytes, so the later comparison is bitwise and independent of the value type.
    std::vector<std::vector<U8>> before;
    for (Tensor &t : tensors) {
        before.push_back(values_of<U8>(t));
    }
    ArchInfo arch = arch_info(CPU_GENERAL);
    Yolov3DetectionOutputParamSpec p = yolo_param(c.C, c.B, c.conf, c.nms, c.anchors, c.heads, (I32)c.heads.size());
    Tensor out;
    EXPECT_EQ(yolov3detectionoutput_infer_output_size(pointers, p, &out, &arch), SUCCESS);
    // One row for the count and 200 rows for boxes, whatever the number of boxes found. A box row
    // has six values.
    EXPECT_EQ(dims_of(out.get_desc()), (std::vector<U32>{201, 6}));
    EXPECT_EQ(out.get_desc().dt, dt);
    out = tensor_of(out.get_desc());
    EXPECT_EQ(yolov3detectionoutput(tensors, p, out, &arch), SUCCESS);
    for (size_t i = 0; i < tensors.size(); i++) {
        EXPECT_EQ(values_of<U8>(tensors[i]), before[i]) << "head " << i << " changed";
    }
    return floats_of<T>(out);
}

// Draws one array a head, with the seed moved on by the head's number. A sigmoid maps the range -3
// to 3 to about 0.05 to 0.95, so the scores fall on both sides of the moderate thresholds used
// below.
std::vector<std::vector<F32>> yolo_inputs(const YoloCase &c, unsigned seed)
{
    std::vector<std::vector<F32>> inputs;
    for (size_t i = 0; i < c.heads.size(); i++) {
        inputs.push_back(random_values((size_t)c.B * (c.C + 5) * c.heads[i].H * c.heads[i].W, seed + i, -3.0f, 3.0f));
    }
    return inputs;
}

// Six anchor pairs, numbered from 0; pair 2 is 33, 23. The masks in the cases refer to this
// numbering.
const std::vector<F32> kAnchors = {10, 13, 16, 30, 33, 23, 30, 61, 62, 45, 59, 119};

TEST(Yolov3DetectionOutput, TablesAgainstAScalarModel)
{
    // The cases vary one thing at a time: number of heads, anchors a head, a mask list in
    // descending order, and the two extreme thresholds. A confidence threshold of 1.5 is out of
    // reach for a sigmoid, so that case expects an empty table.
    const YoloCase cases[] = {
        {"one head, two anchors, three classes", 3, 2, 0.3f, 0.45f, kAnchors, {{4, 5, 8, {0, 1}}}},
        {"two heads", 2, 2, 0.25f, 0.5f, kAnchors, {{2, 3, 16, {2, 3}}, {4, 6, 8, {0, 1}}}},
        {"three heads of three anchors", 4, 3, 0.3f, 0.3f, kAnchors,
            {{2, 2, 32, {3, 4, 5}}, {3, 3, 16, {1, 2, 3}}, {4, 4, 8, {0, 1, 2}}}},
        {"one class: label 1", 1, 2, 0.4f, 0.45f, kAnchors, {{3, 3, 8, {1, 0}}}},
        {"nothing reaches the threshold", 2, 2, 1.5f, 0.45f, kAnchors, {{3, 3, 8, {0, 1}}}},
        {"every overlap suppresses", 2, 2, 0.0f, 0.0f, kAnchors, {{3, 3, 8, {0, 1}}}},
    };
    for (const YoloCase &c : cases) {
        std::vector<std::vector<F32>> inputs = yolo_inputs(c, 40);
        std::vector<detect_model::Box> expected = yolo_expected(c, inputs);
        // An empty expectation would make the comparison pass with nothing compared, so it is
        // accepted solely for the threshold above 1.
        if (c.conf <= 1.0f) {
            EXPECT_GT(expected.size(), 0u) << c.name;  // the fixture gives the table rows to compare
        }
        expect_detection_table(run_yolo<F32>(c, inputs), expected, 1e-5, c.name);
        // fp16 heads: decoding in f32 from the rounded inputs; the table rounded to fp16.
        std::vector<std::vector<F32>> rounded = inputs;
        for (std::vector<F32> &v : rounded) {
            for (F32 &x : v) {
                // The round trip through F16 gives the model the same inputs the fp16 run sees.
                // Without it, a score close to the threshold could pass in one and fail in the
                // other.
                x = (F32)F16(x);
            }
        }
        std::vector<F32> half = run_yolo<F16>(c, inputs);
        // The first value of the table is the box count, and fp16 represents whole numbers up to
        // 200 exactly. Rows are compared when the counts agree; otherwise the differing count is
        // reported as the failure.
        if (half[0] == (F32)yolo_expected(c, rounded).size()) {
            expect_detection_table(half, yolo_expected(c, rounded), 4e-3, std::string(c.name) + " fp16");
        } else {
            ADD_FAILURE() << c.name << " fp16 count " << half[0];
        }
    }
}

TEST(Yolov3DetectionOutput, EqualClassLogitsReportTheLowerClass)
{
    // One anchor in a single cell. Threshold 0 lets the box through and an overlap limit of 1
    // suppresses nothing.
    YoloCase c = {"tie", 3, 1, 0.0f, 1.0f, kAnchors, {{1, 1, 8, {0}}}};
    // Four box values, objectness 2, then the class logits 0.5, 1.5, 1.5: classes 1 and 2 tie for
    // the best.
    std::vector<F32> head = {0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 1.5f, 1.5f};
    std::vector<F32> got = run_yolo<F32>(c, {head});
    ASSERT_EQ(got[0], 1.0f);
    // Index 6 is the start of the first box row, where the label is stored. Labels are the class
    // number plus 1.
    EXPECT_EQ(got[6], 2.0f);  // class 1, written as 2
}

TEST(Yolov3DetectionOutput, OverlappingBoxesOfDifferentClassesSuppressEachOther)
{
    YoloCase c = {"classes", 2, 2, 0.0f, 0.5f, kAnchors, {{1, 1, 8, {0, 0}}}};
    // Two anchors of the same pair at the same cell, the second a little weaker and of the other class.
    std::vector<F32> head = {0, 0, 0, 0, 3.0f, 2.0f, -1.0f, 0, 0, 0, 0, 2.0f, -1.0f, 2.0f};
    std::vector<F32> got = run_yolo<F32>(c, {head});
    // The two boxes are identical, so their overlap is 1 and exceeds the limit of 0.5 although the
    // classes differ. What is left is class 0, label 1.
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[6], 1.0f);
}

TEST(Yolov3DetectionOutput, ABlockedHeadGivesTheBoxesOfItsPlainForm)
{
    YoloCase c = {"blocked", 3, 2, 0.3f, 0.45f, kAnchors, {{3, 4, 8, {0, 1}}, {2, 2, 16, {2, 3}}}};
    std::vector<std::vector<F32>> inputs = yolo_inputs(c, 70);
    std::vector<F32> blocked = run_yolo<F32>(c, inputs, DF_NCHWC8), plain = run_yolo<F32>(c, inputs);
    // At least one box is required, or the comparison would cover no more than the count row.
    ASSERT_GT(plain[0], 0.0f);
    // The added 1 is the count row: 3 boxes would compare 6 * 4 = 24 values.
    size_t written = 6 * ((size_t)plain[0] + 1);  // rows after the count are not written
    EXPECT_EQ(std::vector<F32>(blocked.begin(), blocked.begin() + written),
        std::vector<F32>(plain.begin(), plain.begin() + written));
}

TEST(Yolov3DetectionOutput, TheTableHoldsTheTwoHundredBest)
{
    // 2 anchors x 12 x 12 cells, every one a candidate and none suppressed: 288 boxes.
    YoloCase c = {"many", 1, 2, 0.0f, 1.0f, kAnchors, {{12, 12, 8, {0, 1}}}};
    std::vector<std::vector<F32>> inputs = yolo_inputs(c, 90);
    std::vector<detect_model::Box> expected = yolo_expected(c, inputs);
    // Confirms that the candidates really overflow the table: 288 are cut to 200, so the cap
    // itself is under test.
    ASSERT_EQ(expected.size(), 200u);
    expect_detection_table(run_yolo<F32>(c, inputs), expected, 1e-5, c.name);
}

TEST(Yolov3DetectionOutput, RowsAfterTheLastBoxAreZeros)
{
    // A few boxes written over a table that held other values.
    YoloCase c = {"two heads", 2, 2, 0.25f, 0.5f, kAnchors, {{2, 3, 16, {2, 3}}, {4, 6, 8, {0, 1}}}};
    std::vector<std::vector<F32>> inputs = yolo_inputs(c, 40);
    std::vector<detect_model::Box> expected = yolo_expected(c, inputs);
    ASSERT_GT(expected.size(), 0u);
    // Together with the check above this leaves at least one box row and at least one row behind
    // the boxes.
    ASSERT_LT(expected.size(), 200u);
    Yolov3DetectionOutputParamSpec p = yolo_param(c.C, c.B, c.conf, c.nms, c.anchors, c.heads, 2);
    std::vector<TensorDesc> descs;
    std::vector<void *> ptrs;
    for (size_t i = 0; i < c.heads.size(); i++) {
        descs.push_back(desc_of(DT_F32, DF_NCHW, {1, c.B * (c.C + 5), c.heads[i].H, c.heads[i].W}));
        ptrs.push_back(inputs[i].data());
    }
    // Filled with 7 so that a value the call leaves unwritten stands out from the zeros expected
    // there. The cpu function is called directly because it writes into a buffer the test has
    // prepared.
    std::vector<F32> table(201 * 6, 7.0f);
    ASSERT_EQ(yolov3detectionoutput_cpu(descs, ptrs, p, desc_of(DT_F32, DF_NCHW, {201, 6}), table.data(), CPU_GENERAL),
        SUCCESS);
    expect_detection_table(table, expected, 1e-5, c.name);
    // The first value after the count row and the box rows: with 10 boxes it would be 11 * 6 = 66.
    for (size_t k = (expected.size() + 1) * 6; k < table.size(); k++) {
        EXPECT_EQ(table[k], 0.0f) << "at " << k;
    }
}

TEST(Yolov3DetectionOutput, ItsShapeIgnoresTheRecordAndTheHeads)
{
    ArchInfo arch = arch_info(ARM_A76);
    // Three channels fit no combination of anchors and classes, as even one anchor of one class
    // needs 6.
    Tensor head = tensor_of(desc_of(DT_F16, DF_NCHW, {1, 3, 2, 2}));
    Tensor out;
    Yolov3DetectionOutputParamSpec p;
    // With all bits set the signed counts read as -1 and the floats as NaN. Shape inference must
    // get by with the type of the head alone.
    std::memset(&p, 0xff, sizeof(p));
    ASSERT_EQ(yolov3detectionoutput_infer_output_size({&head}, p, &out, &arch), SUCCESS);
    EXPECT_EQ(dims_of(out.get_desc()), (std::vector<U32>{201, 6}));
    EXPECT_EQ(out.get_desc().dt, DT_F16);
    ArchInfo mali = arch_info(MALI);
    out = tensor_of(out.get_desc());
    // The device kind is turned down without a look at the record, whose mask group count of -1
    // would otherwise be fatal.
    EXPECT_EQ(yolov3detectionoutput({head}, p, out, &mali), NOT_SUPPORTED);
}

// ---- refusals ----

struct YoloRefusal {
    const char *name;
    // The channel count is given apart from C and B so that a case can make them disagree.
    U32 C, B, channels;
    std::vector<F32> anchors;
    // Counted up to the first 0, so {8, 0, 16} is one stride and not two.
    U32 strides[3];
    I32 groups;
    std::vector<U32> masks;
    // The number of input tensors, independent of how many strides and mask groups the record
    // claims.
    U32 heads;
    const char *message;
};

TEST(Yolov3DetectionOutputDeathTest, HeadsAndRecordsThatDoNotFitAreRefused)
{
    // Two anchors of two classes need 2 * (2 + 5) = 14 channels, so 13 is one short. One mask
    // group holds 3 masks, too few for 4 anchors a head. Masks count from 0, so with two anchor
    // pairs mask 2 is the first bad one. The 0 in the last anchor list ends it after one pair,
    // although later values follow.
    const YoloRefusal cases[] = {
        {"fewer channels than the anchors read", 2, 2, 13, kAnchors, {8, 0, 0}, 1, {0, 1, 0}, 1,
            "head 0 has 13 channels, 2 anchors of 2 classes need 14"},
        {"more heads than strides", 2, 2, 14, kAnchors, {8, 0, 16}, 2, {0, 1, 2, 3, 0, 0}, 2, "2 heads but 1 strides"},
        {"more mask groups than the record holds", 2, 2, 14, kAnchors, {8, 0, 0}, 4, {0, 1}, 1,
            "4 mask groups, the record holds 3"},
        // Negative counts are refused before 3 times the count is taken (-1431655764 would wrap to 4 masks).
        {"a negative count of mask groups", 2, 2, 14, kAnchors, {8, 0, 0}, -1431655764, {0, 1, 0, 1}, 1,
            "-1431655764 mask groups"},
        {"the most negative count", 2, 2, 14, kAnchors, {8, 0, 0}, INT_MIN, {0, 1}, 1, "-2147483648 mask groups"},
        {"more anchors a head than masks", 2, 4, 28, kAnchors, {8, 0, 0}, 1, {0, 1, 2}, 1, "need 4 masks"},
        {"a mask past the anchors", 2, 2, 14, {10, 13, 16, 30}, {8, 0, 0}, 1, {1, 2, 0}, 1,
            "mask 1 names anchor pair 2 of 2"},
        {"an anchor list cut short by a 0", 2, 2, 14, {10, 13, 0, 30, 33, 23}, {8, 0, 0}, 1, {0, 1, 0}, 1,
            "mask 1 names anchor pair 1 of 1"},
    };
    for (const YoloRefusal &c : cases) {
        Yolov3DetectionOutputParamSpec p;
        // The record is filled field by field instead of through yolo_param, which derives strides
        // and masks from the heads and so could not express these mismatches.
        std::memset(&p, 0, sizeof(p));
        p.num_class = c.C;
        p.num_box = c.B;
        for (size_t i = 0; i < c.anchors.size(); i++) {
            p.anchors[i] = c.anchors[i];
        }
        for (int i = 0; i < 3; i++) {
            p.strides[i] = c.strides[i];
        }
        p.mask_group_num = c.groups;
        // The record has room for 9 masks, 3 groups of 3, and the loop stops there.
        for (size_t i = 0; i < c.masks.size() && i < 9; i++) {
            p.mask[i] = c.masks[i];
        }
        std::vector<TensorDesc> descs;
        std::vector<std::vector<F32>> data;
        std::vector<void *> ptrs;
        for (U32 i = 0; i < c.heads; i++) {
            descs.push_back(desc_of(DT_F32, DF_NCHW, {1, c.channels, 2, 2}));
            data.push_back(std::vector<F32>(c.channels * 4, 0.5f));
        }
        for (std::vector<F32> &d : data) {
            ptrs.push_back(d.data());
        }
        std::vector<F32> table(201 * 6);
        TensorDesc out = desc_of(DT_F32, DF_NCHW, {201, 6});
        EXPECT_FATAL(yolov3detectionoutput_cpu(descs, ptrs, p, out, table.data(), CPU_GENERAL), c.message) << c.name;
    }
}

TEST(Yolov3DetectionOutputDeathTest, LayoutsTablesAndTypesThatDoNotFit)
{
    // A fitting head of 14 channels and 2 x 2 cells with a matching record. The calls below depart
    // from it in layout, table, type or device kind.
    YoloCase c = {"", 2, 2, 0.3f, 0.45f, kAnchors, {{2, 2, 8, {0, 1}}}};
    Yolov3DetectionOutputParamSpec p = yolo_param(c.C, c.B, c.conf, c.nms, c.anchors, c.heads, 1);
    std::vector<F32> head(14 * 4, 0.5f), table(201 * 6);
    TensorDesc out = desc_of(DT_F32, DF_NCHW, {201, 6});
    EXPECT_FATAL(yolov3detectionoutput_cpu(
                     {desc_of(DT_F32, DF_NHWC, {1, 14, 2, 2})}, {head.data()}, p, out, table.data(), CPU_GENERAL),
        "inputDesc\\[i\\].df == DF_NCHWC8 \\|\\| inputDesc\\[i\\].df == DF_NCHW");
    // A table of 200 rows lacks the room for the count row in front of 200 boxes.
    EXPECT_FATAL(yolov3detectionoutput_cpu({desc_of(DT_F32, DF_NCHW, {1, 14, 2, 2})}, {head.data()}, p,
                     desc_of(DT_F32, DF_NCHW, {200, 6}), table.data(), CPU_GENERAL),
        "does not hold a DT_F32 table of 201 rows");
    EXPECT_FATAL(yolov3detectionoutput_cpu(
                     {desc_of(DT_F32, DF_NCHW, {1, 14, 2, 2})}, {head.data()}, p, out, nullptr, CPU_GENERAL),
        "NULL_POINTER");
    // The record has one stride for these two heads, yet the message expected is the one about
    // types: the types are compared before the heads are counted against the strides.
    EXPECT_FATAL(
        yolov3detectionoutput_cpu({desc_of(DT_F32, DF_NCHW, {1, 14, 2, 2}), desc_of(DT_F16, DF_NCHW, {1, 14, 2, 2})},
            {head.data(), head.data()}, p, out, table.data(), CPU_GENERAL),
        "is not of the type of head 0");
    // The x86 kinds pass the dispatch and end at the first sigmoid.
    EXPECT_FATAL(yolov3detectionoutput_cpu(
                     {desc_of(DT_F32, DF_NCHW, {1, 14, 2, 2})}, {head.data()}, p, out, table.data(), X86_AVX2),
        "func != nullptr");
    // The same 56 integers serve as input and output, while the output descriptor speaks of 201 *
    // 6 = 1206 values. The type must therefore be turned down before the table is written.
    std::vector<I32> ints(14 * 4, 3);
    EXPECT_EQ(yolov3detectionoutput_cpu({desc_of(DT_I32, DF_NCHW, {1, 14, 2, 2})}, {ints.data()}, p,
                  desc_of(DT_I32, DF_NCHW, {201, 6}), ints.data(), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(ints[0], 3);
}

}  // namespace
