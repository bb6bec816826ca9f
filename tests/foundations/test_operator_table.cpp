// The operator table against the model file format: for every operator kind its stored value, its name, the number
// of parameter-record bytes that a model file stores for it, and the activation mode of the activation layer kinds.
// A wrong record size shifts every later field of a model file, so each kind's size is pinned here, from the format's
// own list rather than from the record types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "int8_weight_layers.hpp"
#include "model_spec.h"
#include "model_writer.h"
#include "operator_type.h"
#include "parameter_spec.h"

namespace {

// One row of the expected table. The enumerator and its stored number are separate fields so that
// a renumbered enumerator shows up as a mismatch. A record and an activation mode are independent:
// OT_Relu has 4 record bytes and AM_Relu, while OT_Sigmoid has a mode but no record.
struct KindRow {
    OperatorType type;
    U32 value;
    const char *name;
    U32 recordBytes;
    ActivationMode activation;
};

// The format's list: every kind (enumerator, stored value, name) in stored-value order, its record bytes (0 for
// the kinds that store no record) and its activation mode.
const KindRow kFormatKinds[] = {
    {OT_None, 0, "OT_None", 0, AM_None},
    {OT_Input, 1, "OT_Input", 0, AM_None},
    {OT_Conv, 2, "OT_Conv", 96, AM_None},
    {OT_Deconvolution, 3, "OT_Deconvolution", 96, AM_None},
    {OT_FC, 4, "OT_FC", 136, AM_None},
    {OT_RNN, 5, "OT_RNN", 36, AM_None},
    {OT_MatMul, 6, "OT_MatMul", 2, AM_None},
    {OT_Resize, 7, "OT_Resize", 44, AM_None},
    {OT_BilateralSliceApply, 8, "OT_BilateralSliceApply", 12, AM_None},
    {OT_Pooling, 9, "OT_Pooling", 56, AM_None},
    {OT_Scale, 10, "OT_Scale", 8, AM_None},
    {OT_PRelu, 11, "OT_PRelu", 0, AM_None},
    {OT_BatchNorm, 12, "OT_BatchNorm", 16, AM_None},
    {OT_LayerNorm, 13, "OT_LayerNorm", 0, AM_None},
    {OT_L2Normalization, 14, "OT_L2Normalization", 0, AM_None},
    {OT_Reduction, 15, "OT_Reduction", 48, AM_None},
    {OT_ArgMax, 16, "OT_ArgMax", 4, AM_None},
    {OT_Softmax, 17, "OT_Softmax", 4, AM_None},
    {OT_SoftmaxWithLoss, 18, "OT_SoftmaxWithLoss", 0, AM_None},
    {OT_LogSoftmax, 19, "OT_LogSoftmax", 4, AM_None},
    {OT_Clip, 20, "OT_Clip", 8, AM_None},
    {OT_Power, 21, "OT_Power", 12, AM_None},
    {OT_Sigmoid, 22, "OT_Sigmoid", 0, AM_Sigmoid},
    {OT_Relu, 23, "OT_Relu", 4, AM_Relu},
    {OT_Relu6, 24, "OT_Relu6", 0, AM_Relu6},
    {OT_HSwish, 25, "OT_HSwish", 0, AM_HSwish},
    {OT_HSigmoid, 26, "OT_HSigmoid", 0, AM_HSigmoid},
    {OT_Gelu, 27, "OT_Gelu", 0, AM_Gelu},
    {OT_TanH, 28, "OT_TanH", 0, AM_TanH},
    {OT_Mish, 29, "OT_Mish", 0, AM_Mish},
    {OT_Erf, 30, "OT_Erf", 0, AM_None},
    {OT_Gather, 31, "OT_Gather", 84, AM_None},
    {OT_Embedding, 32, "OT_Embedding", 16, AM_None},
    {OT_Pad, 33, "OT_Pad", 40, AM_None},
    {OT_Eltwise, 34, "OT_Eltwise", 52, AM_None},
    {OT_Concat, 35, "OT_Concat", 8, AM_None},
    {OT_Slice, 36, "OT_Slice", 40, AM_None},
    {OT_TfSlice, 37, "OT_TfSlice", 172, AM_None},
    {OT_Cast, 38, "OT_Cast", 4, AM_None},
    {OT_Shape, 39, "OT_Shape", 0, AM_None},
    {OT_ConstantOfShape, 40, "OT_ConstantOfShape", 0, AM_None},
    {OT_Transpose, 41, "OT_Transpose", 36, AM_None},
    {OT_Reshape, 42, "OT_Reshape", 44, AM_None},
    {OT_Squeeze, 43, "OT_Squeeze", 36, AM_None},
    {OT_Unsqueeze, 44, "OT_Unsqueeze", 36, AM_None},
    {OT_Space2Depth, 45, "OT_Space2Depth", 4, AM_None},
    {OT_Depth2Space, 46, "OT_Depth2Space", 12, AM_None},
    {OT_Constant, 47, "OT_Constant", 0, AM_None},
    {OT_ChannelResize, 48, "OT_ChannelResize", 140, AM_None},
    {OT_PreAllocatedMemory, 49, "OT_PreAllocatedMemory", 36, AM_None},
    {OT_SharedWeight, 50, "OT_SharedWeight", 36, AM_None},
    {OT_Copy, 51, "OT_Copy", 28, AM_None},
    {OT_Check, 52, "OT_Check", 4, AM_None},
    {OT_Repeat, 53, "OT_Repeat", 8, AM_None},
    {OT_Jump, 54, "OT_Jump", 0, AM_None},
    {OT_Attention, 55, "OT_Attention", 12, AM_None},
    {OT_AttentionMask, 56, "OT_AttentionMask", 12, AM_None},
    {OT_RelativePositionEmbedding, 57, "OT_RelativePositionEmbedding", 16, AM_None},
    {OT_RelativeShift, 58, "OT_RelativeShift", 8, AM_None},
    {OT_PriorBox, 59, "OT_PriorBox", 68, AM_None},
    {OT_DetectionOutput, 60, "OT_DetectionOutput", 20, AM_None},
    {OT_Yolov3DetectionOutput, 61, "OT_Yolov3DetectionOutput", 140, AM_None},
    {OT_MultiHeadAttention, 62, "OT_MultiHeadAttention", 1116, AM_None},
    {OT_SqDiff, 63, "OT_SqDiff", 0, AM_None},
    {OT_Tile, 64, "OT_Tile", 40, AM_None},
    {OT_Splice, 65, "OT_Splice", 44, AM_None},
    {OT_Neg, 66, "OT_Neg", 0, AM_Neg},
    {OT_Greater, 67, "OT_Greater", 0, AM_Greater},
    {OT_Where, 68, "OT_Where", 72, AM_None},
    {OT_SoftPlus, 69, "OT_SoftPlus", 0, AM_SoftPlus},
    {OT_Exp, 70, "OT_Exp", 0, AM_Exp},
    {OT_Split, 71, "OT_Split", 0, AM_None},
    {OT_Tdnn, 72, "OT_Tdnn", 52, AM_None},
    {OT_Dropout, 73, "OT_Dropout", 0, AM_None},
    {OT_TopK, 74, "OT_TopK", 16, AM_None},
    {OT_SpaceToBatchNd, 75, "OT_SpaceToBatchNd", 0, AM_None},
    {OT_BatchToSpaceNd, 76, "OT_BatchToSpaceNd", 0, AM_None},
    {OT_Abs, 77, "OT_Abs", 0, AM_Abs},
    {OT_Equal, 78, "OT_Equal", 1, AM_None},
    {OT_Sign, 79, "OT_Sign", 0, AM_Sign},
    {OT_HSwishNoDiv, 80, "OT_HSwishNoDiv", 0, AM_HSwishNoDiv},
    {OT_InstanceNorm, 81, "OT_InstanceNorm", 12, AM_None},
    {OT_Expand, 82, "OT_Expand", 36, AM_None},
    {OT_Scatter, 83, "OT_Scatter", 112, AM_None},
    {OT_Select, 84, "OT_Select", 0, AM_None},
    {OT_Not, 85, "OT_Not", 0, AM_Not},
    {OT_Reciprocal, 86, "OT_Reciprocal", 0, AM_None},
    {OT_Log, 87, "OT_Log", 0, AM_Log},
    {OT_GenerateProposals, 88, "OT_GenerateProposals", 40, AM_None},
    {OT_RoIAlign, 89, "OT_RoIAlign", 24, AM_None},
    {OT_GAT, 90, "OT_GAT", 24, AM_None},
    {OT_ExtractPooling, 91, "OT_ExtractPooling", 112, AM_None},
    {OT_QuantizeLinear, 92, "OT_QuantizeLinear", 8, AM_None},
    {OT_CumSum, 93, "OT_CumSum", 12, AM_None},
    {OT_OneHot, 94, "OT_OneHot", 16, AM_None},
    {OT_Swish, 95, "OT_Swish", 8, AM_Swish},
    {OT_AdativeInstanceNorm, 96, "OT_AdativeInstanceNorm", 0, AM_None},
};

TEST(OperatorTable, EveryKindHasItsStoredValueNameAndRecordSize)
{
    // The rows run from 0 to 96, so OT_NUM must be 97. A kind added to the enumeration without a
    // row here fails at this point, before the loop compares anything.
    ASSERT_EQ(OT_NUM, sizeof(kFormatKinds) / sizeof(kFormatKinds[0]));
    int withRecord = 0;
    for (const KindRow &row : kFormatKinds) {
        // The lookups below start from the stored number, as a loader does, and not from the
        // enumerator, which is compared with that number on its own.
        OperatorType type = static_cast<OperatorType>(row.value);
        EXPECT_EQ(static_cast<U32>(row.type), row.value) << row.name;
        EXPECT_STREQ(OperatorTypeName[row.value], row.name) << row.value;
        EXPECT_EQ(param_spec_bytes(type), row.recordBytes) << row.name;
        // A record is loaded into a ParameterSpec, so none may be larger than that type. The
        // largest in the table is OT_MultiHeadAttention with 1116 bytes.
        EXPECT_LE(param_spec_bytes(type), sizeof(ParameterSpec)) << row.name;
        withRecord += row.recordBytes != 0;
    }
    // The comparison adds 1 for each row with a non-zero size: 62 of the 97 kinds store a record
    // and 35 do not. The fixed total also catches a size changed to or from 0 in both the table
    // and the code. It has to be updated when a kind with a record is added.
    EXPECT_EQ(withRecord, 62);
}

TEST(OperatorTable, ValuesOutsideTheTableHaveNoRecordAndNoName)
{
    // The values are the first two past the table, an ordinary large one, and the largest signed
    // and unsigned 32-bit numbers. The last becomes -1 when read as signed, so a signed
    // upper-bound check alone would let it through. The literals carry the u suffix because all
    // elements of a braced list in a range loop must have one type.
    for (U32 value : {OT_NUM, OT_NUM + 1, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(param_spec_bytes(static_cast<OperatorType>(value)), 0u) << value;
        // The subscript has to accept any 32-bit value and answer with a fixed name, which plain
        // array indexing could not do.
        EXPECT_STREQ(OperatorTypeName[value], "UNKNOWN") << value;
        EXPECT_EQ(operator_activation_mode(static_cast<OperatorType>(value)), AM_None) << value;
    }
}

TEST(OperatorTable, ActivationKindsRunTheirModeAndTheModeLeadsBack)
{
    int activations = 0;
    for (const KindRow &row : kFormatKinds) {
        OperatorType type = static_cast<OperatorType>(row.value);
        EXPECT_EQ(operator_activation_mode(type), row.activation) << row.name;
        if (row.activation != AM_None) {
            activations++;
            // OT_None has no activation mode, so a lookup that returns true without writing its
            // result fails the comparison below. Since each kind must come back from its mode, two
            // kinds cannot share one.
            OperatorType back = OT_None;
            ASSERT_TRUE(activation_operator_type(row.activation, &back)) << row.name;
            EXPECT_EQ(back, type) << row.name;
        }
    }
    // This total guards the table too: a mode replaced by AM_None in both places would pass the
    // row checks but lower the count from 18.
    EXPECT_EQ(activations, 18);
    // OT_Conv is a marker that shows whether a failed lookup writes to its result. Both AM_None
    // and the number 19 must return false and leave it as it was.
    OperatorType untouched = OT_Conv;
    EXPECT_FALSE(activation_operator_type(AM_None, &untouched));
    EXPECT_FALSE(activation_operator_type(static_cast<ActivationMode>(19), &untouched));
    EXPECT_EQ(untouched, OT_Conv);
}

// A model holding one operator of every kind, each with a full-size record of distinct bytes (the writer stores
// the kind's record size of them), then one weight record: every record must land in its operator's `param`, the
// bytes past the record size stay zero, and nothing after the records shifts.
TEST(OperatorTable, EveryKindsRecordRoundTripsThroughAModelFile)
{
    namespace mw = qiv_model_writer;
    mw::ModelDescription model;
    model.name = "every_kind";
    model.input_names = {"t0"};
    model.input_descs = {tensor2df(DT_F32, DF_NORMAL, 1, 4)};
    // The operators form a chain in which operator t reads tensor t and writes tensor t + 1, so
    // the last one, op96, writes t97.
    model.output_names = {"t" + std::to_string(OT_NUM)};
    for (U32 t = 0; t < OT_NUM; t++) {
        mw::OperatorRecord op;
        op.name = "op" + std::to_string(t);
        op.type = static_cast<OperatorType>(t);
        op.inputs = {"t" + std::to_string(t)};
        op.outputs = {"t" + std::to_string(t + 1)};
        op.param.resize(sizeof(ParameterSpec));
        for (size_t b = 0; b < op.param.size(); b++) {
            // The bytes lie between 1 and 251, so a byte copied past the stored size cannot pass
            // for zero padding. The start moves by 7 per kind: kind 0 begins with 1, 2, 3 and kind
            // 1 with 8, 9, 10, which makes a record read from the wrong offset visible.
            op.param[b] = static_cast<uint8_t>(1 + (t * 7 + b) % 251);
        }
        model.operators.push_back(op);
    }
    mw::WeightRecord w;
    // The weight belongs to the last operator, op96, and comes after the operator records, so a
    // wrong size in any of them would also disturb its fields.
    w.owner = "op" + std::to_string(OT_NUM - 1);
    w.weight = mw::f32_bytes({1.0f, 2.0f, 3.0f});
    model.weights = {w};
    mw::Bytes bytes = mw::model_bytes(model);

    ModelSpec ms;
    std::memset(&ms, 0, sizeof(ms));
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &ms, computes_with_int8_weights), SUCCESS);
    ASSERT_EQ(ms.num_operators, static_cast<I32>(OT_NUM));
    for (U32 t = 0; t < OT_NUM; t++) {
        const OperatorSpec &op = ms.operators[t];
        U32 stored = param_spec_bytes(op.type);
        EXPECT_EQ(op.type, static_cast<OperatorType>(t));
        EXPECT_STREQ(op.name, model.operators[t].name.c_str());
        // For a kind without a record the length is 0 and memcmp returns 0, so the check of the
        // remaining bytes carries the test there.
        EXPECT_EQ(std::memcmp(op.param.bytes, model.operators[t].param.data(), stored), 0) << OperatorTypeName[t];
        // For OT_MatMul, which stores 2 bytes, this range starts at byte 2 and runs to the end of
        // the union of parameters. If a record fills the whole ParameterSpec, both vectors are
        // empty and equal.
        std::vector<U8> rest(op.param.bytes + stored, op.param.bytes + sizeof(ParameterSpec));
        // The parentheses matter: they build a vector of that many zeros, whereas braces would
        // make a list of two elements.
        EXPECT_EQ(rest, std::vector<U8>(sizeof(ParameterSpec) - stored, 0)) << OperatorTypeName[t];
    }
    ASSERT_EQ(ms.num_weights, 1);
    EXPECT_STREQ(ms.weights[0].owner_name, w.owner.c_str());
    // Three floats of 4 bytes make 12. This must be fatal, because the copy below reads 12 bytes
    // whatever the model holds.
    ASSERT_EQ(ms.weights[0].weight_bytes, 12u);
    float values[3];
    // Copying the bytes avoids reading them through a float pointer, which would need suitable
    // alignment.
    std::memcpy(values, ms.weights[0].weight, sizeof(values));
    EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // The recorded length must cover the whole buffer, including the weight at its end.
    EXPECT_EQ(ms.file_info->length, bytes.size());
    mt_destroy_model(&ms);
}

}  // namespace
