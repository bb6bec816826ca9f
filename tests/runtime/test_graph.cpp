// The network graph: building from a model record, the storage plan, preparation, running and the lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "affinity_guard.h"
#include "cnn.h"
#include "fatal_check.h"
#include "graph_spec_builder.h"
#include "memory_cpu.hpp"
#include "regression_network.h"

namespace {

TensorDesc vector_desc(U32 n)
{
    TensorDesc desc = tensor0d();
    desc.dt = DT_F32;
    desc.df = DF_NCHW;
    desc.nDims = 2;
    desc.dims[0] = n;
    desc.dims[1] = 1;
    return desc;
}

void *buffer_of(const Tensor &tensor)
{
    return std::static_pointer_cast<CpuMemory>(tensor.get_memory())->get_ptr();
}

// A graph made from a record, pinned thread restored afterwards.
struct Graph {
    explicit Graph(GraphSpecBuilder &b)
    {
        AffinityGuard guard;
        ModelSpec *ms = b.get();
        cnn.reset(new CNN(POLICY_HIGH_PERFORMANCE, ms->dt, ms->model_name));
        cnn->collect_operator_names(ms);
        cnn->build_graph(ms);
    }
    void prepare(std::map<std::string, TensorDesc> descs)
    {
        cnn->prepare(descs);
        cnn->mark_model_io();
    }
    std::unique_ptr<CNN> cnn;
};

TEST(GraphBuild, SkipsDataRecordsAndCountsOperatorsWithoutThem)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(4));
    b.output("y");
    b.op("data", OT_Input, {}, {"x"}, {-1});
    b.relu("first", "x", "h", -1, -1);
    b.op("data", OT_Input, {}, {"x"}, {-1});
    b.relu("second", "h", "y", -1, -1);
    Graph g(b);
    ASSERT_EQ(2u, g.cnn->operators().size());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), g.cnn->operator_names());
    // Before preparing, the inputs report the record's shape; the graph's own tensor has none yet.
    EXPECT_EQ(4u, g.cnn->input_descs()["x"].dims[0]);
    EXPECT_EQ(DT_U8, g.cnn->get_tensor_desc("x").dt);
    EXPECT_EQ(0u, g.cnn->get_tensor_desc("x").dims[0]);
}

TEST(GraphBuild, EmptyGraphBuildsAndRuns)
{
    GraphSpecBuilder b;
    Graph g(b);
    EXPECT_TRUE(g.cnn->operators().empty());
    g.prepare({});
    g.cnn->run();
}

TEST(GraphBuildDeathTest, DuplicateOperatorNameEndsTheProcess)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(4));
    b.relu("twice", "x", "h", -1, -1);
    b.relu("twice", "h", "y", -1, -1);
    EXPECT_FATAL(Graph g(b), "duplicate tensor: twice");
}

TEST(GraphBuildDeathTest, UnsupportedLayerEndsTheProcess)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(4));
    b.op("attention", OT_MultiHeadAttention, {"x"}, {"y"}, {-1, -1});
    EXPECT_FATAL(Graph g(b), "unsupported layer OT_MultiHeadAttention");
}

TEST(GraphBuildDeathTest, InputsThatNothingHasProducedEndTheProcess)
{
    struct Case {
        const char *first[2], *second[2];  // input and output of two operators on the model input x
        const char *message;
    };
    const Case cases[] = {
        {{"x", "h"}, {"ghost", "y"},
            "operator second reads the tensor ghost, which no operator and no model input "
            "produces"},
        {{"h", "y"}, {"x", "h"}, "operator first reads the tensor h before operator second produces it"},
    };
    for (const Case &c : cases) {
        GraphSpecBuilder b;
        b.input("x", vector_desc(4));
        b.relu("first", c.first[0], c.first[1], -1, -1);
        b.relu("second", c.second[0], c.second[1], -1, -1);
        EXPECT_FATAL(Graph g(b), c.message);
    }
}

