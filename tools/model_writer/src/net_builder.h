// Building blocks of the writer's network builders: operator and weight records, descriptors and model headers.
#ifndef QIV_TOOLS_MODEL_WRITER_NET_BUILDER_H
#define QIV_TOOLS_MODEL_WRITER_NET_BUILDER_H

#include <string>
#include <utility>
#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

// One operator record with its parameter record (empty: none).
inline OperatorRecord layer(const std::string &name, OperatorType type, std::vector<std::string> inputs,
    std::vector<std::string> outputs, Bytes param = Bytes())
{
    OperatorRecord op;
    op.name = name;
    op.type = type;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.param = std::move(param);
    return op;
}

// A descriptor of the dims, given outermost first.
inline TensorDesc desc_of(DataType dt, DataFormat df, const std::vector<U32> &dims)
{
    TensorDesc d = tensor0d();
    d.dt = dt;
    d.df = df;
    d.nDims = static_cast<U32>(dims.size());
    for (size_t i = 0; i < dims.size(); i++) {
        d.dims[dims.size() - 1 - i] = dims[i];
    }
    return d;
}

// A model of the named inputs (with their descriptors) and outputs, without operators or weights yet.
inline ModelDescription model_of(const std::string &name, std::vector<std::string> inputs,
    std::vector<TensorDesc> descs, std::vector<std::string> outputs, DataType dt = DT_F32)
{
    ModelDescription m;
    m.name = name;
    m.dt = dt;
    m.input_names = std::move(inputs);
    m.input_descs = std::move(descs);
    m.output_names = std::move(outputs);
    return m;
}

// A weight record of fp32 weights and vector (biases; none when empty).
inline WeightRecord f32_weight(
    const std::string &owner, const std::vector<float> &values, const std::vector<float> &vec = std::vector<float>())
{
    WeightRecord r;
    r.owner = owner;
    r.dt = DT_F32;
    r.weight = f32_bytes(values);
    r.vec = f32_bytes(vec);
    return r;
}

// A weight record in the weight form of a model of type `modelDt`: fp16 weights and biases in an fp16 model; int8
// weights with one scale in the int8 models (biases in fp16 for DT_F16_8Q, in fp32 otherwise); fp32 otherwise.
inline WeightRecord weight_in_form(
    const std::string &owner, DataType modelDt, const std::vector<float> &values, const std::vector<float> &bias)
{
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
}

}  // namespace qiv_model_writer

#endif
