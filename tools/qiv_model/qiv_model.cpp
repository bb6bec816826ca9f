// qiv_model: writes the fixture networks and prints what the engine's model reader reads from a file.
//   qiv_model make NAME OUT.zarn [--seed N] [--frames N]   (--frames: a network over frames, e.g. the x-vectors)
//   qiv_model info FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "int8_weight_layers.hpp"
#include "model_spec.h"
#include "model_writer.h"

namespace {

// Command-line front end with two commands: make builds a registered network and writes it to a
// file, and info loads a model file and prints its contents. main only dispatches on the first
// argument. make checks its options, looks the name up in the registry, and picks the builder with
// or without a frame count before writing. info prints operators and weights in the order the
// loaded model holds them. Bad arguments give exit status 2, a failed write 1.
void usage(FILE *out)
{
    fprintf(
        out, "usage: qiv_model make NAME OUT.zarn [--seed N] [--frames N]\n       qiv_model info FILE\nnetworks:\n");
    for (const auto &entry : qiv_model_writer::network_registry()) {
        fprintf(out, "  %-16s %s", entry.first.c_str(), entry.second.description.c_str());
        if (entry.second.framedBuilder) {
            fprintf(out, " (--frames %u or more)", entry.second.minFrames);
        }
        fprintf(out, "\n");
    }
}

// Accepts a decimal number that fits 32 bits and leaves *count alone on failure, so a default set
// by the caller survives.
bool parse_count(const char *text, uint32_t *count)
{
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value, so a leading one is refused by hand.
    // Overflow returns the largest 64-bit value, which the range test rejects: 4294967295 passes,
    // 4294967296 does not.
    if (end == text || *end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    *count = static_cast<uint32_t>(value);
    return true;
}

int make(int argc, char **argv)
{
    // Program, command, name and output path make four; options come in pairs, so a valid count is
    // always even. This also guarantees that argv[i + 1] exists in the loop.
    if (argc < 4 || argc % 2 != 0) {
        usage(stderr);
        return 2;
    }
    uint32_t seed = 1, frames = 0;
    // Kept apart from the number so that an explicit --frames 0 reaches the minimum check instead
    // of passing for no option.
    bool framed = false;
    for (int i = 4; i < argc; i += 2) {
        // Stays false for an unknown option, so that and a bad number share one error path. A
        // repeated option overwrites the earlier value.
        bool ok = false;
        if (std::strcmp(argv[i], "--seed") == 0) {
            ok = parse_count(argv[i + 1], &seed);
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            ok = parse_count(argv[i + 1], &frames);
            framed = true;
        }
        if (!ok) {
            usage(stderr);
            return 2;
        }
    }
    const auto &registry = qiv_model_writer::network_registry();
    auto entry = registry.find(argv[2]);
    if (entry == registry.end()) {
        fprintf(stderr, "qiv_model: unknown network \"%s\"\n", argv[2]);
        usage(stderr);
        return 2;
    }
    // Tested before the minimum, because only networks with a framed builder can take a frame
    // count.
    if (framed && !entry->second.framedBuilder) {
        fprintf(stderr, "qiv_model: network \"%s\" has a fixed shape (no --frames)\n", argv[2]);
        return 2;
    }
    // The x-vector networks need 15: one frame for the pooling plus the 14 their layer contexts
    // use up.
    if (framed && frames < entry->second.minFrames) {
        fprintf(stderr, "qiv_model: network \"%s\" needs --frames %u or more\n", argv[2], entry->second.minFrames);
        return 2;
    }
    // Without --frames the plain builder applies the network's own frame count.
    qiv_model_writer::ModelDescription model =
        framed ? entry->second.framedBuilder(seed, frames) : entry->second.builder(seed);
    if (!qiv_model_writer::write_file(argv[3], qiv_model_writer::model_bytes(model))) {
        fprintf(stderr, "qiv_model: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

void print_names(const char *label, char **names, size_t count)
{
    printf("%s", label);
    for (size_t i = 0; i < count; i++) {
        // The separator goes before each name but the first, so an empty list prints only the
        // label.
        printf("%s%s", i ? ", " : "", names[i]);
    }
    printf("\n");
}

int info(int argc, char **argv)
{
    if (argc != 3) {
        usage(stderr);
        return 2;
    }
    ModelSpec ms;
    // Starts from zeros so that counts and pointers hold defined values before the loader fills
    // the structure.
    std::memset(&ms, 0, sizeof(ms));
    CHECK_STATUS(mt_load_model(argv[2], &ms, false, computes_with_int8_weights));
    printf("model %s\n", ms.model_name);
    printf("  version %d, magic number %d, data type %s, %zu bytes\n", ms.version, ms.magic_number, DataTypeName[ms.dt],
        ms.file_info ? ms.file_info->length : static_cast<size_t>(0));
    printf("inputs %d\n", ms.num_inputs);
    for (I32 i = 0; i < ms.num_inputs; i++) {
        printf("  %s %s\n", ms.input_names[i], tensorDescToString(ms.input_descs[i]).c_str());
    }
    printf("outputs %d\n", ms.num_outputs);
    for (I32 i = 0; i < ms.num_outputs; i++) {
        printf("  %s\n", ms.output_names[i]);
    }
    printf("operators %d\n", ms.num_operators);
    for (I32 i = 0; i < ms.num_operators; i++) {
        const OperatorSpec &op = ms.operators[i];
        printf("  [%d] %s %s (%u parameter bytes)\n", i, op.name, OperatorTypeName[op.type], param_spec_bytes(op.type));
        print_names("      inputs: ", op.input_names, op.num_inputs);
        print_names("      outputs: ", op.output_names, op.num_outputs);
        printf("      storage positions:");
        // One list holds the positions of the inputs followed by those of the outputs. In the
        // x-vector models -1 marks the network's input and output, while 0 and 1 are the shared
        // slots.
        for (U32 j = 0; j < op.num_inputs + op.num_outputs; j++) {
            printf(" %d", op.storage_positions[j]);
        }
        printf("\n");
        if (op.num_feature_scales) {
            printf("      feature scale lists: %u\n", op.num_feature_scales);
        }
    }
    printf("weights %d\n", ms.num_weights);
    for (I32 i = 0; i < ms.num_weights; i++) {
        const WeightSpec &w = ms.weights[i];
        // For batch normalisation in the x-vector models, the sizes shown as weight and bias are
        // those of the means and variances.
        printf("  %s %s weight %u bytes, bias %u bytes", w.owner_name, DataTypeName[w.dt], w.weight_bytes, w.vec_bytes);
        if (w.num_quant_scale) {
            printf(", %u scale lists", w.num_quant_scale);
        }
        printf("\n");
    }
    // Comes after the last print, since the names and arrays shown above belong to the loaded
    // model.
    CHECK_STATUS(mt_destroy_model(&ms));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "make") == 0) {
        return make(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        return info(argc, argv);
    }
    // Requested help goes to standard output with status 0; a missing or unknown command gets the
    // same text on standard error with status 2.
    usage(argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