TEST(GraphBuildDeathTest, NetworksReadingTensorsNothingHasWrittenAreRefused)
{
    // A relative shift of a tensor nobody writes, and a jump placed before the check that gives its condition.
    enginetest::expect_refused("regression-unproduced-input");
    enginetest::expect_refused("regression-jump-before-condition");
}

// A tensor an operator writes needs memory from one of its storage positions at least (-1: a buffer of its own, 0
// and above: a slot); positions below -1 give none.
TEST(GraphBuildDeathTest, WrittenTensorsWithoutStorageAreRefused)
{
    for (I32 position : {-2, -100}) {
        GraphSpecBuilder b;
        b.input("x", vector_desc(4));
        b.output("y");
        b.relu("act", "x", "y", -1, position);
        EXPECT_FATAL(Graph g(b),
            "operator act \\(OT_Relu\\) writes the tensor y, but its storage position " + std::to_string(position) +
                " gives it no memory and no other position of it does");
    }
    // Another mention of the tensor gives it a buffer of its own.
    GraphSpecBuilder b;
    b.input("x", vector_desc(3));
    b.output("y");
    b.relu("first", "x", "h", -1, -2);
    b.relu("second", "h", "y", -1, -1);
    Graph g(b);
    g.prepare({{"x", vector_desc(3)}});
    std::vector<float> x = {-1, 2, -3};
    g.cnn->set_input_by_copy_ordered({reinterpret_cast<U8 *>(x.data())});
    g.cnn->run();
    std::vector<float> y(3, 99);
    g.cnn->get_output_by_copy_ordered({reinterpret_cast<U8 *>(y.data())}, true, nullptr);
    EXPECT_EQ((std::vector<float>{0, 2, 0}), y);
    enginetest::expect_refused("regression-lstm-output-position-minus-2");
}

// A model input laid out in blocks of channels holds whole blocks, whether the model file or the caller gives the
// layout: the lanes past its channels would be read but never written.
TEST(GraphBuildDeathTest, ChannelBlockedInputsOfPartBlocksAreRefused)
{
    auto blocked = [](DataFormat df, U32 channels) { return tensor4df(DT_F32, df, 1, channels, 2, 2); };
    for (DataFormat df : {DF_NCHWC8, DF_NCHWC4, DF_NCHWC16}) {
        GraphSpecBuilder b;
        b.input("x", blocked(df, 2));
        b.output("y");
        b.relu("act", "x", "y", -1, -1);
        EXPECT_FATAL(Graph g(b),
            std::string("the model input x is laid out in ") + DataFormatName[df] +
                ", in blocks of [0-9]+ channels, but has 2 channels: not a whole number of blocks");
    }
    GraphSpecBuilder b;
    b.input("x", blocked(DF_NCHWC8, 16));
    b.output("y");
    b.relu("act", "x", "y", -1, -1);
    Graph g(b);
    g.prepare({{"x", blocked(DF_NCHWC8, 8)}});
    EXPECT_FATAL(g.prepare({{"x", blocked(DF_NCHWC8, 12)}}),
        "the model input x is laid out in DF_NCHWC8, in blocks of 8 channels, but has 12 channels");
    enginetest::expect_refused("regression-attention-bias-blocked-scores");
}

TEST(GraphBuild, WeightOfUnknownOperatorOnlyWarns)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(4));
    b.relu("act", "x", "y", -1, -1);
    b.weight("ghost", {1, 2, 3});
    b.weight("act", {1, 2, 3});  // an operator without weights: ignored silently
    testing::internal::CaptureStdout();
    Graph g(b);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[WARN] tid ")) << out;
    EXPECT_NE(std::string::npos, out.find("unsed weight ghost in model.")) << out;
    EXPECT_EQ(std::string::npos, out.find("unsed weight act")) << out;
}

