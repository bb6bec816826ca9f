// The detection, RoIAlign and graph attention operators: what the factory creates, and a small network of each
// through the engine's C interface against scalar models of the networks' inputs and records, with the refusals a
// model file can provoke.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "cpu/factory_cpu.hpp"
#include "detect_nets.h"
#include "detect_test_util.h"
#include "engine_network.h"

namespace {

using namespace detect_test;
namespace mw = qiv_model_writer;

// Checks the operators that one shared CPU factory creates, then runs small models from start to
// finish. Each network test builds a model description, copies the parameter records out of it,
// feeds seeded inputs as raw bytes in the model's input order, and compares the named outputs with
// scalar functions given the same values. The death tests change one descriptor, input value or
// record and expect a message that names the mismatch.
FactoryCPU factory;

TEST(DetectOperators, TheFactoryCreatesEveryKind)
{
    const OperatorType kinds[] = {OT_PriorBox, OT_DetectionOutput, OT_Yolov3DetectionOutput, OT_RoIAlign, OT_GAT};
    for (OperatorType kind : kinds) {
        OperatorSpec spec;
        // Parameters that are not set below must read as zero, so the clearing has to come before
        // the name, type and head count are written.
        std::memset(&spec, 0, sizeof(spec));
        std::strcpy(spec.name, "op");
        spec.type = kind;
        spec.param.gat_spec.num_heads = 2;
        std::set<std::string> weightOutputs;
        std::shared_ptr<Operator> op =
            factory.create_operator(spec, DT_F16, {{"op", 0}}, nullptr, {"op"}, {"out"}, &weightOutputs);
        ASSERT_NE(op, nullptr) << OperatorTypeName[kind];
        EXPECT_EQ(op->op_type(), kind);
        // RoIAlign has no data type of its own.
        EXPECT_EQ(op->get_dt(), kind == OT_RoIAlign ? DT_F32 : DT_F16) << OperatorTypeName[kind];
        // A clone has to report the same kind and data type as its source, including the F32 of
        // RoIAlign.
        std::shared_ptr<Operator> copy = op->clone();
        EXPECT_EQ(copy->op_type(), kind);
        EXPECT_EQ(copy->get_dt(), op->get_dt());
    }
    GATParamSpec p;
    std::memset(&p, 0, sizeof(p));
    // Three heads differ from both a zeroed record and the two heads used in the loop, so a clone
    // that lost or reset its parameters would show.
    p.num_heads = 3;
    std::shared_ptr<Operator> gat = factory.create_gat(DT_F32, p);
    EXPECT_EQ(dynamic_cast<GATCPU *>(gat->clone().get())->get_param().num_heads, 3u);
}

TEST(DetectOperators, OnlyGraphAttentionAsksForScratch)
{
    RoIAlignParamSpec r;
    std::memset(&r, 0, sizeof(r));
    r.output_h = r.output_w = 2;
    std::shared_ptr<Operator> roi = factory.create_roialign(r);
    roi->set_arch(CPU_GENERAL);
    // Three regions of four corners over a map of two channels, pooled to 2 x 2, give an output of
    // 3 x 2 x 2 x 2.
    roi->set_io_tensors(
        {tensor_of(desc_of(DT_F32, DF_NCHW, {1, 2, 4, 4})), tensor_of(desc_of(DT_F32, DF_NORMAL, {3, 4}))},
        {tensor_of(desc_of(DT_F32, DF_NCHW, {3, 2, 2, 2}))});
    EXPECT_EQ(roi->infer_tmp_bytes(), 0u);
    GATParamSpec g;
    std::memset(&g, 0, sizeof(g));
    g.num_heads = 2;
    std::shared_ptr<Operator> gat = factory.create_gat(DT_F32, g);
    gat->set_arch(CPU_GENERAL);
    Tensor nodes = tensor_of(desc_of(DT_F32, DF_NORMAL, {6, 2})), index = tensor_of(desc_of(DT_I32, DF_NCHW, {20}));
    gat->set_io_tensors({nodes, index, nodes, index, tensor_of(desc_of(DT_F32, DF_NORMAL, {20, 2}))},
        {tensor_of(desc_of(DT_F32, DF_NCHW, {2, 6, 6}))});
    // The exact figure for 6 nodes, 20 edges and 2 heads. A change to the scratch layout has to
    // change this number too.
    EXPECT_EQ(gat->infer_tmp_bytes(), 688u);
}

TEST(DetectOperatorsDeathTest, AGraphAttentionLayerWithoutItsFiveInputs)
{
    GATParamSpec g;
    std::memset(&g, 0, sizeof(g));
    g.num_heads = 2;
    std::shared_ptr<Operator> gat = factory.create_gat(DT_F32, g);
    // The name turns up in the expected messages, between the operator kind and the input count.
    gat->set_name("attention");
    gat->set_arch(CPU_GENERAL);
    Tensor nodes = tensor_of(desc_of(DT_F32, DF_NORMAL, {6, 2})), out;
    EXPECT_FATAL(
        gat->infer_output_tensors_size({&nodes, &nodes, &nodes, &nodes}, {&out}), "GAT attention has 4 inputs");
    // With one input set, the scratch query and the run must each refuse by themselves, since
    // neither can count on the other having been called.
    gat->set_io_tensors({nodes}, {out});
    EXPECT_FATAL(gat->infer_tmp_bytes(), "GAT attention has 1 inputs");
    EXPECT_FATAL(gat->run(), "GAT attention has 1 inputs");
}

// ---- networks through the C interface ----

using enginetest::output_named;

// The scalar priors are doubles, while the detection operator reads priors stored as F32. Rounding
// them first lets both sides decode from the same precision.
std::vector<F32> rounded_to_f32(const std::vector<double> &v)
{
    return std::vector<F32>(v.begin(), v.end());
}

TEST(DetectNetworks, AnSsdHeadAgainstAScalarModel)
{
    mw::ModelDescription m = mw::ssd_detection_model(0);
    PriorBoxParamSpec prior;
    // The record is kept as bytes in the description, so it is copied into a typed object. The
    // scalar model then follows whatever parameters the network has.
    std::memcpy(&prior, m.operators[0].param.data(), sizeof(prior));
    DetectionOutputParamSpec detect;
    std::memcpy(&detect, m.operators[1].param.data(), sizeof(detect));
    std::vector<F32> feature = random_values(8, 1), image = random_values(192, 2);
    // 16 priors take 16 x 4 = 64 locations and, with three classes, 16 x 3 = 48 confidences.
    std::vector<F32> loc = random_values(64, 3, -0.5f, 0.5f), conf = random_values(48, 4, 0.0f, 1.0f);
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(m),
        {enginetest::raw_bytes(feature), enginetest::raw_bytes(image), enginetest::raw_bytes(loc),
            enginetest::raw_bytes(conf)});
    // 2 x 2 cells of an 8 x 8 image: steps of 4 pixels.
    std::vector<double> priors = detect_model::prior_boxes(2, 2, 8, 8, 4, 4, prior);
    std::vector<F32> gotPriors = output_named(out, "priors").floats();
    // Four priors in each of 4 cells make 16, with 64 corner values followed by 64 variances.
    ASSERT_EQ(gotPriors.size(), 128u);
    for (size_t k = 0; k < gotPriors.size(); k++) {
        EXPECT_NEAR(gotPriors[k], priors[k], 1e-6) << k;
    }
    // The expected boxes come from the scalar priors and not from the engine's, so an error in the
    // first operator cannot hide in the second comparison.
    std::vector<detect_model::Box> expected =
        detect_model::ssd_detections(loc, conf, rounded_to_f32(priors), 16, detect);
    // Guards against a comparison that passes because both sides found nothing.
    ASSERT_GT(expected.size(), 1u);
    const enginetest::TensorData &table = output_named(out, "detections");
    EXPECT_EQ(table.n, 6);
    EXPECT_EQ(table.c, 6);
    expect_detection_table(table.floats(), expected, 1e-5, "ssd");
}

