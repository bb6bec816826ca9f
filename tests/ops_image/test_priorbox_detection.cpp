// Prior box and SSD detection output: output shapes over case tables, the generated priors and the decoded,
// suppressed detections against scalar models, and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "cpu_functions.h"
#include "detect_test_util.h"

namespace {

using namespace detect_test;

// Exercises prior box generation and SSD detection output through both the tensor entry points and
// the _cpu functions beneath them. Small builders make the parameter records; shape tests pass
// these to size inference alone, while value tests infer a descriptor, allocate the output from
// it, run the operator and compare with a scalar model. Detection tests draw their inputs from a
// seeded fixture that lays out locations, confidences and priors as the operator reads them. Death
// tests expect a fatal message, whereas unsupported types and architectures must come back as a
// status.
PriorBoxParamSpec prior_param(std::vector<F32> mins, std::vector<F32> maxs, std::vector<F32> ars, U32 flip, U32 clip)
{
    PriorBoxParamSpec p;
    // Leaves the image size and the steps at 0, which makes the operator take them from its
    // inputs. Tests that need given values set them afterwards.
    std::memset(&p, 0, sizeof(p));
    // The record has two slots for each list. A shorter list is padded with 0, which ends it, and
    // a third entry would be dropped.
    for (size_t k = 0; k < 2; k++) {
        p.min_sizes[k] = k < mins.size() ? mins[k] : 0.0f;
        p.max_sizes[k] = k < maxs.size() ? maxs[k] : 0.0f;
        p.aspect_ratios[k] = k < ars.size() ? ars[k] : 0.0f;
    }
    p.flip = flip;
    p.clip_box = clip;
    p.variances[0] = 0.1f;
    p.variances[1] = 0.1f;
    p.variances[2] = 0.2f;
    p.variances[3] = 0.2f;
    p.offset = 0.5f;
    return p;
}

TensorDesc prior_shape(TensorDesc feature, PriorBoxParamSpec p)
{
    TensorDesc out;
    // The 300 x 300 image is fixed because the output shape depends on the map's cells and the
    // record. EXPECT is used since ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(priorbox_infer_output_size_cpu({feature, desc_of(DT_F32, DF_NCHW, {1, 3, 300, 300})}, p, &out), SUCCESS);
    return out;
}

// ---- prior box shapes ----

struct PriorShapeCase {
    const char *name;
    TensorDesc feature;
    PriorBoxParamSpec p;
    std::vector<U32> dims;
    DataType dt;
};

TEST(PriorBoxShape, OutputDescriptorsOverACaseTable)
{
    // The last dimension is cells x priors a cell x 4. A cell gets one prior for each min size,
    // one for each max size, and one for each ratio of each min size, doubled by flipping. The
    // first case has 1 + 1 + 2 = 4, so 19 x 19 x 4 x 4 = 5776; the second has 2 + 2 + 4 = 8, so 2
    // x 3 x 8 x 4 = 192.
    const PriorShapeCase cases[] = {
        {"one size of each, flipped", desc_of(DT_F32, DF_NCHW, {1, 8, 19, 19}), prior_param({30}, {60}, {2}, 1, 0),
            {1, 2, 5776}, DT_F32},
        {"two of each, flipped: 8 a cell", desc_of(DT_F32, DF_NCHW, {1, 8, 2, 3}),
            prior_param({30, 60}, {60, 100}, {2}, 1, 0), {1, 2, 192}, DT_F32},
        {"no max size, not flipped", desc_of(DT_F16, DF_NCHW, {1, 8, 3, 3}), prior_param({30}, {}, {2, 3}, 0, 1),
            {1, 2, 108}, DT_F16},
        {"an int8 map gives fp16", desc_of(DT_I8, DF_NCHW, {1, 8, 1, 2}), prior_param({30}, {}, {1}, 0, 0), {1, 2, 16},
            DT_F16},
        {"a second entry after a 0 is not read", desc_of(DT_F32, DF_NCHW, {1, 8, 1, 1}),
            prior_param({30}, {0, 50}, {1}, 0, 0), {1, 2, 8}, DT_F32},
    };
    for (const PriorShapeCase &c : cases) {
        PriorBoxParamSpec p = c.p;
        TensorDesc out = prior_shape(c.feature, p);
        EXPECT_EQ(dims_of(out), c.dims) << c.name;
        EXPECT_EQ(out.dt, c.dt) << c.name;
        EXPECT_EQ(out.df, DF_NCHW) << c.name;
    }
}

TEST(PriorBoxShapeDeathTest, RecordsAndMapsItCannotServe)
{
    TensorDesc map = desc_of(DT_F32, DF_NCHW, {1, 8, 4, 4});
    // Max sizes may be left out altogether, but if there are some, their number has to equal that
    // of the min sizes.
    EXPECT_FATAL(prior_shape(map, prior_param({30}, {60, 90}, {2}, 1, 0)), "num_minsize == num_maxsize");
    // A leading 0 ends the list at once, so it counts as empty although a 2 follows. The next
    // check does the same with the min sizes.
    EXPECT_FATAL(prior_shape(map, prior_param({30}, {}, {0, 2}, 1, 0)), "!ars.empty\\(\\)");
    EXPECT_FATAL(prior_shape(map, prior_param({0, 30}, {}, {2}, 1, 0)), "!minsizes.empty\\(\\)");
    // The map must have four dimensions; this one has three.
    EXPECT_FATAL(prior_shape(desc_of(DT_F32, DF_NCHW, {8, 4, 4}), prior_param({30}, {}, {2}, 1, 0)), "tensor4dGet");
}

// ---- prior box values ----

struct PriorValueCase {
    const char *name;
    std::vector<U32> feature, image;  // outermost first
    PriorBoxParamSpec p;
    // The sizes and steps the operator is expected to settle on. The case list leaves them at 0
    // and a loop at its end fills them in.
    F32 image_h, image_w, step_h, step_w;
};

std::vector<PriorValueCase> prior_value_cases()
{
    std::vector<PriorValueCase> cases;
    PriorBoxParamSpec two = prior_param({30, 60}, {60, 100}, {2}, 1, 1);
    // The steps come out as 300 / 2 = 150 down and 240 / 3 = 80 across.
    cases.push_back({"two sizes, clipped, steps from the sizes", {1, 4, 2, 3}, {1, 3, 300, 240}, two, 0, 0, 0, 0});
    PriorBoxParamSpec steps = prior_param({20}, {}, {2, 0.5f}, 0, 0);
    steps.step_h = 50;
    steps.step_w = 40;
    cases.push_back({"given steps, unclipped", {1, 4, 3, 2}, {1, 3, 100, 100}, steps, 0, 0, 0, 0});
    PriorBoxParamSpec halfSteps = prior_param({20}, {}, {2}, 1, 0);
    halfSteps.step_h = 50;  // without step_w the steps come from the sizes
    cases.push_back({"one step only", {1, 4, 2, 2}, {1, 3, 64, 32}, halfSteps, 0, 0, 0, 0});
    PriorBoxParamSpec imageW = prior_param({20}, {}, {1}, 1, 0);
    imageW.image_w = 500;  // without image_h the image input's size holds
    cases.push_back({"image width only", {1, 4, 2, 2}, {1, 3, 64, 32}, imageW, 0, 0, 0, 0});
    PriorBoxParamSpec image = prior_param({20}, {40}, {3}, 0, 0);
    image.image_h = 200;
    image.image_w = 100;
    // The record's 200 x 100 replaces the input's 64 x 32, so the steps become 200 / 2 = 100 and
    // 100 / 2 = 50.
    cases.push_back({"image size from the record", {1, 4, 2, 2}, {1, 3, 64, 32}, image, 0, 0, 0, 0});
    // Eight cells across an image 4 wide give 4 / 8 = 0 in whole numbers, while the vertical step
    // is 4 / 1 = 4.
    cases.push_back({"feature wider than the image: step 0", {1, 4, 1, 8}, {1, 3, 4, 4},
        prior_param({2}, {}, {2}, 0, 0), 0, 0, 0, 0});
    for (PriorValueCase &c : cases) {
        U32 FH = c.feature[2], FW = c.feature[3];
        // A size in the record counts only when both its height and width are set. The steps
        // follow the same rule below.
        bool fromRecord = c.p.image_h != 0 && c.p.image_w != 0;
        c.image_h = fromRecord ? (F32)c.p.image_h : (F32)c.image[2];
        c.image_w = fromRecord ? (F32)c.p.image_w : (F32)c.image[3];
        bool step = c.p.step_h != 0 && c.p.step_w != 0;
        // The division is done on integers and truncates before the conversion to float. A float
        // division would give 0.5 instead of 0 for the map that is wider than its image.
        c.step_h = step ? c.p.step_h : (F32)((U32)c.image_h / FH);
        c.step_w = step ? c.p.step_w : (F32)((U32)c.image_w / FW);
    }
    return cases;
}

TEST(PriorBox, PriorsAndVariancesAgainstAScalarModel)
{
    ArchInfo arch = arch_info(CPU_GENERAL);
    for (const PriorValueCase &c : prior_value_cases()) {
        for (DataType dt : {DT_F32, DT_F16, DT_I8}) {
            // Neither input is given values: the expected priors depend on the sizes, the steps
            // and the record alone.
            Tensor feature = tensor_of(desc_of(dt, DF_NCHW, c.feature));
            Tensor image = tensor_of(desc_of(DT_F32, DF_NCHW, c.image));
            Tensor out;
            ASSERT_EQ(priorbox_infer_output_size({&feature, &image}, c.p, &out, &arch), SUCCESS);
            // Inference settles only the descriptor, so the output is made anew from it before the
            // operator writes.
            out = tensor_of(out.get_desc());
            ASSERT_EQ(priorbox({feature, image}, c.p, out, &arch), SUCCESS) << c.name;
            std::vector<double> expected =
                detect_model::prior_boxes(c.feature[2], c.feature[3], c.image_h, c.image_w, c.step_h, c.step_w, c.p);
            // Just the F32 map gives F32 priors. The F16 and I8 maps both give F16, so their
            // output is read as half floats.
            std::vector<F32> got = (dt == DT_F32) ? values_of<F32>(out) : to_f32(values_of<F16>(out));
            ASSERT_EQ(got.size(), expected.size()) << c.name;
            for (size_t k = 0; k < got.size(); k++) {
                // Half floats carry 11 significant bits, so their error grows with the value. The
                // bound is therefore relative above 1 and absolute below it.
                double tol = (dt == DT_F32) ? 1e-6 : 2e-3 * std::max(1.0, std::fabs(expected[k]));
                EXPECT_NEAR(got[k], expected[k], tol) << c.name << " " << DataTypeName[dt] << " value " << k;
            }
        }
    }
}

TEST(PriorBox, AnX86KindReportsTheClippingAndStillWritesTheVariances)
{
    // A box of 300 centred at 50 in an image of 100 reaches from -100 to 200, so its first corner
    // is negative unless clipping is applied.
    PriorBoxParamSpec p = prior_param({300}, {}, {2}, 0, 1);
    TensorDesc feature = desc_of(DT_F32, DF_NCHW, {1, 4, 1, 1}), image = desc_of(DT_F32, DF_NCHW, {1, 3, 100, 100});
    TensorDesc outDesc;
    ASSERT_EQ(priorbox_infer_output_size_cpu({feature, image}, p, &outDesc), SUCCESS);
    Tensor out = tensor_of(outDesc);
    // The status reports that clipping was not done on this kind, yet the output is filled, and
    // the checks below rely on that.
    EXPECT_EQ(priorbox_cpu({feature, image}, p, outDesc, ptr_of(out), X86_AVX2), NOT_SUPPORTED);
    std::vector<F32> got = values_of<F32>(out);
    EXPECT_LT(got[0], 0.0f);  // unclipped
    // The cell has two priors, one for the size and one for the ratio, so values 0 to 7 are
    // corners and 8 to 15 are variances.
    EXPECT_EQ(got[8], 0.1f);
    EXPECT_EQ(got[15], 0.2f);
}

TEST(PriorBoxDeathTest, AnImageWithoutAreaIsRefused)
{
    PriorBoxParamSpec p = prior_param({30}, {}, {2}, 0, 0);
    // The image height is 0. Size inference still succeeds, since it does not need the image's
    // area, and the refusal comes when the priors are computed.
    TensorDesc feature = desc_of(DT_F32, DF_NCHW, {1, 4, 2, 2}), image = desc_of(DT_F32, DF_NCHW, {1, 3, 0, 8});
    TensorDesc outDesc;
    ASSERT_EQ(priorbox_infer_output_size_cpu({feature, image}, p, &outDesc), SUCCESS);
    Tensor out = tensor_of(outDesc);
    EXPECT_FATAL(priorbox_cpu({feature, image}, p, outDesc, ptr_of(out), CPU_GENERAL), "has no area");
    PriorBoxParamSpec negative = p;
    negative.image_h = 0x80000000u;  // -2^31 as the signed size it is used as
    // The width has to be set as well, or the record's size would be ignored and the valid 8 x 8
    // image used.
    negative.image_w = 10;
    EXPECT_FATAL(
        priorbox_cpu({feature, desc_of(DT_F32, DF_NCHW, {1, 3, 8, 8})}, negative, outDesc, ptr_of(out), CPU_GENERAL),
        "has no area");
}

TEST(PriorBoxDeathTest, AnOutputSmallerThanThePriorsIsRefused)
{
    PriorBoxParamSpec p = prior_param({30}, {}, {2}, 0, 0);
    TensorDesc feature = desc_of(DT_F32, DF_NCHW, {1, 4, 2, 2}), image = desc_of(DT_F32, DF_NCHW, {1, 3, 8, 8});
    // Four cells of two priors need 2 x 32 values, and this descriptor has room for 2 x 8.
    TensorDesc small = desc_of(DT_F32, DF_NCHW, {1, 2, 8});
    Tensor out = tensor_of(small);
    EXPECT_FATAL(priorbox_cpu({feature, image}, p, small, ptr_of(out), CPU_GENERAL), "does not hold");
}

// ---- detection output ----

DetectionOutputParamSpec detection_param(U32 classes, U32 nmsTopK, U32 keepTopK, F32 nms = 0.45f, F32 conf = 0.3f)
{
    // The initialiser follows the field order of the record, which differs from the order of the
    // arguments: the suppression threshold is the second field but the fourth argument. A new or
    // moved field has to be matched here.
    DetectionOutputParamSpec p = {classes, nms, nmsTopK, keepTopK, conf};
    return p;
}

TEST(DetectionOutputShape, OutputDescriptorsOverACaseTable)
{
    struct Case {
        U32 keep;
        DataType dt;
        DataFormat priorFormat;
        std::vector<U32> dims;
    };
    // The table has keep_top_k + 1 rows of six values, so 200 gives 201 and 0 still leaves the row
    // for the count. The format is taken from the priors, not from the locations or confidences.
    const Case cases[] = {{200, DT_F32, DF_NCHW, {201, 6}}, {0, DT_F16, DF_MTK, {1, 6}}, {7, DT_F32, DF_NCHW, {8, 6}}};
    for (const Case &c : cases) {
        TensorDesc out;
        ASSERT_EQ(
            detectionoutput_infer_output_size_cpu({desc_of(c.dt, DF_NORMAL, {1, 40}), desc_of(c.dt, DF_NORMAL, {1, 30}),
                                                      desc_of(c.dt, c.priorFormat, {1, 2, 40})},
                detection_param(3, 10, c.keep), &out),
            SUCCESS);
        EXPECT_EQ(dims_of(out), c.dims) << c.keep;
        EXPECT_EQ(out.dt, c.dt);
        EXPECT_EQ(out.df, c.priorFormat);
    }
}

TEST(DetectionOutputShapeDeathTest, InputsItCannotServe)
{
    TensorDesc loc = desc_of(DT_F32, DF_NORMAL, {1, 40}), conf = desc_of(DT_F32, DF_NORMAL, {1, 30});
    TensorDesc priors = desc_of(DT_F32, DF_NCHW, {1, 2, 40});
    TensorDesc out;
    // Three inputs are required, and the priors are missing here.
    EXPECT_FATAL(detectionoutput_infer_output_size_cpu({loc, conf}, detection_param(3, 10, 5), &out), "NOT_MATCH");
    // The priors' last dimension must equal the number of locations; 44 is set against 40.
    EXPECT_FATAL(detectionoutput_infer_output_size_cpu(
                     {loc, conf, desc_of(DT_F32, DF_NCHW, {1, 2, 44})}, detection_param(3, 10, 5), &out),
        "iw0 == ilens2");
    // The locations must have two dimensions, even when the extra one is 1.
    EXPECT_FATAL(detectionoutput_infer_output_size_cpu(
                     {desc_of(DT_F32, DF_NCHW, {1, 1, 40}), conf, priors}, detection_param(3, 10, 5), &out),
        "tensor2dGet");
    // keep_top_k + 1 rows would wrap.
    EXPECT_FATAL(detectionoutput_infer_output_size_cpu({loc, conf, priors}, detection_param(3, 10, 0xFFFFFFFFu), &out),
        "does not fit 32 bits");
}

// A detection fixture: P priors inside the unit square, locations, confidences of C classes with distinct values.
struct DetectionFixture {
    // Confidences are stored prior by prior, so class c of prior k is at k * C + c, with class 0
    // as the background. The priors hold 4 * P corners and then 4 * P variances.
    U32 P, C;
    std::vector<F32> loc, conf, priors;
    // Three consecutive seeds keep the locations, confidences and corners independent of each
    // other and the same on every run.
    DetectionFixture(U32 p, U32 c, unsigned seed) : P(p), C(c)
    {
        loc = random_values(4 * P, seed, -0.5f, 0.5f);
        conf = random_values((size_t)P * C, seed + 1, 0.0f, 1.0f);
        std::vector<F32> corners = random_values(4 * P, seed + 2, 0.0f, 0.5f);
        for (U32 k = 0; k < P; k++) {
            // Priors cluster in two places so suppression has work to do.
            F32 x = (k % 2) ? 0.1f : 0.5f, y = (k % 2) ? 0.2f : 0.4f;
            // Odd priors start near (0.1, 0.2) and even ones near (0.5, 0.4), each about 0.3 wide
            // and shifted by at most 0.025. Priors of one group overlap heavily, while the two
            // groups stay apart: the odd ones end by x = 0.425.
            priors.push_back(x + 0.05f * corners[4 * k]);
            priors.push_back(y + 0.05f * corners[4 * k + 1]);
            priors.push_back(x + 0.3f + 0.05f * corners[4 * k + 2]);
            priors.push_back(y + 0.3f + 0.05f * corners[4 * k + 3]);
        }
        // A second loop is needed because the variances of all priors come after the corners of
        // all priors, as the shape 1 x 2 x 4P asks.
        for (U32 k = 0; k < P; k++) {
            const F32 v[4] = {0.1f, 0.1f, 0.2f, 0.2f};
            priors.insert(priors.end(), v, v + 4);
        }
    }
};

template <typename T>
std::vector<F32> run_detection(const DetectionFixture &f, DetectionOutputParamSpec p, U32 rowsCheck = 0)
{
    DataType dt = type_of<T>();
    // The fixture holds F32 values. They are converted to T here, so an F16 run starts from
    // rounded inputs.
    Tensor loc = tensor_with(desc_of(dt, DF_NORMAL, {1, 4 * f.P}), typed_values<T>(f.loc));
    Tensor conf = tensor_with(desc_of(dt, DF_NORMAL, {1, f.P * f.C}), typed_values<T>(f.conf));
    Tensor priors = tensor_with(desc_of(dt, DF_NCHW, {1, 2, 4 * f.P}), typed_values<T>(f.priors));
    ArchInfo arch = arch_info(CPU_GENERAL);
    Tensor out;
    EXPECT_EQ(detectionoutput_infer_output_size({&loc, &conf, &priors}, p, &out, &arch), SUCCESS);
    // dims is stored innermost first, so dims[0] is the six values of a row and dims[1] the number
    // of rows.
    EXPECT_EQ(out.get_desc().dims[1], rowsCheck == 0 ? p.keep_top_k + 1 : rowsCheck);
    out = tensor_of(out.get_desc());
    EXPECT_EQ(detectionoutput({loc, conf, priors}, p, out, &arch), SUCCESS);
    // The table is widened back to F32, so one comparison serves both element types.
    return floats_of<T>(out);
}

TEST(DetectionOutput, TablesAgainstAScalarModel)
{
    struct Case {
        const char *name;
        U32 P, C;
        DetectionOutputParamSpec p;
    };
    // Each case isolates one limit. For "everything kept", a suppression threshold of 1 and a
    // score threshold of 0 leave at most 10 priors x 3 classes = 30 boxes, well below the 200 that
    // may be kept.
    const Case cases[] = {
        {"three classes, keep 5", 12, 3, detection_param(3, 10, 5)},
        {"everything kept", 10, 4, detection_param(4, 0xFFFFFFFFu, 200, 1.0f, 0.0f)},
        {"nms_top_k 2 a class", 12, 3, detection_param(3, 2, 20)},
        {"nms_top_k 0 removes every candidate", 8, 3, detection_param(3, 0, 20)},
        {"background only", 8, 1, detection_param(1, 10, 20, 0.45f, 0.0f)},
        {"no class at all", 8, 0, detection_param(0, 10, 20, 0.45f, 0.0f)},
        {"strict suppression", 16, 2, detection_param(2, 16, 16, 0.1f, 0.2f)},
    };
    for (const Case &c : cases) {
        // With 0 classes in the record the fixture is still built with one, so the confidence
        // tensor is not empty.
        DetectionFixture f(c.P, std::max(c.C, 1u), 100 + c.P);
        std::vector<detect_model::Box> expected = detect_model::ssd_detections(f.loc, f.conf, f.priors, f.P, c.p);
        // Without a class besides the background, or with nms_top_k 0, a table holding no boxes is
        // the right result, so those cases are left out of the guard.
        if (c.C > 1 && c.p.nms_top_k > 0) {
            EXPECT_GT(expected.size(), 1u) << c.name;  // the fixture gives the table rows to compare
        }
        expect_detection_table(run_detection<F32>(f, c.p), expected, 1e-5, c.name);
        // The model is given the F32 fixture, so this wider bound covers the rounding of the
        // inputs as well as that of the results.
        expect_detection_table(run_detection<F16>(f, c.p), expected, 4e-3, std::string(c.name) + " fp16");
    }
}

TEST(DetectionOutput, AConfidenceEqualToTheThresholdIsNoCandidate)
{
    DetectionFixture f(4, 2, 7);
    for (U32 k = 0; k < 4; k++) {
        // With two classes, index 2 * k + 1 is the foreground score of prior k. 0.5 is exact in
        // binary, so it equals the threshold without rounding.
        f.conf[2 * k + 1] = 0.5f;
    }
    // Prior 1 alone is raised above the threshold, and a suppression limit of 1 keeps overlap from
    // deciding the outcome.
    f.conf[3] = 0.75f;
    std::vector<F32> got = run_detection<F32>(f, detection_param(2, 10, 10, 1.0f, 0.5f));
    EXPECT_EQ(got[0], 1.0f);
    // Value 7 is the score of the first box: row 1 starts at 6 with the label.
    EXPECT_EQ(got[7], 0.75f);
}

TEST(DetectionOutput, RowsAfterTheLastBoxAreZeros)
{
    // Fewer boxes than the table holds, written over a buffer that held other values.
    DetectionFixture f(12, 3, 13);
    DetectionOutputParamSpec p = detection_param(3, 10, 20);
    std::vector<detect_model::Box> expected = detect_model::ssd_detections(f.loc, f.conf, f.priors, f.P, p);
    ASSERT_GT(expected.size(), 0u);
    // At least one row must stay free, or the loop at the end would check nothing.
    ASSERT_LT(expected.size(), 20u);
    // 20 boxes and the count row, filled with 7 so that any row left unwritten is noticed.
    std::vector<F32> table(21 * 6, 7.0f);
    // Called directly with the test's own buffer, because run_detection allocates its output
    // itself.
    ASSERT_EQ(detectionoutput_cpu({desc_of(DT_F32, DF_NORMAL, {1, 4 * f.P}), desc_of(DT_F32, DF_NORMAL, {1, f.P * f.C}),
                                      desc_of(DT_F32, DF_NCHW, {1, 2, 4 * f.P})},
                  {f.loc.data(), f.conf.data(), f.priors.data()}, p, desc_of(DT_F32, DF_NCHW, {1, 21, 6}), table.data(),
                  CPU_GENERAL),
        SUCCESS);
    expect_detection_table(table, expected, 1e-5, "over a used buffer");
    for (size_t k = (expected.size() + 1) * 6; k < table.size(); k++) {
        EXPECT_EQ(table[k], 0.0f) << "at " << k;
    }
}

TEST(DetectionOutput, OverlappingBoxesOfDifferentClassesBothStay)
{
    DetectionFixture f(1, 3, 9);
    // Zero offsets decode to the same box for both classes, as there is only one prior. The
    // overlap is complete and far above the limit of 0.1, so only suppression within a class keeps
    // both.
    f.loc.assign(4, 0.0f);
    f.conf = {0.0f, 0.9f, 0.8f};
    std::vector<F32> got = run_detection<F32>(f, detection_param(3, 10, 10, 0.1f, 0.3f));
    ASSERT_EQ(got[0], 2.0f);
    // Values 6 and 12 are the labels of the first two box rows, and the loop compares their four
    // corners.
    EXPECT_EQ(got[6], 1.0f);
    EXPECT_EQ(got[12], 2.0f);
    for (int v = 2; v < 6; v++) {
        EXPECT_EQ(got[6 + v], got[12 + v]);
    }
}

TEST(DetectionOutputDeathTest, InputsSmallerThanThePriorsNameAreRefused)
{
    DetectionFixture f(6, 3, 11);
    DetectionOutputParamSpec p = detection_param(3, 10, 5);
    TensorDesc loc = desc_of(DT_F32, DF_NORMAL, {1, 24}), conf = desc_of(DT_F32, DF_NORMAL, {1, 18});
    TensorDesc priors = desc_of(DT_F32, DF_NCHW, {1, 2, 24});
    TensorDesc out = desc_of(DT_F32, DF_NCHW, {6, 6});
    // Larger than any descriptor used below, so the refusals rest on the declared shapes and not
    // on the memory behind them.
    std::vector<F32> buffer(36 * 6);
    void *data[3] = {f.loc.data(), f.conf.data(), f.priors.data()};
    // Six priors of three classes need 18 confidences; 17 are there.
    EXPECT_FATAL(detectionoutput_cpu({loc, desc_of(DT_F32, DF_NORMAL, {1, 17}), priors}, {data[0], data[1], data[2]}, p,
                     out, buffer.data(), CPU_GENERAL),
        "need 18 confidences");
    // 20 locations cover five priors, while the priors input names six.
    EXPECT_FATAL(detectionoutput_cpu({desc_of(DT_F32, DF_NORMAL, {1, 20}), conf, priors}, {data[0], data[1], data[2]},
                     p, out, buffer.data(), CPU_GENERAL),
        "need 24 locations");
    // A table of fewer rows than keep_top_k + 1 cannot take the boxes.
    EXPECT_FATAL(
        detectionoutput_cpu({loc, conf, priors}, {data[0], data[1], data[2]}, detection_param(3, 10, 5, 1.0f, 0.0f),
            desc_of(DT_F32, DF_NCHW, {2, 6}), buffer.data(), CPU_GENERAL),
        "do not fit an output of 2 rows");
    EXPECT_FATAL(detectionoutput_cpu({loc, conf}, {data[0], data[1]}, p, out, buffer.data(), CPU_GENERAL), "NOT_MATCH");
    // All shapes are valid here, and the null output pointer alone causes the refusal.
    EXPECT_FATAL(detectionoutput_cpu({loc, conf, priors}, {data[0], data[1], data[2]}, p, out, nullptr, CPU_GENERAL),
        "NULL_POINTER");
}

TEST(DetectionOutput, OtherTypesAndKindsAreNotSupported)
{
    TensorDesc loc = desc_of(DT_I32, DF_NORMAL, {1, 8});
    // One buffer serves as every input and as the output, so the check on its first value below
    // shows that the call left it as it was.
    std::vector<I32> buffer(64, 7);
    EXPECT_EQ(detectionoutput_cpu({loc, loc, desc_of(DT_I32, DF_NCHW, {1, 2, 8})},
                  {buffer.data(), buffer.data(), buffer.data()}, detection_param(2, 1, 1),
                  desc_of(DT_I32, DF_NCHW, {2, 6}), buffer.data(), CPU_GENERAL),
        NOT_SUPPORTED);
    EXPECT_EQ(buffer[0], 7);
    DetectionFixture f(2, 2, 3);
    Tensor l = tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 8}), f.loc);
    Tensor c = tensor_with(desc_of(DT_F32, DF_NORMAL, {1, 4}), f.conf);
    Tensor pr = tensor_with(desc_of(DT_F32, DF_NCHW, {1, 2, 8}), f.priors);
    Tensor out = tensor_of(desc_of(DT_F32, DF_NCHW, {2, 6}));
    // The tensor entry points choose by architecture, and a kind they do not serve gives a status
    // instead of a fatal error, even with valid inputs.
    ArchInfo mali = arch_info(MALI);
    EXPECT_EQ(detectionoutput({l, c, pr}, detection_param(2, 1, 1), out, &mali), NOT_SUPPORTED);
    // The output is still the detection table, whose shape does not suit priors; the architecture
    // alone decides the result.
    EXPECT_EQ(
        priorbox({tensor_of(desc_of(DT_F32, DF_NCHW, {1, 1, 1, 1})), tensor_of(desc_of(DT_F32, DF_NCHW, {1, 1, 1, 1}))},
            prior_param({1}, {}, {1}, 0, 0), out, &mali),
        NOT_SUPPORTED);
}

}  // namespace
