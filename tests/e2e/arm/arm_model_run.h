// A model image run through the engine's C interface in a child process whose processor detection reads a phone's
// files (arm_phone.h), and the measures the ARM end-to-end tests compare its outputs with.
#ifndef QIV_TESTS_ARM_E2E_ARM_MODEL_RUN_H
#define QIV_TESTS_ARM_E2E_ARM_MODEL_RUN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arm_phone.h"
#include "c_api.h"
#include "cnn.h"
#include "engine_network.h"
#include "model_writer.h"

namespace armphone {

// One output of a run, as floats whatever its element type.
struct RunOutput {
    std::string name;
    DATA_TYPE dt = TYPE_F32;  // the element type the interface reported
    std::vector<float> values;
};

struct ModelRun {
    Arch schedule = ARCH_UNKNOWN;    // the class a model of the child process ran on
    std::vector<RunOutput> outputs;  // in the interface's order
};

// Values uniform in [-1, 1) from `seed`, one for every element of the model's first input.
inline std::vector<float> random_first_input(const qiv_model_writer::ModelDescription &m, uint32_t seed)
{
    const TensorDesc &d = m.input_descs[0];
    size_t count = 1;
    for (U32 i = 0; i < d.nDims; i++) {
        count *= d.dims[i];
    }
    qiv_model_writer::Random random(seed);
    return random.uniform_vector(count, -1.0f, 1.0f);
}

// An input's bytes: fp16 values (rounded to nearest) where `half`, fp32 otherwise.
inline std::vector<uint8_t> input_bytes(const std::vector<float> &input, bool half)
{
    if (!half) {
        return enginetest::raw_bytes(input);
    }
    std::vector<U16> halves(input.size());
    for (size_t i = 0; i < input.size(); i++) {
        halves[i] = F16(input[i]).bits();
    }
    return enginetest::raw_bytes(halves);
}

// An output's values as floats in its own order (fp16 values widened exactly).
inline std::vector<float> output_floats(const enginetest::TensorData &t)
{
    if (t.dt != TYPE_F16) {
        return t.floats();
    }
    std::vector<float> values;
    for (size_t i = 0; i + 1 < t.bytes.size(); i += 2) {
        U16 h;
        std::memcpy(&h, t.bytes.data() + i, 2);
        values.push_back(static_cast<float>(F16::from_bits(h)));
    }
    return values;
}

// Runs the model image in a child process whose processor detection reads `phone`. The inputs, one per model input
// in the model's order, go in the element type the model declares on that class: fp16 for an fp16 model
// (`halfModel`) where the class has the fp16 capability, fp32 otherwise.
inline ModelRun run_model_on(const Phone &phone, const std::vector<uint8_t> &image, bool halfModel,
    const std::vector<std::vector<float>> &inputs)
{
    ChildResult child = run_in_child([&]() {
        std::vector<uint8_t> bytes;
        const I32 schedule = use_phone_schedule(phone);
        if (schedule == ARCH_UNKNOWN) {
            return bytes;
        }
        bool halfInput = halfModel && cpu_supports_fp16();
        std::vector<std::vector<uint8_t>> raw;
        for (const std::vector<float> &input : inputs) {
            raw.push_back(input_bytes(input, halfInput));
        }
        std::vector<enginetest::TensorData> out = enginetest::run_network(image, raw);
        append(&bytes, &schedule, 1);
        U32 count = static_cast<U32>(out.size());
        append(&bytes, &count, 1);
        for (const enginetest::TensorData &t : out) {
            std::vector<float> values = output_floats(t);
            U32 nameLength = static_cast<U32>(t.name.size());
            I32 dt = t.dt;
            U32 valueCount = static_cast<U32>(values.size());
            append(&bytes, &nameLength, 1);
            append(&bytes, t.name.data(), nameLength);
            append(&bytes, &dt, 1);
            append(&bytes, &valueCount, 1);
            append(&bytes, values.data(), values.size());
        }
        return bytes;
    });
    ModelRun run;
    EXPECT_EQ(0, child.exitCode) << "the run on " << phone.name << " did not end normally";
    size_t offset = 0;
    I32 schedule = -1;
    U32 count = 0;
    if (!take(child.bytes, &offset, &schedule, 1) || !take(child.bytes, &offset, &count, 1)) {
        return run;
    }
    run.schedule = static_cast<Arch>(schedule);
    for (U32 k = 0; k < count; k++) {
        RunOutput o;
        U32 nameLength = 0, valueCount = 0;
        I32 dt = -1;
        if (!take(child.bytes, &offset, &nameLength, 1)) {
            break;
        }
        o.name.resize(nameLength);
        if (!take(child.bytes, &offset, &o.name[0], nameLength) || !take(child.bytes, &offset, &dt, 1) ||
            !take(child.bytes, &offset, &valueCount, 1)) {
            break;
        }
        o.dt = static_cast<DATA_TYPE>(dt);
        o.values.resize(valueCount);
        if (!take(child.bytes, &offset, o.values.data(), valueCount)) {
            break;
        }
        run.outputs.push_back(o);
    }
    EXPECT_EQ(count, run.outputs.size()) << "the run on " << phone.name << " sent back too few bytes";
    return run;
}

// An output's values as floats in NCHW order (fp16 widened, DF_NCHWC8 unblocked).
inline std::vector<float> nchw_floats(const enginetest::TensorData &t)
{
    std::vector<float> v = output_floats(t);
    if (t.df != FORMAT_NCHWC8) {
        return v;
    }
    const size_t c = t.c, hw = static_cast<size_t>(t.h ? t.h : 1) * (t.w ? t.w : 1), n = t.n ? t.n : 1;
    std::vector<float> plain(n * c * hw);
    for (size_t b = 0; b < n; b++) {
        for (size_t ch = 0; ch < c; ch++) {
            for (size_t s = 0; s < hw; s++) {
                plain[(b * c + ch) * hw + s] = v[((b * ((c + 7) / 8) + ch / 8) * hw + s) * 8 + ch % 8];
            }
        }
    }
    return plain;
}

// The first output of each run of one model on a class (run_each).
struct Runs {
    Arch schedule = ARCH_UNKNOWN;
    I32 dt = -1;                              // the element type of the output
    std::vector<std::vector<float>> outputs;  // the first output of each run, NCHW
};

// Creates one model of the image in a child process whose detection reads `phone` and runs it on each input in turn
// (the model's one input in the element type it declares).
inline Runs run_each(
    const Phone &phone, const std::vector<uint8_t> &image, const std::vector<std::vector<float>> &inputs)
{
    ChildResult child = run_in_child([&]() {
        std::vector<uint8_t> bytes;
        const I32 schedule = use_phone_schedule(phone);
        if (schedule == ARCH_UNKNOWN) {
            return bytes;
        }
        append(&bytes, &schedule, 1);
        ModelHandle model = CreateModelWithFileStreamSize(
            reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
        allow_every_processor();
        char nameBuffer[128] = {0};
        char *name = nameBuffer;
        int n, c, t, h, w;
        DATA_TYPE dt;
        DATA_FORMAT df;
        GetInputDataInfoFromModel5D(model, 1, &name, &n, &c, &t, &h, &w, &dt, &df);
        PrepareModel5D(model, 1, &name, &n, &c, &t, &h, &w, &dt, &df);
        ResultHandle result = AllocAllResultHandle(model);
        for (const std::vector<float> &x : inputs) {
            std::vector<uint8_t> raw;
            if (dt == TYPE_F16) {
                std::vector<U16> halves(x.size());
                for (size_t i = 0; i < x.size(); i++) {
                    halves[i] = F16(x[i]).bits();
                }
                raw = enginetest::raw_bytes(halves);
            } else {
                raw = enginetest::raw_bytes(x);
            }
            void *pointer = raw.data();
            RunModel(model, result, 1, &name, &pointer);
            char outNameBuffer[128] = {0};
            char *outName = outNameBuffer;
            enginetest::TensorData out;
            int ot;
            GetOutputDataInfoFromResultHandle5D(
                result, 1, &outName, &out.n, &out.c, &ot, &out.h, &out.w, &out.dt, &out.df);
            void *data = nullptr;
            GetOutputDataFromResultHandle(result, 1, &data);
            uint64_t size = 0;
            GetOutputDataSizeFromResultHandle(result, 1, &size);
            out.bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
            std::vector<float> values = nchw_floats(out);
            I32 outDt = out.dt;
            U32 count = static_cast<U32>(values.size());
            append(&bytes, &outDt, 1);
            append(&bytes, &count, 1);
            append(&bytes, values.data(), values.size());
        }
        FreeResultHandle(result);
        DestroyModel(model);
        return bytes;
    });
    Runs runs;
    EXPECT_EQ(0, child.exitCode) << "the run on " << phone.name << " did not end normally";
    size_t offset = 0;
    I32 schedule = -1;
    if (!take(child.bytes, &offset, &schedule, 1)) {
        return runs;
    }
    runs.schedule = static_cast<Arch>(schedule);
    I32 dt;
    U32 count;
    while (take(child.bytes, &offset, &dt, 1) && take(child.bytes, &offset, &count, 1)) {
        std::vector<float> values(count);
        if (!take(child.bytes, &offset, values.data(), count)) {
            break;
        }
        runs.dt = dt;
        runs.outputs.push_back(values);
    }
    EXPECT_EQ(inputs.size(), runs.outputs.size()) << "the run on " << phone.name << " sent back too few bytes";
    return runs;
}

// The largest difference relative to the largest reference value.
inline double relative_error(const std::vector<float> &got, const std::vector<float> &want)
{
    double worst = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); i++) {
        worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - want[i]));
    }
    return worst / max_abs(want);
}

inline double cosine(const std::vector<float> &a, const std::vector<float> &b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

}  // namespace armphone

#endif
