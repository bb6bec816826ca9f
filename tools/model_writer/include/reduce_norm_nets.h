// Small networks of the reduction, ordering, softmax and normalisation layers, in fp32: the builders behind the
// registered networks, for tests that choose their own records, shapes and weights.
#ifndef QIV_TOOLS_REDUCE_NORM_NETS_H
#define QIV_TOOLS_REDUCE_NORM_NETS_H

#include <string>
#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

// One layer of `type` with the raw record `param`, reading the model inputs `inputNames` (descriptors `inputs`) and
// writing the model outputs `outputNames`. A non-empty `gamma` gives the layer a weight record (gamma as weight
// bytes, `beta` as bias bytes).
ModelDescription single_layer_model(const std::string &name, OperatorType type, const Bytes &param,
    const std::vector<std::string> &inputNames, const std::vector<TensorDesc> &inputs,
    const std::vector<std::string> &outputNames, const std::vector<float> &gamma = {},
    const std::vector<float> &beta = {});

// Input "input", output "output": a reduction, with a mask as a second input "mask" when `mask` has dimensions.
ModelDescription reduction_model(ReductionParamSpec p, TensorDesc input, TensorDesc mask = tensor0d());
ModelDescription argmax_model(ArgMaxParamSpec p, TensorDesc input);
// Outputs "values" and "indices".
ModelDescription topk_model(TopKParamSpec p, TensorDesc input);
ModelDescription cumsum_model(CumSumParamSpec p, TensorDesc input);
// `type` OT_Softmax or OT_LogSoftmax.
ModelDescription softmax_model(OperatorType type, SoftmaxParamSpec p, TensorDesc input);
ModelDescription layer_norm_model(TensorDesc input, const std::vector<float> &gamma, const std::vector<float> &beta);
ModelDescription l2_normalization_model(TensorDesc input);
ModelDescription instance_norm_model(
    InstanceNormParamSpec p, TensorDesc input, const std::vector<float> &gamma, const std::vector<float> &beta);

// The registered networks, by name:
//   "reduction-mean"  mean over the innermost axis of [2, 3, 8], dims kept
//   "argmax"          argmax over axis 1 of [2, 5, 3]
//   "topk"            the 3 largest of [2, 7] along the last axis, sorted
//   "cumsum"          running sums along axis 1 of [2, 5, 3]
//   "softmax", "logsoftmax"  along the last axis of [2, 3, 8] ("softmax-f16": the same as an fp16 model)
//   "layer-norm"      over the last 8 of [2, 3, 8], weights from the seed
//   "l2-norm"         the rows of [4, 6]
//   "instance-norm"   per channel of [2, 4, 3, 3], weights from the seed
//   "norm-chain"      layer normalisation, softmax and a maximum reduction one after the other on [2, 3, 8]

}  // namespace qiv_model_writer

#endif
