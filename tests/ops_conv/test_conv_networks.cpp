// The small convolutional networks of the model writer through the C interface, in each weight form, against the
// same layers computed in the test from the fixture's stored weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "conv_family_models.h"
#include "conv_nets.h"
#include "convolution_types.h"
#include "engine_network.h"
#include "fatal_check.h"
#include "model_writer.h"
#include "regression_nets.h"

namespace {

namespace mw = qiv_model_writer;
using conv_model::Shape;

// The weights and biases of a record as the engine holds them after loading: fp32 as stored, fp16 widened, int8
// codes times 1 / scale.
std::vector<F32> decode(const mw::Bytes &bytes, DataType dt, F32 scale)
{
    std::vector<F32> v;
    if (dt == DT_F32) {
        v.resize(bytes.size() / 4);
        std::memcpy(v.data(), bytes.data(), bytes.size());
    } else if (dt == DT_F16) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            U16 h;
            std::memcpy(&h, &bytes[i], 2);
            v.push_back(float(F16::from_bits(h)));
        }
    } else {
        const F32 reciprocal = 1.0f / scale;
        for (uint8_t b : bytes) {
            int k = std::max(-127, (int)(int8_t)b);
            v.push_back((F32)k * reciprocal);
        }
    }
    return v;
}

struct Layer {
    std::vector<F32> weight, bias;
};

Layer layer_of(const mw::ModelDescription &m, const std::string &owner)
{
    for (const mw::WeightRecord &r : m.weights) {
        if (r.owner == owner) {
            F32 scale = r.scales.empty() ? 1.0f : r.scales[0][0];
            // Biases are stored in the model's float type (fp32 for the int8 form).
            DataType biasDt = (r.dt == DT_I8) ? DT_F32 : r.dt;
            return Layer{decode(r.weight, r.dt, scale), decode(r.vec, biasDt, 1.0f)};
        }
    }
    ADD_FAILURE() << "no weights for " << owner;
    return Layer{};
}

template <typename T>
T record_of(const mw::ModelDescription &m, const std::string &name)
{
    for (const mw::OperatorRecord &op : m.operators) {
        if (op.name == name) {
            T record;
            std::memcpy(&record, op.param.data(), sizeof(T));
            return record;
        }
    }
    ADD_FAILURE() << "no layer " << name;
    return T{};
}

ActivationParamSpec mode(ActivationMode m)
{
    return conv_model::activation(m);
}

std::vector<F32> input_values(size_t count)
{
    mw::Random random(77);
    return random.uniform_vector(count, -1.0f, 1.0f);
}

// The input in the model's input element type as the engine takes it (fp32 on processors without fp16).
std::vector<F32> run(const mw::ModelDescription &m, const std::vector<F32> &input, Shape *outShape)
{
    std::vector<enginetest::TensorData> out =
        enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(input)});
    EXPECT_EQ(out.size(), 1u);
    if (out.empty()) {
        return {};
    }
    const enginetest::TensorData &o = out[0];
    EXPECT_EQ(o.dt, TYPE_F32);
    *outShape = Shape{(U32)o.n, (U32)o.c, (U32)o.h, (U32)o.w};
    std::vector<F32> values = o.floats();
    if (o.df == FORMAT_NCHWC8) {
        values = conv_model::from_nchwc8(values, *outShape);
    }
    return values;
}

void expect_close(const std::vector<F32> &actual, const std::vector<F32> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    size_t nonZero = 0;
    for (F32 v : expected) {
        nonZero += (v != 0.0f);
    }
    EXPECT_GT(nonZero, expected.size() / 4) << "the fixture's values carry no signal";
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i]))) << "at " << i;
    }
}

class ConvNetworks : public ::testing::TestWithParam<DataType> {};

TEST_P(ConvNetworks, ConvolutionStackWithPooling)
{
    mw::ModelDescription m = mw::conv_small_model(5, GetParam());
    Shape s{1, 3, 10, 10};
    std::vector<F32> x = input_values(s.count());
    Layer l1 = layer_of(m, "conv1"), l2 = layer_of(m, "conv2");
    Shape s1, s2;
    std::vector<F32> y1 = conv_model::convolution(
        x, s, l1.weight, l1.bias, record_of<ConvolutionParamSpec>(m, "conv1"), mode(AM_Relu), &s1);
    PoolingParamSpec p1 = record_of<PoolingParamSpec>(m, "pool1");
    std::vector<F32> y2 = conv_model::pooling(y1, s1, p1, 5, 5);
    std::vector<F32> y3 = conv_model::convolution(
        y2, Shape{1, 8, 5, 5}, l2.weight, l2.bias, record_of<ConvolutionParamSpec>(m, "conv2"), mode(AM_Relu), &s2);
    PoolingParamSpec global = record_of<PoolingParamSpec>(m, "pool2");
    global.kernel_h = s2.h;
    global.kernel_w = s2.w;
    std::vector<F32> expected = conv_model::pooling(y3, s2, global, 1, 1);

    Shape outShape;
    std::vector<F32> actual = run(m, x, &outShape);
    EXPECT_EQ(outShape.c, 16u);
    EXPECT_EQ(outShape.h, 1u);
    EXPECT_EQ(outShape.w, 1u);
    expect_close(actual, expected);
}

