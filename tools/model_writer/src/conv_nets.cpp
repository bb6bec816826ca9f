// Small convolutional networks in fp32, fp16 and int8 weight form: a 2-D convolution stack with pooling, a
// depthwise + pointwise pair, and a deconvolution pair.
//
//   "conv-small"     image {1, 3, 10, 10} NCHW; conv 3x3/1 pad 1 3->8 ReLU; max pool 2x2/2; conv 3x3/2 pad 1
//                    8->16 in 2 groups, ReLU; global mean pool -> output {1, 16, 1, 1}
//   "dwpw-small"     image {1, 8, 9, 9} NCHW; depthwise 3x3/1 pad 1 ReLU; depthwise 3x3/2 pad 1 ReLU then pointwise
//                    8->16 ReLU6 (one layer) -> output {1, 16, 5, 5}
//   "deconv-small"   image {1, 8, 4, 4} NCHW; deconvolution 4x4/2 pad 1 8->8 ReLU; deconvolution of one 3x3 kernel
//                    per channel /1 pad 1 -> output {1, 8, 8, 8}
//   "dwpw-wide"      image {1, 16, 6, 12} NCHW; depthwise 3x3/1 pad 1 ReLU6 then pointwise 16->24 HSwish (one
//                    layer; 12 columns, the width of the 3x3 stride-1 pad-1 kernels); depthwise 3x3/1 without
//                    padding ReLU -> output {1, 24, 4, 10}
// Each also as "-f16" (an fp16 model) and "-int8" (a DT_F32_8Q model with int8 weights and fp32 biases). Weights are
// uniform in +-sqrt(6 / fan-in), biases in +-0.1.
#include <cmath>

#include "conv_nets.h"
#include "convolution_types.h"
#include "net_builder.h"