// Storage positions: two tensors of slot 3 (100 and 400 bytes), a tensor with a buffer of its own, a model input
// placed in slot 0 and a model output in slot 2.
GraphSpecBuilder storage_graph()
{
    GraphSpecBuilder b;
    b.input("small", vector_desc(25));
    b.input("large", vector_desc(100));
    b.output("out");
    b.relu("a", "small", "a_out", 0, 3);
    b.relu("b", "large", "b_out", 0, 3);
    b.relu("c", "a_out", "c_out", 3, -1);
    b.relu("d", "c_out", "out", -1, 2);
    b.relu("e", "b_out", "e_out", 3, 2);
    return b;
}

TEST(StoragePlan, SharesSlotsAndSizesThemToTheLargestTensor)
{
    GraphSpecBuilder b = storage_graph();
    Graph g(b);
    g.prepare({{"small", vector_desc(25)}, {"large", vector_desc(100)}});
    const StoragePlan &plan = g.cnn->storage_plan();
    ASSERT_EQ(4u, plan.slotSizes.size());
    EXPECT_EQ(400u, plan.slotSizes[0]);  // the model inputs count, though they take no storage
    EXPECT_EQ(400u, plan.slotSizes[2]);
    EXPECT_EQ(400u, plan.slotSizes[3]);
    EXPECT_FALSE(plan.storageOutdated);

    EXPECT_EQ(buffer_of(g.cnn->get_tensor("a_out")), buffer_of(g.cnn->get_tensor("b_out")));
    EXPECT_NE(nullptr, buffer_of(g.cnn->get_tensor("c_out")));
    EXPECT_NE(buffer_of(g.cnn->get_tensor("c_out")), buffer_of(g.cnn->get_tensor("a_out")));
    EXPECT_EQ(buffer_of(g.cnn->get_tensor("out")), buffer_of(g.cnn->get_tensor("e_out")));
    EXPECT_EQ(nullptr, buffer_of(g.cnn->get_tensor("small")));  // bound by the caller at run time
    U32 capacity = 0;
    g.cnn->get_tensor("a_out").get_memory()->capacity(&capacity);
    EXPECT_EQ(400u, capacity);

    // After marking, the model's inputs and outputs are the graph's own tensors.
    EXPECT_EQ(g.cnn->get_inputs()["small"]->get_memory(), g.cnn->get_tensor("small").get_memory());
    EXPECT_EQ(g.cnn->get_outputs()["out"]->get_memory(), g.cnn->get_tensor("out").get_memory());
}

TEST(StoragePlan, ResizeKeepsBuffersWhenSmallerAndGrowsSlotsWhenLarger)
{
    GraphSpecBuilder b = storage_graph();
    Graph g(b);
    g.prepare({{"small", vector_desc(25)}, {"large", vector_desc(100)}});
    void *slot3 = buffer_of(g.cnn->get_tensor("a_out"));
    void *own = buffer_of(g.cnn->get_tensor("c_out"));

    g.cnn->resize_inputs({{"small", vector_desc(10)}, {"large", vector_desc(50)}});
    EXPECT_FALSE(g.cnn->storage_plan().storageOutdated);
    EXPECT_EQ(400u, g.cnn->storage_plan().slotSizes[3]);
    EXPECT_EQ(slot3, buffer_of(g.cnn->get_tensor("a_out")));
    EXPECT_EQ(own, buffer_of(g.cnn->get_tensor("c_out")));
    EXPECT_EQ(10u, g.cnn->get_tensor_desc("c_out").dims[0]);

    g.cnn->resize_inputs({{"small", vector_desc(30)}, {"large", vector_desc(200)}});
    EXPECT_EQ(800u, g.cnn->storage_plan().slotSizes[3]);
    EXPECT_FALSE(g.cnn->storage_plan().storageOutdated);
    U32 capacity = 0;
    g.cnn->get_tensor("b_out").get_memory()->capacity(&capacity);
    EXPECT_EQ(800u, capacity);
    g.cnn->get_tensor("c_out").get_memory()->capacity(&capacity);
    EXPECT_GE(capacity, 120u);
}

