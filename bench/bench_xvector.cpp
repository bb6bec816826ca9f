// Per-utterance cost of the voiceprint engine on a 4 s utterance, with the XV-full and XV-small networks: the
// whole QivAutolearnProcess call, and its parts (features; model creation and preparation; running), plus the
// network's layer products through OpenBLAS for comparison. Everything runs on one core (the engine pins the
// calling thread; OpenBLAS is limited to one thread).
//
// Counters: GFLOP/s of the network's arithmetic (TDNN and fully connected layers), peak resident memory growth
// (MiB) of the process over the benchmark, and the network's weight bytes (MiB).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_utterance.h"
#include "c_api.h"
#include "compute_embedding.h"
#include "engine_input.h"
#include "qiv_auto_learn.h"
#include "xvector_nets.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using namespace qiv_model_writer;

struct Network {
    XvectorShape shape;
    Bytes image;
    double flops = 0;  // multiply-adds x 2 of the TDNN and fully connected layers
    double weightBytes = 0;
    std::vector<std::array<int, 3>> products;  // M x K x N of every layer
};

Network make_network(bool full)
{
    Network n;
    n.shape = full ? xv_full_shape() : xv_small_shape();
    ModelDescription m = xvector_model(n.shape, 2026, false);
    n.image = model_bytes(m);
    for (const auto &w : m.weights) {
        n.weightBytes += w.weight.size() + w.vec.size();
    }
    int frames = n.shape.frames, width = n.shape.features;
    for (const auto &layer : n.shape.layers) {
        int span = *std::max_element(layer.context.begin(), layer.context.end()) -
            *std::min_element(layer.context.begin(), layer.context.end());
        frames -= span;
        n.products.push_back({frames, width * (int)layer.context.size(), (int)layer.width});
        width = layer.width;
    }
    n.products.push_back({1, 2 * width, (int)n.shape.segmentWidth});
    n.products.push_back({1, (int)n.shape.segmentWidth, (int)n.shape.embeddingWidth});
    for (const auto &p : n.products) {
        n.flops += 2.0 * p[0] * p[1] * p[2];
    }
    return n;
}

