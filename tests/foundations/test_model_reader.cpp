// The model reader: every conversion case, both modes, and the malformed files that must end the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fatal_check.h"
#include "temp_dir.h"
#include "int8_weight_layers.hpp"
#include "model_spec.h"
#include "model_writer.h"

namespace mw = qiv_model_writer;

namespace qiv_model_writer {
void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}
}  // namespace qiv_model_writer

namespace {

struct LoadedModel {
    ModelSpec ms;
    LoadedModel()
    {
        std::memset(&ms, 0, sizeof(ms));
    }
    ~LoadedModel()
    {
        mt_destroy_model(&ms);
    }
};

bool inside(const void *p, const void *base, size_t length)
{
    const U8 *b = static_cast<const U8 *>(base);
    return p >= base && static_cast<const U8 *>(p) < b + length;
}

std::vector<float> floats(const U8 *p, size_t count)
{
    std::vector<float> v(count);
    std::memcpy(v.data(), p, count * 4);
    return v;
}

TEST(ModelReader, PathModeReadsEveryFieldZeroCopy)
{
    TempDir dir;
    mw::ModelDescription model = mw::fc_tiny_model(7, DT_F32);
    model.operators[1].storage_positions = {0, 1};
    model.operators[0].feature_scales = {{0.5f, 0.25f}, {}};
    mw::Bytes bytes = mw::model_bytes(model);
    std::string path = dir.file("fc.zarn");
    ASSERT_TRUE(mw::write_file(path, bytes));

    LoadedModel m;
    ASSERT_EQ(mt_load_model(path.c_str(), &m.ms, false, computes_with_int8_weights), SUCCESS);
    const ModelSpec &ms = m.ms;
    EXPECT_EQ(ms.version, 20201120);
    EXPECT_EQ(ms.magic_number, 1141119);
    EXPECT_STREQ(ms.model_name, "fc_tiny");
    EXPECT_EQ(ms.dt, DT_F32);
    ASSERT_EQ(ms.num_inputs, 1);
    EXPECT_STREQ(ms.input_names[0], "input");
    EXPECT_EQ(tensorDescToString(ms.input_descs[0]), "dt:DT_F32 df:DF_NORMAL dims:2(1,16)");
    ASSERT_EQ(ms.num_outputs, 1);
    EXPECT_STREQ(ms.output_names[0], "output");
    ASSERT_EQ(ms.num_operators, 3);
    const OperatorSpec &fc1 = ms.operators[0];
    EXPECT_STREQ(fc1.name, "fc1");
    EXPECT_EQ(fc1.type, OT_FC);
    ASSERT_EQ(fc1.num_inputs, 1u);
    EXPECT_STREQ(fc1.input_names[0], "input");
    ASSERT_EQ(fc1.num_outputs, 1u);
    EXPECT_STREQ(fc1.output_names[0], "fc1");
    EXPECT_EQ(fc1.storage_positions[0], -1);
    EXPECT_EQ(fc1.param.fc_spec.num_outputs, 8u);
    EXPECT_EQ(fc1.param.fc_spec.num_slices, 1u);
    ASSERT_EQ(fc1.num_feature_scales, 2u);
    ASSERT_EQ(fc1.feature_scales[0].num_scale, 2);
    EXPECT_EQ(fc1.feature_scales[0].scale_values[1], 0.25f);
    EXPECT_EQ(fc1.feature_scales[1].num_scale, 0);
    EXPECT_EQ(ms.operators[1].storage_positions[0], 0);
    EXPECT_EQ(ms.operators[1].storage_positions[1], 1);
    EXPECT_EQ(ms.operators[1].param.words[0], 0u);  // the ReLU slope
    // Bytes past the record's size carry nothing.
    EXPECT_EQ(ms.operators[1].param.words[1], 0u);

    ASSERT_NE(ms.file_info, nullptr);
    EXPECT_EQ(ms.file_info->length, bytes.size());
    EXPECT_GE(ms.file_info->fd, 0);
    EXPECT_FALSE(ms.file_info->useFileStream);
    mw::FcTinyWeights w = mw::fc_tiny_weights(7);
    ASSERT_EQ(ms.num_weights, 2);
    const WeightSpec &w1 = ms.weights[0];
    EXPECT_STREQ(w1.owner_name, "fc1");
    EXPECT_EQ(w1.dt, DT_F32);
    EXPECT_EQ(w1.mdt, DT_F32);
    EXPECT_EQ(w1.weight_bytes, 512u);
    EXPECT_EQ(w1.vec_bytes, 32u);
    EXPECT_TRUE(inside(w1.weight, ms.file_info->address, ms.file_info->length));
    EXPECT_TRUE(inside(w1.vec, ms.file_info->address, ms.file_info->length));
    EXPECT_EQ(floats(w1.weight, 128), w.w1);
    EXPECT_EQ(floats(w1.vec, 8), w.b1);
    EXPECT_EQ(floats(ms.weights[1].vec, 4), w.b2);

    ASSERT_EQ(mt_destroy_model(&m.ms), SUCCESS);
    EXPECT_EQ(m.ms.operators, nullptr);
    EXPECT_EQ(m.ms.weights, nullptr);
    EXPECT_EQ(m.ms.file_info, nullptr);
    EXPECT_EQ(m.ms.input_names, nullptr);
}

TEST(ModelReader, StoragePositionsNameSlotsBelowTheTensorCount)
{
    // One model input and three operator outputs: slots 0 to 3; -1 and below keep their meaning.
    mw::ModelDescription model = mw::fc_tiny_model(1, DT_F32);
    model.operators[0].storage_positions = {3, -1};
    model.operators[2].storage_positions = {-2, 0};
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &m.ms, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(m.ms.operators[0].storage_positions[0], 3);
    EXPECT_EQ(m.ms.operators[2].storage_positions[0], -2);
}

TEST(ModelReader, MemoryModeRecordsTheBytesConsumed)
{
    mw::Bytes bytes = mw::model_bytes(mw::fc_tiny_model(2, DT_F32));
    size_t image = bytes.size();
    bytes.resize(image + 100, 0xEE);  // nothing past the last weight record is read
    for (int bounded = 0; bounded < 2; bounded++) {
        LoadedModel m;
        if (bounded) {
            ASSERT_EQ(
                mt_load_model_from_memory(bytes.data(), bytes.size(), &m.ms, computes_with_int8_weights), SUCCESS);
        } else {
            ASSERT_EQ(
                mt_load_model(reinterpret_cast<const char *>(bytes.data()), &m.ms, true, computes_with_int8_weights),
                SUCCESS);
        }
        EXPECT_TRUE(m.ms.file_info->useFileStream);
        EXPECT_EQ(m.ms.file_info->length, image);
        EXPECT_EQ(m.ms.weights[1].weight,
            bytes.data() + mw::serialize_model(mw::fc_tiny_model(2, DT_F32)).at("weight[1].weight"));
    }
}

TEST(ModelReader, EmptyModelLoads)
{
    mw::ModelDescription model;
    model.name = "empty";
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &m.ms, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(m.ms.num_inputs, 0);
    EXPECT_EQ(m.ms.input_names, nullptr);
    EXPECT_EQ(m.ms.input_descs, nullptr);
    EXPECT_EQ(m.ms.num_operators, 0);
    EXPECT_EQ(m.ms.operators, nullptr);
    EXPECT_EQ(m.ms.num_weights, 0);
    EXPECT_EQ(m.ms.weights, nullptr);
    EXPECT_EQ(m.ms.num_relations, 0);
    EXPECT_EQ(m.ms.relations, nullptr);
}

TEST(ModelReader, DestroyNull)
{
    EXPECT_EQ(mt_destroy_model(nullptr), NULL_POINTER);
}

// A one-operator model whose weight record holds the given halves as weights and bias.
mw::ModelDescription half_model(DataType modelDt, OperatorType ownerType, const std::vector<U16> &halves)
{
    mw::ModelDescription model;
    model.name = "halves";
    model.dt = modelDt;
    model.input_names = {"x"};
    model.input_descs = {tensor2df(DT_F16, DF_NORMAL, 1, 2)};
    model.output_names = {"y"};
    mw::OperatorRecord op;
    op.name = "layer";
    op.type = ownerType;
    op.inputs = {"x"};
    op.outputs = {"y"};
    model.operators = {op};
    mw::WeightRecord w;
    w.owner = "layer";
    w.dt = DT_F16;
    for (U16 h : halves) {
        w.weight.push_back(static_cast<U8>(h));
        w.weight.push_back(static_cast<U8>(h >> 8));
    }
    w.vec = w.weight;
    model.weights = {w};
    return model;
}

TEST(ModelReader, Fp16ModelWithoutFp16CapabilityIsReadAsFp32)
{
    mw::Bytes bytes = mw::model_bytes(half_model(DT_F16, OT_FC, {0x0001, 0x3C00, 0xC000, 0x7C00}));
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, false, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(m.ms.dt, DT_F32);
    EXPECT_EQ(m.ms.input_descs[0].dt, DT_F32);
    const WeightSpec &w = m.ms.weights[0];
    EXPECT_EQ(w.dt, DT_F32);
    EXPECT_EQ(w.weight_bytes, 16u);
    EXPECT_EQ(w.vec_bytes, 16u);
    EXPECT_FALSE(inside(w.weight, bytes.data(), bytes.size()));
    EXPECT_FALSE(inside(w.vec, bytes.data(), bytes.size()));
    // The simplified conversion: the subnormal becomes 0, infinity stays infinity.
    std::vector<float> expected = {0.0f, 1.0f, -2.0f, std::numeric_limits<float>::infinity()};
    EXPECT_EQ(floats(w.weight, 4), expected);
    EXPECT_EQ(floats(w.vec, 4), expected);
}

TEST(ModelReader, Fp16ModelWithFp16CapabilityStaysInPlace)
{
    mw::Bytes bytes = mw::model_bytes(half_model(DT_F16, OT_FC, {0x0001, 0x3C00}));
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(m.ms.dt, DT_F16);
    EXPECT_EQ(m.ms.input_descs[0].dt, DT_F16);
    EXPECT_EQ(m.ms.weights[0].dt, DT_F16);
    EXPECT_EQ(m.ms.weights[0].weight_bytes, 4u);
    EXPECT_TRUE(inside(m.ms.weights[0].weight, bytes.data(), bytes.size()));
}

TEST(ModelReader, Fp16WeightsOfFp32ModelWidenExactlyWithCapability)
{
    mw::Bytes bytes = mw::model_bytes(half_model(DT_F32, OT_FC, {0x0001, 0x3C00}));
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
    const WeightSpec &w = m.ms.weights[0];
    EXPECT_EQ(w.dt, DT_F32);
    EXPECT_EQ(floats(w.weight, 2), (std::vector<float>{std::ldexp(1.0f, -24), 1.0f}));
}

TEST(ModelReader, EmbeddingAndGatherWeightsAreNeverConverted)
{
    for (OperatorType type : {OT_Embedding, OT_Gather}) {
        mw::Bytes bytes = mw::model_bytes(half_model(DT_F32, type, {0x3C00, 0x4000}));
        LoadedModel m;
        ASSERT_EQ(
            mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, false, computes_with_int8_weights), SUCCESS);
        const WeightSpec &w = m.ms.weights[0];
        EXPECT_EQ(w.dt, DT_F16) << OperatorTypeName[type];
        EXPECT_EQ(w.weight_bytes, 4u);
        EXPECT_TRUE(inside(w.weight, bytes.data(), bytes.size()));
        EXPECT_TRUE(inside(w.vec, bytes.data(), bytes.size()));
    }
}