TEST(StoragePlan, ResizeToTheSameShapesWarnsAndChangesNothing)
{
    GraphSpecBuilder b = storage_graph();
    Graph g(b);
    g.prepare({{"small", vector_desc(25)}, {"large", vector_desc(100)}});
    testing::internal::CaptureStdout();
    TensorDesc differentType = vector_desc(25);
    differentType.dt = DT_F16;  // a change of type alone counts as equal
    g.cnn->resize_inputs({{"small", differentType}, {"large", vector_desc(100)}});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("The new inputShape is the same as original inputShape.")) << out;
    EXPECT_EQ(DT_F32, g.cnn->get_tensor_desc("small").dt);
}

TEST(GraphPrepareDeathTest, TensorsOverTheMemoryBudgetAreRefusedBeforeTheyAreAllocated)
{
    // A one-hot of depth 10^8: its 1.2 GB output is named before anything is allocated.
    enginetest::expect_refused("regression-onehot-depth");
    // Slots shared by several tensors count once, at their largest: 400 tensors of 4 MB in one slot fit.
    GraphSpecBuilder b;
    b.input("x", vector_desc(1u << 20));
    std::string previous = "x";
    for (int i = 0; i < 400; i++) {
        std::string name = "h" + std::to_string(i);
        b.relu(name, previous, name, (i == 0) ? -1 : 0, 0);
        previous = name;
    }
    b.output(previous);
    Graph g(b);
    g.prepare({{"x", vector_desc(1u << 20)}});
}

TEST(GraphPrepare, UnknownInputNameWarnsPerName)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(4));
    b.output("y");
    b.relu("act", "x", "y", -1, -1);
    Graph g(b);
    testing::internal::CaptureStdout();
    g.prepare({{"x", vector_desc(4)}, {"extra1", vector_desc(4)}, {"extra2", vector_desc(4)}});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Unused model input node: extra1")) << out;
    EXPECT_NE(std::string::npos, out.find("Unused model input node: extra2")) << out;
}

TEST(GraphRun, RunsOperatorsInOrderOnTheBoundBuffer)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(6));
    b.output("y");
    b.relu("first", "x", "h", -1, 0);
    b.op("negate", OT_Neg, {"h"}, {"n"}, {0, 1});
    b.relu("last", "n", "y", 1, -1);
    Graph g(b);
    g.prepare({{"x", vector_desc(6)}});

    std::vector<float> x = {-2, -0.5f, 0, 0.5f, 2, -7};
    g.cnn->set_input_by_pointer({{"x", std::shared_ptr<U8>(reinterpret_cast<U8 *>(x.data()), [](U8 *) {})}});
    g.cnn->run();
    const float *y = static_cast<const float *>(buffer_of(g.cnn->get_tensor("y")));
    for (size_t i = 0; i < x.size(); i++) {
        EXPECT_EQ(0.0f, y[i]) << i;  // relu(-relu(x)) is 0 everywhere
    }
    EXPECT_EQ(buffer_of(g.cnn->get_tensor("x")), x.data());

    // A new buffer re-points the input; the next run sees it.
    std::vector<float> x2 = {-1, -1, -1, -1, -1, -1};
    g.cnn->set_input_by_pointer({{"x", std::shared_ptr<U8>(reinterpret_cast<U8 *>(x2.data()), [](U8 *) {})}});
    EXPECT_EQ(buffer_of(g.cnn->get_tensor("x")), x2.data());
    g.cnn->run();
    const float *n = static_cast<const float *>(buffer_of(g.cnn->get_tensor("n")));
    EXPECT_EQ(0.0f, n[0]);
}

