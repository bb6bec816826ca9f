// The shared weight operator: the constant it copies from its weight record into the graph's tensor, the refusals,
// and a network through the C interface in which a gather reads the constant.
#include <gtest/gtest.h>

#include <map>

#include "arm_cpu_info.h"
#include "cpu/shared_weight_cpu.hpp"
#include "shape_test_util.h"

using namespace shapetest;
using qiv_test::bytes_of;

namespace {

// The operator takes the map by address and the entries are shared pointers, so a test can resize
// or drop the graph's tensor after the operator was built, and the operator sees the change when
// it prepares its constant.
typedef std::map<std::string, std::shared_ptr<Tensor>> TensorMap;

// A shared weight operator prepared the way the graph prepares it, over a tensor map holding `name`.
struct Constant {
    // Declared before op, which is given its address, so the map outlives this struct's reference
    // to the operator. A copied Constant would still have an operator that points at the first
    // one's map.
    TensorMap map;
    std::shared_ptr<SharedWeightCPU> op;
    qiv_test::WeightRecord record;
    Tensor output;

    // recordDt describes the bytes of the weight record and dt is the type the operator is built
    // with. They are separate so that the record can be of another type than the operator.
    Constant(TensorDesc desc, std::vector<U8> bytes, DataType recordDt = DT_F32, DataType dt = DT_F32)
        : record(recordDt, std::move(bytes), {})
    {
        map["constant"] = std::make_shared<Tensor>(CPUMem);
        op = std::make_shared<SharedWeightCPU>(dt, desc, "constant", &map);
        op->set_name("shared");
        record.attach(op.get());
    }

    // The order matters: inference gives the graph's tensor its size, and the initialisation then
    // copies the constant into it. The null argument leaves the attached record as the source of
    // the bytes, so attach has to come first.
    void prepare()
    {
        CHECK_STATUS(op->infer_output_tensors_size({}, {map["constant"].get()}));
        CHECK_STATUS(op->init_weight_bias_from_model(nullptr));
        CHECK_STATUS(op->transform_filter());
    }
};

TEST(SharedWeight, TheGraphTensorReadsTheCopiedConstant)
{
    std::vector<F32> values = iota_values(12, 0.5f);
    Constant c(tensor2df(DT_F32, DF_NCHW, 4, 3), bytes_of(values));
    c.prepare();
    Tensor &graph = *c.map["constant"];
    EXPECT_EQ(graph.get_desc(), tensor2df(DT_F32, DF_NCHW, 4, 3));
    EXPECT_EQ(values_of<F32>(graph), values);
    // A copy: the record's bytes may go away.
    std::fill(c.record.weight.begin(), c.record.weight.end(), 0);
    EXPECT_EQ(values_of<F32>(graph), values);
    // The record is already zeroed here, so a run that read it again would show up as zeros in the
    // graph's tensor.
    c.op->run();
    EXPECT_EQ(values_of<F32>(graph), values);
    EXPECT_EQ(c.op->op_type(), OT_SharedWeight);
    auto clone = std::dynamic_pointer_cast<SharedWeightCPU>(c.op->clone());
    EXPECT_EQ(clone->get_constant_desc(), c.op->get_constant_desc());
}

TEST(SharedWeight, AHalfConstantWithoutHalfArithmeticTakesTheModelsType)
{
    std::vector<F32> widened = {1.0f, -2.0f, 0.25f};
    std::vector<U16> halves = {F16(1.0f).bits(), F16(-2.0f).bits(), F16(0.25f).bits()};
    // The constant's descriptor says half floats in both branches; only the record differs. With
    // half arithmetic it holds 3 x 2 = 6 bytes, without it the same values widened to 3 x 4 = 12
    // bytes, and the tensor has to follow the record.
    bool fp16 = cpu_supports_fp16();
    Constant c(tensor1d(DT_F16, 3), fp16 ? bytes_of(halves) : bytes_of(widened), fp16 ? DT_F16 : DT_F32);
    c.prepare();
    Tensor &graph = *c.map["constant"];
    if (fp16) {
        EXPECT_EQ(graph.get_desc().dt, DT_F16);
        EXPECT_EQ(values_of<U16>(graph), halves);
    } else {
        EXPECT_EQ(graph.get_desc().dt, DT_F32);
        EXPECT_EQ(values_of<F32>(graph), widened);
    }
}

TEST(SharedWeight, RecordsAndGraphsThatDoNotHoldTheConstantAreRefused)
{
    // The descriptor asks for 4 x 3 floats of 4 bytes, 48 in all, while five floats give 20.
    Constant shortRecord(tensor2df(DT_F32, DF_NCHW, 4, 3), bytes_of(iota_values(5)));
    EXPECT_FATAL(shortRecord.prepare(), "needs 48 bytes for .* but the model holds 20");
    Constant noRecord(tensor1d(DT_F32, 2), {});
    EXPECT_FATAL(noRecord.prepare(), "needs 8 bytes .* but the model holds 0");
    TensorDesc wide = tensor1d(DT_F32, 2);
    wide.nDims = 7;
    Constant badDesc(wide, bytes_of(iota_values(2)));
    EXPECT_FATAL(badDesc.prepare(), "SharedWeight shared: a constant of");
    Constant empty(tensor1d(DT_F32, 0), bytes_of(iota_values(2)));
    EXPECT_FATAL(empty.prepare(), "a constant of");
    Constant missing(tensor1d(DT_F32, 2), bytes_of(iota_values(2)));
    missing.map.clear();
    // With the map emptied, inference needs some other tensor to write its result to. It succeeds
    // on this one, so the refusal comes from the initialisation, which looks the name up.
    Tensor holder;
    EXPECT_FATAL(
        {
            CHECK_STATUS(missing.op->infer_output_tensors_size({}, {&holder}));
            CHECK_STATUS(missing.op->init_weight_bias_from_model(nullptr));
        },
        "the graph has no tensor constant to hold the constant");
    // A graph tensor that needs more bytes than the constant holds.
    Constant small(tensor1d(DT_F32, 2), bytes_of(iota_values(2)));
    // The resize sits between the two steps on purpose: the tensor then asks for 3 x 4 = 12 bytes
    // and the constant has 8.
    EXPECT_FATAL(
        {
            CHECK_STATUS(small.op->infer_output_tensors_size({}, {small.map["constant"].get()}));
            small.map["constant"]->resize(tensor1d(DT_F32, 3));
            CHECK_STATUS(small.op->init_weight_bias_from_model(nullptr));
        },
        "Small CPU memory can not meet big CPU memory demand");
}

TEST(SharedWeightNetwork, AGatherReadsTheConstantThroughTheInterface)
{
    std::vector<I32> rows = {2, 0};
    qiv_model_writer::ModelDescription model;
    auto outputs = run_registered("shape-shared-weight", 3, {enginetest::raw_bytes(rows)}, &model);
    std::vector<F32> table(12);
    std::memcpy(table.data(), model.weights[0].weight.data(), 12 * sizeof(F32));
    // The table is 3 rows of 4 columns. Row 2 is elements 8 to 11 and row 0 is elements 0 to 3, so
    // the picks {2, 0} give them in that order.
    std::vector<F32> expected(table.begin() + 8, table.end());
    expected.insert(expected.end(), table.begin(), table.begin() + 4);
    EXPECT_EQ(output_named(outputs, "picked").floats(), expected);
}

}  // namespace