// A model with int8 weights {-128, -127, -1, 0, 1, 127, 2, -2}, scale s and the bias given (8 weights keep the
// bias 4-aligned), owned by a fully connected layer with the feature scales given: by default one list {0}, which
// marks the layer to compute in float (its weights are dequantised).
mw::ModelDescription int8_model(
    DataType modelDt, float s, const mw::Bytes &bias, std::vector<std::vector<float>> featureScales = {{0.0f}})
{
    mw::ModelDescription model = half_model(modelDt, OT_FC, {});
    model.input_descs[0].dt = DT_F32;
    model.operators[0].feature_scales = std::move(featureScales);
    model.weights[0].dt = DT_I8;
    model.weights[0].weight = mw::i8_bytes({-128, -127, -1, 0, 1, 127, 2, -2});
    model.weights[0].vec = bias;
    model.weights[0].scales = {{s}};
    return model;
}

TEST(ModelReader, Int8WeightsDequantiseToFp32)
{
    mw::Bytes bias = mw::f32_bytes({0.5f, -0.5f});
    mw::Bytes bytes = mw::model_bytes(int8_model(DT_F32_8Q, 3.0f, bias));
    for (int fp16 = 0; fp16 < 2; fp16++) {
        LoadedModel m;
        ASSERT_EQ(mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, fp16 != 0, computes_with_int8_weights),
            SUCCESS);
        const WeightSpec &w = m.ms.weights[0];
        EXPECT_EQ(w.dt, DT_F32);
        EXPECT_EQ(w.weight_bytes, 32u);
        float r = 1.0f / 3.0f;  // k x (1 / s) in single precision
        std::vector<float> expected = {-127 * r, -127 * r, -1 * r, 0.0f, r, 127 * r, 2 * r, -2 * r};
        EXPECT_EQ(floats(w.weight, 8), expected);
        EXPECT_EQ(w.vec_bytes, 8u);
        EXPECT_TRUE(inside(w.vec, bytes.data(), bytes.size()));  // the bias stays where it is
    }
}