TEST(DetectNetworks, AYolov3HeadOfTwoMapsAgainstAScalarModel)
{
    mw::ModelDescription m = mw::yolov3_detection_model(0);
    // 14 channels are 2 anchors x (4 box values + 1 objectness + 2 classes). The maps have 2 x 3
    // and 4 x 6 cells.
    std::vector<F32> head0 = random_values(14 * 6, 11, -3.0f, 3.0f), head1 = random_values(14 * 24, 12, -3.0f, 3.0f);
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(head0), enginetest::raw_bytes(head1)});
    std::vector<detect_model::Box> all;
    // Both calls append to one list, and suppression runs once over the union, so boxes from
    // different maps compete with each other.
    detect_model::yolo_candidates(head0, 2, 2, 2, 3, 16, {16, 30, 33, 23}, 0.4, &all);
    detect_model::yolo_candidates(head1, 2, 2, 4, 6, 8, {10, 13, 16, 30}, 0.4, &all);
    std::vector<detect_model::Box> expected = detect_model::suppress(all, 0.45);
    ASSERT_GT(expected.size(), 1u);
    const enginetest::TensorData &table = output_named(out, "detections");
    // The table has far more rows than there are boxes here. The helper compares the count row and
    // the rows of the expected boxes.
    EXPECT_EQ(table.n, 201);
    EXPECT_EQ(table.c, 6);
    expect_detection_table(table.floats(), expected, 1e-5, "yolov3");
}

