// export_network: writes what bench/compare.sh needs to run an x-vector network file in other engines with the same
// weights and input.
//   export_network MODEL.zarn OUTDIR
// OUTDIR receives network.json (the operators in order, with their parameters and weight files), one raw
// little-endian fp32 file per weight and bias, features.f32 (the features of the 4 s benchmark utterance, as the
// pipeline computes them and the network reads them; for a network over more or fewer frames, their frames repeated
// or cut to its length) and embedding.f32 (the engine's output on them).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_utterance.h"
#include "c_api.h"
#include "engine_input.h"
#include "int8_weight_layers.hpp"
#include "model_spec.h"

namespace {

bool write_floats(const std::string &path, const void *data, size_t bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(data, 1, bytes, f) == bytes;
    return fclose(f) == 0 && ok;
}

const WeightSpec *weight_of(const ModelSpec &ms, const char *owner)
{
    for (I32 i = 0; i < ms.num_weights; i++) {
        if (strcmp(ms.weights[i].owner_name, owner) == 0) {
            return &ms.weights[i];
        }
    }
    return nullptr;
}

// Writes the operators of `ms` as JSON and their weights next to it; false on a layer kind or type it cannot write.
bool export_operators(const ModelSpec &ms, const std::string &dir)
{
    std::string json = "{\"operators\": [\n";
    for (I32 i = 0; i < ms.num_operators; i++) {
        const OperatorSpec &op = ms.operators[i];
        std::string entry =
            std::string("{\"name\": \"") + op.name + "\", \"type\": \"" + OperatorTypeName[op.type] + "\"";
        const ParameterSpec &p = op.param;
        if (op.type == OT_Tdnn) {
            entry += ", \"context\": [";
            for (U32 j = 0; j < p.tdnn_spec.num_context; j++) {
                entry += (j ? ", " : "") + std::to_string(p.tdnn_spec.context[j]);
            }
            entry += "], \"outputs\": " + std::to_string(p.tdnn_spec.num_outputs);
        } else if (op.type == OT_FC) {
            entry += ", \"outputs\": " + std::to_string(p.fc_spec.num_outputs);
        } else if (op.type == OT_BatchNorm) {
            char eps[64];
            snprintf(eps, sizeof(eps), "%.9g", p.bn_spec.eps);
            entry += std::string(", \"eps\": ") + eps;
        } else if (op.type == OT_ExtractPooling) {
            char floor[64];
            snprintf(floor, sizeof(floor), "%.9g", p.extract_pooling_spec.variance_floor);
            entry += std::string(", \"variance_floor\": ") + floor;
        } else if (op.type == OT_Transpose) {
            entry += ", \"perm\": [";
            for (U32 j = 0; j < p.transpose_spec.num_trans; j++) {
                entry += (j ? ", " : "") + std::to_string(p.transpose_spec.trans[j]);
            }
            entry += "]";
        } else if (op.type != OT_Relu) {
            fprintf(
                stderr, "export_network: operator %s of kind %s is not written\n", op.name, OperatorTypeName[op.type]);
            return false;
        }
        const WeightSpec *w = weight_of(ms, op.name);
        if (w != nullptr) {
            if (w->dt != DT_F32) {
                fprintf(stderr, "export_network: weights of %s are not fp32\n", op.name);
                return false;
            }
            std::string base = std::to_string(i);
            if (!write_floats(dir + "/" + base + ".weight.f32", w->weight, w->weight_bytes) ||
                !write_floats(dir + "/" + base + ".vec.f32", w->vec, w->vec_bytes)) {
                return false;
            }
            entry += ", \"weight\": \"" + base + ".weight.f32\", \"vec\": \"" + base + ".vec.f32\"";
        }
        json += entry + (i + 1 < ms.num_operators ? "},\n" : "}\n");
    }
    json += "]";
    char input[256];
    snprintf(input, sizeof(input), ", \"input\": [%u, %u, %u]}\n", ms.input_descs[0].dims[2], ms.input_descs[0].dims[1],
        ms.input_descs[0].dims[0]);
    json += input;
    std::ofstream(dir + "/network.json") << json;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: export_network MODEL.zarn OUTDIR\n");
        return 2;
    }
    std::string dir = argv[2];
    ModelSpec ms;
    memset(&ms, 0, sizeof(ms));
    CHECK_STATUS(mt_load_model(argv[1], &ms, false, computes_with_int8_weights));
    bool ok = ms.num_inputs == 1 && export_operators(ms, dir);
    const int frames = ok ? (int)ms.input_descs[0].dims[0] : 0, coefficients = ok ? (int)ms.input_descs[0].dims[1] : 0;
    CHECK_STATUS(mt_destroy_model(&ms));
    if (!ok) {
        return 1;
    }

    // The benchmark utterance's features; for a network over another frame count, its frames repeated or cut.
    int size = 0;
    std::shared_ptr<float> features = bench_features(&size);
    if (size != frames * coefficients) {
        features = bench_features_of_frames(frames, coefficients, &size);
    }

    ModelHandle model = CreateModel(argv[1], AFFINITY_HIGH_PERFORMANCE, nullptr);
    EngineInput input;
    input.prepare(model);
    size_t values = input.values();
    if ((size_t)size < values) {
        fprintf(stderr, "export_network: %d feature values, the network reads %zu\n", size, values);
        return 1;
    }
    ResultHandle result = AllocAllResultHandle(model);
    void *data[1] = {features.get()};
    RunModel(model, result, 1, input.names, data);
    uint64_t bytes = 0;
    GetOutputDataSizeFromResultHandle(result, 1, &bytes);
    void *out[1] = {nullptr};
    GetOutputDataFromResultHandle(result, 1, out);
    ok = write_floats(dir + "/features.f32", features.get(), sizeof(float) * values) &&
        write_floats(dir + "/embedding.f32", out[0], bytes);
    FreeResultHandle(result);
    DestroyModel(model);
    return ok ? 0 : 1;
}