TEST(ModelReader, Int8WeightsOfFp16Model)
{
    mw::Bytes bias = mw::f16_bytes({0.5f, 1.0f});
    mw::Bytes bytes = mw::model_bytes(int8_model(DT_F16_8Q, 4.0f, bias));
    {
        LoadedModel m;  // fp16 capable: halves, bias in place
        ASSERT_EQ(
            mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
        const WeightSpec &w = m.ms.weights[0];
        EXPECT_EQ(m.ms.dt, DT_F16_8Q);
        EXPECT_EQ(w.dt, DT_F16);
        ASSERT_EQ(w.weight_bytes, 16u);
        U16 h[8];
        std::memcpy(h, w.weight, 16);
        EXPECT_EQ(h[5], F16(127 * 0.25f).bits());
        EXPECT_EQ(h[2], F16(-0.25f).bits());
        EXPECT_EQ(w.vec_bytes, 4u);
        EXPECT_TRUE(inside(w.vec, bytes.data(), bytes.size()));
    }
    {
        LoadedModel m;  // without: fp32 weights, the fp16 bias widened into a buffer of its own
        ASSERT_EQ(
            mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, false, computes_with_int8_weights), SUCCESS);
        const WeightSpec &w = m.ms.weights[0];
        EXPECT_EQ(m.ms.dt, DT_F32);
        EXPECT_EQ(w.dt, DT_F32);
        EXPECT_EQ(w.weight_bytes, 32u);
        EXPECT_EQ(w.vec_bytes, 8u);
        EXPECT_FALSE(inside(w.vec, bytes.data(), bytes.size()));
        EXPECT_EQ(floats(w.vec, 2), (std::vector<float>{0.5f, 1.0f}));
    }
}