TEST(DetectNetworks, RoIAlignOverABatchAgainstAScalarModel)
{
    mw::ModelDescription m = mw::roialign_model(0);
    RoIAlignParamSpec p;
    std::memcpy(&p, m.operators[0].param.data(), sizeof(p));
    std::vector<F32> feature = random_values(2 * 3 * 5 * 6, 21);
    // The image indices are out of order and one repeats, so a region matched to an image by its
    // position would fail.
    std::vector<F32> rois = {0, 0, 8, 6, 2, 1, 11, 9, 4, 4, 6, 7}, batch = {1, 0, 1};
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(m),
        {enginetest::raw_bytes(feature), enginetest::raw_bytes(rois), enginetest::raw_bytes(batch)});
    std::vector<F32> got = output_named(out, "pooled").floats();
    ASSERT_EQ(got.size(), 3u * 3 * 2 * 2);
    for (size_t r = 0; r < 3; r++) {
        for (size_t c = 0; c < 3; c++) {
            std::vector<double> bins =
                detect_model::roi_align(&feature[((size_t)batch[r] * 3 + c) * 30], 5, 6, &rois[4 * r], p);
            // One plane holds 5 x 6 = 30 values. Region 0 lies in image 1, so its channel 2 starts
            // at (1 x 3 + 2) x 30 = 150.
            for (size_t k = 0; k < 4; k++) {
                EXPECT_NEAR(got[(r * 3 + c) * 4 + k], bins[k], 1e-5) << r << " " << c << " " << k;
            }
        }
    }
}

struct GatInputs {
    std::vector<F32> src, dst, edges;
    std::vector<I32> n0, n1;
    // The order has to match the model's inputs: source features, their node indices, target
    // features, their node indices, edge features.
    std::vector<std::vector<uint8_t>> raw() const
    {
        return {enginetest::raw_bytes(src), enginetest::raw_bytes(n0), enginetest::raw_bytes(dst),
            enginetest::raw_bytes(n1), enginetest::raw_bytes(edges)};
    }
};

GatInputs gat_inputs()
{
    // Seven edges over five nodes with two values a node. Edge 1 is a loop on node 1, nodes 1, 2
    // and 4 each receive two edges, and node 3 receives none.
    return {random_values(10, 31), random_values(10, 32), random_values(14, 33), {0, 1, 2, 3, 4, 0, 2},
        {1, 1, 0, 2, 2, 4, 4}};
}

TEST(DetectNetworks, GraphAttentionAgainstAScalarModel)
{
    mw::ModelDescription m = mw::gat_model(0);
    GatInputs in = gat_inputs();
    std::vector<enginetest::TensorData> out = enginetest::run_network(mw::model_bytes(m), in.raw());
    std::vector<double> expected = detect_model::gat(in.src, std::vector<int>(in.n0.begin(), in.n0.end()), in.dst,
        std::vector<int>(in.n1.begin(), in.n1.end()), in.edges, 2, 5, true);
    std::vector<F32> got = output_named(out, "attention").floats();
    // Stops on a size mismatch, because the loop indexes both vectors by the same counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); k++) {
        EXPECT_NEAR(got[k], expected[k], 1e-5) << k;
    }
}

TEST(DetectNetworksDeathTest, ModelsAndInputsThatNameWhatIsNotThere)
{
    mw::ModelDescription yolo = mw::yolov3_detection_model(0);
    // The data passed below is sized for 13 channels too, so the channel count is the only thing
    // wrong.
    yolo.input_descs[0] = desc_of(DT_F32, DF_NCHW, {1, 13, 2, 3});
    EXPECT_FATAL(
        enginetest::run_network(mw::model_bytes(yolo),
            {enginetest::raw_bytes(std::vector<F32>(13 * 6)), enginetest::raw_bytes(std::vector<F32>(14 * 24))}),
        "head 0 has 13 channels, 2 anchors of 2 classes need 14");

    mw::ModelDescription roi = mw::roialign_model(0);
    // The map holds images 0 and 1. Region 0 is valid, so the message must name region 1.
    std::vector<F32> batch = {1, 2, 0};
    EXPECT_FATAL(enginetest::run_network(mw::model_bytes(roi),
                     {enginetest::raw_bytes(std::vector<F32>(180)),
                         enginetest::raw_bytes(std::vector<F32>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}),
                         enginetest::raw_bytes(batch)}),
        "region 1 names image 2 of a feature map of 2");

    GatInputs in = gat_inputs();
    // Nodes run from 0 to 4, so 5 is the first index past the end, and it sits on the last edge.
    in.n1[6] = 5;
    EXPECT_FATAL(enginetest::run_network(mw::model_bytes(mw::gat_model(0)), in.raw()),
        "the target node 5 of edge 6 is not a node of the 5");

    mw::ModelDescription ssd = mw::ssd_detection_model(0);
    // One row is added for the count, and 4294967295 + 1 wraps to 0 in 32 bits.
    DetectionOutputParamSpec wide = {3, 0.45f, 10, 0xFFFFFFFFu, 0.3f};
    ssd.operators[1].param = mw::param_bytes(wide);
    EXPECT_FATAL(enginetest::run_network(mw::model_bytes(ssd),
                     {enginetest::raw_bytes(std::vector<F32>(8)), enginetest::raw_bytes(std::vector<F32>(192)),
                         enginetest::raw_bytes(std::vector<F32>(64)), enginetest::raw_bytes(std::vector<F32>(48))}),
        "keep_top_k 4294967295 gives a table that does not fit 32 bits");
}

}  // namespace