TEST_P(ConvNetworks, DepthwiseThenDepthwisePointwise)
{
    mw::ModelDescription m = mw::dwpw_small_model(6, GetParam());
    Shape s{1, 8, 9, 9};
    std::vector<F32> x = input_values(s.count());
    Layer l1 = layer_of(m, "dw1"), l2 = layer_of(m, "dwpw2");
    std::vector<F32> dw2(l2.weight.begin(), l2.weight.begin() + 8 * 9);
    std::vector<F32> pw2(l2.weight.begin() + 8 * 9, l2.weight.end());
    std::vector<F32> dwBias(l2.bias.begin(), l2.bias.begin() + 8), pwBias(l2.bias.begin() + 8, l2.bias.end());
    Shape s1, s2, s3;
    std::vector<F32> y1 =
        conv_model::depthwise(x, s, l1.weight, l1.bias, record_of<ConvolutionParamSpec>(m, "dw1"), mode(AM_Relu), &s1);
    std::vector<F32> y2 =
        conv_model::depthwise(y1, s1, dw2, dwBias, record_of<ConvolutionParamSpec>(m, "dwpw2"), mode(AM_Relu), &s2);
    std::vector<F32> expected = conv_model::pointwise(y2, s2, pw2, 16, pwBias, mode(AM_Relu6), &s3);

    Shape outShape;
    std::vector<F32> actual = run(m, x, &outShape);
    EXPECT_EQ(outShape.c, 16u);
    EXPECT_EQ(outShape.h, 5u);
    EXPECT_EQ(outShape.w, 5u);
    expect_close(actual, expected);
}

TEST_P(ConvNetworks, DeconvolutionPair)
{
    mw::ModelDescription m = mw::deconv_small_model(7, GetParam());
    Shape s{1, 8, 4, 4};
    std::vector<F32> x = input_values(s.count());
    Layer l1 = layer_of(m, "deconv1"), l2 = layer_of(m, "deconv2");
    Shape s1, s2;
    std::vector<F32> y1 = conv_model::deconvolution(
        x, s, l1.weight, l1.bias, record_of<ConvolutionParamSpec>(m, "deconv1"), mode(AM_Relu), &s1);
    std::vector<F32> expected = conv_model::deconvolution(
        y1, s1, l2.weight, l2.bias, record_of<ConvolutionParamSpec>(m, "deconv2"), mode(AM_None), &s2);

    Shape outShape;
    std::vector<F32> actual = run(m, x, &outShape);
    EXPECT_EQ(outShape.c, 8u);
    EXPECT_EQ(outShape.h, 8u);
    EXPECT_EQ(outShape.w, 8u);
    expect_close(actual, expected);
}

// Layers without a weight record convolve with zero filters and add zero biases of their own type: a depthwise ReLU
// then a depthwise-pointwise ReLU6 give zeros, the same on every run.
TEST(ConvNetworksWithoutWeights, DepthwiseLayersGiveZeros)
{
    mw::ModelDescription m = mw::dwpw_without_weights_model();
    std::vector<F32> x = input_values(8 * 9 * 9);
    for (int r = 0; r < 2; r++) {
        Shape outShape;
        std::vector<F32> actual = run(m, x, &outShape);
        EXPECT_EQ(outShape.c, 16u);
        EXPECT_EQ(outShape.h, 5u);
        EXPECT_EQ(outShape.w, 5u);
        EXPECT_EQ(actual, std::vector<F32>(16 * 5 * 5, 0.0f));
    }
}

// The binary layers of the fp16 model "bnn-small" read and write fp16 feature maps; the portable schedule (no fp16
// capability) reads the model as an fp32 one, and preparing it ends the process with the reason.
TEST(ConvNetworksBinary, EndWhereTheFeatureMapsAreFp32)
{
    mw::ModelDescription m;
    ASSERT_TRUE(mw::build_network("bnn-small", 1, &m));
    const std::vector<F32> x = input_values(3 * 12 * 12);
    EXPECT_FATAL(enginetest::run_network(mw::model_bytes(m), {enginetest::raw_bytes(x)}),
        "xnor2: a binary convolution computes on fp16 feature maps, but this model's are DT_F32");
}

INSTANTIATE_TEST_SUITE_P(WeightForms, ConvNetworks, ::testing::Values(DT_F32, DT_F16, DT_F32_8Q),
    [](const ::testing::TestParamInfo<DataType> &paramInfo) {
        return std::string(paramInfo.param == DT_F32 ? "fp32" : (paramInfo.param == DT_F16 ? "fp16" : "int8"));
    });

}  // namespace
