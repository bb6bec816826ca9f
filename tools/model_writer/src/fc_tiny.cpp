// The tiny fully connected network in fp32, fp16 and int8 form.
#include <cmath>

#include "model_writer.h"
#include "net_builder.h"
#include "quant_scale.h"

namespace qiv_model_writer {

FcTinyWeights fc_tiny_weights(uint32_t seed)
{
    Random random(seed);
    FcTinyWeights w;
    float a1 = std::sqrt(6.0f / 16), a2 = std::sqrt(6.0f / 8);
    w.w1 = random.uniform_vector(8 * 16, -a1, a1);
    w.b1 = random.uniform_vector(8, -0.1f, 0.1f);
    w.w2 = random.uniform_vector(4 * 8, -a2, a2);
    w.b2 = random.uniform_vector(4, -0.1f, 0.1f);
    return w;
}

ModelDescription fc_tiny_model(uint32_t seed, DataType modelDt)
{
    FcTinyWeights w = fc_tiny_weights(seed);
    ModelDescription m = model_of(
        "fc_tiny", {"input"}, {tensor2df(modelDt == DT_F16 ? DT_F16 : DT_F32, DF_NORMAL, 1, 16)}, {"output"}, modelDt);

    auto fc = [](const std::string &name, const std::string &in, const std::string &out, U32 n) {
        FullyConnectedParamSpec p = zero_record<FullyConnectedParamSpec>();
        p.num_outputs = n;
        p.num_slices = 1;
        return layer(name, OT_FC, {in}, {out}, param_bytes(p));
    };
    m.operators = {fc("fc1", "input", "fc1", 8), layer("relu1", OT_Relu, {"fc1"}, {"relu1"}, f32_bytes({0.0f})),
        fc("fc2", "relu1", "output", 4)};
    m.weights = {weight_in_form("fc1", modelDt, w.w1, w.b1), weight_in_form("fc2", modelDt, w.w2, w.b2)};
    if (modelDt == DT_F32_8Q || modelDt == DT_F16_8Q || modelDt == DT_I8) {
        // As a converted int8 model carries them: each int8 layer quantises its input at run time and gives a
        // floating-point output, so the network's output is a float on every processor class.
        m.operators[0].feature_scales = {{QUANT_SCALE_FLOAT_OUTPUT}};
        m.operators[2].feature_scales = {{QUANT_SCALE_FLOAT_OUTPUT}};
    }
    return m;
}

namespace {
const NetworkRegistration kFcTiny(
    "fc-tiny", "FC 16->8, ReLU, FC 8->4; fp32", [](uint32_t seed) { return fc_tiny_model(seed, DT_F32); });
const NetworkRegistration kFcTinyF16(
    "fc-tiny-f16", "FC 16->8, ReLU, FC 8->4; fp16 weights", [](uint32_t seed) { return fc_tiny_model(seed, DT_F16); });
const NetworkRegistration kFcTinyInt8("fc-tiny-int8", "FC 16->8, ReLU, FC 8->4; int8 weights (DT_F32_8Q)",
    [](uint32_t seed) { return fc_tiny_model(seed, DT_F32_8Q); });
}  // namespace

}  // namespace qiv_model_writer