// Every half and every stored byte, in records long enough for the 16- and 8-value steps and their tails: the
// bits each value converts to one at a time.
TEST(ModelReader, EveryHalfWidensAsTheSimplifiedRule)
{
    std::vector<U16> halves(65536 + 7);
    for (size_t i = 0; i < halves.size(); i++) {
        halves[i] = static_cast<U16>(i * 40503u);  // odd multiplier: every value once in the first 65536
    }
    mw::Bytes bytes = mw::model_bytes(half_model(DT_F16, OT_FC, halves));
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, false, computes_with_int8_weights), SUCCESS);
    const WeightSpec &w = m.ms.weights[0];
    ASSERT_EQ(w.weight_bytes, 4 * halves.size());
    for (const U8 *buffer : {w.weight, w.vec}) {
        for (size_t i = 0; i < halves.size(); i++) {
            float expected = half_to_float_simplified(halves[i]);
            U32 want, got;
            std::memcpy(&want, &expected, 4);
            std::memcpy(&got, buffer + 4 * i, 4);
            ASSERT_EQ(got, want) << "half 0x" << std::hex << halves[i];
        }
    }
}

TEST(ModelReader, EveryStoredByteDequantisesAsItsCode)
{
    std::vector<I8> codes;
    for (int rep = 0; rep < 2; rep++) {
        for (int b = 0; b < 256; b++) {
            codes.push_back(static_cast<I8>(static_cast<U8>(b * 7 + rep)));
        }
    }
    codes.resize(codes.size() - 5);  // a tail shorter than one step
    const struct {
        DataType modelDt;
        float scale;
    } cases[] = {{DT_F32_8Q, 3.0f}, {DT_F32_8Q, 1e-30f}, {DT_F16_8Q, 4.0f}, {DT_F16_8Q, 0.7f}};
    for (const auto &c : cases) {
        mw::ModelDescription model = int8_model(c.modelDt, c.scale, mw::f32_bytes({0.5f, -0.5f}));
        model.weights[0].weight = mw::i8_bytes(codes);
        mw::Bytes bytes = mw::model_bytes(model);
        LoadedModel m;
        ASSERT_EQ(
            mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
        const WeightSpec &w = m.ms.weights[0];
        float r = 1.0f / c.scale;
        for (size_t j = 0; j < codes.size(); j++) {
            float value = static_cast<float>(codes[j] < -127 ? -127 : codes[j]) * r;
            if (c.modelDt == DT_F32_8Q) {
                float got;
                std::memcpy(&got, w.weight + 4 * j, 4);
                ASSERT_EQ(got, value) << "code " << int(codes[j]) << " scale " << c.scale;
            } else {
                U16 got;
                std::memcpy(&got, w.weight + 2 * j, 2);
                ASSERT_EQ(got, F16(value).bits()) << "code " << int(codes[j]) << " scale " << c.scale;
            }
        }
    }
}

// An int8 layer of a DT_F32_8Q or DT_F16_8Q model read on a processor with fp16 takes its codes and scale as they
// are stored where quantising the dequantised weights with that scale again gives back every code (the engine's
// fully connected tests show that equivalence); anywhere else the weights are dequantised as before.
struct KeptCodesCase {
    const char *name;
    DataType modelDt;
    OperatorType ownerType;
    float scale;
    std::vector<std::vector<float>> featureScales;
    bool fp16;
    DataType expectedDt;  // DT_I8 where the codes are kept
};

void PrintTo(const KeptCodesCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeptInt8Codes : public ::testing::TestWithParam<KeptCodesCase> {};

TEST_P(KeptInt8Codes, WhereTheLayerComputesInInt8AndEveryCodeComesBack)
{
    const KeptCodesCase &c = GetParam();
    mw::ModelDescription model = int8_model(c.modelDt, c.scale, {}, c.featureScales);
    model.operators[0].type = c.ownerType;
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, c.fp16, computes_with_int8_weights), SUCCESS);
    const WeightSpec &w = m.ms.weights[0];
    ASSERT_EQ(w.dt, c.expectedDt);
    ASSERT_EQ(w.weight_bytes, 8u * dataTypeBytes(c.expectedDt));
    if (c.expectedDt == DT_I8) {
        // The stored -128 reads as -127, in a copy of the codes; the scale stays as stored.
        std::vector<I8> codes(8);
        std::memcpy(codes.data(), w.weight, 8);
        EXPECT_EQ(codes, (std::vector<I8>{-127, -127, -1, 0, 1, 127, 2, -2}));
        EXPECT_FALSE(inside(w.weight, bytes.data(), bytes.size()));
        ASSERT_EQ(w.num_quant_scale, 1u);
        ASSERT_EQ(w.weight_scale[0].num_scale, 1);
        EXPECT_EQ(w.weight_scale[0].scale_values[0], c.scale);
        return;
    }
    float r = 1.0f / c.scale;
    std::vector<float> values;
    for (int k : {-127, -127, -1, 0, 1, 127, 2, -2}) {
        values.push_back(static_cast<float>(k) * r);
    }
    if (c.expectedDt == DT_F32) {
        EXPECT_EQ(floats(w.weight, 8), values);
    } else {
        for (size_t j = 0; j < values.size(); j++) {
            U16 h;
            std::memcpy(&h, w.weight + 2 * j, 2);
            EXPECT_EQ(h, F16(values[j]).bits()) << "value " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ModelReader, KeptInt8Codes,
    ::testing::Values(KeptCodesCase{"f32_8q_fc", DT_F32_8Q, OT_FC, 3.0f, {}, true, DT_I8},
        KeptCodesCase{"f32_8q_tdnn_float_output", DT_F32_8Q, OT_Tdnn, 0.7f, {{-2.0f}}, true, DT_I8},
        KeptCodesCase{"f32_8q_input_and_output_scales", DT_F32_8Q, OT_FC, 3.0f, {{0.5f}, {2.0f}}, true, DT_I8},
        KeptCodesCase{"f16_8q_fc", DT_F16_8Q, OT_FC, 4.0f, {}, true, DT_I8},
        KeptCodesCase{"f16_8q_subnormal_halves_kept", DT_F16_8Q, OT_FC, 1e6f, {}, true, DT_I8},
        // The layer computes in float: one list {0}, or a last input scale of 0 with further lists.
        KeptCodesCase{"float_layer", DT_F32_8Q, OT_FC, 3.0f, {{0.0f}}, true, DT_F32},
        KeptCodesCase{"float_weight", DT_F16_8Q, OT_FC, 4.0f, {{0.5f, 0.0f}, {-2.0f}}, true, DT_F16},
        // Scales whose round trip loses codes: 127 / s overflows single precision; 1 / s is below the smallest
        // half (s = 3e7: code 1 would come back as 2), or 127 / s overflows half precision (s = 1/1024).
        KeptCodesCase{"f32_8q_reciprocal_products_overflow", DT_F32_8Q, OT_FC, 1e-37f, {}, true, DT_F32},
        KeptCodesCase{"f16_8q_below_the_smallest_half", DT_F16_8Q, OT_FC, 3e7f, {}, true, DT_F16},
        KeptCodesCase{"f16_8q_halves_overflow", DT_F16_8Q, OT_FC, 1.0f / 1024, {}, true, DT_F16},
        // A negative scale: the preparation would compute a scale of its own.
        KeptCodesCase{"negative_scale", DT_F32_8Q, OT_FC, -3.0f, {}, true, DT_F32},
        // Not a fully connected or TDNN layer, or no fp16 (the model is read as fp32).
        KeptCodesCase{"convolution", DT_F32_8Q, OT_Conv, 3.0f, {}, true, DT_F32},
        KeptCodesCase{"without_fp16", DT_F32_8Q, OT_FC, 3.0f, {}, false, DT_F32}),
    [](const ::testing::TestParamInfo<KeptCodesCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The reader knows no operator kinds: the codes stay int8 exactly for the layers its caller's rule names.
TEST(ModelReader, KeepsInt8CodesForTheLayersTheCallersRuleNames)
{
    struct Row {
        const char *name;
        OperatorType ownerType;
        Int8WeightLayerRule rule;
        DataType expectedDt;
    };
    const Row rows[] = {
        {"no_rule", OT_FC, nullptr, DT_F32},
        {"rule_naming_convolutions", OT_Conv, [](const OperatorSpec &op) { return op.type == OT_Conv; }, DT_I8},
        {"rule_naming_convolutions_only", OT_FC, [](const OperatorSpec &op) { return op.type == OT_Conv; }, DT_F32},
    };
    for (const Row &r : rows) {
        mw::ModelDescription model = int8_model(DT_F32_8Q, 3.0f, {}, {});
        model.operators[0].type = r.ownerType;
        mw::Bytes bytes = mw::model_bytes(model);
        LoadedModel m;
        ASSERT_EQ(mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, r.rule), SUCCESS) << r.name;
        EXPECT_EQ(m.ms.weights[0].dt, r.expectedDt) << r.name;
        EXPECT_EQ(m.ms.weights[0].weight_bytes, 8u * dataTypeBytes(r.expectedDt)) << r.name;
    }
}

TEST(ModelReader, KeptInt8CodesWithoutAMinus128StayInPlace)
{
    mw::ModelDescription model = int8_model(DT_F32_8Q, 3.0f, mw::f32_bytes({0.5f, -0.5f}), {});
    model.weights[0].weight = mw::i8_bytes({-127, -1, 0, 1, 127, 2, -2, 5});
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
    const WeightSpec &w = m.ms.weights[0];
    ASSERT_EQ(w.dt, DT_I8);
    EXPECT_TRUE(inside(w.weight, bytes.data(), bytes.size()));
    EXPECT_EQ(std::memcmp(w.weight, model.weights[0].weight.data(), 8), 0);
    EXPECT_EQ(floats(w.vec, 2), (std::vector<float>{0.5f, -0.5f}));
}

TEST(ModelReader, Int8ModelKeepsInt8Weights)
{
    mw::Bytes bytes = mw::model_bytes(int8_model(DT_I8, 3.0f, {}));
    LoadedModel m;
    ASSERT_EQ(
        mt_load_model_for_processor(bytes.data(), bytes.size(), &m.ms, true, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(m.ms.weights[0].dt, DT_I8);
    EXPECT_EQ(m.ms.weights[0].vec, nullptr);  // no bias bytes
    EXPECT_TRUE(inside(m.ms.weights[0].weight, bytes.data(), bytes.size()));
}

// Fields are unpadded: operators with 1- and 2-byte parameter records shift the weight section. Weights and
// biases used where they lie must still be aligned for their values; those that are not get aligned copies with
// the same bytes, and the others stay in the model bytes.
struct AlignmentCase {
    const char *name;
    std::vector<OperatorType> shifts;
    bool inPlace;
};

class ZeroCopyWeights : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(ZeroCopyWeights, AreAlignedForTheirValues)
{
    mw::ModelDescription model = mw::fc_tiny_model(4, DT_F32);
    for (OperatorType type : GetParam().shifts) {
        mw::OperatorRecord op;
        op.name = std::string("shift") + std::to_string(model.operators.size());
        op.type = type;
        model.operators.push_back(op);
    }
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &m.ms, computes_with_int8_weights), SUCCESS);
    mw::FcTinyWeights expected = mw::fc_tiny_weights(4);
    const std::vector<float> *values[2][2] = {{&expected.w1, &expected.b1}, {&expected.w2, &expected.b2}};
    for (int i = 0; i < 2; i++) {
        const WeightSpec &w = m.ms.weights[i];
        for (int j = 0; j < 2; j++) {
            const U8 *p = j == 0 ? w.weight : w.vec;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u) << w.owner_name << (j ? " bias" : " weight");
            EXPECT_EQ(inside(p, bytes.data(), bytes.size()), GetParam().inPlace) << w.owner_name;
            EXPECT_EQ(floats(p, values[i][j]->size()), *values[i][j]) << w.owner_name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ModelReader, ZeroCopyWeights,
    ::testing::Values(AlignmentCase{"aligned", {}, true}, AlignmentCase{"one_byte", {OT_Equal}, false},
        AlignmentCase{"two_bytes", {OT_MatMul}, false},
        AlignmentCase{"four_bytes", {OT_Equal, OT_Equal, OT_MatMul}, true}),
    [](const ::testing::TestParamInfo<AlignmentCase> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ModelReader, ParameterRecordSizes)
{
    int withRecord = 0;
    for (U32 t = 0; t < OT_NUM; t++) {
        withRecord += param_spec_bytes(static_cast<OperatorType>(t)) != 0;
    }
    EXPECT_EQ(withRecord, 62);
    EXPECT_EQ(param_spec_bytes(OT_MultiHeadAttention), 1116u);
    EXPECT_EQ(param_spec_bytes(OT_Equal), 1u);
    EXPECT_EQ(param_spec_bytes(OT_MatMul), 2u);
    EXPECT_EQ(param_spec_bytes(OT_Sigmoid), 0u);
    EXPECT_EQ(param_spec_bytes(static_cast<OperatorType>(1000)), 0u);
    EXPECT_EQ(param_spec_bytes(OT_Conv), sizeof(ConvolutionParamSpec));
    EXPECT_EQ(param_spec_bytes(OT_Tdnn), sizeof(TdnnParamSpec));
    EXPECT_EQ(param_spec_bytes(OT_ExtractPooling), sizeof(ExtractPoolingParamSpec));
}

TEST(ModelReader, ParameterRecordIsCopiedByteForByte)
{
    mw::ModelDescription model = mw::fc_tiny_model(1, DT_F32);
    ConvolutionParamSpec p = mw::zero_record<ConvolutionParamSpec>();
    p.output_channels = 16;
    p.kernel_h = 3;
    p.stride_w = 2;
    p.pad_right = 1;
    p.group = 4;
    p.dilation_h = 2;
    p.convolution_type = 3;
    p.pw_activation_mode = AM_Relu6;
    p.output_size_rule = 2;
    model.operators[1].type = OT_Conv;
    model.operators[1].param = mw::param_bytes(p);
    mw::Bytes bytes = mw::model_bytes(model);
    LoadedModel m;
    ASSERT_EQ(mt_load_model_from_memory(bytes.data(), bytes.size(), &m.ms, computes_with_int8_weights), SUCCESS);
    EXPECT_EQ(std::memcmp(&m.ms.operators[1].param.conv_spec, &p, sizeof(p)), 0);
    EXPECT_EQ(m.ms.operators[1].param.words[13], 4u);
}

// Every malformed case, read from memory with its length and from a file.
class MalformedModel : public ::testing::TestWithParam<std::tuple<mw::MalformedCase, bool>> {};

TEST_P(MalformedModel, EndsInFatalCheck)
{
    const mw::MalformedCase &c = std::get<0>(GetParam());
    bool fromFile = std::get<1>(GetParam());
    TempDir dir;
    std::string path = dir.file(c.name + ".zarn");
    ASSERT_TRUE(mw::write_file(path, c.bytes));
    EXPECT_FATAL(
        {
            ModelSpec ms;
            std::memset(&ms, 0, sizeof(ms));
            if (fromFile) {
                mt_load_model(path.c_str(), &ms, false, computes_with_int8_weights);
            } else {
                mt_load_model_from_memory(c.bytes.data(), c.bytes.size(), &ms, computes_with_int8_weights);
            }
            fprintf(stderr, "loaded\n");
            _exit(0);
        },
        "\\[ERROR\\] tid [0-9]+ [a-z_]+\\.(cpp|h):L[0-9]+ .*" + c.message);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<mw::MalformedCase, bool>> &info)
{
    return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_file" : "_memory");
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedModel,
    ::testing::Combine(::testing::ValuesIn(mw::malformed_model_cases()), ::testing::Bool()), case_name);

TEST(ModelReader, MissingFile)
{
    EXPECT_FATAL(
        {
            ModelSpec ms;
            std::memset(&ms, 0, sizeof(ms));
            mt_load_model("/nonexistent/none.zarn", &ms, false, computes_with_int8_weights);
        },
        "Cannot open zarn model file /nonexistent/none\\.zarn\\.");
}

// Widening doubles and dequantising to fp32 quadruples the stored byte count. A record whose stored count fits 32
// bits but whose converted count does not is refused before anything is allocated for it, instead of getting a
// wrapped, small buffer. The files hold gigabytes of weights as holes (sparse files), so they cost no disk.
struct WideRecord {
    const char *name;
    mw::ModelDescription model;
    uint32_t storedBytes;
    const char *message;
};

class ConvertedSize : public ::testing::TestWithParam<WideRecord> {};

TEST_P(ConvertedSize, ThatDoesNotFit32BitsIsRefused)
{
    const WideRecord &c = GetParam();
    mw::SerializedModel s = mw::serialize_model(c.model);
    const mw::WeightRecord &w = c.model.weights[0];
    mw::patch_u32(&s.bytes, s.at("weight[0].weight_bytes"), c.storedBytes);
    mw::patch_u32(&s.bytes, s.at("weight[0].length"), c.storedBytes + static_cast<uint32_t>(w.vec.size()));
    size_t head = s.at("weight[0].weight");
    size_t tail = s.at("weight[0].vec_bytes");
    TempDir dir;
    std::string path = dir.file(std::string(c.name) + ".zarn");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, s.bytes.data(), head, 0), static_cast<ssize_t>(head));
    ASSERT_EQ(pwrite(fd, s.bytes.data() + tail, s.bytes.size() - tail, static_cast<off_t>(head) + c.storedBytes),
        static_cast<ssize_t>(s.bytes.size() - tail));
    close(fd);
    EXPECT_FATAL(
        {
            ModelSpec ms;
            std::memset(&ms, 0, sizeof(ms));
            mt_load_model(path.c_str(), &ms, false, computes_with_int8_weights);
            _exit(0);
        },
        c.message);
}

INSTANTIATE_TEST_SUITE_P(ModelReader, ConvertedSize,
    ::testing::Values(
        WideRecord{"int8_to_fp32", int8_model(DT_F32_8Q, 2.0f, mw::f32_bytes({0.5f, -0.5f})), (1u << 30) + 8,
            "the converted weights of layer \\(4294967328 and 8 bytes\\) do not fit 32 bits"},
        WideRecord{"fp16_to_fp32", half_model(DT_F32, OT_FC, {0x3C00}), (1u << 31) + 2,
            "the converted weights of layer \\(4294967300 and 4 bytes\\) do not fit 32 bits"}),
    [](const ::testing::TestParamInfo<WideRecord> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ModelReader, EmptyFileCannotBeMapped)
{
    TempDir dir;
    std::string path = dir.file("empty.zarn");
    ASSERT_TRUE(mw::write_file(path, {}));
    EXPECT_FATAL(
        {
            ModelSpec ms;
            std::memset(&ms, 0, sizeof(ms));
            mt_load_model(path.c_str(), &ms, false, computes_with_int8_weights);
        },
        "Mmap zarn model file .*empty\\.zarn failed\\.");
}

// Where a file of n bytes first fails a check, walked along the file's layout: a field that does not fit ends with
// "<field> needs <size> bytes at offset <start>", a count whose records cannot fit in what remains with
// "<count> is <value>, more than the <remaining> remaining bytes can hold".
class TruncationWalk {
public:
    struct Cut {
        std::string message;
    };

    explicit TruncationWalk(size_t n) : n_(n) {}

    // Throws the Cut at which a reader of n bytes stops.
    void walk(const mw::ModelDescription &model)
    {
        field(4, "version");
        field(4, "magic_number");
        field(NAME_LEN, "model_name");
        field(4, "dt");
        field(4, "num_inputs");
        records(model.input_names.size(), NAME_LEN + sizeof(TensorDesc), "num_inputs");
        names(model.input_names.size(), "input name of the model");
        for (const std::string &name : model.input_names) {
            field(sizeof(TensorDesc), "input descriptor of " + name);
        }
        field(4, "num_outputs");
        names(model.output_names.size(), "output name of the model");
        field(4, "number of operators");
        records(model.operators.size(), NAME_LEN + 16, "number of operators");  // name, type and three counts
        for (const mw::OperatorRecord &op : model.operators) {
            field(NAME_LEN, "operator name");
            field(4, "type of " + op.name);
            field(4, "num_inputs of " + op.name);
            names(op.inputs.size(), "input name of " + op.name);
            field(4, "num_outputs of " + op.name);
            names(op.outputs.size(), "output name of " + op.name);
            size_t positions = op.inputs.size() + op.outputs.size();
            records(positions, 4, "storage_positions of " + op.name);
            field(4 * positions, "storage_positions of " + op.name);
            field(4, "num_feature_scales of " + op.name);
            scale_lists(op.feature_scales, "feature scales of " + op.name);
            field(param_spec_bytes(op.type), "parameter record of " + op.name);
        }
        field(4, "number of weight records");
        records(model.weights.size(), NAME_LEN + 20, "number of weight records");  // name, length, dt, 3 counts
        for (const mw::WeightRecord &w : model.weights) {
            field(4, "weight record length");
            field(NAME_LEN, "weight owner name");
            field(4, "dt of " + w.owner);
            field(4, "weight_bytes of " + w.owner);
            field(w.weight.size(), "weight bytes of " + w.owner);
            field(4, "vec_bytes of " + w.owner);
            field(w.vec.size(), "bias bytes of " + w.owner);
            field(4, "num_quant_scale of " + w.owner);
            scale_lists(w.scales, "weight scales of " + w.owner);
        }
    }

private:
    void field(size_t size, const std::string &what)
    {
        if (size > n_ - pos_) {
            throw Cut{"model file is truncated: " + what + " needs " + std::to_string(size) + " bytes at offset " +
                std::to_string(pos_) + ", but the file has " + std::to_string(n_) + " bytes\\."};
        }
        pos_ += size;
    }
    void records(size_t count, size_t size, const std::string &what)
    {
        if (count > (n_ - pos_) / size) {
            throw Cut{"model file is truncated or corrupt: " + what + " is " + std::to_string(count) +
                ", more than the " + std::to_string(n_ - pos_) + " remaining bytes can hold\\."};
        }
    }
    void names(size_t count, const std::string &what)
    {
        records(count, NAME_LEN, what);
        for (size_t i = 0; i < count; i++) {
            field(NAME_LEN, what);
        }
    }
    void scale_lists(const std::vector<std::vector<float>> &lists, const std::string &what)
    {
        records(lists.size(), 4, what);
        for (const std::vector<float> &list : lists) {
            field(4, what);
            records(list.size(), 4, what);
            field(4 * list.size(), what);
        }
    }

    size_t n_;
    size_t pos_ = 0;
};

// Every prefix of a small file that holds each kind of field (names, descriptors, storage positions, feature and
// weight scale lists, a parameter record, int8 weights and a bias) ends with the message of the field it cuts:
// a field that does not fit, or a count whose records cannot fit. The prefix is copied to a buffer of exactly its
// length, so that a read past it is a heap overflow that the sanitiser reports. The prefixes are dealt to eight
// cases (prefix lengths modulo 8), which can run side by side.
constexpr size_t kTruncationShards = 8;

class EveryTruncation : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryTruncation, EndsWithTheMessageOfTheFieldItCuts)
{
    mw::ModelDescription model = int8_model(DT_F32_8Q, 2.0f, mw::f32_bytes({0.5f, -0.5f}));
    model.operators[0].storage_positions = {-1, 0};
    model.operators[0].feature_scales = {{0.5f, 0.25f}, {}};
    mw::OperatorRecord act;
    act.name = "act";
    act.type = OT_Relu;
    act.inputs = {"y"};
    act.outputs = {"z"};
    model.operators.push_back(act);
    mw::Bytes bytes = mw::model_bytes(model);

    {
        LoadedModel whole;  // the whole file loads, and the walk finds no cut in it
        ASSERT_EQ(
            mt_load_model_from_memory(bytes.data(), bytes.size(), &whole.ms, computes_with_int8_weights), SUCCESS);
        TruncationWalk walk(bytes.size());
        ASSERT_NO_THROW(walk.walk(model));
    }
    for (size_t n = GetParam(); n < bytes.size(); n += kTruncationShards) {
        std::string expected;
        try {
            TruncationWalk(n).walk(model);
        } catch (const TruncationWalk::Cut &cut) {
            expected = cut.message;
        }
        ASSERT_FALSE(expected.empty()) << "the walk finds no cut in " << n << " bytes";
        std::unique_ptr<U8[]> prefix(new U8[n ? n : 1]);
        std::memcpy(prefix.get(), bytes.data(), n);
        EXPECT_FATAL(
            {
                ModelSpec ms;
                std::memset(&ms, 0, sizeof(ms));
                mt_load_model_from_memory(prefix.get(), n, &ms, computes_with_int8_weights);
                _exit(0);
            },
            "\\[ERROR\\] tid [0-9]+ model_spec\\.cpp:L[0-9]+ " + expected)
            << n << " of " << bytes.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(ModelReader, EveryTruncation, ::testing::Range<size_t>(0, kTruncationShards));

}  // namespace
