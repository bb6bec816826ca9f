// An int8 fully connected layer prepared from its stored int8 codes and scale, as the model reader keeps them, holds
// the same weight as one prepared from the dequantised values that the reader hands it otherwise: the reader keeps
// the codes exactly where quantising those values with the stored scale again gives back every code.
#include <cmath>
#include <cstring>

#include "fully_connected_cpu.hpp"
#include "int8_weight_layers.hpp"
#include "model_spec.h"
#include "model_writer.h"
#include "op_harness.h"

using namespace qiv_test;
namespace mw = qiv_model_writer;

namespace {

FullyConnectedParamSpec fc_spec(U32 N)
{
    FullyConnectedParamSpec p;
    std::memset(&p, 0, sizeof(p));
    p.num_outputs = N;
    p.num_slices = 1;
    return p;
}

// Every stored byte once (-128 read as -127), then `extra` more codes: records longer than one vector step, with
// a tail.
std::vector<I8> every_code(size_t extra)
{
    std::vector<I8> codes;
    for (size_t i = 0; i < 256 + extra; i++) {
        int k = static_cast<I8>(static_cast<U8>(i * 7));
        codes.push_back(static_cast<I8>(k < -127 ? -127 : k));
    }
    return codes;
}

// The bytes of one prepared operator: its weight tensor (descriptor, scale, bytes) and one run's output.
struct Prepared {
    std::string desc;
    F32 scale;
    std::vector<U8> weight;
    std::vector<U8> output;
};

Prepared prepare_and_run(DataType layerDt, const WeightRecord &record, U32 N, const Tensor &input,
    const std::vector<std::vector<F32>> &featureScales)
{
    auto op = std::make_shared<FullyConnectedCPU>(layerDt, fc_spec(N), 0);
    record.attach(op.get());
    Driver driver(op, {input});
    std::vector<QuantSpec> lists;
    for (const auto &list : featureScales) {
        QuantSpec q;
        q.num_scale = static_cast<I32>(list.size());
        q.scale = const_cast<F32 *>(list.data());
        lists.push_back(q);
    }
    op->set_feature_scale(static_cast<U32>(lists.size()), lists.data());
    driver.prepare();
    driver.run();
    Tensor w = op->get_weight_tensors()[0];
    Prepared p;
    p.desc = tensorDescToString(w.get_desc());
    p.scale = w.get_scale();
    p.weight = values_of<U8>(w);
    p.output = values_of<U8>(driver.outputs[0]);
    return p;
}

struct CodesCase {
    const char *name;
    DataType layerDt;
    F32 scale;
    U32 rows;  // 1: the matrix-vector form
    std::vector<std::vector<F32>> featureScales;
    bool blocked = false;  // an input in 8-channel blocks (the weight re-laid before it is quantised)
};

class FullyConnectedInt8Codes : public ::testing::TestWithParam<CodesCase> {};

TEST_P(FullyConnectedInt8Codes, PrepareAsTheDequantisedValues)
{
    const CodesCase &c = GetParam();
    const U32 K = 40, N = 7;
    std::vector<I8> codes = every_code(K * N - 256);
    F32 r = 1.0f / c.scale;
    bool half = c.layerDt == DT_F16_8Q;
    DataType floatDt = half ? DT_F16 : DT_F32;
    std::vector<U8> values;
    for (I8 k : codes) {
        F32 v = static_cast<F32>(k) * r;  // as the model reader dequantises
        if (half) {
            U16 h = F16(v).bits();
            values.insert(values.end(), reinterpret_cast<U8 *>(&h), reinterpret_cast<U8 *>(&h) + 2);
        } else {
            values.insert(values.end(), reinterpret_cast<U8 *>(&v), reinterpret_cast<U8 *>(&v) + 4);
        }
    }
    std::vector<F32> b = random_values(N, 4), x = random_values(c.rows * K, 5, -3.0f, 3.0f);
    std::vector<U8> bias, input;
    if (half) {
        for (F32 v : b) {
            U16 h = F16(v).bits();
            bias.insert(bias.end(), reinterpret_cast<U8 *>(&h), reinterpret_cast<U8 *>(&h) + 2);
        }
        for (F32 v : x) {
            U16 h = F16(v).bits();
            input.insert(input.end(), reinterpret_cast<U8 *>(&h), reinterpret_cast<U8 *>(&h) + 2);
        }
    } else {
        bias = bytes_of(b);
        input = bytes_of(x);
    }
    TensorDesc inputDesc =
        c.blocked ? tensor4df(floatDt, DF_NCHWC8, c.rows, 8, 1, K / 8) : tensor2df(floatDt, DF_NORMAL, c.rows, K);
    WeightRecord fromCodes(DT_I8, bytes_of(codes), bias);
    fromCodes.set_scale({c.scale});
    WeightRecord fromValues(floatDt, values, bias);
    fromValues.set_scale({c.scale});
    Prepared a = prepare_and_run(c.layerDt, fromCodes, N, make_tensor(inputDesc, input), c.featureScales);
    Prepared e = prepare_and_run(c.layerDt, fromValues, N, make_tensor(inputDesc, input), c.featureScales);
    EXPECT_EQ(a.desc, e.desc);
    EXPECT_EQ(a.scale, c.scale);
    EXPECT_EQ(a.scale, e.scale);
    EXPECT_EQ(a.weight, e.weight);
    ASSERT_FALSE(a.output.empty());
    EXPECT_EQ(a.output, e.output);
}

INSTANTIATE_TEST_SUITE_P(FullyConnected, FullyConnectedInt8Codes,
    ::testing::Values(CodesCase{"f32_rows", DT_F32_8Q, 3.0f, 3, {{-2.0f}}},
        CodesCase{"f32_one_row", DT_F32_8Q, 0.7f, 1, {{-2.0f}}},
        CodesCase{"f32_tiny_scale", DT_F32_8Q, 1e-30f, 3, {{-2.0f}}},
        CodesCase{"f32_input_scale", DT_F32_8Q, 127.0f, 3, {{2.0f}, {-2.0f}}},
        CodesCase{"f16_rows", DT_F16_8Q, 4.0f, 3, {{-2.0f}}}, CodesCase{"f16_one_row", DT_F16_8Q, 1e6f, 1, {{-2.0f}}},
        CodesCase{"f32_blocked_input", DT_F32_8Q, 3.0f, 3, {{-2.0f}}, true},
        CodesCase{"f16_blocked_input", DT_F16_8Q, 0.7f, 3, {{-2.0f}}, true}),
    [](const ::testing::TestParamInfo<CodesCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The codes the engine's quantisation gives for `values` (DT_F32 or DT_F16) with the scale s.
std::vector<I8> requantise(DataType dt, const U8 *values, U32 count, F32 s)
{
    Tensor in = make_tensor(tensor1df(dt, DF_NCHW, count));
    std::memcpy(ptr_of(in), values, static_cast<size_t>(count) * bytesOf(dt));
    Tensor out = make_tensor(tensor1df(DT_I8, DF_NCHW, count));
    ArchInfo arch;
    arch.arch = CPU_GENERAL;
    arch.archPara = nullptr;
    F32 scale = s;
    CHECK_STATUS(quantize(in, &out, &scale, &arch));
    return values_of<I8>(out);
}

struct Loaded {
    ModelSpec ms;
    explicit Loaded(const mw::Bytes &bytes)
    {
        std::memset(&ms, 0, sizeof(ms));
        CHECK_STATUS(mt_load_model_for_processor(bytes.data(), bytes.size(), &ms, true, computes_with_int8_weights));
    }
    ~Loaded()
    {
        mt_destroy_model(&ms);
    }
};

// Every stored byte, scales from 2^-126 to 2^127 (irregular mantissas, and the edges of the ranges where the round
// trip holds): the reader keeps the codes exactly where the engine's quantisation of the values it would hand out
// otherwise (those of the layer marked to compute in float) gives back every code.
TEST(ModelReaderInt8Codes, AreKeptExactlyWhereRequantisingGivesThemBack)
{
    std::vector<F32> scales = {1e-37f, 3.8e-37f, 1e-30f, 1.0f / 1024, 0.0019f, 0.002f, 0.7f, 1.0f, 3.0f, 127.0f,
        16384.0f, 1e6f, 16777216.0f, 3e7f, 1e20f, 3.4e38f};
    for (int e = -126; e <= 127; e += 3) {
        scales.push_back(std::ldexp(1.0f + static_cast<F32>((e + 200) * 37 % 97) / 97.0f, e));
    }
    std::vector<I8> stored;
    for (int i = 0; i < 256 + 21; i++) {
        stored.push_back(static_cast<I8>(static_cast<U8>(i)));
    }
    for (DataType modelDt : {DT_F32_8Q, DT_F16_8Q}) {
        int kept = 0, dequantised = 0;
        for (F32 s : scales) {
            mw::ModelDescription model;
            model.name = "codes";
            model.dt = modelDt;
            model.input_names = {"x"};
            model.input_descs = {tensor2df(DT_F32, DF_NORMAL, 1, static_cast<U32>(stored.size()))};
            model.output_names = {"y"};
            mw::OperatorRecord op;
            op.name = "fc";
            op.type = OT_FC;
            op.inputs = {"x"};
            op.outputs = {"y"};
            op.feature_scales = {{-2.0f}};
            model.operators = {op};
            mw::WeightRecord w;
            w.owner = "fc";
            w.dt = DT_I8;
            w.weight = mw::i8_bytes(stored);
            w.scales = {{s}};
            model.weights = {w};
            Loaded codes(mw::model_bytes(model));
            model.operators[0].feature_scales = {{0.0f}};  // the layer computes in float: dequantised values
            Loaded values(mw::model_bytes(model));
            const WeightSpec &cw = codes.ms.weights[0], &vw = values.ms.weights[0];
            DataType valueDt = modelDt == DT_F16_8Q ? DT_F16 : DT_F32;
            ASSERT_EQ(vw.dt, valueDt);
            U32 count = static_cast<U32>(stored.size());
            std::vector<I8> again = requantise(valueDt, vw.weight, count, s);
            std::vector<I8> expected(stored);
            for (I8 &k : expected) {
                k = static_cast<I8>(k < -127 ? -127 : k);
            }
            if (cw.dt == DT_I8) {
                kept++;
                std::vector<I8> got(count);
                std::memcpy(got.data(), cw.weight, count);
                ASSERT_EQ(got, expected) << DataTypeName[modelDt] << " scale " << s;
                ASSERT_EQ(again, expected) << DataTypeName[modelDt] << " scale " << s;
            } else {
                dequantised++;
                ASSERT_EQ(cw.dt, valueDt);
                ASSERT_EQ(std::memcmp(cw.weight, vw.weight, static_cast<size_t>(count) * bytesOf(valueDt)), 0);
                ASSERT_NE(again, expected) << DataTypeName[modelDt] << " scale " << s;
            }
        }
        // Both paths are taken in both forms.
        EXPECT_GT(kept, 10) << DataTypeName[modelDt];
        EXPECT_GT(dequantised, 0) << DataTypeName[modelDt];
    }
}

}  // namespace
