// The CPU factory creates every shape, layout and indexing operator class, each answering its kind; and the model
// writer can write a network for each of these kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "cpu/factory_cpu.hpp"
#include "shape_test_util.h"

namespace {

// The whole record is zeroed before the name and type are set, so apart from Resize's num_sizes
// the parameters an operator is created from are all zero.
OperatorSpec record_of(OperatorType type)
{
    OperatorSpec spec;
    std::memset(&spec, 0, sizeof(spec));
    std::strcpy(spec.name, "layer");
    spec.type = type;
    if (type == OT_Resize) {
        spec.param.resize_spec.num_sizes = 2;
    }
    return spec;
}

const std::vector<OperatorType> kShapeKinds = {OT_Slice, OT_TfSlice, OT_Pad, OT_Space2Depth, OT_Depth2Space,
    OT_ChannelResize, OT_Gather, OT_Scatter, OT_Squeeze, OT_Unsqueeze, OT_OneHot, OT_QuantizeLinear, OT_Resize,
    OT_Expand, OT_Tile, OT_SharedWeight};

TEST(ShapeFactory, EveryKindHasItsCpuClass)
{
    FactoryCPU factory;
    for (OperatorType type : kShapeKinds) {
        std::map<std::string, std::shared_ptr<Tensor>> tensors;
        std::set<std::string> sharedWeightNames;
        // The key "layer" in the map must match the name that record_of writes.
        std::shared_ptr<Operator> op = factory.create_operator(
            record_of(type), DT_F32, {{"layer", 0}}, &tensors, {"in"}, {"out"}, &sharedWeightNames);
        ASSERT_NE(op, nullptr) << OperatorTypeName[type];
        EXPECT_EQ(op->op_type(), type) << OperatorTypeName[type];
        // A clone must report the same kind as the operator it was made from.
        EXPECT_EQ(op->clone()->op_type(), type) << OperatorTypeName[type];
        if (type == OT_SharedWeight) {
            // Creating a shared weight also records its output name in the caller's set.
            EXPECT_EQ(sharedWeightNames.count("out"), 1u);
        }
    }
}

TEST(ShapeFactory, TheWriterHasANetworkOfEveryKind)
{
    std::set<OperatorType> written;
    for (const auto &entry : qiv_model_writer::network_registry()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that skips networks of other groups.
        if (entry.first.rfind("shape-", 0) != 0) {
            continue;
        }
        for (const auto &op : entry.second.builder(1).operators) {
            written.insert(op.type);
        }
    }
    // The set keeps one entry per kind however many networks use it, so count is 1 for a kind
    // found and 0 for one missing.
    for (OperatorType type : kShapeKinds) {
        EXPECT_EQ(written.count(type), 1u) << OperatorTypeName[type];
    }
}

}  // namespace
