// Small convolutional networks in fp32, fp16 and int8 weight form: a 2-D convolution stack with pooling, a
// depthwise + pointwise pair, a deconvolution pair, and a stack whose later layers read 8-channel blocked input.
//
//   "conv-small"     image {1, 3, 10, 10} NCHW; conv 3x3/1 pad 1 3->8 ReLU; max pool 2x2/2; conv 3x3/2 pad 1
//                    8->16 in 2 groups, ReLU; global mean pool -> output {1, 16, 1, 1}
//   "dwpw-small"     image {1, 8, 9, 9} NCHW; depthwise 3x3/1 pad 1 ReLU; depthwise 3x3/2 pad 1 ReLU then pointwise
//                    8->16 ReLU6 (one layer) -> output {1, 16, 5, 5}
//   "deconv-small"   image {1, 8, 4, 4} NCHW; deconvolution 4x4/2 pad 1 8->8 ReLU; deconvolution of one 3x3 kernel
//                    per channel /1 pad 1 -> output {1, 8, 8, 8}
//   "conv-blocked"   image {1, 3, 14, 14} NCHW; conv 3x3/1 pad 1 3->16 ReLU (its output in 8-channel blocks); conv
//                    3x3/1 pad 1 16->16 ReLU on the blocked input; conv 3x3/1 dilation 2 pad 2 16->16 ReLU; conv
//                    3x3/2 pad 1 16->32 in 2 groups ReLU; depthwise 3x3/1 without padding ReLU -> output
//                    {1, 32, 5, 5}
//   "conv-blocked-batch2"  the same layers on a batch of 2 images {2, 3, 14, 14}, the 16->32 layer in one group
//                    (grouped layers run on one image at a time)
//   "deconv-gemm-small" image {1, 8, 4, 4} NCHW; deconvolution 4x4/2 pad 1 8->8 ReLU; deconvolution 3x3/1 pad 1
//                    8->16 -> output {1, 16, 8, 8} (both by the matrix-product method)
//   "dwpw-wide"      image {1, 16, 6, 12} NCHW; depthwise 3x3/1 pad 1 ReLU6 then pointwise 16->24 HSwish (one
//                    layer; 12 columns, the width of the 3x3 stride-1 pad-1 kernels); depthwise 3x3/1 without
//                    padding ReLU -> output {1, 24, 4, 10}
//   "dwpw-twelve"    image {1, 12, 6, 12} NCHW; depthwise 3x3/1 pad 1 ReLU then pointwise 12->16 ReLU6 (one layer;
//                    12 input channels, not whole blocks of 8; 12 columns) -> output {1, 16, 6, 12}
//   "concat-small"   image {1, 3, 10, 10} NCHW; conv 3x3/1 pad 1 3->8 ReLU; two branches on its output, conv 3x3/1
//                    pad 1 8->8 ReLU and conv 1x1 8->8 ReLU, concatenated on the channels; max pool 2x2/2; conv 3x3/1
//                    pad 1 16->16 ReLU; mean pool 2x2/2; conv 1x1 16->8 -> output {1, 8, 2, 2}
//   "bnn-small"      an fp16 model: image {1, 3, 12, 12} NCHW; conv 3x3/1 pad 1 3->32 (fp16 weights); XNOR binary
//                    conv 3x3/1 pad 1 32->32 (DT_BIN11 filter); DoReFa binary conv 3x3/2 pad 1 32->16 (DT_BIN01
//                    filter) -> output {1, 16, 6, 6}. The binary layers store one bit per weight (most significant
//                    first, in [oc][ic][kh][kw] order) and 2 x oc fp16 values: the per-channel scales, then the
//                    biases. The first layer's weights are multiples of 1/4 in [-1/2, 1/2] and its biases multiples
//                    of 1/8 in [-1/4, 1/4], so that for inputs that are multiples of 1/4 in [-1, 1] its fp16 sums are
//                    exact whatever their order, and the binary layers see exactly known values.
// Each also as "-f16" (an fp16 model) and "-int8" (a DT_F32_8Q model with int8 weights and fp32 biases). Weights are
// uniform in +-sqrt(6 / fan-in), biases in +-0.1.
// "conv-small", "dwpw-small", "conv-blocked" and "concat-small" also as "-int8-f16": a DT_F16_8Q model (int8 weights,
// fp16 biases) whose every convolution carries the feature scale -2 (it quantises its input at run time and gives an
// fp16 output), as a converted model carries them. "concat-small" also as "-int8-chain": a DT_F16_8Q model whose
// convolutions after the first hand int8 values on (through the concatenation and both pooling windows) and whose
// last convolution alone carries the feature scale -2 and gives an fp16 output; "conv-blocked" as "-int8-chain"
// likewise, its last layer a depthwise one on the int8 values of the one before.
#include <cmath>

