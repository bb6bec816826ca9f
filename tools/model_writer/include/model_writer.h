// Model-file writer: builds model images in the engine's format in memory (header, operators with their parameter
// records, weights in fp32, fp16 or int8 form), writes them to files, and produces malformed images on purpose for
// negative tests. Networks are built by name through a registry of builders.
#ifndef QIV_TOOLS_MODEL_WRITER_H
#define QIV_TOOLS_MODEL_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data_type.h"
#include "model_spec.h"
#include "operator_type.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

namespace qiv_model_writer {

typedef std::vector<uint8_t> Bytes;

// One operator record. `param` is the raw parameter record; it is written as param_spec_bytes(type) bytes
// (zero-filled or cut to that size). Empty `storage_positions` writes -1 for every tensor.
struct OperatorRecord {
    std::string name;
    OperatorType type = OT_None;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<int32_t> storage_positions;
    std::vector<std::vector<float>> feature_scales;
    Bytes param;
};

// One weight record: `weight` and `vec` hold the stored bytes in the record's type `dt`.
struct WeightRecord {
    std::string owner;
    DataType dt = DT_F32;
    Bytes weight;
    Bytes vec;
    std::vector<std::vector<float>> scales;
};

struct ModelDescription {
    int32_t version = QIV_MODEL_VERSION;
    int32_t magic_number = QIV_MODEL_MAGIC_NUMBER;
    std::string name;
    DataType dt = DT_F32;
    std::vector<std::string> input_names;
    std::vector<TensorDesc> input_descs;
    std::vector<std::string> output_names;
    std::vector<OperatorRecord> operators;
    std::vector<WeightRecord> weights;
};

// A serialised image and the byte offsets of its fields, keyed "version", "magic_number", "model_name", "dt",
// "num_inputs", "input_name[i]", "input_desc[i]", "num_outputs", "output_name[i]", "num_operators",
// "op[i].name", "op[i].type", "op[i].num_inputs", "op[i].input[j]", "op[i].num_outputs", "op[i].output[j]",
// "op[i].storage_positions", "op[i].num_feature_scales", "op[i].feature_scale[j]", "op[i].param",
// "num_weights", "weight[i].length", "weight[i].owner", "weight[i].dt", "weight[i].weight_bytes",
// "weight[i].weight", "weight[i].vec_bytes", "weight[i].vec", "weight[i].num_quant_scale", "weight[i].scale[j]",
// and "end".
struct SerializedModel {
    Bytes bytes;
    std::map<std::string, size_t> offsets;
    size_t at(const std::string &field) const;
};

SerializedModel serialize_model(const ModelDescription &model);
Bytes model_bytes(const ModelDescription &model);

// Writes bytes to a file; false on failure.
bool write_file(const std::string &path, const Bytes &bytes);

// Overwrites 4 bytes at `offset` (little-endian).
void patch_u32(Bytes *bytes, size_t offset, uint32_t value);
void patch_i32(Bytes *bytes, size_t offset, int32_t value);

// The raw bytes of a parameter record.
template <typename T>
Bytes param_bytes(const T &record)
{
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}
// A zero-filled record of the type.
template <typename T>
T zero_record()
{
    T record;
    std::memset(&record, 0, sizeof(T));
    return record;
}

// Stored weight forms.
Bytes f32_bytes(const std::vector<float> &values);
Bytes f16_bytes(const std::vector<float> &values);  // rounded to nearest even
Bytes i8_bytes(const std::vector<int8_t> &values);
// Symmetric int8 quantisation: scale = 127 / max |x| (1 when all are 0), q = round(x * scale) half away from 0.
std::vector<int8_t> quantize_int8(const std::vector<float> &values, float *scale);

// Deterministic generator for fixture weights.
class Random {
public:
    explicit Random(uint32_t seed);
    uint32_t next();
    float uniform(float low, float high);  // in [low, high)
    std::vector<float> uniform_vector(size_t count, float low, float high);

private:
    uint64_t state_;
};

// Registry of named network builders. A builder in another source file registers itself with a static
// NetworkRegistration object; the library is an object library, so such files are always linked in.
// A network over a sequence of frames may also register a builder for any frame count from `minFrames` on.
typedef std::function<ModelDescription(uint32_t seed)> NetworkBuilder;
typedef std::function<ModelDescription(uint32_t seed, uint32_t frames)> FramedNetworkBuilder;
struct NetworkEntry {
    std::string description;
    NetworkBuilder builder;
    FramedNetworkBuilder framedBuilder;  // empty for a network of a fixed shape
    uint32_t minFrames = 0;
};
std::map<std::string, NetworkEntry> &network_registry();
struct NetworkRegistration {
    NetworkRegistration(const std::string &name, const std::string &description, NetworkBuilder builder);
    // `builder` is the network at its default frame count, `framed` the same network over any count >= minFrames.
    NetworkRegistration(const std::string &name, const std::string &description, NetworkBuilder builder,
        FramedNetworkBuilder framed, uint32_t minFrames);
};
// Builds a registered network; false (and *model untouched) for an unknown name.
bool build_network(const std::string &name, uint32_t seed, ModelDescription *model);

// The small networks defined with the writer itself:
//   "fc-tiny"       input "input" {DT_F32, DF_NORMAL, 1 x 16}; FC 16->8, ReLU, FC 8->4 (output "output"); fp32
//   "fc-tiny-f16"   the same as an fp16 model (fp16 weights and biases)
//   "fc-tiny-int8"  the same as a DT_F32_8Q model (int8 weights with one scale, fp32 biases)
struct FcTinyWeights {
    std::vector<float> w1, b1, w2, b2;  // w1: 8 rows x 16, w2: 4 rows x 8, row-major
};
FcTinyWeights fc_tiny_weights(uint32_t seed);
ModelDescription fc_tiny_model(uint32_t seed, DataType modelDt);

// A malformed image, the case's name and a regular expression for the fatal message it must end with.
struct MalformedCase {
    std::string name;
    Bytes bytes;
    std::string message;
};
// Every malformed case the reader must refuse, built from fc_tiny_model and small variants of it.
std::vector<MalformedCase> malformed_model_cases();

}  // namespace qiv_model_writer

#endif