namespace qiv_model_writer {

namespace {

ConvolutionParamSpec conv_record(
    U32 oc, U32 k, U32 stride, U32 pad, U32 group, U32 type, ActivationMode dwMode, ActivationMode pwMode)
{
    ConvolutionParamSpec p = zero_record<ConvolutionParamSpec>();
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.group = group;
    p.dilation_t = p.dilation_h = p.dilation_w = 1;
    p.convolution_type = type;
    p.dw_activation_mode = dwMode;
    p.pw_activation_mode = pwMode;
    return p;
}

PoolingParamSpec pool_record(U32 k, U32 stride, U32 mode)
{
    PoolingParamSpec p = zero_record<PoolingParamSpec>();
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.round_mode = 1;
    p.mode = mode;
    return p;
}

// Weights of `count` values for a fan-in, biases of `biases` values, in the model's weight form.
WeightRecord weight_record(
    const std::string &owner, DataType modelDt, Random &random, size_t count, U32 fanIn, size_t biases)
{
    const float a = std::sqrt(6.0f / static_cast<float>(fanIn));
    std::vector<float> values = random.uniform_vector(count, -a, a);
    std::vector<float> bias = random.uniform_vector(biases, -0.1f, 0.1f);
    return weight_in_form(owner, modelDt, values, bias);
}

ModelDescription base_model(const std::string &name, DataType modelDt, U32 c, U32 h, U32 w)
{
    return model_of(
        name, {"image"}, {tensor4df(modelDt == DT_F16 ? DT_F16 : DT_F32, DF_NCHW, 1, c, h, w)}, {"output"}, modelDt);
}

// The depthwise-pointwise layer stores both filters back to back, and both biases back to back; with int8 weights
// one scale serves both filters, so the pointwise codes are requantised to the depthwise scale.
void join_depthwise_pointwise(WeightRecord *dw, WeightRecord pw)
{
    if (!dw->scales.empty()) {
        // One scale serves both int8 filters: requantise the pointwise codes to the depthwise scale.
        std::vector<float> values(pw.weight.size());
        for (size_t i = 0; i < values.size(); i++) {
            values[i] = static_cast<int8_t>(pw.weight[i]) / pw.scales[0][0];
        }
        float scale = dw->scales[0][0];
        std::vector<int8_t> codes(values.size());
        for (size_t i = 0; i < values.size(); i++) {
            float q = std::round(values[i] * scale);
            codes[i] = static_cast<int8_t>(std::fmax(-127.0f, std::fmin(127.0f, q)));
        }
        pw.weight = i8_bytes(codes);
    }
    dw->weight.insert(dw->weight.end(), pw.weight.begin(), pw.weight.end());
    dw->vec.insert(dw->vec.end(), pw.vec.begin(), pw.vec.end());
}

}  // namespace

ModelDescription conv_small_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = base_model("conv_small", modelDt, 3, 10, 10);
    m.operators = {
        layer("conv1", OT_Conv, {"image"}, {"conv1"},
            param_bytes(conv_record(8, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("pool1", OT_Pooling, {"conv1"}, {"pool1"}, param_bytes(pool_record(2, 2, 0))),
        layer("conv2", OT_Conv, {"pool1"}, {"conv2"},
            param_bytes(conv_record(16, 3, 2, 1, 2, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("pool2", OT_Pooling, {"conv2"}, {"output"}, param_bytes(pool_record(0, 1, 1))),
    };
    m.weights = {weight_record("conv1", modelDt, random, 8 * 3 * 9, 3 * 9, 8),
        weight_record("conv2", modelDt, random, 16 * 4 * 9, 4 * 9, 16)};
    return m;
}

ModelDescription dwpw_small_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = base_model("dwpw_small", modelDt, 8, 9, 9);
    m.operators = {
        layer("dw1", OT_Conv, {"image"}, {"dw1"},
            param_bytes(conv_record(8, 3, 1, 1, 8, CONV_TYPE_DEPTHWISE, AM_Relu, AM_None))),
        layer("dwpw2", OT_Conv, {"dw1"}, {"output"},
            param_bytes(conv_record(16, 3, 2, 1, 8, CONV_TYPE_DEPTHWISE_POINTWISE, AM_Relu, AM_Relu6))),
    };
    WeightRecord dw2 = weight_record("dwpw2", modelDt, random, 8 * 9, 9, 8);
    WeightRecord pw2 = weight_record("dwpw2", modelDt, random, 16 * 8, 8, 16);
    join_depthwise_pointwise(&dw2, pw2);
    m.weights = {weight_record("dw1", modelDt, random, 8 * 9, 9, 8), dw2};
    return m;
}

ModelDescription deconv_small_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = base_model("deconv_small", modelDt, 8, 4, 4);
    m.operators = {
        layer("deconv1", OT_Deconvolution, {"image"}, {"deconv1"},
            param_bytes(conv_record(8, 4, 2, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("deconv2", OT_Deconvolution, {"deconv1"}, {"output"},
            param_bytes(conv_record(8, 3, 1, 1, 8, CONV_TYPE_POINTWISE, AM_None, AM_None))),
    };
    m.weights = {weight_record("deconv1", modelDt, random, 8 * 8 * 16, 8 * 16 / 4, 8),
        weight_record("deconv2", modelDt, random, 8 * 9, 9, 8)};
    return m;
}

ModelDescription dwpw_wide_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = base_model("dwpw_wide", modelDt, 16, 6, 12);
    m.operators = {
        layer("dwpw1", OT_Conv, {"image"}, {"dwpw1"},
            param_bytes(conv_record(24, 3, 1, 1, 16, CONV_TYPE_DEPTHWISE_POINTWISE, AM_Relu6, AM_HSwish))),
        layer("dw2", OT_Conv, {"dwpw1"}, {"output"},
            param_bytes(conv_record(24, 3, 1, 0, 24, CONV_TYPE_DEPTHWISE, AM_Relu, AM_None))),
    };
    WeightRecord dw1 = weight_record("dwpw1", modelDt, random, 16 * 9, 9, 16);
    join_depthwise_pointwise(&dw1, weight_record("dwpw1", modelDt, random, 24 * 16, 16, 24));
    m.weights = {dw1, weight_record("dw2", modelDt, random, 24 * 9, 9, 24)};
    return m;
}

namespace {

struct Family {
    const char *name;
    const char *description;
    ModelDescription (*build)(uint32_t, DataType);
};

const Family kFamilies[] = {
    {"conv-small", "conv 3x3 3->8 ReLU, max pool 2x2, conv 3x3/2 8->16 (2 groups) ReLU, global mean pool",
        conv_small_model},
    {"dwpw-small", "depthwise 3x3 ReLU, depthwise 3x3/2 ReLU + pointwise 8->16 ReLU6", dwpw_small_model},
    {"deconv-small", "deconvolution 4x4/2 8->8 ReLU, per-channel deconvolution 3x3", deconv_small_model},
    {"dwpw-wide", "depthwise 3x3 ReLU6 + pointwise 16->24 HSwish, depthwise 3x3 without padding ReLU",
        dwpw_wide_model},
};

struct Registrations {
    std::vector<NetworkRegistration> entries;
    Registrations()
    {
        for (const Family &f : kFamilies) {
            auto build = f.build;
            entries.emplace_back(
                f.name, std::string(f.description) + "; fp32", [build](uint32_t seed) { return build(seed, DT_F32); });
            entries.emplace_back(std::string(f.name) + "-f16", std::string(f.description) + "; fp16 weights",
                [build](uint32_t seed) { return build(seed, DT_F16); });
            entries.emplace_back(std::string(f.name) + "-int8",
                std::string(f.description) + "; int8 weights (DT_F32_8Q)",
                [build](uint32_t seed) { return build(seed, DT_F32_8Q); });
        }
    }
};
const Registrations kRegistrations;

}  // namespace

}  // namespace qiv_model_writer
