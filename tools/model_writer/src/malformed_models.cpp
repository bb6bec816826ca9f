// Malformed model images, each with the fatal message the reader must end with.
#include <string>

#include "model_writer.h"

namespace qiv_model_writer {

namespace {

// Makes damaged model images and pairs each with a case name and a pattern for the message the
// reader must stop with. Damage that a ModelDescription can express, such as an unknown owner or a
// bad scale, is set in a copy of the description before it is serialised. Damage the serialiser
// would not write itself, such as a count that disagrees with its list, is done afterwards on the
// bytes, at the offset SerializedModel::at gives for a named field. Both ways start from two small
// fixture models, one fp32 and one int8.
MalformedCase patched(const std::string &name, const ModelDescription &model, const std::string &field, int32_t value,
    const std::string &message)
{
    SerializedModel s = serialize_model(model);
    patch_i32(&s.bytes, s.at(field), value);
    return {name, s.bytes, message};
}

// Overwrites all NAME_LEN bytes of the field, including the zero that Writer::name leaves at its
// end. The image keeps its size, so the fields after the name stay where they were.
MalformedCase filled_name(
    const std::string &name, const ModelDescription &model, const std::string &field, const std::string &message)
{
    SerializedModel s = serialize_model(model);
    size_t at = s.at(field);
    for (size_t i = 0; i < NAME_LEN; i++) {
        s.bytes[at + i] = 'a';
    }
    return {name, s.bytes, message};
}

// Keeps everything before the field plus `extra` bytes of it. `extra` must be smaller than what
// follows the field's start, since resize would otherwise lengthen the image with zeros instead of
// cutting it.
MalformedCase truncated(const std::string &name, const ModelDescription &model, const std::string &field, size_t extra,
    const std::string &message)
{
    SerializedModel s = serialize_model(model);
    s.bytes.resize(s.at(field) + extra);
    return {name, s.bytes, message};
}

}  // namespace

std::vector<MalformedCase> malformed_model_cases()
{
    // The blocks below change copies of these two, so no case sees the change made for another.
    const ModelDescription base = fc_tiny_model(1, DT_F32);
    const ModelDescription int8 = fc_tiny_model(1, DT_F32_8Q);
    std::vector<MalformedCase> cases;

    // The expected text spells out both version numbers, so it has to be edited together with
    // QIV_MODEL_VERSION.
    cases.push_back(patched("wrong_version", base, "version", QIV_MODEL_VERSION - 1,
        "X2zarn version is \\[20201120\\], but your model version is : \\[20201119\\]\\.\n Please update X2zarn "
        "to version\\[20201119\\]"));
    cases.push_back(patched(
        "wrong_magic", base, "magic_number", 1141118, "magic_number not_match: code 1141119 zarn model 1141118"));
    cases.push_back(
        filled_name("unterminated_model_name", base, "model_name", "model_name is not terminated within 128 bytes"));
    cases.push_back(patched("negative_input_count", base, "num_inputs", -1, "num_inputs is negative \\(-1\\)"));
    // The number of remaining bytes depends on the layout of the whole image, so the pattern
    // accepts any digits there and fixes only the count that was patched in.
    cases.push_back(patched("input_count_beyond_file", base, "num_inputs", 1000000,
        "num_inputs is 1000000, more than the [0-9]+ remaining bytes can hold"));
    {
        ModelDescription m = base;
        m.input_descs[0].nDims = 7;
        cases.push_back({"seven_dimensions", model_bytes(m), "descriptor of input has 7 dimensions, at most 6"});
    }
    {
        ModelDescription m = base;
        // 65536 * 65536 is 2^32 elements, or 2^34 bytes in fp32. In 32-bit arithmetic that size
        // wraps to 0, so the descriptor would look tiny to a reader that did not compute it in a
        // wider type.
        m.input_descs[0] = tensor2df(DT_F32, DF_NORMAL, 65536, 65536);
        cases.push_back(
            {"descriptor_size_wraps", model_bytes(m), "descriptor of input .* holds more than 4294967295 bytes"});
    }
    // The cut lies after num_outputs, so the reader still learns of one output name but finds 10
    // bytes of it.
    cases.push_back(truncated("truncated_output_names", base, "output_name[0]", 10,
        "model file is truncated or corrupt: output name of the model is 1, more than the 10 remaining bytes"));
    cases.push_back(
        patched("negative_operator_count", base, "num_operators", -5, "number of operators is negative \\(-5\\)"));
    cases.push_back(patched("operator_count_beyond_file", base, "num_operators", 1000000,
        "number of operators is 1000000, more than the [0-9]+ remaining bytes"));
    // This count is written unsigned, so the patched -1 comes back as 4294967295 and is reported
    // as too large, not as negative.
    cases.push_back(patched("operator_inputs_beyond_file", base, "op[0].num_inputs", -1,
        "input name of fc1 is 4294967295, more than the [0-9]+ remaining bytes"));
    cases.push_back(filled_name(
        "unterminated_operator_name", base, "op[1].name", "operator name is not terminated within 128 bytes"));
    cases.push_back(filled_name(
        "unterminated_input_name", base, "op[2].input[0]", "input name of fc2 is not terminated within 128 bytes"));
    cases.push_back(truncated("truncated_parameter_record", base, "op[2].param", 10,
        "model file is truncated: parameter record of fc2 needs 136 bytes"));
    {
        ModelDescription m = base;
        // The field "op[0].feature_scale[0]" is marked only if the operator has a scale list.
        // Without this one-value list the lookup in patched() could throw before any image was
        // made.
        m.operators[0].feature_scales = {{0.5f}};
        cases.push_back(patched("negative_feature_scale_count", m, "op[0].feature_scale[0]", -1,
            "feature scales of fc1 is negative \\(-1\\)"));
    }
    // fc_tiny has one model input and three operator outputs: slots 0 to 3 at most.
    for (int32_t position : {4, 2147483000}) {
        ModelDescription m = base;
        // Positions are stored for the inputs first and then for the outputs. The first stays -1
        // and the second carries the bad slot: 4 is the first number past the end, 2147483000 lies
        // just under the int32 maximum.
        m.operators[2].storage_positions = {-1, position};
        cases.push_back({"storage_position_" + std::to_string(position), model_bytes(m),
            "storage position " + std::to_string(position) +
                " of fc2 is no slot of this model, whose slots are numbered below 4 \\(one per model input and "
                "operator output at most\\)"});
    }
    {
        ModelDescription m = base;
        // The record's bytes and lengths stay consistent, so the image parses and the fault shows
        // only when owners are matched to operators.
        m.weights[0].owner = "ghost";
        cases.push_back({"unknown_weight_owner", model_bytes(m), "unsed weight ghost in operators\\."});
    }
    {
        SerializedModel s = serialize_model(base);
        size_t at = s.at("weight[0].length");
        // The length field covers the weight and vector bytes together. Raising it by one leaves
        // the two inner byte counts adding up to the old value, which is the disagreement the
        // reader must notice.
        uint32_t length = static_cast<uint32_t>(base.weights[0].weight.size() + base.weights[0].vec.size());
        patch_u32(&s.bytes, at, length + 1);
        cases.push_back({"weight_length_one_byte_longer", s.bytes,
            "failed: Expected true = \\(length == count\\), but got false\\."});
    }
    cases.push_back(patched("weight_bytes_beyond_file", base, "weight[1].weight_bytes", 0x7FFFFFFF,
        "model file is truncated: weight bytes of fc2 needs 2147483647 bytes"));
    cases.push_back(truncated("truncated_weight_section", base, "weight[1].length", 2,
        "model file is truncated: weight record length needs 4 bytes"));
    cases.push_back(
        patched("negative_weight_count", base, "num_weights", -2, "number of weight records is negative \\(-2\\)"));
    cases.push_back(patched("weight_count_beyond_file", base, "num_weights", 1000000,
        "number of weight records is 1000000, more than the [0-9]+ remaining bytes"));
    // The rule shared by the next three cases is one scale list holding one value. They break it
    // with no list, one list of two values, and two lists of one value each.
    const std::string oneScale = "failed: Expected true = \\(1 == ptr\\[i\\]\\.num_quant_scale && 1 == "
                                 "ptr\\[i\\]\\.weight_scale\\[0\\]\\.num_scale\\), but got false\\.";
    {
        ModelDescription m = int8;
        m.weights[0].scales.clear();
        cases.push_back({"int8_without_scale", model_bytes(m), oneScale});
    }
    {
        ModelDescription m = int8;
        m.weights[0].scales = {{2.0f, 3.0f}};
        cases.push_back({"int8_with_two_scale_values", model_bytes(m), oneScale});
    }
    {
        ModelDescription m = int8;
        m.weights[0].scales = {{2.0f}, {3.0f}};
        cases.push_back({"int8_with_two_scale_lists", model_bytes(m), oneScale});
    }
    {
        ModelDescription m = int8;
        m.weights[0].scales = {{0.0f}};
        cases.push_back({"int8_zero_scale", model_bytes(m), "int8 weights of fc1 have the scale 0\\.000000"});
    }
    {
        ModelDescription m = int8;
        // The value is stored as about 1.4013e-45, which prints as 0.000000 with six decimals; the
        // expected message therefore shows it in both forms.
        m.weights[0].scales = {{1e-45f}};  // a subnormal: 1 / s overflows to infinity
        cases.push_back({"int8_subnormal_scale", model_bytes(m),
            "int8 weights of fc1 have the scale 0\\.000000 \\(1\\.4013e-45\\), whose reciprocal is not a finite "
            "number"});
    }
    // The mark "weight[0].scale[0]" stands at the length of the scale list, not at its first
    // value, so this patches the count.
    cases.push_back(patched("int8_scale_values_beyond_file", int8, "weight[0].scale[0]", 100000000,
        "weight scales of fc1 is 100000000, more than the [0-9]+ remaining bytes"));
    // The model's computation type is one of five; any other (one changed header byte) is refused before its
    // weights could be read as something else.
    for (uint32_t dt : {uint32_t(DT_U8), uint32_t(DT_U32), uint32_t(DT_U8_Q), uint32_t(99)}) {
        // Only the type in the model header changes. The weight records keep the form of the
        // fixture, int8 for DT_U32 and fp32 for the others.
        ModelDescription m = dt == DT_U32 ? int8 : base;
        m.dt = static_cast<DataType>(dt);
        cases.push_back({std::string("model_type_") + (dt == 99 ? "99" : DataTypeName[dt]), model_bytes(m),
            std::string("the model data type ") + DataTypeName[dt] + " \\(" + std::to_string(dt) +
                "\\) is none of DT_F32, DT_F16, DT_I8, DT_F32_8Q and DT_F16_8Q"});
    }
    {
        ModelDescription m = base;
        m.input_descs[0].dt = DT_RELAX;
        cases.push_back({"input_type_without_element_size", model_bytes(m),
            "the descriptor of input has the data type DT_RELAX \\(11\\), which is not an element type"});
    }
    cases.push_back(patched("weight_type_without_element_size", base, "weight[1].dt", 1000,
        "the weight record of fc2 has the data type UNKNOWN \\(1000\\), which is not an element type"));
    {
        ModelDescription m = base;
        m.weights[0].dt = DT_F16;
        // Three bytes make one and a half fp16 values. The vector is emptied so that the weights
        // alone are at fault.
        m.weights[0].weight = {1, 2, 3};
        m.weights[0].vec = {};
        cases.push_back(
            {"odd_fp16_weight_bytes", model_bytes(m), "fp16 weights of fc1 \\(3 and 0 bytes\\) are not whole"});
    }
    return cases;
}

}  // namespace qiv_model_writer
