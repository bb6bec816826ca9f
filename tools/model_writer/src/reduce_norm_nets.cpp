// Networks of the reduction, ordering, softmax and normalisation layers.
#include "net_builder.h"
#include "reduce_norm_nets.h"

namespace qiv_model_writer {

namespace {

// Builds small models around one reduction, ordering, softmax or normalisation layer, plus one
// chain of three. The public functions take a parameter record and an input descriptor and end in
// single_layer_model, which wires the layer and adds its weights. The second group of functions
// calls them with fixed shapes, drawing weights from the seed where the layer has some. The
// constants at the end register those functions by name during static initialisation.
ModelDescription one_input(const std::string &name, OperatorType type, const Bytes &param, TensorDesc input,
    const std::vector<float> &gamma = {}, const std::vector<float> &beta = {})
{
    return single_layer_model(name, type, param, {"input"}, {input}, {"output"}, gamma, beta);
}

// Callers draw gamma before beta from the same generator; swapping the two calls would change the
// weights a given seed produces.
std::vector<float> gamma_of(Random *random, size_t count)
{
    return random->uniform_vector(count, 0.5f, 1.5f);
}

std::vector<float> beta_of(Random *random, size_t count)
{
    return random->uniform_vector(count, -0.1f, 0.1f);
}

}  // namespace

// One name serves as model name, operator name and weight owner, which is what ties the weights to
// the layer. Only gamma decides whether there is a weight record: a beta passed with an empty
// gamma is dropped.
ModelDescription single_layer_model(const std::string &name, OperatorType type, const Bytes &param,
    const std::vector<std::string> &inputNames, const std::vector<TensorDesc> &inputs,
    const std::vector<std::string> &outputNames, const std::vector<float> &gamma, const std::vector<float> &beta)
{
    ModelDescription m = model_of(name, inputNames, inputs, outputNames);
    m.operators = {layer(name, type, inputNames, outputNames, param)};
    if (!gamma.empty()) {
        m.weights = {f32_weight(name, gamma, beta)};
    }
    return m;
}

// A mask descriptor with no dims stands for "no mask"; otherwise the mask becomes a second input
// after the data.
ModelDescription reduction_model(ReductionParamSpec p, TensorDesc input, TensorDesc mask)
{
    if (mask.nDims == 0) {
        return one_input("reduction", OT_Reduction, param_bytes(p), input);
    }
    return single_layer_model("reduction", OT_Reduction, param_bytes(p), {"input", "mask"}, {input, mask}, {"output"});
}

ModelDescription argmax_model(ArgMaxParamSpec p, TensorDesc input)
{
    return one_input("argmax", OT_ArgMax, param_bytes(p), input);
}

ModelDescription topk_model(TopKParamSpec p, TensorDesc input)
{
    return single_layer_model("topk", OT_TopK, param_bytes(p), {"input"}, {input}, {"values", "indices"});
}

ModelDescription cumsum_model(CumSumParamSpec p, TensorDesc input)
{
    return one_input("cumsum", OT_CumSum, param_bytes(p), input);
}

ModelDescription softmax_model(OperatorType type, SoftmaxParamSpec p, TensorDesc input)
{
    // The type decides the name as well: everything but OT_LogSoftmax is called "softmax", while
    // the operator keeps the type it was given.
    return one_input(type == OT_LogSoftmax ? "logsoftmax" : "softmax", type, param_bytes(p), input);
}

ModelDescription layer_norm_model(TensorDesc input, const std::vector<float> &gamma, const std::vector<float> &beta)
{
    // The layer passes no parameter bytes; the serialiser fills whatever size the operator type
    // asks for with zeros.
    return one_input("layer_norm", OT_LayerNorm, Bytes(), input, gamma, beta);
}

ModelDescription l2_normalization_model(TensorDesc input)
{
    return one_input("l2_norm", OT_L2Normalization, Bytes(), input);
}

ModelDescription instance_norm_model(
    InstanceNormParamSpec p, TensorDesc input, const std::vector<float> &gamma, const std::vector<float> &beta)
{
    return one_input("instance_norm", OT_InstanceNorm, param_bytes(p), input, gamma, beta);
}

namespace {

ModelDescription reduction_mean_net(uint32_t)
{
    // Zeroing first gives the unused axes and the fields not set below a defined value, so the
    // written record is the same on each run.
    ReductionParamSpec p = zero_record<ReductionParamSpec>();
    // Axis -1 counts from the end and names the extent 8. With keep_dim set, the mean of [2, 3, 8]
    // has the shape [2, 3, 1].
    p.axes[0] = -1;
    p.axes_num = 1;
    p.reduction_mode = REDUCTION_MEAN;
    p.coeff = 1.0f;
    p.keep_dim = 1;
    return reduction_model(p, tensor3df(DT_F32, DF_MTK, 2, 3, 8));
}

ModelDescription argmax_net(uint32_t)
{
    ArgMaxParamSpec p = {1};
    return argmax_model(p, tensor3df(DT_F32, DF_MTK, 2, 5, 3));
}

ModelDescription topk_net(uint32_t)
{
    // The values are assigned by position, so they depend on the order of the fields in
    // TopKParamSpec; reordering that struct changes this network without a compile error.
    TopKParamSpec p = {-1, 1, 1, 3};
    return topk_model(p, tensor2df(DT_F32, DF_NORMAL, 2, 7));
}

ModelDescription cumsum_net(uint32_t)
{
    CumSumParamSpec p = {1, 0, 0};
    return cumsum_model(p, tensor3df(DT_F32, DF_MTK, 2, 5, 3));
}

ModelDescription softmax_net(uint32_t)
{
    return softmax_model(OT_Softmax, SoftmaxParamSpec{-1}, tensor3df(DT_F32, DF_MTK, 2, 3, 8));
}

ModelDescription softmax_f16_net(uint32_t)
{
    ModelDescription m = softmax_model(OT_Softmax, SoftmaxParamSpec{-1}, tensor3df(DT_F16, DF_MTK, 2, 3, 8));
    // The descriptor passed above covers only the input. The model's own type defaults to DT_F32
    // in model_of and has to be changed separately.
    m.dt = DT_F16;
    return m;
}

ModelDescription logsoftmax_net(uint32_t)
{
    return softmax_model(OT_LogSoftmax, SoftmaxParamSpec{-1}, tensor3df(DT_F32, DF_MTK, 2, 3, 8));
}

ModelDescription layer_norm_net(uint32_t seed)
{
    Random random(seed);
    // Eight values of each, one per position along the innermost extent of [2, 3, 8].
    std::vector<float> gamma = gamma_of(&random, 8);
    std::vector<float> beta = beta_of(&random, 8);
    return layer_norm_model(tensor3df(DT_F32, DF_MTK, 2, 3, 8), gamma, beta);
}

ModelDescription l2_norm_net(uint32_t)
{
    return l2_normalization_model(tensor2df(DT_F32, DF_NORMAL, 4, 6));
}

ModelDescription instance_norm_net(uint32_t seed)
{
    Random random(seed);
    // Four values of each, one per channel of the NCHW input [2, 4, 3, 3].
    std::vector<float> gamma = gamma_of(&random, 4);
    std::vector<float> beta = beta_of(&random, 4);
    InstanceNormParamSpec p = {0, 1, 0};
    return instance_norm_model(p, tensor4df(DT_F32, DF_NCHW, 2, 4, 3, 3), gamma, beta);
}

ModelDescription norm_chain_net(uint32_t seed)
{
    Random random(seed);
    std::vector<float> gamma = gamma_of(&random, 8);
    std::vector<float> beta = beta_of(&random, 8);
    ModelDescription m = layer_norm_model(tensor3df(DT_F32, DF_MTK, 2, 3, 8), gamma, beta);
    // Renames only the model. The operator and its weight record both keep the name "layer_norm",
    // so they still match.
    m.name = "norm_chain";
    // The layer must give up the name "output", because the reduction at the end of the chain now
    // produces the model's output. Each operator added below reads the tensor of the one before
    // it.
    m.operators[0].outputs = {"normalised"};
    ReductionParamSpec r = zero_record<ReductionParamSpec>();
    // Axis 2 is the last one. keep_dim stays 0 from zero_record, so the chain ends in the shape
    // [2, 3].
    r.axes[0] = 2;
    r.axes_num = 1;
    r.reduction_mode = REDUCTION_MAX;
    r.coeff = 1.0f;
    m.operators.push_back(
        layer("softmax", OT_Softmax, {"normalised"}, {"probabilities"}, param_bytes(SoftmaxParamSpec{-1})));
    m.operators.push_back(layer("reduction", OT_Reduction, {"probabilities"}, {"output"}, param_bytes(r)));
    return m;
}

// Constructing these objects is what adds the networks to the registry; nothing reads them
// afterwards. Each name must be unique, or the later object replaces the earlier entry.
const NetworkRegistration kReductionMean(
    "reduction-mean", "mean over the innermost axis of [2, 3, 8], dims kept; fp32", reduction_mean_net);
const NetworkRegistration kArgMax("argmax", "argmax over axis 1 of [2, 5, 3]; fp32", argmax_net);
const NetworkRegistration kTopK("topk", "the 3 largest of [2, 7] along the last axis, sorted; fp32", topk_net);
const NetworkRegistration kCumSum("cumsum", "running sums along axis 1 of [2, 5, 3]; fp32", cumsum_net);
const NetworkRegistration kSoftmax("softmax", "softmax along the last axis of [2, 3, 8]; fp32", softmax_net);
const NetworkRegistration kSoftmaxF16(
    "softmax-f16", "softmax along the last axis of [2, 3, 8]; an fp16 model", softmax_f16_net);
const NetworkRegistration kLogSoftmax(
    "logsoftmax", "log-softmax along the last axis of [2, 3, 8]; fp32", logsoftmax_net);
const NetworkRegistration kLayerNorm("layer-norm", "layer normalisation of [2, 3, 8]; fp32", layer_norm_net);
const NetworkRegistration kL2Norm("l2-norm", "L2 normalisation of the rows of [4, 6]; fp32", l2_norm_net);
const NetworkRegistration kInstanceNorm(
    "instance-norm", "instance normalisation per channel of [2, 4, 3, 3]; fp32", instance_norm_net);
const NetworkRegistration kNormChain(
    "norm-chain", "layer normalisation, softmax and a maximum reduction of [2, 3, 8]; fp32", norm_chain_net);

}  // namespace

}  // namespace qiv_model_writer