#include "conv_nets.h"
#include "convolution_types.h"
#include "net_builder.h"
#include "quant_scale.h"

namespace qiv_model_writer {

namespace {

ConvolutionParamSpec conv_record(U32 oc, U32 k, U32 stride, U32 pad, U32 group, U32 type, ActivationMode dwMode,
    ActivationMode pwMode, U32 dilation = 1)
{
    ConvolutionParamSpec p = zero_record<ConvolutionParamSpec>();
    p.output_channels = oc;
    p.kernel_t = 1;
    p.kernel_h = p.kernel_w = k;
    p.stride_t = 1;
    p.stride_h = p.stride_w = stride;
    p.pad_top = p.pad_bottom = p.pad_left = p.pad_right = pad;
    p.group = group;
    p.dilation_t = 1;
    p.dilation_h = p.dilation_w = dilation;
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

ModelDescription base_model(const std::string &name, DataType modelDt, U32 c, U32 h, U32 w, U32 n = 1)
{
    // The image of an fp16 model and of an int8 model with fp16 activations (DT_F16_8Q) is fp16.
    const DataType imageDt = (modelDt == DT_F16 || modelDt == DT_F16_8Q) ? DT_F16 : DT_F32;
    return model_of(name, {"image"}, {tensor4df(imageDt, DF_NCHW, n, c, h, w)}, {"output"}, modelDt);
}

// The layers of "conv-blocked" on a batch of `batch` images; the 16->32 layer has `groups` groups.
ModelDescription conv_blocked(uint32_t seed, DataType modelDt, U32 batch, U32 groups)
{
    Random random(seed);
    ModelDescription m = base_model(batch == 1 ? "conv_blocked" : "conv_blocked_batch2", modelDt, 3, 14, 14, batch);
    m.operators = {
        layer("conv1", OT_Conv, {"image"}, {"conv1"},
            param_bytes(conv_record(16, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("conv2", OT_Conv, {"conv1"}, {"conv2"},
            param_bytes(conv_record(16, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("conv3", OT_Conv, {"conv2"}, {"conv3"},
            param_bytes(conv_record(16, 3, 1, 2, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu, 2))),
        layer("conv4", OT_Conv, {"conv3"}, {"conv4"},
            param_bytes(conv_record(32, 3, 2, 1, groups, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("dw5", OT_Conv, {"conv4"}, {"output"},
            param_bytes(conv_record(32, 3, 1, 0, 32, CONV_TYPE_DEPTHWISE, AM_Relu, AM_None))),
    };
    m.weights = {weight_record("conv1", modelDt, random, 16 * 3 * 9, 3 * 9, 16),
        weight_record("conv2", modelDt, random, 16 * 16 * 9, 16 * 9, 16),
        weight_record("conv3", modelDt, random, 16 * 16 * 9, 16 * 9, 16),
        weight_record("conv4", modelDt, random, 32 * (16 / groups) * 9, (16 / groups) * 9, 32),
        weight_record("dw5", modelDt, random, 32 * 9, 9, 32)};
    return m;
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

namespace {

// Deconvolution 4x4/2 pad 1 8->8 ReLU, then deconvolution 3x3/1 pad 1 8->oc2 in group2 groups.
ModelDescription deconv_pair_model(const char *name, uint32_t seed, DataType modelDt, U32 oc2, U32 group2)
{
    Random random(seed);
    ModelDescription m = base_model(name, modelDt, 8, 4, 4);
    m.operators = {
        layer("deconv1", OT_Deconvolution, {"image"}, {"deconv1"},
            param_bytes(conv_record(8, 4, 2, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("deconv2", OT_Deconvolution, {"deconv1"}, {"output"},
            param_bytes(conv_record(oc2, 3, 1, 1, group2, CONV_TYPE_POINTWISE, AM_None, AM_None))),
    };
    const U32 fanIn2 = 8 / group2 * 9;
    m.weights = {weight_record("deconv1", modelDt, random, 8 * 8 * 16, 8 * 16 / 4, 8),
        weight_record("deconv2", modelDt, random, static_cast<size_t>(oc2) * fanIn2, fanIn2, oc2)};
    return m;
}

ModelDescription deconv_gemm_small_model(uint32_t seed, DataType modelDt)
{
    return deconv_pair_model("deconv_gemm_small", seed, modelDt, 16, 1);
}

}  // namespace

ModelDescription deconv_small_model(uint32_t seed, DataType modelDt)
{
    return deconv_pair_model("deconv_small", seed, modelDt, 8, 8);
}

ModelDescription conv_blocked_model(uint32_t seed, DataType modelDt)
{
    return conv_blocked(seed, modelDt, 1, 2);
}

ModelDescription conv_blocked_batch2_model(uint32_t seed, DataType modelDt)
{
    return conv_blocked(seed, modelDt, 2, 1);
}

namespace {

// A model of one depthwise 3x3/1 pad 1 + pointwise layer "dwpw1" from a c x 6 x 12 image to oc channels, its output
// named `output`; its weights come first from `random`.
ModelDescription dwpw_image_layer(const char *name, Random &random, DataType modelDt, U32 c, U32 oc,
    ActivationMode dwMode, ActivationMode pwMode, const char *output)
{
    ModelDescription m = base_model(name, modelDt, c, 6, 12);
    m.operators = {layer("dwpw1", OT_Conv, {"image"}, {output},
        param_bytes(conv_record(oc, 3, 1, 1, c, CONV_TYPE_DEPTHWISE_POINTWISE, dwMode, pwMode)))};
    WeightRecord dw1 = weight_record("dwpw1", modelDt, random, c * 9, 9, c);
    join_depthwise_pointwise(&dw1, weight_record("dwpw1", modelDt, random, oc * c, c, oc));
    m.weights = {dw1};
    return m;
}

}  // namespace

ModelDescription dwpw_wide_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = dwpw_image_layer("dwpw_wide", random, modelDt, 16, 24, AM_Relu6, AM_HSwish, "dwpw1");
    m.operators.push_back(layer("dw2", OT_Conv, {"dwpw1"}, {"output"},
        param_bytes(conv_record(24, 3, 1, 0, 24, CONV_TYPE_DEPTHWISE, AM_Relu, AM_None))));
    m.weights.push_back(weight_record("dw2", modelDt, random, 24 * 9, 9, 24));
    return m;
}

ModelDescription dwpw_twelve_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    return dwpw_image_layer("dwpw_twelve", random, modelDt, 12, 16, AM_Relu, AM_Relu6, "output");
}

namespace {

ConcatParamSpec concat_record(I32 axis)
{
    ConcatParamSpec p = zero_record<ConcatParamSpec>();
    p.axis = axis;
    return p;
}

ModelDescription concat_small_model(uint32_t seed, DataType modelDt)
{
    Random random(seed);
    ModelDescription m = base_model("concat_small", modelDt, 3, 10, 10);
    m.operators = {
        layer("conv1", OT_Conv, {"image"}, {"conv1"},
            param_bytes(conv_record(8, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("conv2a", OT_Conv, {"conv1"}, {"conv2a"},
            param_bytes(conv_record(8, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("conv2b", OT_Conv, {"conv1"}, {"conv2b"},
            param_bytes(conv_record(8, 1, 1, 0, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("concat", OT_Concat, {"conv2a", "conv2b"}, {"concat"}, param_bytes(concat_record(1))),
        layer("pool1", OT_Pooling, {"concat"}, {"pool1"}, param_bytes(pool_record(2, 2, 0))),
        layer("conv3", OT_Conv, {"pool1"}, {"conv3"},
            param_bytes(conv_record(16, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_Relu))),
        layer("pool2", OT_Pooling, {"conv3"}, {"pool2"}, param_bytes(pool_record(2, 2, 1))),
        layer("conv4", OT_Conv, {"pool2"}, {"output"},
            param_bytes(conv_record(8, 1, 1, 0, 1, CONV_TYPE_POINTWISE, AM_None, AM_None))),
    };
    m.weights = {weight_record("conv1", modelDt, random, 8 * 3 * 9, 3 * 9, 8),
        weight_record("conv2a", modelDt, random, 8 * 8 * 9, 8 * 9, 8),
        weight_record("conv2b", modelDt, random, 8 * 8, 8, 8),
        weight_record("conv3", modelDt, random, 16 * 16 * 9, 16 * 9, 16),
        weight_record("conv4", modelDt, random, 8 * 16, 16, 8)};
    return m;
}

// `count` multiples of `step`, each from -range x step to range x step.
std::vector<float> dyadic_vector(Random &random, size_t count, float step, int range)
{
    std::vector<float> v(count);
    for (float &x : v) {
        x = step * static_cast<float>(static_cast<int>(random.next() % (2 * range + 1)) - range);
    }
    return v;
}

// A binary layer's record: random bits (most significant first) for oc x ic x k x k weights, then the per-channel
// scales (in [scaleLow, scaleHigh)) and biases (in +-0.1) as fp16 values.
WeightRecord binary_record(
    const std::string &owner, DataType coding, Random &random, U32 oc, U32 ic, U32 k, float scaleLow, float scaleHigh)
{
    WeightRecord r;
    r.owner = owner;
    r.dt = coding;
    r.weight.resize(static_cast<size_t>(oc) * ic * k * k / 8);
    for (uint8_t &b : r.weight) {
        b = static_cast<uint8_t>(random.next() >> 24);
    }
    std::vector<float> vec = random.uniform_vector(oc, scaleLow, scaleHigh);
    std::vector<float> bias = random.uniform_vector(oc, -0.1f, 0.1f);
    vec.insert(vec.end(), bias.begin(), bias.end());
    r.vec = f16_bytes(vec);
    return r;
}

}  // namespace

ModelDescription bnn_small_model(uint32_t seed)
{
    Random random(seed);
    ModelDescription m = base_model("bnn_small", DT_F16, 3, 12, 12);
    m.operators = {
        layer("conv1", OT_Conv, {"image"}, {"conv1"},
            param_bytes(conv_record(32, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_None))),
        layer("xnor2", OT_Conv, {"conv1"}, {"xnor2"},
            param_bytes(conv_record(32, 3, 1, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_None))),
        layer("dorefa3", OT_Conv, {"xnor2"}, {"output"},
            param_bytes(conv_record(16, 3, 2, 1, 1, CONV_TYPE_POINTWISE, AM_None, AM_None))),
    };
    WeightRecord conv1;
    conv1.owner = "conv1";
    conv1.dt = DT_F16;
    conv1.weight = f16_bytes(dyadic_vector(random, 32 * 3 * 9, 0.25f, 2));
    conv1.vec = f16_bytes(dyadic_vector(random, 32, 0.125f, 2));
    // An XNOR value (agreements minus disagreements of 288 bit pairs) spreads about sqrt(288) = 17 around 0; a
    // DoReFa count (about a third of the input bits set, half of the weight bits) lies near 40.
    m.weights = {conv1, binary_record("xnor2", DT_BIN11, random, 32, 32, 3, 0.03f, 0.08f),
        binary_record("dorefa3", DT_BIN01, random, 16, 32, 3, 0.01f, 0.04f)};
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
    {"conv-blocked",
        "conv 3x3 3->16 ReLU, conv 3x3 16->16 ReLU, dilated conv 3x3 16->16 ReLU, conv 3x3/2 16->32 (2 groups) ReLU, "
        "depthwise 3x3 unpadded ReLU",
        conv_blocked_model},
    {"conv-blocked-batch2", "the layers of conv-blocked on a batch of 2, the 16->32 conv in one group",
        conv_blocked_batch2_model},
    {"deconv-gemm-small", "deconvolution 4x4/2 8->8 ReLU, deconvolution 3x3 8->16", deconv_gemm_small_model},
    {"dwpw-wide", "depthwise 3x3 ReLU6 + pointwise 16->24 HSwish, depthwise 3x3 without padding ReLU", dwpw_wide_model},
    {"concat-small",
        "conv 3x3 3->8 ReLU, conv 3x3 8->8 ReLU and conv 1x1 8->8 ReLU concatenated, max pool 2x2, conv 3x3 16->16 "
        "ReLU, mean pool 2x2, conv 1x1 16->8",
        concat_small_model},
    {"dwpw-twelve", "depthwise 3x3 ReLU + pointwise 12->16 ReLU6 on 12 input channels", dwpw_twelve_model},
};

// The int8 forms with feature scales: every convolution gives a float output (`chain` false), or only the last one
// does and the others hand int8 values on (`chain` true).
ModelDescription int8_feature_form(ModelDescription m, bool chain)
{
    size_t last = m.operators.size();
    for (size_t i = 0; i < m.operators.size(); i++) {
        if (m.operators[i].type == OT_Conv) {
            last = i;
            if (!chain) {
                m.operators[i].feature_scales = {{QUANT_SCALE_FLOAT_OUTPUT}};
            }
        }
    }
    if (last < m.operators.size()) {
        m.operators[last].feature_scales = {{QUANT_SCALE_FLOAT_OUTPUT}};
    }
    return m;
}

struct FeatureForm {
    const char *family;
    ModelDescription (*build)(uint32_t, DataType);
    bool chain;
};

const FeatureForm kFeatureForms[] = {
    {"conv-small", conv_small_model, false},
    {"dwpw-small", dwpw_small_model, false},
    {"conv-blocked", conv_blocked_model, false},
    {"concat-small", concat_small_model, false},
    {"concat-small", concat_small_model, true},
    {"conv-blocked", conv_blocked_model, true},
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
        entries.emplace_back("bnn-small",
            "conv 3x3 3->32 (fp16), XNOR binary conv 3x3 32->32, DoReFa binary conv 3x3/2 32->16; fp16 model",
            bnn_small_model);
        for (const FeatureForm &f : kFeatureForms) {
            auto build = f.build;
            const bool chain = f.chain;
            entries.emplace_back(std::string(f.family) + (chain ? "-int8-chain" : "-int8-f16"),
                std::string("the layers of ") + f.family +
                    (chain ? ", int8 values from layer to layer, the last conv with an fp16 output"
                           : ", every conv with an fp16 output") +
                    "; int8 weights (DT_F16_8Q)",
                [build, chain](uint32_t seed) { return int8_feature_form(build(seed, DT_F16_8Q), chain); });
        }
    }
};
const Registrations kRegistrations;

}  // namespace

}  // namespace qiv_model_writer
