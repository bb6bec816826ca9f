// The tiny fully connected network in fp32, fp16 and int8 form.
#include <cmath>

#include "model_writer.h"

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
    ModelDescription m;
    m.name = "fc_tiny";
    m.dt = modelDt;
    m.input_names = {"input"};
    m.input_descs = {tensor2df(modelDt == DT_F16 ? DT_F16 : DT_F32, DF_NORMAL, 1, 16)};
    m.output_names = {"output"};

    auto fc = [](const std::string &name, const std::string &in, const std::string &out, U32 n) {
        OperatorRecord op;
        op.name = name;
        op.type = OT_FC;
        op.inputs = {in};
        op.outputs = {out};
        FullyConnectedParamSpec p = zero_record<FullyConnectedParamSpec>();
        p.num_outputs = n;
        p.num_slices = 1;
        op.param = param_bytes(p);
        return op;
    };
    OperatorRecord relu;
    relu.name = "relu1";
    relu.type = OT_Relu;
    relu.inputs = {"fc1"};
    relu.outputs = {"relu1"};
    relu.param = f32_bytes({0.0f});
    m.operators = {fc("fc1", "input", "fc1", 8), relu, fc("fc2", "relu1", "output", 4)};

    auto weight = [modelDt](
                      const std::string &owner, const std::vector<float> &values, const std::vector<float> &bias) {
        WeightRecord r;
        r.owner = owner;
        if (modelDt == DT_F16) {
            r.dt = DT_F16;
            r.weight = f16_bytes(values);
            r.vec = f16_bytes(bias);
        } else if (modelDt == DT_F32_8Q || modelDt == DT_F16_8Q || modelDt == DT_I8) {
            float scale = 1;
            r.dt = DT_I8;
            r.weight = i8_bytes(quantize_int8(values, &scale));
            r.vec = (modelDt == DT_F16_8Q) ? f16_bytes(bias) : f32_bytes(bias);
            r.scales = {{scale}};
        } else {
            r.dt = DT_F32;
            r.weight = f32_bytes(values);
            r.vec = f32_bytes(bias);
        }
        return r;
    };
    m.weights = {weight("fc1", w.w1, w.b1), weight("fc2", w.w2, w.b2)};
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
