// Weight records of an element type their layer does not read: each fixture network below with the record of its
// first layer of one weighted kind retyped (its bytes kept) is refused when the model is created, with the layer
// named. Without the check the kernels took the bytes for values of another size (a depthwise filter of DT_U8 read
// as fp32 ran past its buffer) or for values of another kind (DT_I32 bits read as fp32).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_network.h"
#include "fatal_check.h"
#include "model_writer.h"
#include "regression_network.h"

namespace {

using qiv_model_writer::ModelDescription;

struct RetypedRecord {
    const char *network;
    OperatorType kind;
    DataType dt;
};

void PrintTo(const RetypedRecord &r, std::ostream *os)
{
    *os << r.network << " " << OperatorTypeName[r.kind] << " " << DataTypeName[r.dt];
}

class WeightRecordTypeDeathTest : public testing::TestWithParam<RetypedRecord> {};

TEST_P(WeightRecordTypeDeathTest, IsRefusedWithTheLayerNamed)
{
    const RetypedRecord r = GetParam();
    ModelDescription m;
    ASSERT_TRUE(qiv_model_writer::build_network(r.network, 1, &m)) << r.network;
    std::string owner;
    for (qiv_model_writer::WeightRecord &w : m.weights) {
        for (const qiv_model_writer::OperatorRecord &op : m.operators) {
            if (owner.empty() && op.name == w.owner && op.type == r.kind) {
                owner = w.owner;
                w.dt = r.dt;
            }
        }
    }
    ASSERT_FALSE(owner.empty()) << r.network << " has no weighted " << OperatorTypeName[r.kind];
    std::vector<uint8_t> image = qiv_model_writer::model_bytes(m);
    EXPECT_FATAL(enginetest::run_network(image, enginetest::zero_inputs(m)),
        "layer " + owner + " \\(" + OperatorTypeName[r.kind] + "\\), computing in DT_F32, can not read its weight " +
            "record of " + DataTypeName[r.dt] + " values");
}

INSTANTIATE_TEST_SUITE_P(FloatWeightedKinds, WeightRecordTypeDeathTest,
    testing::Values(RetypedRecord{"conv-small", OT_Conv, DT_U8}, RetypedRecord{"conv-small", OT_Conv, DT_I32},
        RetypedRecord{"dwpw-small", OT_Conv, DT_U8}, RetypedRecord{"dwpw-small", OT_Conv, DT_F32_8Q},
        RetypedRecord{"dwpw-wide", OT_Conv, DT_BIN11}, RetypedRecord{"deconv-small", OT_Deconvolution, DT_U8},
        RetypedRecord{"fc-tiny", OT_FC, DT_U8}, RetypedRecord{"fc-tiny", OT_FC, DT_I32},
        RetypedRecord{"xv-small", OT_Tdnn, DT_U8}, RetypedRecord{"xv-small", OT_BatchNorm, DT_I32},
        RetypedRecord{"lstm-seq", OT_RNN, DT_U8}, RetypedRecord{"gru-seq", OT_RNN, DT_F32_8Q},
        RetypedRecord{"scale-power-nets", OT_Scale, DT_U8}, RetypedRecord{"clip-prelu-nets", OT_PRelu, DT_I32},
        RetypedRecord{"layer-norm", OT_LayerNorm, DT_U8}, RetypedRecord{"instance-norm", OT_InstanceNorm, DT_U8}),
    [](const testing::TestParamInfo<RetypedRecord> &row) {
        std::string name =
            std::string(row.param.network) + "_" + OperatorTypeName[row.param.kind] + "_" + DataTypeName[row.param.dt];
        for (char &c : name) {
            c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The model files of tests/data/regression/ that show the depthwise cases: a filter of bytes and one of DT_F32_8Q.
TEST(WeightRecordTypeDeathTest, DepthwiseRecordsOfByteValuesAreRefused)
{
    enginetest::expect_refused("regression-depthwise-u8-weights");
    enginetest::expect_refused("regression-dwpw-f32-8q-weights");
}

}  // namespace