const Network &network(bool full)
{
    static const Network small = make_network(false);
    static const Network big = make_network(true);
    return full ? big : small;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

// Resets the process's peak resident size to its current size and returns that size (KiB).
long start_peak_measurement()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

// Peak resident growth since start_peak_measurement, next to the network's weight bytes.
void memory_counters(benchmark::State &state, const Network &n, long before)
{
    double peak = (status_kib("VmHWM") - before) / 1024.0;
    double weights = n.weightBytes / (1024.0 * 1024.0);
    state.counters["peak_rss_growth_MiB"] = peak;
    state.counters["weights_MiB"] = weights;
    state.counters["peak_over_weights"] = peak / weights;
}

void BM_Features(benchmark::State &state)
{
    const std::vector<int16_t> pcm = bench_utterance();
    for (auto _ : state) {
        int size = 0;
        benchmark::DoNotOptimize(features_of(pcm, &size));
    }
}

ModelHandle create_and_prepare(const Network &n, EngineInput *io)
{
    ModelHandle model = CreateModelWithFileStreamSize(
        reinterpret_cast<const char *>(n.image.data()), n.image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    io->prepare(model);
    return model;
}

void BM_CreateAndPrepare(benchmark::State &state)
{
    const Network &n = network(state.range(0));
    long before = start_peak_measurement();
    for (auto _ : state) {
        EngineInput io;
        ModelHandle model = create_and_prepare(n, &io);
        DestroyModel(model);
    }
    memory_counters(state, n, before);
}

void BM_Run(benchmark::State &state)
{
    const Network &n = network(state.range(0));
    int size = 0;
    std::shared_ptr<float> input = bench_features(&size);
    EngineInput io;
    ModelHandle model = create_and_prepare(n, &io);
    ResultHandle result = AllocAllResultHandle(model);
    void *data[1] = {input.get()};
    for (auto _ : state) {
        RunModel(model, result, 1, io.names, data);
    }
    state.counters["GFLOP/s"] = benchmark::Counter(n.flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    FreeResultHandle(result);
    DestroyModel(model);
}

// The network alone: creation, preparation, one run and destruction, as the runner does per utterance.
void BM_Network(benchmark::State &state)
{
    const Network &n = network(state.range(0));
    int size = 0;
    std::shared_ptr<float> input = bench_features(&size);
    long before = start_peak_measurement();
    for (auto _ : state) {
        EngineInput io;
        ModelHandle model = create_and_prepare(n, &io);
        ResultHandle result = AllocAllResultHandle(model);
        void *data[1] = {input.get()};
        RunModel(model, result, 1, io.names, data);
        FreeResultHandle(result);
        DestroyModel(model);
    }
    state.counters["GFLOP/s"] = benchmark::Counter(n.flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    memory_counters(state, n, before);
}

// The whole exported processing call: the model file is mapped, created, prepared, run and destroyed each time.
void BM_Process(benchmark::State &state)
{
    const Network &n = network(state.range(0));
    if (!write_file(QIV_BENCH_MODEL_PATH, n.image)) {
        state.SkipWithError("cannot write the network file");
        return;
    }
    std::vector<int16_t> pcm = bench_utterance();
    QivAutoLearnHandle handle = nullptr;
    QivAutoLearnGetInstance(&handle);
    QivAutoLearnInit(handle, {}, 0, {});
    long before = start_peak_measurement();
    // The library reports every step on standard output; keep that out of the benchmark's report.
    fflush(stdout);
    int savedStdout = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    for (auto _ : state) {
        QivAutolearnWritePcm(handle, pcm.data(), (int)pcm.size(), 11, 0.0f);
        benchmark::DoNotOptimize(QivAutolearnProcess(handle));
    }
    fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    close(devNull);
    QivAutolearnRelease(handle);
    state.counters["GFLOP/s"] = benchmark::Counter(n.flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    memory_counters(state, n, before);
}

// The same layer products through OpenBLAS, single-threaded.
void BM_OpenBlasLayers(benchmark::State &state)
{
    const Network &n = network(state.range(0));
    openblas_set_num_threads(1);
    std::vector<std::vector<float>> a, b, c;
    for (const auto &p : n.products) {
        a.emplace_back((size_t)p[0] * p[1], 0.5f);
        b.emplace_back((size_t)p[1] * p[2], 0.25f);
        c.emplace_back((size_t)p[0] * p[2], 0.0f);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < n.products.size(); i++) {
            const auto &p = n.products[i];
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p[0], p[2], p[1], 1.0f, a[i].data(), p[1], b[i].data(),
                p[1], 1.0f, c[i].data(), p[2]);
        }
    }
    state.counters["GFLOP/s"] = benchmark::Counter(n.flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// XV-full over `frames` frames (the statistics pooling over all of them), one run, as BM_Run: the network of
// `qiv_model make xv-full --frames N --seed 2026` on the benchmark utterance's features, their frames repeated to
// that length (the input of bench/compare_frames.sh). Counter: microseconds of processor time per frame.
void BM_RunFrames(benchmark::State &state)
{
    XvectorShape shape = xv_full_shape();
    shape.frames = (uint32_t)state.range(0);
    Bytes image = model_bytes(xvector_model(shape, 2026, false));
    int size = 0;
    std::shared_ptr<float> input = bench_features_of_frames((int)shape.frames, (int)shape.features, &size);
    if (!input) {
        state.SkipWithError("no features of that many frames");
        return;
    }
    ModelHandle model = CreateModelWithFileStreamSize(
        reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    EngineInput io;
    io.prepare(model);
    ResultHandle result = AllocAllResultHandle(model);
    void *data[1] = {input.get()};
    for (auto _ : state) {
        RunModel(model, result, 1, io.names, data);
    }
    state.counters["us/frame"] = benchmark::Counter(
        (double)state.iterations() * shape.frames * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    FreeResultHandle(result);
    DestroyModel(model);
}

BENCHMARK(BM_Features)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateAndPrepare)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Network)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Process)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFrames)->ArgName("frames")->Arg(100)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBlasLayers)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
