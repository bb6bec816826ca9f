// Model images in memory, their serialisation and the network registry.
#include "model_writer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qiv_model_writer {

namespace {

// Turns a ModelDescription into the byte image of a model file and keeps, beside the bytes, the
// offset at which each named field starts. serialize_model drives a Writer that appends fields in
// file order, and tests use the offsets to patch single fields of the finished image. Around this
// stand helpers that encode or quantise weight values, a seeded random generator for repeatable
// weights, and a registry that maps network names to the functions that build them.
class Writer {
public:
    explicit Writer(SerializedModel *out) : out_(out) {}
    // Records the current end of the bytes, so it must be called directly before the field is
    // written. Marking the same name twice keeps the later offset.
    void mark(const std::string &field)
    {
        out_->offsets[field] = out_->bytes.size();
    }
    // Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) {
            out_->bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void i32(int32_t v)
    {
        u32(static_cast<uint32_t>(v));
    }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // The early return keeps the possibly null data pointer of an empty vector out of the pointer
    // arithmetic below.
    void raw(const void *data, size_t size)
    {
        if (size == 0) {
            return;
        }
        const uint8_t *p = static_cast<const uint8_t *>(data);
        out_->bytes.insert(out_->bytes.end(), p, p + size);
    }
    // Copies at most NAME_LEN - 1 characters into a zeroed field, so the stored name ends with a
    // zero; a longer name is cut without notice.
    void name(const std::string &text)
    {
        uint8_t field[NAME_LEN] = {0};
        std::memcpy(field, text.data(), text.size() < NAME_LEN - 1 ? text.size() : NAME_LEN - 1);
        raw(field, NAME_LEN);
    }
    void scale_list(const std::vector<float> &values)
    {
        i32(static_cast<int32_t>(values.size()));
        for (float v : values) {
            f32(v);
        }
    }

private:
    // Not owned; the model must outlive the Writer.
    SerializedModel *out_;
};

// indexed("op", 2) gives "op[2]", and a second call with ".input" appends to it, as in
// "op[2].input[0]". Callers of SerializedModel::at must spell names exactly so.
std::string indexed(const std::string &prefix, size_t i, const std::string &suffix = "")
{
    return prefix + "[" + std::to_string(i) + "]" + suffix;
}

}  // namespace

// Throws on an unknown name, so a misspelt field stops the caller instead of patching some other
// place.
size_t SerializedModel::at(const std::string &field) const
{
    auto found = offsets.find(field);
    if (found == offsets.end()) {
        throw std::out_of_range("no field " + field + " in the serialised model");
    }
    return found->second;
}

// The order of the writes below is the file format, and the counts come from the vector sizes.
// Nothing is validated, which lets a bad description through into the image unchanged.
SerializedModel serialize_model(const ModelDescription &model)
{
    SerializedModel out;
    Writer w(&out);
    w.mark("version");
    w.i32(model.version);
    w.mark("magic_number");
    w.i32(model.magic_number);
    w.mark("model_name");
    w.name(model.name);
    w.mark("dt");
    w.u32(model.dt);
    w.mark("num_inputs");
    w.i32(static_cast<int32_t>(model.input_names.size()));
    for (size_t i = 0; i < model.input_names.size(); i++) {
        w.mark(indexed("input_name", i));
        w.name(model.input_names[i]);
    }
    for (size_t i = 0; i < model.input_names.size(); i++) {
        w.mark(indexed("input_desc", i));
        // There is one descriptor per input name: missing ones are filled with tensor0d() and
        // surplus ones are dropped.
        TensorDesc desc = i < model.input_descs.size() ? model.input_descs[i] : tensor0d();
        // Copies the struct as it lies in memory, so unlike the u32 fields its bytes follow the
        // host's layout.
        w.raw(&desc, sizeof(desc));
    }
    w.mark("num_outputs");
    w.i32(static_cast<int32_t>(model.output_names.size()));
    for (size_t i = 0; i < model.output_names.size(); i++) {
        w.mark(indexed("output_name", i));
        w.name(model.output_names[i]);
    }

    w.mark("num_operators");
    w.i32(static_cast<int32_t>(model.operators.size()));
    for (size_t i = 0; i < model.operators.size(); i++) {
        const OperatorRecord &op = model.operators[i];
        std::string p = indexed("op", i);
        w.mark(p + ".name");
        w.name(op.name);
        w.mark(p + ".type");
        w.u32(op.type);
        w.mark(p + ".num_inputs");
        w.u32(static_cast<uint32_t>(op.inputs.size()));
        for (size_t j = 0; j < op.inputs.size(); j++) {
            w.mark(p + indexed(".input", j));
            w.name(op.inputs[j]);
        }
        w.mark(p + ".num_outputs");
        w.u32(static_cast<uint32_t>(op.outputs.size()));
        for (size_t j = 0; j < op.outputs.size(); j++) {
            w.mark(p + indexed(".output", j));
            w.name(op.outputs[j]);
        }
        w.mark(p + ".storage_positions");
        size_t tensors = op.inputs.size() + op.outputs.size();
        for (size_t j = 0; j < tensors; j++) {
            // One position per tensor, inputs before outputs, with -1 where none is given: two
            // inputs, one output and the positions {5} are written as 5, -1, -1.
            w.i32(j < op.storage_positions.size() ? op.storage_positions[j] : -1);
        }
        w.mark(p + ".num_feature_scales");
        w.u32(static_cast<uint32_t>(op.feature_scales.size()));
        for (size_t j = 0; j < op.feature_scales.size(); j++) {
            w.mark(p + indexed(".feature_scale", j));
            w.scale_list(op.feature_scales[j]);
        }
        w.mark(p + ".param");
        // The record's size is set by the operator type alone. A shorter param is padded with
        // zeros and a longer one is cut, so the next field starts where the type says.
        Bytes param(param_spec_bytes(op.type), 0);
        size_t copied = std::min(param.size(), op.param.size());
        if (copied != 0) {
            std::memcpy(param.data(), op.param.data(), copied);
        }
        w.raw(param.data(), param.size());
    }

    w.mark("num_weights");
    w.i32(static_cast<int32_t>(model.weights.size()));
    for (size_t i = 0; i < model.weights.size(); i++) {
        const WeightRecord &wr = model.weights[i];
        std::string p = indexed("weight", i);
        w.mark(p + ".length");
        w.u32(static_cast<uint32_t>(wr.weight.size() + wr.vec.size()));
        w.mark(p + ".owner");
        w.name(wr.owner);
        w.mark(p + ".dt");
        w.u32(wr.dt);
        w.mark(p + ".weight_bytes");
        w.u32(static_cast<uint32_t>(wr.weight.size()));
        w.mark(p + ".weight");
        w.raw(wr.weight.data(), wr.weight.size());
        w.mark(p + ".vec_bytes");
        w.u32(static_cast<uint32_t>(wr.vec.size()));
        w.mark(p + ".vec");
        w.raw(wr.vec.data(), wr.vec.size());
        w.mark(p + ".num_quant_scale");
        w.u32(static_cast<uint32_t>(wr.scales.size()));
        for (size_t j = 0; j < wr.scales.size(); j++) {
            w.mark(p + indexed(".scale", j));
            w.scale_list(wr.scales[j]);
        }
    }
    w.mark("end");
    return out;
}

