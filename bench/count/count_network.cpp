// count_network: the work whose guest instructions bench/count_arm.sh counts under qemu, on the processor class that
// the engine's own detection gives for a phone's processor files.
//   count_network CPUINFO CPUFREQ_ROOT CORES class               prints the class a model of this process runs on
//   count_network CPUINFO CPUFREQ_ROOT CORES MODEL.zarn RUNS
//   count_network macs MODEL.zarn                            prints the multiply-adds of one run (a chain of TDNN,
//                                                             statistics pooling and fully connected layers)
// RUNS = -1 reads the model file and points detection at the files (the process's base); RUNS = 0 also creates and
// prepares the model (high-performance policy) and allocates its results; RUNS > 0 runs it RUNS times after that.
// Nothing is destroyed, so that the differences of two counts are creation plus preparation (0 minus -1) and one
// run (2 minus 1). The input is fixed pseudo-random values of the scale of the pipeline's features, in the element
// type the prepared model declares.
// The phone's processor numbers name this machine's processors only by number: detection sees every processor
// allowed, as on the phone, and once the model exists the process goes back to the processor it was started on
// (bench/count/count_one.sh gives each a processor of its own).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "affinity_guard.h"
#include "arm_cpu_info.h"
#include "c_api.h"
#include "cnn.h"
#include "engine_input.h"
#include "int8_weight_layers.hpp"
#include "model_spec.h"

namespace {

// The input's values: a fixed linear congruential sequence in [-8, 8), as floats or their fp16 bits.
std::vector<uint8_t> input_bytes(size_t values, bool half)
{
    std::vector<uint8_t> bytes(values * (half ? 2 : 4));
    uint32_t state = 2026;
    for (size_t i = 0; i < values; i++) {
        state = state * 1664525u + 1013904223u;
        float v = (float)(state >> 8) / (float)(1u << 24) * 16.0f - 8.0f;
        if (half) {
            U16 h = F16(v).bits();
            memcpy(bytes.data() + 2 * i, &h, 2);
        } else {
            memcpy(bytes.data() + 4 * i, &v, 4);
        }
    }
    return bytes;
}

// The name bench/count_arm.sh gives a processor class.
const char *class_name(Arch arch)
{
    switch (arch) {
        case ARM_V8: return "ARM_V8";
        case ARM_A55: return "ARM_A55";
        case ARM_A76: return "ARM_A76";
        case CPU_GENERAL: return "CPU_GENERAL";
        default: return "other";
    }
}

// The multiply-adds of one run of a chain of TDNN, statistics pooling and fully connected layers on the model's
// input (dims[0] frames of dims[1] features); the other layers of the chain add none.
int print_multiply_adds(const char *path)
{
    ModelSpec ms;
    memset(&ms, 0, sizeof(ms));
    CHECK_STATUS(mt_load_model(path, &ms, false, computes_with_int8_weights));
    if (ms.num_inputs != 1) {
        fprintf(stderr, "count_network: %s has %d inputs\n", path, ms.num_inputs);
        return 1;
    }
    uint64_t frames = ms.input_descs[0].dims[0], width = ms.input_descs[0].dims[1], total = 0;
    for (I32 i = 0; i < ms.num_operators; i++) {
        const OperatorSpec &op = ms.operators[i];
        const ParameterSpec &p = op.param;
        if (op.type == OT_Tdnn) {
            const TdnnParamSpec &t = p.tdnn_spec;
            I32 lo = t.context[0], hi = t.context[0];
            for (U32 j = 1; j < t.num_context && j < 8; j++) {
                lo = t.context[j] < lo ? t.context[j] : lo;
                hi = t.context[j] > hi ? t.context[j] : hi;
            }
            frames -= (uint64_t)(hi - lo);
            total += frames * width * t.num_context * t.num_outputs;
            width = t.num_outputs;
        } else if (op.type == OT_ExtractPooling) {
            width = width * (p.extract_pooling_spec.include_variance ? 2 : 1) + p.extract_pooling_spec.num_log_count;
            frames = 1;
        } else if (op.type == OT_FC) {
            total += frames * width * p.fc_spec.num_outputs;
            width = p.fc_spec.num_outputs;
        }
    }
    CHECK_STATUS(mt_destroy_model(&ms));
    printf("%llu\n", (unsigned long long)total);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "macs") == 0) {
        return print_multiply_adds(argv[2]);
    }
    if (argc != 5 && argc != 6) {
        fprintf(stderr,
            "usage: count_network CPUINFO CPUFREQ_ROOT CORES class\n"
            "       count_network CPUINFO CPUFREQ_ROOT CORES MODEL.zarn RUNS\n"
            "       count_network macs MODEL.zarn\n");
        return 2;
    }
    AffinityGuard ownProcessor;
    allow_every_processor();
    if (!set_processor_detection_files(argv[1], argv[2], atoi(argv[3]))) {
        fprintf(stderr, "count_network: processor detection was fixed already\n");
        return 1;
    }
    if (argc == 5) {
        if (strcmp(argv[4], "class") != 0) {
            fprintf(stderr, "count_network: expected \"class\"\n");
            return 2;
        }
        CNN probe(POLICY_HIGH_PERFORMANCE, DT_F32, "probe");
        printf("%s\n", class_name(probe.get_device_info().schedule));
        return 0;
    }
    std::vector<char> image;
    FILE *file = fopen(argv[4], "rb");
    if (file != nullptr && fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        image.resize(size > 0 ? (size_t)size : 0);
        rewind(file);
        if (fread(image.data(), 1, image.size(), file) != image.size()) {
            image.clear();
        }
    }
    if (file != nullptr) {
        fclose(file);
    }
    if (image.empty()) {
        fprintf(stderr, "count_network: cannot read %s\n", argv[4]);
        return 1;
    }
    int runs = atoi(argv[5]);
    if (runs < 0) {
        return 0;
    }
    ModelHandle model = CreateModelWithFileStreamSize(image.data(), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    ownProcessor.restore();
    if (model == nullptr) {
        fprintf(stderr, "count_network: the engine cannot read %s\n", argv[4]);
        return 1;
    }
    EngineInput input;
    input.prepare(model);
    ResultHandle result = AllocAllResultHandle(model);
    std::vector<uint8_t> values = input_bytes(input.values(), input.dt[0] == TYPE_F16);
    void *data[1] = {values.data()};
    for (int r = 0; r < runs; r++) {
        RunModel(model, result, 1, input.names, data);
    }
    return 0;
}