TEST(GraphRun, CopiesInputsAndOutputsInModelOrder)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(3));
    b.output("y");
    b.relu("act", "x", "y", -1, -1);
    Graph g(b);
    g.prepare({{"x", vector_desc(3)}});
    std::vector<float> x = {-1, 2, -3};
    g.cnn->set_input_by_copy_ordered({reinterpret_cast<U8 *>(x.data())});
    EXPECT_NE(buffer_of(g.cnn->get_tensor("x")), x.data());
    EXPECT_EQ(0.0f, g.cnn->get_tensor("x").get_scale());
    g.cnn->run();
    std::vector<float> y(3, 99);
    g.cnn->get_output_by_copy_ordered({reinterpret_cast<U8 *>(y.data())}, true, nullptr);
    EXPECT_EQ((std::vector<float>{0, 2, 0}), y);
}

// A layer whose kernel refuses the types it is given: the error names the layer, its kind, the schedule and the
// types before the failed status check ends the process.
TEST(GraphRunDeathTest, ALayerThatCannotComputeItsTypesIsNamed)
{
    TensorDesc codes = vector_desc(4);
    codes.dt = DT_U32;
    GraphSpecBuilder b;
    b.input("x", codes);
    b.output("y");
    b.relu("clamp", "x", "y", -1, -1);
    Graph g(b);
    g.prepare({{"x", codes}});
    std::vector<U32> x = {1, 2, 3, 4};
    g.cnn->set_input_by_pointer({{"x", std::shared_ptr<U8>(reinterpret_cast<U8 *>(x.data()), [](U8 *) {})}});
    EXPECT_FATAL(g.cnn->run(),
        "\\[ERROR\\] tid [0-9]+ [a-z_]+\\.[ch]pp:L[0-9]+ layer clamp \\(OT_Relu\\) on SERIAL can not compute the types "
        "it "
        "is given: inputs dt:DT_U32 df:DF_NCHW dims:2\\(1,4\\), outputs dt:DT_U32 df:DF_NCHW dims:2\\(1,4\\); its "
        "kernel "
        "does not support this element type, layout or mode on this processor class\\.\n.*Invalid return code: "
        "Expected SUCCESS, but got \\(Not Supported\\)");
}

// A layer whose kernel finds the shapes it is given inconsistent: the error names the layer and its kind before the
// failed status check ends the process, here while the shapes are inferred (an L2 normalisation of a 4-D tensor
// that is not n x c x 1 x 1).
TEST(GraphPrepareDeathTest, ALayerWhoseShapesDoNotFitIsNamed)
{
    TensorDesc image = tensor4df(DT_F32, DF_NCHW, 1, 2, 3, 3);
    GraphSpecBuilder b;
    b.input("x", image);
    b.output("y");
    b.op("norm", OT_L2Normalization, {"x"}, {"y"}, {-1, -1});
    Graph g(b);
    EXPECT_FATAL(g.prepare({{"x", image}}),
        "\\[ERROR\\] tid [0-9]+ [a-z0-9_]+\\.[ch]pp:L[0-9]+ layer norm \\(OT_L2Normalization\\) on [A-Z0-9_]+ was "
        "given shapes that do not fit together: .*\n.*Invalid return code: Expected SUCCESS, but got \\(Not Match\\)");
}

TEST(GraphLookupDeathTest, UnknownNames)
{
    GraphSpecBuilder b;
    b.input("x", vector_desc(3));
    b.relu("act", "x", "y", -1, -1);
    Graph g(b);
    TensorDesc desc = g.cnn->get_tensor_desc("nowhere");
    EXPECT_EQ(DT_U8, desc.dt);
    EXPECT_EQ(4u, desc.nDims);
    EXPECT_EQ(0u, desc.dims[0] + desc.dims[1] + desc.dims[2] + desc.dims[3]);
    EXPECT_FATAL(g.cnn->get_tensor("nowhere"), "Invalid tensor name \\(nowhere\\) .");
    g.prepare({{"x", vector_desc(3)}});
    EXPECT_FATAL(g.cnn->set_input_by_pointer({{"nowhere", nullptr}}), "Invalid input name \\(nowhere\\) .");
    EXPECT_FATAL(g.cnn->set_input_by_copy_ordered({}), "inputPtrs.size\\(\\) == inputOrder.size\\(\\)");
}

}  // namespace