Bytes model_bytes(const ModelDescription &model)
{
    return serialize_model(model).bytes;
}

bool write_file(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The file is closed even after a short write, because fclose stands before the `&&` in the
    // next statement. Its result counts too, since buffered data may fail to reach the disk only
    // then.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = (fclose(file) == 0) && ok;
    return ok;
}

// Overwrites in place, so recorded offsets stay valid; at() throws if the value would run past the
// end.
void patch_u32(Bytes *bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        (*bytes).at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

void patch_i32(Bytes *bytes, size_t offset, int32_t value)
{
    patch_u32(bytes, offset, static_cast<uint32_t>(value));
}

Bytes f32_bytes(const std::vector<float> &values)
{
    Bytes bytes(values.size() * 4);
    if (!values.empty()) {
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return bytes;
}

// Two bytes per value, low byte first: 1.0 is 0x3C00 and becomes 00 3C.
Bytes f16_bytes(const std::vector<float> &values)
{
    Bytes bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++) {
        uint16_t h = qiv_float_to_half_bits(values[i]);
        bytes[2 * i] = static_cast<uint8_t>(h);
        bytes[2 * i + 1] = static_cast<uint8_t>(h >> 8);
    }
    return bytes;
}

Bytes i8_bytes(const std::vector<int8_t> &values)
{
    Bytes bytes(values.size());
    for (size_t i = 0; i < values.size(); i++) {
        bytes[i] = static_cast<uint8_t>(values[i]);
    }
    return bytes;
}

// The scale multiplies: q = round(value * scale), with the largest magnitude mapped to 127. For
// {0.5, -2} the scale is 63.5 and the result {32, -127}. Empty or all-zero input takes scale 1,
// which avoids a division by zero. `scale` may be null.
std::vector<int8_t> quantize_int8(const std::vector<float> &values, float *scale)
{
    float largest = 0;
    for (float v : values) {
        largest = std::max(largest, std::fabs(v));
    }
    float s = largest > 0 ? 127.0f / largest : 1.0f;
    std::vector<int8_t> q(values.size());
    for (size_t i = 0; i < values.size(); i++) {
        float r = std::round(values[i] * s);
        q[i] = static_cast<int8_t>(std::max(-127.0f, std::min(127.0f, r)));
    }
    if (scale) {
        *scale = s;
    }
    return q;
}

Random::Random(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}

uint32_t Random::next()
{
    // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

float Random::uniform(float low, float high)
{
    // Uses the top 24 bits, which a float holds exactly, so `unit` stays below 1; the sum in the
    // return can still round up to `high`.
    float unit = static_cast<float>(next() >> 8) * (1.0f / 16777216.0f);
    return low + (high - low) * unit;
}

std::vector<float> Random::uniform_vector(size_t count, float low, float high)
{
    std::vector<float> values(count);
    for (float &v : values) {
        v = uniform(low, high);
    }
    return values;
}

// The map is created on first use, so registration objects in other source files can fill it
// during static initialisation in whatever order they run.
std::map<std::string, NetworkEntry> &network_registry()
{
    static std::map<std::string, NetworkEntry> registry;
    return registry;
}

NetworkRegistration::NetworkRegistration(
    const std::string &name, const std::string &description, NetworkBuilder builder)
{
    // Assignment means that a later registration under the same name replaces the earlier one.
    network_registry()[name] = NetworkEntry{description, std::move(builder), nullptr, 0};
}

NetworkRegistration::NetworkRegistration(const std::string &name, const std::string &description,
    NetworkBuilder builder, FramedNetworkBuilder framed, uint32_t minFrames)
{
    network_registry()[name] = NetworkEntry{description, std::move(builder), std::move(framed), minFrames};
}

// Leaves *model untouched when the name is unknown, and uses the plain builder even if a framed
// one is registered.
bool build_network(const std::string &name, uint32_t seed, ModelDescription *model)
{
    auto &registry = network_registry();
    auto found = registry.find(name);
    if (found == registry.end()) {
        return false;
    }
    *model = found->second.builder(seed);
    return true;
}

}  // namespace qiv_model_writer
